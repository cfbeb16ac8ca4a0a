#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/EngineDialogs.h"
#include "platform/SpeechEngine.h"
#include "platform/pocketsphinx/AudioSource.h"
#include "platform/pocketsphinx/GrammarGraph.h"
#include "platform/pocketsphinx/PocketSphinxConfig.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"

namespace kelvora {

class SphinxDecoder;
class SpeakerFit;
class TemporaryFile;
struct DecodedUtterance;
class SphinxGrammar;

/// What the engine tells the program about its audio input, on the user-interface thread.
struct AudioInputStatus {
    bool available = false;  ///< audio is arriving
    std::string message;     ///< "cannot open the default microphone: Connection refused"
    /// While audio arrives: what may still keep commands from being recognised ("... records
    /// at 8000 Hz (a headset's telephone mode?) ..."), empty when nothing.
    std::string warning;
};
using AudioInputStatusHandler = std::function<void(const AudioInputStatus&)>;

/// Makes the live audio source of a recognition context (the microphone). May return nullptr:
/// the context then hears only what decodeSource() gives it.
using AudioSourceFactory = std::function<std::unique_ptr<AudioSource>()>;

/// Reads the user's speech settings again over a configuration (see readSpeechSettings), when
/// an engine dialog has changed them.
using SpeechSettingsReader = std::function<void(PocketSphinxConfig&)>;

class PocketSphinxRecoContext;

/// The live recognition contexts of one engine, so that settings changed through one context's
/// dialog reach them all.
struct ContextRegistry {
    std::mutex mutex;
    std::vector<PocketSphinxRecoContext*> contexts;
};

/// The PocketSphinx speech engine. Each recognition context loads its own decoders (the command
/// grammar's and a phone loop's for confidence) and runs them on a worker thread of its own,
/// fed by its live source; its events reach the user-interface thread through `dispatcher`.
///
/// A context cannot be created (no engine) only when the acoustic model or the dictionary
/// cannot be loaded. A microphone that is missing, or a sound server that is down, is reported
/// through `onAudioStatus` once per change, and looked for again every captureRetryMs; so is a
/// microphone that stops delivering sound without an error (the source gives up waiting for
/// it). The microphone counts as available once its first audio arrives.
class PocketSphinxEngine : public SpeechEngine {
public:
    /// Without a `makeSource`, contexts capture from PulseCaptureSource(config.captureDevice),
    /// and follow a change of the capture-device setting.
    ///
    /// `dialogs` (borrowed, may be null) shows the engine's own dialogs; without it the engine
    /// offers none. `readSettings` reads the speech settings again when a dialog changed them.
    PocketSphinxEngine(PocketSphinxConfig config, Dispatcher& dispatcher,
                       AudioSourceFactory makeSource = {},
                       AudioInputStatusHandler onAudioStatus = {}, EngineDialogs* dialogs = nullptr,
                       SpeechSettingsReader readSettings = {});

    std::unique_ptr<RecoContext> CreateSharedRecoContext(std::string& error) override;
    /// The same, with the backend's own interface (for kelvora-cli and tests).
    std::unique_ptr<PocketSphinxRecoContext> createContext(std::string& error);

private:
    PocketSphinxConfig config_;
    Dispatcher& dispatcher_;
    AudioSourceFactory makeSource_;
    AudioInputStatusHandler onAudioStatus_;
    EngineDialogs* dialogs_ = nullptr;
    SpeechSettingsReader readSettings_;
    bool ownSource_ = false;  ///< contexts capture from the capture-device setting
    std::shared_ptr<ContextRegistry> registry_ = std::make_shared<ContextRegistry>();
    /// Held while a decoder or front end is made: the library keeps the frequency warp it is
    /// making a front end with in static storage. Shared with the contexts, which make
    /// decoders on a thread of their own (speaker adaptation).
    std::shared_ptr<std::mutex> buildLock_ = std::make_shared<std::mutex>();
    /// Read once, shared by every decoder of every context.
    std::shared_ptr<const PronouncingDictionary> dictionary_;
};

/// A recognition context of the PocketSphinx engine.
///
/// Besides the engine-neutral calls, it decodes audio files on request, so kelvora-cli, tests
/// and benchmarks run exactly the path the microphone takes:
///
///     context->SetRecognizerState(RecognizerStateValue::Active);   // push-to-talk: press
///     context->decodeSource(std::make_unique<FileAudioSource>("a.wav"),
///                           EndOfAudio::EndUtterance,               // ... release at the end
///                           [&] { done = true; });
///     // run the dispatcher's loop until `done`
///
/// Each source's audio time starts at 0, so a result's speechEndMs and decidedMs are in the
/// file's own time. Sources queue up and are decoded one after another, in place of the live
/// source, which is drained meanwhile.
class PocketSphinxRecoContext : public RecoContext, private EngineDialogHost {
public:
    /// What happens to the current utterance when a decoded source runs out.
    enum class EndOfAudio {
        /// As if the key of push-to-talk were released at the last sample: the utterance ends
        /// there and its result is delivered at once.
        EndUtterance,
        /// As if listening went on in a quiet room: silence follows until the silence wait
        /// ends the utterance (always-on listening).
        KeepListening,
    };

