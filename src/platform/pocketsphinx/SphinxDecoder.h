#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/SpeechEngine.h"
#include "platform/pocketsphinx/CepstralState.h"
#include "platform/pocketsphinx/GrammarCommands.h"
#include "platform/pocketsphinx/GrammarGraph.h"
#include "platform/pocketsphinx/PocketSphinxConfig.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"
#include "platform/pocketsphinx/Pronunciation.h"
#include "platform/pocketsphinx/SoundKind.h"

struct ps_decoder_s;
struct fsg_model_s;

namespace kelvora {

class PhoneLoop;

/// What the decoder made of one utterance.
struct DecodedUtterance {
    std::vector<PhraseProperty> properties;  ///< one per command said, in spoken order
    std::string text;                        ///< the words said, blank-separated
    /// The words of each property's command as said, blank-separated (text, command by command,
    /// less the words of a command not finished).
    std::vector<std::string> commandTexts;
    bool garbage = false;        ///< the best path went through the garbage loop
    int frames = 0;              ///< speech frames decoded (10 ms each)
    std::vector<double> ratios;  ///< confidence measure of each property
    double utteranceRatio = 0;   ///< the same over the whole utterance
    double speechRatio = 0;      ///< the acoustic measure from the first word to the last
    /// Of each property: the confidence measure of its weakest word, each word weighed alone
    /// against the phones heard over its frames.
    std::vector<double> weakestWords;
    /// Of each property: one of its words lasted longer than speech holds one
    /// (PocketSphinxConfig::longestWordMs).
    std::vector<bool> wordHeldTooLong;
    /// The words explain the audio too poorly (speechRatio below the config's rejectBelow, or a
    /// word too far below it alone, rejectWordMargin), or a word of a command is held too long:
    /// speech outside the grammar, or no speech, as if the path had gone through the garbage
    /// loop.
    bool rejected = false;
    /// The best path left its last command for the garbage loop after the first words, and the
    /// loop's phones ended with the rest of it (GrammarCommands::complete): that command is
    /// reported.
    bool completedThroughGarbage = false;
    /// The best path went through the garbage loop for a single phone after whole commands,
    /// the last of normal confidence or better: one sound too short to be a word that changes
    /// them (a breath, a hesitation's vowel). At the utterance's end the commands are reported.
    bool loneSoundAfterCommands = false;
    double meanShift = 0;  ///< how far the cepstral mean moved while hearing it
    /// How far the loudest 10 ms of the utterance's speech rose above the floor of the
    /// background before it, in dB (a large number when no background had been heard yet).
    double riseDb = 0;
    /// What kind of sound the utterance and the background before it were.
    SoundKind::Measures sound;
    /// Taken for music (SoundKind::musicLike): rejected and taught the cepstral mean nothing.
    bool music = false;
    /// Scores of the utterance in the decoder's log units: the grammar decoder's best path in
    /// all and its acoustic part, the phone loop's the same (for tuning and diagnostics).
    std::int64_t grammarScore = 0;
    std::int64_t grammarAcoustic = 0;
    std::int64_t phoneScore = 0;
    std::int64_t phoneAcoustic = 0;
    /// The whole best path, fillers and garbage included, as "word:first-last" frames (for
    /// tuning and diagnostics).
    std::string path;
    /// With PocketSphinxConfig::adaptToSpeaker: the utterance's audio (16 kHz mono, from a
    /// little before its speech) and the phones of each word said, in spoken order, as the
    /// decoder pronounced them: what SpeakerFit learns from.
    std::vector<std::int16_t> audio;
    std::vector<std::string> pronunciations;
};

/// An utterance heard again whole with one decided before it (SphinxDecoder::expectMore):
/// it must still hold the commands decided (`decided`, the words of each), and what follows
/// them is new: the commands before them and theirs are dropped from `result` (what comes
/// before was not heard as words the first time, such as a breath or the click of a radio
/// before the first word, heard now as a short command). Heard otherwise, nothing of it is
/// trusted: `result` is left without commands or words.
void dropDecidedCommands(DecodedUtterance& result, const std::vector<std::string>& decided);

/// The two PocketSphinx decoders of a recognition context and what it takes to drive them: the
/// grammar decoder listens for the committed grammar, a phone-loop decoder on the same audio
/// tells how well the grammar's words explain it (confidence). Not thread-safe: one thread at
/// a time, the context's lock held.
///
/// How a grammar becomes a finite-state grammar, and why:
/// - Every word must be in the decoder's dictionary. Missing words get a pronunciation from
///   Pronouncer and are added once.
/// - The last word of a transition that carries a phrase property becomes a marker word of its
///   own ("reload__c12"), with the base word's pronunciations, so the best path says which
///   transition it took: without markers, "next", "weapon" and "next weapon" split
///   ambiguously. Words cannot be removed from the dictionary and adding one that exists
///   fails, so a marker's number is a stable id of (word, property), never reused.
/// - A loop of one-phone words ("garbage__AA" ...) entered with a low probability absorbs
///   speech the grammar does not hold; a result that went through it is rejected.
/// - Alternate pronunciations become parallel arcs here (the library's own way of adding them
///   rescans the whole grammar once per word), and the vocabulary is filled from a hash map
///   (the library's word adding searches it linearly).
/// - A new grammar is built under a fresh search name and switched to between utterances; the
///   old search is removed afterwards. Replacing the grammar of the active search would free
///   it while in use.
class SphinxDecoder {
public:
    using Utterance = DecodedUtterance;

