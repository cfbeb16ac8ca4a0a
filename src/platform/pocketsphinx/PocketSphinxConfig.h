#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvora {

/// PocketSphinxConfig::garbageAfterWordsProbability with the reject-partial-commands setting on.
inline constexpr double kPartialCommandGarbage = 0.03;

/// Settings of the PocketSphinx speech backend. The program fills it from its defaults and the
/// user's state folder; kelvora-cli, tests and benchmarks adjust it as they need.
struct PocketSphinxConfig {
    /// Acoustic model folder (mdef, means, variances ...).
    std::string acousticModelPath = "/usr/share/pocketsphinx/model/en-us/en-us";
    /// Pronunciation dictionary (CMU phone set).
    std::string dictionaryPath = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
    /// Phone language model of the second decoder that scores confidence.
    std::string phoneModelPath = "/usr/share/pocketsphinx/model/en-us/en-us-phone.lm.bin";

    /// Further decoder settings by their PocketSphinx names ("-beam", "1e-60"), for tuning: the
    /// grammar decoder's, and the phone-loop decoder's. They override the backend's own.
    std::vector<std::pair<std::string, std::string>> decoderOptions;
    std::vector<std::pair<std::string, std::string>> phoneDecoderOptions;

    /// Where the live cepstral mean is kept between runs; empty keeps nothing. The program
    /// passes $XDG_STATE_HOME/kelvora/cepstral-mean (or ~/.local/state/kelvora/...).
    std::string cepstralMeanPath;

    /// Speaker adaptation: the commands recognised teach the front end's frequency warp that
    /// fits the speaker's voice (SpeakerFit), and the decoders are rebuilt with it between
    /// utterances. `speakerWarp` is the warp the decoders start with; the program keeps the
    /// learnt one in `speakerWarpPath` ($XDG_STATE_HOME/kelvora/speaker-warp) between runs.
    bool adaptToSpeaker = true;
    double speakerWarp = 1.0;
    std::string speakerWarpPath;
    /// Once ten utterances in a row left the learnt warp as it is, the fit learns from one
    /// recognised utterance in this many (1: from every one).
    int settledSpeakerFitEvery = 4;
    /// Where voice training keeps the user's voice profile (defaultVoiceProfilePath()); empty
    /// keeps none.
    std::string voiceProfilePath;
    /// The speaker's transform of the acoustic model's means (SpeakerTransform) that the
    /// decoders load with the model; voice training keeps it in the voice profile
    /// (voiceProfileTransformPath()). Empty, a missing file or one that does not fit the
    /// model: none.
    std::string speakerTransformPath;
    /// While listening, the commands recognised also teach a transform of the acoustic model
    /// to the voice heard through the learnt warp (SpeakerTransformFit), once there is enough
    /// speech, and again each time the speech learnt from has grown by modelRefitGrowth. Not
    /// while a transform from voice training is in use.
    bool adaptModelToSpeaker = true;
    double modelRefitGrowth = 2.0;

    /// An utterance during which the live cepstral mean moved this far (Euclidean, in cepstral
    /// units) is decoded a second time with the new mean: the first words a fresh engine hears,
    /// or the first after a change of microphone, are otherwise heard with a mean far off.
    double redecodeMeanShift = 10.0;
    /// An utterance is heard a second time when the room got louder as it began (steady noise
    /// starting between utterances), the voice detector first taught the new background:
    /// otherwise the noise opens the detector, set for the quieter room, before the words, and
    /// the garbage loop takes noise and words together, or a command is made of the noise.
    bool redecodeInLouderRoom = true;
    /// Sound that keeps its spectrum as music does and does not rise above the music playing
    /// before it is taken for music, not a command (SoundKind).
    bool rejectMusic = true;

    /// Capture device (a PulseAudio source name); empty means the server's default source.
    std::string captureDevice;
    /// How often a missing microphone or sound server is looked for again.
    int captureRetryMs = 2000;

    /// Silence that ends an utterance when the best path has just completed a command.
    int shortSilenceMs = 150;
    /// Silence that ends an utterance when the best path is in the middle of a command
    /// (a pause between the words of "next weapon" must not cut it in two).
    int longSilenceMs = 600;
    /// Decide as soon as the decoder's best path has completed a command that nothing longer
    /// continues and has heard shortSilenceMs of anything but speech after it, without waiting
    /// for the voice detector, which in steady noise closes late.
    bool endOnCompleteCommand = true;
    /// ... where what follows the command counts as that silence once it stays this many dB
    /// below the loudest the sound held since speech began (a voice holds its vowels; a shot
    /// does not hold): a pause after the words in a quiet room and in steady noise alike, while
    /// noise that the decoder took for a command before the words began does not fall so.
    double pauseBelowVoiceDb = 9;
    /// When the voice detector closes on a path that is mid-command, end the utterance there
    /// and read its final path (the best one into the grammar's end, not the best word exit
    /// so far): a complete command is decided at once; anything else goes on listening for the
    /// long silence, the utterance heard again from its start.
    bool settleAtDetectorClose = true;
    /// ... and when its path went through the garbage loop there, hear it again at once where
    /// its end would (the cepstral mean moved far, or the room got louder as it began), so that
    /// a command found so is decided at the close too.
    bool hearAgainAtDetectorClose = true;
    /// After a command decided before the long silence has passed, speech that begins within
    /// it is heard together with that utterance (SphinxDecoder::expectMore).
    bool holdAfterEarlyDecision = true;
    /// Speech that goes on this long without a pause (music, a radio, a long monologue) ends
    /// an utterance there: a command is never this long, and the decoder's memory and the
    /// audio it keeps for a second hearing stay bounded however long the sound lasts.
    int longestUtteranceMs = 10000;