    /// Statistics of the context's decoding, for benchmarks.
    struct Statistics {
        double audioSeconds = 0;        ///< audio decoded
        double decodingCpuSeconds = 0;  ///< worker CPU time spent decoding it
        double lastGrammarBuildMs = 0;  ///< wall time of the last grammar swap
        std::size_t grammarBuilds = 0;
        int redecodes = 0;           ///< utterances heard twice because the cepstral mean moved far
        double speakerWarp = 1.0;    ///< the front end's warp in use (see SpeakerFit)
        int speakerWarpChanges = 0;  ///< decoders rebuilt for a newly learnt warp
        int speakerModelChanges = 0;      ///< ... for a newly learnt transform of the model
        int speakerUtterances = 0;        ///< utterances the speaker fit learnt from
        double adaptationCpuSeconds = 0;  ///< CPU time of learning and rebuilding
    };

    PocketSphinxRecoContext(const PocketSphinxConfig& config, Dispatcher& dispatcher,
                            std::unique_ptr<SphinxDecoder> decoder, AudioSourceFactory makeSource,
                            AudioInputStatusHandler onAudioStatus,
                            std::shared_ptr<std::mutex> buildLock);

    /// The engine's dialogs and how to read the settings they change (see PocketSphinxEngine).
    /// With `followDevice`, a changed capture-device setting replaces the live source by a
    /// capture from that device between utterances. Call before the first DisplayUI.
    void setDialogs(EngineDialogs* dialogs, SpeechSettingsReader readSettings, bool followDevice,
                    std::shared_ptr<ContextRegistry> registry = {});
    /// Reads the speech settings again and takes them between utterances (see
    /// speechSettingsChanged, which does this for every context of the engine).
    void rereadSettings();

    ~PocketSphinxRecoContext() override;
    PocketSphinxRecoContext(const PocketSphinxRecoContext&) = delete;
    PocketSphinxRecoContext& operator=(const PocketSphinxRecoContext&) = delete;

    void SetEventSink(RecoContextEvents* sink) override;
    SpeechGrammar* CreateGrammar(std::int32_t grammarId) override;
    void SetRecognizerState(RecognizerStateValue state) override;
    /// True for "MicTraining", "UserTraining" and "RecoProfileProperties" when the program
    /// handed in dialogs that offer them; false for everything else.
    bool IsUISupported(const std::string& typeOfUI) override;
    /// Shows that dialog through the dialogs handed in, and returns when it is closed; does
    /// nothing for a type IsUISupported denies.
    void DisplayUI(std::uintptr_t ownerWindow, const std::string& title,
                   const std::string& typeOfUI) override;

    /// Queues `source` for decoding (see the class comment). `onDone` is posted through the
    /// dispatcher after the last event that the source's audio caused. A source that cannot be
    /// opened is skipped (onDone still runs; `error` of the status handler says why).
    void decodeSource(std::unique_ptr<AudioSource> source, EndOfAudio atEnd,
                      std::function<void()> onDone);

    /// Blocks until every committed grammar change has been built into the decoder (it is
    /// otherwise built on the worker, between utterances). For benchmarks and tests.
    void waitForGrammar();

    Statistics statistics() const;

    /// The settings that change while running, as the worker uses them now: silence waits,
    /// confidence and rejection levels, capture device. For tests.
    PocketSphinxConfig liveSettings() const;
    /// Blocks until settings changed by speechSettingsChanged() are in use. For tests.
    void waitForSettings();

    /// Blocks until the speaker fit has learnt from every utterance handed to it and any
    /// decoder it built is ready to take over. For benchmarks and tests.
    void waitForSpeakerFit();

    /// The user's voice profile was trained or forgotten: decoders with the voice it now holds
    /// are built on the speaker fit's thread and take over between utterances, and the fit
    /// starts learning afresh from there.
    void voiceProfileChanged();