    /// `dictionary` is the one loaded from config.dictionaryPath, shared with other decoders;
    /// without it the decoder loads its own.
    static std::unique_ptr<SphinxDecoder> create(
        const PocketSphinxConfig& config, std::string& error,
        std::shared_ptr<const PronouncingDictionary> dictionary = nullptr);
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    /// Builds `graph` and makes it the one listened for. Call between utterances. An empty
    /// graph leaves the decoder without a grammar (hasGrammar() false).
    bool setGrammar(const GrammarGraph& graph, std::string& error);
    bool hasGrammar() const { return !searchName_.empty() && grammarUsable_; }
    const std::shared_ptr<const PronouncingDictionary>& dictionary() const { return dictionary_; }

    /// A fresh voice detector takes the first half second or so of any input for speech, until
    /// its estimate of the background has settled. Until primed, the decoder wants the first
    /// stretch of audio (kPrimingSamples) handed to prime() once, before it is decoded for real:
    /// the detector learns the background from it and the utterance state is left as it was.
    static constexpr std::size_t kPrimingSamples = 16000 * 8 / 10;
    bool primed() const { return primed_; }
    void prime(const std::int16_t* samples, std::size_t count);

    void startUtterance();
    bool inUtterance() const { return inUtterance_; }
    /// Decodes a block of 16 kHz mono samples.
    void process(const std::int16_t* samples, std::size_t count);
    /// The voice detector's verdict after the last block.
    bool inSpeech() const;
    /// Whether the best path so far ends right after a complete command (its last word is a
    /// marker word): the utterance may end on a short silence.
    bool pathEndsOnCommand() const;
    /// Frames the decoder has heard since the best path so far completed a command that no
    /// longer command continues, the path unchanged and the sound held below the voice
    /// (pauseBelowVoiceDb) all the while; -1 when the path does not end so (mid-command, in
    /// the garbage loop, or on a word that begins a longer command), and always without
    /// PocketSphinxConfig::endOnCompleteCommand (the path is not followed then).
    int framesSinceCompleteCommand() const;
    /// Once per utterance, when the voice detector has closed: ends the utterance and tells
    /// whether its final path is a complete command that nothing longer continues (or one the
    /// garbage loop completed, DecodedUtterance::completedThroughGarbage), neither rejected nor
    /// through the garbage loop otherwise. If it is, endUtterance() reads that result;
    /// if not, the utterance goes on as before, heard again from its start (the final path
    /// needs the grammar's end, which the best path so far does not).
    bool settlesOnCommand();
    /// Ends the utterance and reads its result. Without `learnFromIt` the cepstral mean is
    /// left as it was before the utterance, which is heard once only, as it came (sound that
    /// is no speech: long music, a radio). `released`: a push-to-talk release ended it, so the
    /// player meant to speak; it is not judged for music.
    Utterance endUtterance(bool learnFromIt = true, bool released = false);