    /// Probability of going on with another command after one (a chain). Below 1 so that
    /// "next weapon" is heard as that command rather than as "next" followed by "weapon", and a
    /// long phrase outside the grammar is not taken for a string of short commands.
    double chainProbability = 0.1;

    /// Probability of entering the garbage loop that absorbs speech outside the grammar.
    double garbageProbability = 0.03;
    /// Probability of leaving a command after its first words for the garbage loop: a phrase
    /// that begins like a command and goes on otherwise ("production paused" where "production
    /// started" is a command) is absorbed there rather than taken for the command. 0: never
    /// (the user's reject-partial-commands switched off). A path that the loop ended with the
    /// rest of the command's phones, near enough, still recognises it (GrammarCommands::complete).
    double garbageAfterWordsProbability = kPartialCommandGarbage;
    /// ... where the garbage loop so entered takes at least this many phones: the rest of a
    /// command that the voice fits badly is not given up for nothing or for a phone or two,
    /// while a word said in its place mostly has this many.
    int garbageAfterWordsLeastPhones = 4;
    /// Probability of a short silence between words. Players leave small pauses between the
    /// commands of a chain; with the decoder's own default (0.005) fewer chains were heard
    /// whole and more phrases outside the grammar were taken for commands (bench_speech).
    double silenceProbability = 0.3;
    /// Probability of each further phone in the garbage loop: a free phone sequence always fits
    /// audio better than a word of the grammar, so every garbage phone pays for it.
    double garbagePhoneProbability = 0.02;

    /// Confidence from the phone-loop likelihood ratio: the mean per-frame difference between
    /// the grammar decoder's acoustic score of a command and a free phone loop's over the same
    /// frames, in the decoder's log units (0 when the grammar's words explain the audio as well
    /// as any phone sequence; the more negative, the worse). Below `confidenceLowBelow` is low
    /// (-1), from `confidenceHighFrom` up high (1), normal (0) between. The defaults come from
    /// the benchmark corpus (bench/bench_speech --calibrate): about one correct command in
    /// twenty falls below the low level, and the median one reaches the high level.
    double confidenceLowBelow = -42;
    double confidenceHighFrom = -18;
    /// Rejection: an utterance whose words, taken together from the first to the last, score
    /// below this on the same measure is taken for speech outside the grammar and recognises
    /// nothing. A phrase outside the grammar that the decoder fits as a string of short
    /// commands ("turn the music down" as "lights on" + "retreat") scores far below the
    /// commands it was fitted to; see bench/bench_speech for the trade-off.
    double rejectBelow = -42;
    /// ... and so is one in which any word of a command, weighed alone against the phones heard
    /// over its frames, scores more than this below rejectBelow: a phrase that shares its
    /// first words with a command but ends otherwise ("production paused" for "production
    /// started") fits the command as a whole well enough, but not its last word. A word's
    /// measure swings wider than a whole command's (it has fewer frames), so its level lies
    /// lower; at this margin no command recognised right in the benchmark's voice sets, recorded
    /// or synthetic, comes near it.
    double rejectWordMargin = 18;
    /// ... and so is one in which any word of a command lasted longer than this: a held sound,
    /// such as laughter, that the decoder drew one word out over. No word of a command said right
    /// by any voice of the benchmark, recorded or synthetic, lasts above 0.9 s, nor any said
    /// slowly (80 words a minute).
    int longestWordMs = 1500;

    /// Interference: a phrase whose samples reach full scale this share of the time or more
    /// clipped (too loud)...
    double clippedShareLimit = 0.002;
    /// ... or whose speech stays below this level in dB relative to full scale (too quiet).
    double tooQuietDbfs = -35.0;
};

class SettingsStore;

/// Reads the user's speech settings, application "KELVORA", section "speech", over `config`:
///   confidence-low-below, confidence-high-from, reject-below   (numbers, log units as above)
///   short-silence-ms, long-silence-ms                           (whole milliseconds, 0-10000)
///   capture-device                                              (a PulseAudio source name)
/// Absent keys keep what `config` holds. A value that is not a usable number is ignored and
/// described in `problems`, one line each, so the program can say what it did not take.
void readSpeechSettings(SettingsStore& settings, PocketSphinxConfig& config,
                        std::vector<std::string>& problems);

/// Where the program keeps the cepstral mean: $XDG_STATE_HOME/kelvora/cepstral-mean, or
/// ~/.local/state/kelvora/cepstral-mean without XDG_STATE_HOME; "" when neither is known.
std::string defaultCepstralMeanPath();

/// The same folder's "speaker-warp".
std::string defaultSpeakerWarpPath();

/// The speaker warp kept in `path` (one number, 0.5-2), or 1.0 when there is none or it holds
/// anything else.
double readSpeakerWarp(const std::string& path);
/// Keeps `warp` in `path` (see writeStateFile); false if it could not be written.
bool writeSpeakerWarp(const std::string& path, double warp);

/// Writes `text` to `path` whole or not at all (a new file renamed over the old one), making
/// the folder if need be; false if it could not be written.
bool writeStateFile(const std::string& path, const std::string& text);

}  // namespace kelvora