    /// Called on the worker thread for every utterance that reaches a result, with what the
    /// decoder made of it: the confidence measure of each property (see PocketSphinxConfig),
    /// whether the garbage loop was on the path, the path itself. For calibrating and tuning;
    /// set before decoding.
    using MeasureProbe =
        std::function<void(const RecognitionResult& result, const DecodedUtterance& utterance)>;
    void setMeasureProbe(MeasureProbe probe);

private:
    struct EventRelay;
    struct SourceJob {
        std::unique_ptr<AudioSource> source;
        EndOfAudio atEnd = EndOfAudio::EndUtterance;
        std::function<void()> onDone;
    };

    void run();
    // EngineDialogHost
    void speechSettingsChanged() override;
    bool captureSources(std::vector<CaptureSourceInfo>& sources, std::string& error) override;
    void watchCapture(std::function<void(const CaptureReport&)> onReport) override;
    std::vector<std::string> voiceTrainingPrompts() override;
    VoiceTrainingOutcome trainVoice(const std::vector<PromptRecording>& recordings) override;
    bool hasVoiceProfile() override;
    bool forgetVoice(std::string& error) override;
    std::vector<PromptRecording> savedVoiceRecordings() override;
    /// Tells every context of the engine (or this one alone) that the voice profile changed.
    void announceVoiceProfileChange();
    /// Calls `tell` on every context of the engine (this one alone without a registry).
    void forEveryContext(void (PocketSphinxRecoContext::*tell)());
    /// The commands of the grammar this context listens for (lock not held).
    std::vector<std::string> grammarCommands() const;
    /// Hands the levels of a block read from the live source to the capture watcher (lock
    /// held), every kReportBlocks blocks.
    void meterCapture(const std::int16_t* samples, std::size_t count);
    /// Tells the capture watcher that the live source failed (lock held).
    void reportCaptureFailure(const std::string& message);
    /// Takes settings read again, between utterances (lock held).
    void applyPendingSettings();
    /// The speaker fit's thread: learns from recognised utterances, builds decoders with the
    /// warp they prefer (SpeakerFit).
    void adapt();
    /// Hands a recognised utterance to the speaker fit (lock held).
    void learnSpeaker(DecodedUtterance& utterance, const std::vector<PhraseProperty>& heard);
    /// Takes voiceProfileChanged() on the fit's thread (lock held on entry and return, let go
    /// meanwhile): forgets the fit, builds decoders with the warp the profile keeps.
    void reloadVoice(std::unique_lock<std::mutex>& lock, std::unique_ptr<SpeakerFit>& fit,
                     bool& unavailable);
    /// Decoders for `warp` with `graph`, primed, for the speaker fit's thread (lock not held).
    /// Null if they cannot be made.
    /// `transformPath`: the speaker's transform of the acoustic model to load, if any.
    std::unique_ptr<SphinxDecoder> buildDecoder(double warp, const GrammarGraph& graph,
                                                const std::string& transformPath = {});
    /// Whether the acoustic model is adapted to the speaker while listening.
    bool learnsModel() const;
    /// Puts decoders the speaker fit built in place of the current ones, if there are any and
    /// no utterance is under way (lock held).
    void takeAdaptedDecoder();
    void onGrammarChanged(std::shared_ptr<const GrammarGraph> graph);
    bool decodeLiveChunk(std::unique_lock<std::mutex>& lock);
    void decodeJob(SourceJob& job, std::unique_lock<std::mutex>& lock);
    /// Feeds one block to the decoder (lock held), held back while the decoder is unprimed.
    void feed(const std::int16_t* samples, std::size_t count);
    /// Primes the decoder with the audio held back so far and decodes it (lock held).
    void flushPriming();
    /// Decodes one block (lock held): voice detection, phrase start, silence wait.
    void decode(const std::int16_t* samples, std::size_t count);
    /// Ends the current utterance and posts its events (lock held). `cut`: the sound went on
    /// longer than any command (PocketSphinxConfig::longestUtteranceMs), so nothing in it is
    /// taken for one.
    /// `cut`: the utterance ran too long to be a command; `released`: push-to-talk ended it.
    void finishUtterance(bool cut = false, bool released = false);
    void applyPendingGrammar();
    /// Ends an utterance in which no speech was heard, without any event (lock held).
    void dropSilentUtterance();
    bool listening() const;
    void reportAudio(bool available, const std::string& message, const std::string& warning = {});
    void post(std::function<void(RecoContextEvents&)> event);