    /// The utterance just ended was decided on a command before the long silence after it had
    /// passed: speech that begins within `samples` is heard as going on from it (a radio's hiss
    /// after the words, the next command of a chain after a pause), and only the commands
    /// after the ones already decided are reported.
    void expectMore(std::size_t samples);

    /// Frames of voice the detector needs before it reports speech, and of silence before it
    /// reports the end of speech.
    int startSpeechFrames() const { return startSpeechFrames_; }
    int postSpeechFrames() const { return postSpeechFrames_; }

    /// Utterances heard a second time because the cepstral mean moved far while hearing them.
    int redecodes() const { return redecodes_ + settleRedecodes_ + joins_; }
    /// Utterances heard a second time because the room got louder as they began.
    int roomRedecodes() const { return roomRedecodes_; }
    /// Utterances heard again because the path at the detector's close was no command yet.
    int settleRedecodes() const { return settleRedecodes_; }
    /// Utterances heard together with one decided just before them (expectMore()).
    int joins() const { return joins_; }
    /// The grammar decoder's live cepstral mean (what saveCepstralMean() writes).
    std::vector<double> cepstralMean() const;
    /// Starts both decoders' live cepstral mean from `mean` (a decoder taking over from another).
    void startCepstralMean(const std::vector<double>& mean);
    /// Starts from what `previous` learnt of the microphone and the room: its live cepstral mean
    /// and the levels of the background it heard last, which the next utterance's speech must
    /// rise above (a decoder taking over from another, between utterances).
    void takeOverFrom(const SphinxDecoder& previous);
    /// Takes new confidence levels and rejection level (PocketSphinxConfig), from the next
    /// utterance on.
    void setScoring(double confidenceLowBelow, double confidenceHighFrom, double rejectBelow) {
        config_.confidenceLowBelow = confidenceLowBelow;
        config_.confidenceHighFrom = confidenceHighFrom;
        config_.rejectBelow = rejectBelow;
    }
    /// The front end's frequency warp (PocketSphinxConfig::speakerWarp).
    double warp() const { return config_.speakerWarp; }
    /// Writes the live cepstral mean to config.cepstralMeanPath (if set).
    void saveCepstralMean() const;
    /// The pronunciation used for a grammar word (for tests): "" if it has none.
    std::string pronunciationOf(const std::string& word);

private:
    explicit SphinxDecoder(const PocketSphinxConfig& config);
    /// Dictionary names of `word` and its alternates ("next", "next(2)"); empty if it cannot
    /// be pronounced.
    const std::vector<std::string>& variantsOf(const std::string& word);
    const std::vector<std::string>& markerVariantsOf(const std::string& word,
                                                     const PhraseProperty& property);
    /// Phones of a word the decoder knows, or else of one in the pronouncing dictionary.
    std::string lookup(const std::string& word) const;
    bool addWord(const std::string& word, const std::string& phones);
    /// Makes sure the decoder knows `word` as `phones` (adding it from the pronouncing
    /// dictionary on first use).
    bool place(const std::string& word, const std::string& phones);
    void addGarbageWords();
    /// Whether it heard the utterance again.
    bool redecodeIfTheMeanMoved();
    void resumeAfterSettling();
    void hearAgainFromStart();
    /// Speech began soon after an utterance decided early: hear both as one.
    void joinDecided();
    /// Leaves out of `result` the commands already decided before it was joined.
    void dropDecided(Utterance& result) const;
    /// The words explain the audio too poorly (DecodedUtterance::rejected).
    bool explainsPoorly(const Utterance& result) const;
    /// The result of the utterance as first heard: the settled one while Waiting, else read
    /// from the decoders.
    Utterance heardResult();
    /// The result as the end of the utterance takes it: heard again with the cepstral mean it
    /// taught when that moved far, and in the new room when the room got louder as it began.
    Utterance hearAgainWhereNeeded();
    /// Reads the result of the utterance just ended from both decoders.
    Utterance readResult();
    /// What the grammar decoder's path holds besides silence: words of commands, the garbage
    /// loop's phones.
    struct PathContents {
        bool words = false;
        bool garbage = false;
    };
    PathContents pathContents() const;
    /// The phone loop's cepstral mean, and putting it back (nothing without a phone loop).
    CepstralState phoneState();
    void restorePhoneState(const CepstralState& state);
    /// Steady noise that began just before or with the utterance: where in utteranceAudio_ the
    /// new background begins (npos if the room did not get louder), its level, and its blocks.
    struct LouderRoom {
        std::size_t from = std::string::npos;
        float level = 0;
        std::vector<std::int16_t> background;
    };
    LouderRoom louderRoom() const;
    /// At an utterance's end: commands followed only by a lone sound
    /// (Utterance::loneSoundAfterCommands) are reported.
    static void acceptLoneSoundAfterCommands(Utterance& result);
    /// Hears the utterance again from `room.from`, the voice detector first taught the new
    /// background.
    void redecodeInTheNewRoom(const LouderRoom& room);
    /// Lets both decoders' voice detectors learn the background from `samples`, heard as an
    /// utterance of their own through a search for silence alone (the cepstral mean learns from
    /// them as from any utterance).
    void teachBackground(const std::int16_t* samples, std::size_t count);