    PocketSphinxConfig config_;
    Dispatcher& dispatcher_;
    AudioSourceFactory makeSource_;
    AudioInputStatusHandler onAudioStatus_;
    std::shared_ptr<EventRelay> relay_;
    std::vector<std::unique_ptr<SphinxGrammar>> grammars_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable grammarBuilt_;
    bool stopping_ = false;
    bool active_ = true;
    std::shared_ptr<const GrammarGraph> wantedGraph_;
    EngineDialogs* dialogs_ = nullptr;
    SpeechSettingsReader readSettings_;
    bool followDevice_ = false;
    std::shared_ptr<ContextRegistry> registry_;
    /// What the worker uses of the settings that may change while running (guarded by mutex_;
    /// config_ itself stays as made, the speaker fit's thread reads it).
    PocketSphinxConfig liveSettings_;
    std::optional<PocketSphinxConfig> pendingSettings_;
    std::string sourceDevice_;  ///< the capture device live_ reads (with followDevice_)
    /// The capture watcher (set and called on the user-interface thread only; reports posted
    /// after it was changed find the new one).
    struct CaptureRelay {
        std::function<void(const CaptureReport&)> onReport;
    };
    std::shared_ptr<CaptureRelay> captureRelay_ = std::make_shared<CaptureRelay>();
    bool watchingCapture_ = false;           ///< guarded by mutex_: keeps the source open
    std::vector<AudioLevel> meteredBlocks_;  ///< blocks not reported yet (worker)
    std::vector<std::int16_t> meteredSamples_;
    std::condition_variable settingsTaken_;
    bool grammarPending_ = false;
    std::deque<SourceJob> jobs_;

    // Worker state (guarded by mutex_ while the decoder is used).
    std::unique_ptr<SphinxDecoder> decoder_;
    std::unique_ptr<AudioSource> live_;
    bool liveOpen_ = false;
    bool liveHeard_ = false;          ///< audio arrived since live_ was opened
    AudioSource* reading_ = nullptr;  ///< the queued source being decoded, for stopping
    int audioReported_ = -1;       ///< last availability reported: -1 none, 0 missing, 1 available
    std::string warningReported_;  ///< the warning that came with it
    std::int64_t position_ = 0;    ///< samples of the current source fed so far
    std::vector<std::int16_t> priming_;     ///< first audio, held back until the decoder is primed
    std::vector<std::int16_t> primedWith_;  ///< what primed it, to prime a successor with
    std::shared_ptr<const GrammarGraph> appliedGraph_;  ///< the grammar the decoder has
    // The speaker fit (guarded by mutex_; the fit itself belongs to its thread).
    struct SpeakerSample {
        std::vector<std::int16_t> audio;
        std::vector<std::string> pronunciations;
        bool fitWarp = true;    ///< the warp's fit learns from it
        bool fitModel = false;  ///< the model's transform learns from it
    };
    std::deque<SpeakerSample> speakerSamples_;
    bool adapting_ = false;     ///< the fit's thread is learning or building
    bool voiceReload_ = false;  ///< voiceProfileChanged() not yet taken by the fit's thread
    /// Utterances learnt in a row after which the fit still preferred the warp in use, and
    /// utterances offered to it since it last learnt one: a settled fit learns from fewer.
    int speakerSteady_ = 0;
    int speakerSkipped_ = 0;
    std::unique_ptr<SphinxDecoder> adaptedDecoder_;     ///< built, waiting to take over
    std::shared_ptr<const GrammarGraph> adaptedGraph_;  ///< the grammar it was built with
    bool adaptedModel_ = false;  ///< it was built for a new transform of the model
    std::unique_ptr<SphinxDecoder> retiredDecoder_;  ///< taken over from, for the fit to free
    std::condition_variable adaptWake_;
    std::condition_variable adaptIdle_;
    // The phrase being heard (positions in samples of the current source).
    bool phraseStarted_ = false;
    std::int64_t speechStart_ = -1;
    std::int64_t speechEnd_ = -1;        ///< where speech ended, once the detector says so
    std::int64_t silenceDeadline_ = -1;  ///< when the silence wait ends the utterance
    /// The utterance being finished was decided before the long silence after it had passed.
    bool decidedEarly_ = false;
    double levelPeakDbfs_ = -120;  ///< loudest 10 ms block of the phrase
    std::int64_t levelSamples_ = 0;
    std::int64_t clippedSamples_ = 0;
    std::map<std::int32_t, std::shared_ptr<const GrammarGraph>> grammarGraphs_;
    Statistics statistics_;
    MeasureProbe probe_;
    std::thread worker_;
    std::shared_ptr<std::mutex> buildLock_;  ///< see PocketSphinxEngine
    /// The pronouncing dictionary the first decoder read, for the decoders built later.
    std::shared_ptr<const PronouncingDictionary> dictionary_;
    std::thread adapter_;
    /// Where the transform of the acoustic model learnt while listening is written for the
    /// decoders to load (a private temporary file, removed with the context).
    std::unique_ptr<TemporaryFile> transformFile_;
    /// A transform of the model from voice training is in use (guarded by mutex_): none is
    /// learnt while listening then.
    bool trainedModel_ = false;
};

}  // namespace kelvora