    PocketSphinxConfig config_;
    std::shared_ptr<const PronouncingDictionary> dictionary_;
    /// The decoders' settings as "-name value" pairs: they keep pointers into these.
    std::vector<std::string> grammarOptions_;
    std::vector<std::string> phoneOptions_;
    ps_decoder_s* grammarDecoder_ = nullptr;
    ps_decoder_s* phoneDecoder_ = nullptr;
    std::unique_ptr<PhoneLoop> phoneLoop_;
    Pronouncer pronouncer_;
    std::string searchName_;
    bool grammarUsable_ = false;
    int searchSerial_ = 0;
    bool inUtterance_ = false;
    /// Where the utterance stands with settlesOnCommand(): not tried yet; the decoders ended on
    /// a command; ended on none, the grammar decoder listening for more speech; speech came
    /// again and the utterance was heard again from its start.
    enum class Settle { NotTried, OnCommand, Waiting, Resumed };
    Settle settle_ = Settle::NotTried;
    /// The last utterance decided early (expectMore()), until speech begins or the time passes.
    struct Decided {
        std::vector<std::int16_t> audio;
        std::vector<std::string> commandTexts;  ///< of the commands decided, in spoken order
        CepstralState grammarAtStart;
        CepstralState phoneAtStart;
        std::size_t samplesLeft = 0;
    };
    std::optional<Decided> decided_;
    /// The last utterance ended, as expectMore() needs it.
    Decided lastEnded_;
    /// This utterance goes on from one decided early: its text and commands come first.
    std::optional<Decided> joined_;
    int joins_ = 0;
    /// While Waiting: the result and the cepstral means when the decoders ended.
    Utterance settledResult_;
    /// The utterance as heard again at the detector's close (settlesOnCommand()), which the
    /// end of the utterance takes unless speech came again.
    std::optional<Utterance> closeResult_;
    /// The result stands on the hearing in the new room (hearAgainWhereNeeded()).
    bool heardInNewRoom_ = false;
    CepstralState grammarSettled_;
    CepstralState phoneSettled_;
    int settleRedecodes_ = 0;
    bool primed_ = false;
    /// The utterance's audio from a little before its speech, for a second pass.
    std::vector<std::int16_t> utteranceAudio_;
    bool heardSpeech_ = false;
    std::vector<float> meanAtStart_;
    CepstralState grammarAtStart_;
    CepstralState phoneAtStart_;
    int redecodes_ = 0;
    int roomRedecodes_ = 0;
    /// Levels (dBFS) of the last blocks the voice detector took for background, and their median
    /// when the utterance's speech began.
    std::deque<float> quietLevels_;
    static constexpr std::size_t kQuietBlocks = 50;
    static constexpr float kNoLevel = -1000;
    float backgroundBeforeSpeech_ = kNoLevel;
    /// Where in utteranceAudio_ the detector first reported speech.
    std::size_t heardAt_ = 0;
    /// Level (dBFS) of the loudest block since the detector first reported speech.
    float loudestSinceHeard_ = kNoLevel;
    /// Speech rises at least this far above the floor of the background before it (the
    /// quietest tenth of its blocks: between the commands of a chain the detector also takes
    /// the tails of words for background); fainter sound is rejected and teaches the cepstral
    /// mean nothing.
    static constexpr float kLeastRiseDb = 8;
    static constexpr double kFloorShare = 0.1;
    float floorBeforeSpeech_ = kNoLevel;
    /// The loudest the sound has stayed over kSustainBlocks blocks in a row since the detector
    /// first reported speech (a voice holds its vowels, a shot or a bang does not hold), the
    /// levels of the latest blocks for it, and the samples since the sound last came within
    /// pauseBelowVoiceDb of it.
    float sustainedLoudest_ = kNoLevel;
    std::deque<float> latestLevels_;
    std::size_t pausedSamples_ = 0;
    static constexpr std::size_t kSustainBlocks = 8;
    /// Every block heard, measured for what kind of sound it is, and the frames (in its count)
    /// where the detector first and last reported speech in this utterance.
    SoundKind soundKind_;
    std::int64_t speechFirstFrame_ = 0;
    std::int64_t speechLastFrame_ = 0;
    /// The room counts as louder when the quieter fifth of the utterance's blocks lies this far
    /// above the background before it; blocks within the tolerance of that level are background.
    static constexpr float kRoomRiseDb = 10;
    static constexpr float kRoomToleranceDb = 3;
    static constexpr double kBackgroundShare = 0.2;
    static constexpr std::size_t kMinRoomBlocks = 20;
    /// Blocks in a row at the background level that make it a steady noise.
    static constexpr std::size_t kSteadyBlocks = 20;
    static constexpr float kSteadyToleranceDb = 6;
    double lastMeanShift_ = 0;
    static constexpr std::size_t kLeadInSamples = 16000 / 2;
    static constexpr std::size_t kMaxRedecodeSamples = 16000 * 20;
    int startSpeechFrames_ = 10;
    int postSpeechFrames_ = 15;
    std::vector<std::string> garbageWords_;
    std::unordered_map<std::string, std::vector<std::string>> variants_;
    std::map<std::tuple<std::string, std::string, std::int32_t, std::int32_t>,
             std::vector<std::string>>
        markers_;
    int nextMarkerId_ = 1;
    /// Marker word (without "(n)") -> the property it stands for, in the current grammar.
    std::unordered_map<std::string, PhraseProperty> markerProperties_;
    /// The current grammar's commands: whether the words of a complete command also begin a
    /// longer one ("next" and "next weapon"), and the command a path that left one for the
    /// garbage loop after its first words completed (garbageAfterWordsProbability).
    GrammarCommands commands_;
    /// Decoder word (without "(n)") -> the grammar's word it stands for.
    std::unordered_map<std::string, std::string> wordOfName_;
    /// The best path's last command: its words since the previous command and the frame its last
    /// word ended on. `complete` when it ends on a command's last word and no longer command
    /// begins with the same words.
    struct LastCommand {
        std::vector<std::string> words;
        std::vector<int> firstFrames;  ///< where each word begins
        bool complete = false;
        bool operator==(const LastCommand&) const = default;
    };
    LastCommand lastCommand() const;
    /// The best path so far ends on its last word at the newest frame, however long ago the
    /// word was said (its last state takes what follows), so the silence after a command is
    /// counted as the frames over which the path has stayed that same complete command.
    void followCompleteCommand(LastCommand command);
    LastCommand steadyCommand_;
    int steadyFromFrame_ = 0;
};

}  // namespace kelvora
