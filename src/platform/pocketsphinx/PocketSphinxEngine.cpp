/*
 * Hears speech with PocketSphinx and reports recognised commands as events on a dispatcher. A
 * context runs two threads: the worker reads the microphone or queued sources in short blocks and
 * takes them through feed, decode and finishUtterance, while the adapter learns the speaker from
 * confident results and builds replacement decoders in the background. Settings, grammars and new
 * decoders are left as pending state under mutex_ and taken up only between phrases, so a phrase
 * is heard to its end with what it began with. Decoder creation and voice training are serialised
 * by buildLock_, which the engine shares with its contexts. Events and reports go out as posted
 * closures that hold shared relays, so they can still run after the context is gone.
 */
#include "platform/pocketsphinx/PocketSphinxEngine.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/pocketsphinx/PulseCaptureSource.h"
#include "platform/pocketsphinx/SpeakerFit.h"
#include "platform/pocketsphinx/SpeakerTransform.h"
#include "platform/pocketsphinx/SphinxDecoder.h"
#include "platform/pocketsphinx/SphinxGrammar.h"
#include "platform/pocketsphinx/TemporaryFile.h"
#include "platform/pocketsphinx/VoiceTraining.h"
#include "speech/MicCheck.h"
#include "speech/VoicePrompts.h"

namespace kelvora {

namespace {

/// Whether the decoders load a transform of the model that voice training made.
bool hasTrainedModel(const PocketSphinxConfig& config) {
    // An empty path counts as no trained model, and the fit check is then not made.
    return !config.speakerTransformPath.empty() &&
           speakerTransformFits(config.speakerTransformPath, config.acousticModelPath);
}

// Integer division, so conversions between samples and milliseconds are exact only for a sample
// rate that is a multiple of 1000.
constexpr std::int64_t kSamplesPerMs = AudioSource::kSampleRate / 1000;
constexpr std::size_t kBlockSamples = AudioSource::kSampleRate / 100;  // 10 ms
constexpr std::int32_t kStreamNumber = 1;
constexpr int kRecognitionTypeStandard = 0;
// A little inside the 16-bit limits of 32767 and -32768, so samples that almost reach full scale
// count as clipped too.
constexpr std::int16_t kClipLevel = 32700;

// Counts the CPU time of the calling thread alone, so time spent blocked on a lock or a read is
// left out. Two readings can be subtracted only if the same thread took both.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Byte offset of a sample in the 16-bit stream, as speech events count stream positions.
std::int64_t streamPosition(std::int64_t sample) {
    // Two bytes a sample: sample 16000 is at byte 32000.
    return sample * 2;
}

}  // namespace

// Shared by the context and its posted events. The destructor clears the sink, so events still
// queued then find null and do nothing. The sink has no lock of its own: it must be set on the
// thread that runs the dispatched events.
struct PocketSphinxRecoContext::EventRelay {
    RecoContextEvents* sink = nullptr;
};

PocketSphinxEngine::PocketSphinxEngine(PocketSphinxConfig config, Dispatcher& dispatcher,
                                       AudioSourceFactory makeSource,
                                       AudioInputStatusHandler onAudioStatus,
                                       EngineDialogs* dialogs, SpeechSettingsReader readSettings)
    : config_(std::move(config)),
      dispatcher_(dispatcher),
      makeSource_(std::move(makeSource)),
      onAudioStatus_(std::move(onAudioStatus)),
      dialogs_(dialogs),
      readSettings_(std::move(readSettings)) {
    // Without a factory from the caller the engine opens PulseAudio sources itself. ownSource_
    // records this, because only then may a context change to another device when the settings
    // name one.
    if (!makeSource_) {
        ownSource_ = true;
        makeSource_ = [device = config_.captureDevice]() -> std::unique_ptr<AudioSource> {
            return std::make_unique<PulseCaptureSource>(device);
        };
    }
}

std::unique_ptr<RecoContext> PocketSphinxEngine::CreateSharedRecoContext(std::string& error) {
    return createContext(error);
}

// Returns null with the error set when the decoder cannot be made; no context or thread exists
// then.
std::unique_ptr<PocketSphinxRecoContext> PocketSphinxEngine::createContext(std::string& error) {
    // A context made after a dialog changed the settings starts with them.
    PocketSphinxConfig config = config_;
    if (readSettings_) {
        readSettings_(config);
    }
    std::unique_ptr<SphinxDecoder> decoder;
    {
        // Contexts already running may be building decoders on their adapter threads, under this
        // same mutex.
        std::lock_guard lock(*buildLock_);
        decoder = SphinxDecoder::create(config, error, dictionary_);
    }
    if (!decoder) {
        return nullptr;
    }
    // Handed to the next create call and, through the decoder, to the context for the decoders it
    // builds later.
    dictionary_ = decoder->dictionary();
    AudioSourceFactory makeSource = makeSource_;
    // The factory made in the constructor holds the device of that time; this one takes the device
    // just read from the settings. A factory given by the caller is used as it is.
    if (ownSource_) {
        makeSource = [device = config.captureDevice]() -> std::unique_ptr<AudioSource> {
            return std::make_unique<PulseCaptureSource>(device);
        };
    }
    auto context = std::make_unique<PocketSphinxRecoContext>(
        config, dispatcher_, std::move(decoder), makeSource, onAudioStatus_, buildLock_);
    // Also enters the context in the registry, through which changes of settings or voice reach
    // it.
    context->setDialogs(dialogs_, readSettings_, ownSource_, registry_);
    return context;
}

// The decoder must not be null. The dictionary is read from decoder_, since the parameter has been
// moved from by then, so decoder_ has to be initialised before dictionary_. The threads start in
// the body, once the members they use are set.
PocketSphinxRecoContext::PocketSphinxRecoContext(const PocketSphinxConfig& config,
                                                 Dispatcher& dispatcher,
                                                 std::unique_ptr<SphinxDecoder> decoder,
                                                 AudioSourceFactory makeSource,
                                                 AudioInputStatusHandler onAudioStatus,
                                                 std::shared_ptr<std::mutex> buildLock)
    : config_(config),
      dispatcher_(dispatcher),
      makeSource_(std::move(makeSource)),
      onAudioStatus_(std::move(onAudioStatus)),
      relay_(std::make_shared<EventRelay>()),
      liveSettings_(config),
      sourceDevice_(config.captureDevice),
      decoder_(std::move(decoder)),
      buildLock_(std::move(buildLock)),
      dictionary_(decoder_->dictionary()),
      trainedModel_(hasTrainedModel(config)) {
    // Without a source factory live_ stays null, and the worker serves only the sources queued by
    // decodeSource.
    if (makeSource_) {
        live_ = makeSource_();
    }
    worker_ = std::thread([this] { run(); });
    // Also without learning from the speaker: a trained voice is built into new decoders there.
    adapter_ = std::thread([this] { adapt(); });
}

// The order matters: the context first leaves the registry so no other context can call it, then
// silences its events, then stops and joins both threads before the members they use are
// destroyed.
PocketSphinxRecoContext::~PocketSphinxRecoContext() {
    if (registry_) {
        // forEveryContext holds this mutex for its whole walk, so waiting for it here ensures that
        // no walk is still using this context.
        std::lock_guard lock(registry_->mutex);
        std::erase(registry_->contexts, this);
    }
    relay_->sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a thread that has just tested its wait condition cannot miss
        // both the flag and the notification below.
        stopping_ = true;
        // The worker may be waiting for a microphone that has stalled: it must not wait for
        // the source to give up on it.
        if (live_) {
            live_->cancel();
        }
        // reading_ is the source of the job being decoded. decodeJob clears it under the mutex
        // before the source is destroyed, so a non-null pointer is valid here.
        if (reading_ != nullptr) {
            reading_->cancel();
        }
    }
    wake_.notify_all();
    grammarBuilt_.notify_all();
    adaptWake_.notify_all();
    adaptIdle_.notify_all();
    worker_.join();
    if (adapter_.joinable()) {
        adapter_.join();
    }
    // Jobs that were never begun still report that they are done, so a caller waiting for onDone
    // is not left hanging. A job that had begun posts its own from decodeJob.
    for (SourceJob& job : jobs_) {
        if (job.onDone) {
            dispatcher_.post(std::move(job.onDone));
        }
    }
}

void PocketSphinxRecoContext::SetEventSink(RecoContextEvents* sink) {
    relay_->sink = sink;
}

// Asking again for an id returns the grammar already made for it. The context owns the grammars,
// so the pointer is valid as long as the context is.
SpeechGrammar* PocketSphinxRecoContext::CreateGrammar(std::int32_t grammarId) {
    for (const auto& grammar : grammars_) {
        if (grammar->grammarId() == grammarId) {
            return grammar.get();
        }
    }
    grammars_.push_back(std::make_unique<SphinxGrammar>(
        grammarId, [this, grammarId](std::shared_ptr<const GrammarGraph> graph) {
            // The decoder takes a single graph, so a change to one grammar joins the latest graphs
            // of them all again. The raw pointers in parts are kept alive by grammarGraphs_ while
            // joinGraphs reads them.
            grammarGraphs_[grammarId] = std::move(graph);
            std::vector<const GrammarGraph*> parts;
            for (const auto& [id, part] : grammarGraphs_) {
                parts.push_back(part.get());
            }
            onGrammarChanged(std::make_shared<GrammarGraph>(joinGraphs(parts)));
        }));
    return grammars_.back().get();
}

// Only leaves the graph for applyPendingGrammar to build. If several changes arrive before that,
// just the last is built.
void PocketSphinxRecoContext::onGrammarChanged(std::shared_ptr<const GrammarGraph> graph) {
    {
        std::lock_guard lock(mutex_);
        wantedGraph_ = std::move(graph);
        grammarPending_ = true;
    }
    wake_.notify_all();
}

// Repeating the current state does nothing. A release decodes and finishes the utterance here on
// the caller's thread, under the mutex, so the worker cannot feed a block in between.
void PocketSphinxRecoContext::SetRecognizerState(RecognizerStateValue state) {
    {
        std::lock_guard lock(mutex_);
        const bool active = state == RecognizerStateValue::Active;
        if (active == active_) {
            return;
        }
        active_ = active;
        // Audio still held for priming counts as well: a short press may be released before enough
        // has gathered to start the first utterance.
        if (!active && (decoder_->inUtterance() || !priming_.empty())) {
            // Push-to-talk released: what was said so far is the utterance.
            finishUtterance(false, true);
        }
        // The phrase, if there was one, is over now, so a grammar or settings it held up can be
        // taken.
        applyPendingGrammar();
    }
    wake_.notify_all();
}

void PocketSphinxRecoContext::setDialogs(EngineDialogs* dialogs, SpeechSettingsReader readSettings,
                                         bool followDevice,
                                         std::shared_ptr<ContextRegistry> registry) {
    dialogs_ = dialogs;
    readSettings_ = std::move(readSettings);
    followDevice_ = followDevice;
    registry_ = std::move(registry);
    if (registry_) {
        std::lock_guard lock(registry_->mutex);
        registry_->contexts.push_back(this);
    }
}

bool PocketSphinxRecoContext::IsUISupported(const std::string& typeOfUI) {
    if (dialogs_ == nullptr) {
        return false;
    }
    // A type is supported only if it is one of these three and the dialogs offer it too.
    const bool known = typeOfUI == kMicTrainingUI || typeOfUI == kUserTrainingUI ||
                       typeOfUI == kRecoProfilePropertiesUI;
    return known && dialogs_->offers(typeOfUI);
}

void PocketSphinxRecoContext::DisplayUI(std::uintptr_t ownerWindow, const std::string& title,
                                        const std::string& typeOfUI) {
    if (IsUISupported(typeOfUI)) {
        dialogs_->show(ownerWindow, title, typeOfUI, *this);
    }
}

void PocketSphinxRecoContext::speechSettingsChanged() {
    // The editor's recogniser hears with the settings too, not only the context whose dialog
    // changed them.
    forEveryContext(&PocketSphinxRecoContext::rereadSettings);
}

// Locks the registry first and then, inside tell, the mutex_ of each context. Code that holds a
// mutex_ must therefore not call this, or two threads could wait for each other. Without a
// registry only this context is told.
void PocketSphinxRecoContext::forEveryContext(void (PocketSphinxRecoContext::*tell)()) {
    if (!registry_) {
        (this->*tell)();
        return;
    }
    std::lock_guard lock(registry_->mutex);
    for (PocketSphinxRecoContext* context : registry_->contexts) {
        (context->*tell)();
    }
}

// Takes the settings at once between phrases. During a phrase they stay pending until
// applyPendingGrammar next runs with the phrase over; a second change before then replaces the
// first.
void PocketSphinxRecoContext::rereadSettings() {
    if (!readSettings_) {
        return;
    }
    // Read over the settings the context was made with.
    PocketSphinxConfig fresh = config_;
    readSettings_(fresh);
    {
        std::lock_guard lock(mutex_);
        pendingSettings_ = std::move(fresh);
        if (!phraseStarted_) {
            applyPendingSettings();
        }
    }
    wake_.notify_all();
}

// Needs mutex_ held. Only the scoring limits, the two silences and the capture device change in a
// running context; the rest stays as in config_. A new device is noticed by run, which compares it
// with sourceDevice_.
void PocketSphinxRecoContext::applyPendingSettings() {
    if (!pendingSettings_ || phraseStarted_) {
        return;
    }
    PocketSphinxConfig next = std::move(*pendingSettings_);
    // Moving out of an optional leaves it engaged, so it must be reset, or waitForSettings would
    // go on waiting.
    pendingSettings_.reset();
    decoder_->setScoring(next.confidenceLowBelow, next.confidenceHighFrom, next.rejectBelow);
    // A replacement that has been built but not yet taken needs the new limits as well.
    if (adaptedDecoder_) {
        adaptedDecoder_->setScoring(next.confidenceLowBelow, next.confidenceHighFrom,
                                    next.rejectBelow);
    }
    liveSettings_.shortSilenceMs = next.shortSilenceMs;
    liveSettings_.longSilenceMs = next.longSilenceMs;
    liveSettings_.confidenceLowBelow = next.confidenceLowBelow;
    liveSettings_.confidenceHighFrom = next.confidenceHighFrom;
    liveSettings_.rejectBelow = next.rejectBelow;
    liveSettings_.captureDevice = next.captureDevice;
    settingsTaken_.notify_all();
}

bool PocketSphinxRecoContext::captureSources(std::vector<CaptureSourceInfo>& sources,
                                             std::string& error) {
    sources.clear();
    std::vector<PulseCaptureSource::Device> devices;
    if (!PulseCaptureSource::listSources({}, devices, error)) {
        return false;
    }
    for (const PulseCaptureSource::Device& device : devices) {
        sources.push_back({device.name, device.description, device.isDefault, device.isMonitor});
    }
    return true;
}

// An empty function ends the watching. While watched, the worker opens the microphone even with no
// grammar or with the recogniser inactive, so a dialog can show the level.
void PocketSphinxRecoContext::watchCapture(std::function<void(const CaptureReport&)> onReport) {
    captureRelay_->onReport = std::move(onReport);
    {
        std::lock_guard lock(mutex_);
        watchingCapture_ = static_cast<bool>(captureRelay_->onReport);
        meteredBlocks_.clear();
    }
    wake_.notify_all();
}

void PocketSphinxRecoContext::meterCapture(const std::int16_t* samples, std::size_t count) {
    // 4 blocks of 10 ms: 25 reports a second.
    constexpr std::size_t kReportBlocks = 4;
    if (!watchingCapture_) {
        return;
    }
    meteredBlocks_.push_back(measureLevel(samples, count));
    meteredSamples_.insert(meteredSamples_.end(), samples, samples + count);
    if (meteredBlocks_.size() < kReportBlocks) {
        return;
    }
    // std::exchange hands the gathered audio to the report and leaves the buffers empty for the
    // next four blocks. The closure holds the relay and its own data, and touches nothing of the
    // context.
    dispatcher_.post(
        [relay = captureRelay_, report = CaptureReport{true,
                                                       {},
                                                       std::exchange(meteredBlocks_, {}),
                                                       std::exchange(meteredSamples_, {}),
                                                       warningReported_}] {
            if (relay->onReport) {
                relay->onReport(report);
            }
        });
}

void PocketSphinxRecoContext::reportCaptureFailure(const std::string& message) {
    if (!watchingCapture_) {
        return;
    }
    // Audio metered before the failure is dropped, so it is not mixed into the first report after
    // the microphone opens again.
    meteredBlocks_.clear();
    meteredSamples_.clear();
    dispatcher_.post([relay = captureRelay_, report = CaptureReport{false, message, {}, {}, {}}] {
        if (relay->onReport) {
            relay->onReport(report);
        }
    });
}

std::vector<std::string> PocketSphinxRecoContext::grammarCommands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> commands;
    // wantedGraph_ stays set after it has been applied, so this gives the newest list even while
    // the worker has yet to build it.
    const auto& graph = wantedGraph_ ? wantedGraph_ : appliedGraph_;
    if (graph) {
        for (const PhraseProperty& property : graph->properties) {
            commands.push_back(property.Name);
        }
    }
    return commands;
}

std::vector<std::string> PocketSphinxRecoContext::voiceTrainingPrompts() {
    // The open list is the grammar of whichever recogniser of this engine has one (the set-up's
    // own context has none).
    std::vector<std::string> commands;
    // Takes the registry's mutex and then that of each context inside grammarCommands, the same
    // order as forEveryContext. A command open in two contexts is gathered twice.
    if (registry_) {
        std::lock_guard lock(registry_->mutex);
        for (const PocketSphinxRecoContext* context : registry_->contexts) {
            for (std::string& command : context->grammarCommands()) {
                commands.push_back(std::move(command));
            }
        }
    }
    return kelvora::voiceTrainingPrompts(commands);
}

// Runs on the caller's thread until training is done. mutex_ is not taken, so listening goes on
// meanwhile, but decoders to be built elsewhere wait for buildLock_. The outcome is marked trained
// only after the files with a configured path have been written.
VoiceTrainingOutcome PocketSphinxRecoContext::trainVoice(
    const std::vector<PromptRecording>& recordings) {
    std::vector<VoiceRecording> session;
    for (const PromptRecording& recording : recordings) {
        session.push_back({recording.text, recording.audio});
    }
    PocketSphinxConfig config = config_;
    // Training starts from the warp saved last, which may differ from the one this context was
    // made with.
    config.speakerWarp = readSpeakerWarp(config.speakerWarpPath);
    VoiceTrainingResult result;
    {
        // Training makes front ends and decoders with warps of its own, on the dialog's thread,
        // while recognisers may be making theirs (see buildLock_).
        std::lock_guard building(*buildLock_);
        result = kelvora::trainVoice(config, session);
    }
    VoiceTrainingOutcome outcome;
    outcome.error = result.error;
    outcome.heldBack = result.heldBack;
    outcome.rightBefore = result.rightBefore;
    outcome.rightAfter = result.rightKept;
    if (!result.trained) {
        return outcome;
    }
    // The voice counts as kept if the fitted warp was the one kept or if a transform was. With
    // 1.08 fitted, 1.0 kept and no transform, nothing was.
    outcome.kept = result.warpKept == result.warpFitted || result.transformKept;
    outcome.modelAdapted = result.transformKept;
    outcome.note = result.transformNote;
    // The profile is written before the warp, so if it fails the saved warp is left as it was and
    // no context is told to reload.
    if (!config_.voiceProfilePath.empty() &&
        !writeVoiceProfile(config_.voiceProfilePath, session, result, outcome.error)) {
        return outcome;
    }
    if (!config_.speakerWarpPath.empty() &&
        !writeSpeakerWarp(config_.speakerWarpPath, result.warpKept)) {
        outcome.error = "cannot write " + config_.speakerWarpPath;
        return outcome;
    }
    outcome.trained = true;
    announceVoiceProfileChange();
    return outcome;
}

// A profile warp of 0 means there is none. A saved warp of exactly 1.0 does not count as a profile
// either, since reloadVoice uses the same value when there is no warp file.
bool PocketSphinxRecoContext::hasVoiceProfile() {
    return (!config_.voiceProfilePath.empty() &&
            readVoiceProfileWarp(config_.voiceProfilePath) != 0) ||
           (!config_.speakerWarpPath.empty() && readSpeakerWarp(config_.speakerWarpPath) != 1.0);
}

bool PocketSphinxRecoContext::forgetVoice(std::string& error) {
    const bool forgotten =
        kelvora::forgetVoice(config_.voiceProfilePath, config_.speakerWarpPath, error);
    // Even a partly removed profile may have taken the learnt voice with it.
    announceVoiceProfileChange();
    return forgotten;
}

std::vector<PromptRecording> PocketSphinxRecoContext::savedVoiceRecordings() {
    std::vector<PromptRecording> saved;
    if (config_.voiceProfilePath.empty()) {
        return saved;
    }
    for (VoiceRecording& recording : readVoiceRecordings(config_.voiceProfilePath)) {
        saved.push_back({std::move(recording.text), std::move(recording.audio)});
    }
    return saved;
}

void PocketSphinxRecoContext::announceVoiceProfileChange() {
    forEveryContext(&PocketSphinxRecoContext::voiceProfileChanged);
}

// Only sets a flag; the reading and building are done by reloadVoice on the adapter thread.
// Several changes before it wakes lead to one reload.
void PocketSphinxRecoContext::voiceProfileChanged() {
    {
        std::lock_guard lock(mutex_);
        voiceReload_ = true;
    }
    adaptWake_.notify_all();
}

PocketSphinxConfig PocketSphinxRecoContext::liveSettings() const {
    std::lock_guard lock(mutex_);
    return liveSettings_;
}

// Settings that arrive during a phrase are taken only after it, so this may wait for the speaker
// to finish.
void PocketSphinxRecoContext::waitForSettings() {
    std::unique_lock lock(mutex_);
    settingsTaken_.wait(lock, [this] { return stopping_ || !pendingSettings_; });
}

// The context takes over the source and decodes queued sources in the order given. onDone is
// posted to the dispatcher, also when the source cannot be opened or the context is destroyed
// first.
void PocketSphinxRecoContext::decodeSource(std::unique_ptr<AudioSource> source, EndOfAudio atEnd,
                                           std::function<void()> onDone) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(source), atEnd, std::move(onDone)});
    }
    wake_.notify_all();
}

void PocketSphinxRecoContext::waitForGrammar() {
    std::unique_lock lock(mutex_);
    grammarBuilt_.wait(lock, [this] { return !grammarPending_ || stopping_; });
}

// Idle means nothing queued, nothing being learnt and no reload due. A decoder that has been built
// may still be waiting in adaptedDecoder_, which the next decoded block takes.
void PocketSphinxRecoContext::waitForSpeakerFit() {
    std::unique_lock lock(mutex_);
    adaptIdle_.wait(lock, [this] {
        return stopping_ || (speakerSamples_.empty() && !adapting_ && !voiceReload_);
    });
}

// Needs mutex_ held. Moves the audio and pronunciations out of the utterance, so it must come
// after their last use. The learning itself happens in adapt, away from the audio loop.
void PocketSphinxRecoContext::learnSpeaker(DecodedUtterance& utterance,
                                           const std::vector<PhraseProperty>& heard) {
    if (!config_.adaptToSpeaker || utterance.audio.empty()) {
        return;
    }
    // Only what was recognised with confidence is taken for what was said.
    for (const PhraseProperty& property : heard) {
        if (property.Confidence < kConfidenceNormal) {
            return;
        }
    }
    // Once the fit has settled on a warp it learns from one utterance in a few: it still
    // notices another speaker taking over, at a fraction of the cost.
    constexpr int kSettledAfter = 10;
    // Until the warp is settled the first test fails and nothing is counted as skipped. After
    // that, with settledSpeakerFitEvery at 5, the count reaches 1 to 4 for utterances passed over,
    // and the fifth is used and sets it back to 0.
    const bool fitWarp =
        !(speakerSteady_ >= kSettledAfter && ++speakerSkipped_ < config_.settledSpeakerFitEvery);
    const bool fitModel = learnsModel();
    if (!fitWarp && !fitModel) {
        return;
    }
    if (fitWarp) {
        speakerSkipped_ = 0;
    }
    speakerSamples_.push_back(
        {std::move(utterance.audio), std::move(utterance.pronunciations), fitWarp, fitModel});
    adaptWake_.notify_all();
}

// A transform learnt here would take the place of the one voice training made, because
// buildDecoder replaces the path; so nothing is learnt for the model once a trained one is loaded.
bool PocketSphinxRecoContext::learnsModel() const {
    return config_.adaptModelToSpeaker && !trainedModel_;
}

// Body of the adapter thread. Each round does one thing, in this order: stop, free a retired
// decoder, reload a changed voice, learn from one utterance. mutex_ is released for the slow work,
// which uses locals and copies; the two fits belong to this thread alone and need no lock.
void PocketSphinxRecoContext::adapt() {
    std::unique_ptr<SpeakerFit> fit;
    bool unavailable = false;
    std::unique_ptr<SpeakerTransformFit> modelFit;
    // 0 marks that no model fit has been tried for the current warp.
    double modelFitWarp = 0;
    std::size_t solvedAtFrames = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        adaptWake_.wait(lock, [this] {
            return stopping_ || !speakerSamples_.empty() || retiredDecoder_ != nullptr ||
                   voiceReload_;
        });
        if (stopping_) {
            retiredDecoder_.reset();
            return;
        }
        if (retiredDecoder_) {
            // Freed here rather than in the audio loop (it also writes its cepstral mean).
            std::unique_ptr<SphinxDecoder> retired = std::move(retiredDecoder_);
            lock.unlock();
            retired.reset();
            lock.lock();
            // The state may have changed while the mutex was released, so the conditions are
            // tested again from the top.
            continue;
        }
        if (voiceReload_) {
            reloadVoice(lock, fit, unavailable);
            modelFit.reset();
            modelFitWarp = 0;
            continue;
        }
        SpeakerSample sample = std::move(speakerSamples_.front());
        speakerSamples_.pop_front();
        // Set before the mutex is released: the queue may be empty already, and waitForSpeakerFit
        // must not take that for idle.
        adapting_ = true;
        // A decoder built but not yet taken counts as the one in use, since it is about to be.
        // Comparing with the older one would build the same warp again.
        const double inUse = adaptedDecoder_ ? adaptedDecoder_->warp() : decoder_->warp();
        const std::shared_ptr<const GrammarGraph> graph = appliedGraph_;
        lock.unlock();

        const double cpuBefore = threadCpuSeconds();
        std::unique_ptr<SphinxDecoder> built;
        if (!fit && !unavailable) {
            std::string error;
            std::lock_guard building(*buildLock_);
            fit = SpeakerFit::create(config_, error);
            // A fit that could not be made is not tried again for later utterances; reloadVoice
            // clears the flag.
            unavailable = !fit;
        }
        bool steady = false;
        bool warpChanged = false;
        bool modelChanged = false;
        if (fit && sample.fitWarp && fit->learn(sample.audio, sample.pronunciations)) {
            const double preferred = fit->preferredWarp(inUse);
            // Agreement counts as steady only after enough utterances for the fit to have an
            // opinion of its own.
            steady = preferred == inUse && fit->utterances() >= SpeakerFit::kMinUtterances;
            if (preferred != inUse && graph) {
                built = buildDecoder(preferred, *graph);
                warpChanged = built != nullptr;
            }
        }
        // The acoustic model follows the voice heard through the warp in use: what was learnt
        // through another warp is of other features, and starts again.
        if (warpChanged) {
            modelFit.reset();
            modelFitWarp = 0;
        } else if (sample.fitModel && graph) {
            // A model the fit cannot read is not read again for every utterance.
            if (modelFitWarp != inUse) {
                PocketSphinxConfig warped = config_;
                warped.speakerWarp = inUse;
                std::string error;
                std::lock_guard building(*buildLock_);
                modelFit = SpeakerTransformFit::create(warped, error);
                modelFitWarp = inUse;
                solvedAtFrames = 0;
            }
            // Solving and rebuilding is costly, so it waits for the data to grow by a factor. With
            // modelRefitGrowth at 1.5 and a solution at 4000 frames, the next comes at 6000. The
            // first has solvedAtFrames at 0, so only the minimum applies.
            if (modelFit && modelFit->learn(sample.audio, sample.pronunciations) &&
                modelFit->frames() >= SpeakerTransformFit::kMinFrames &&
                static_cast<double>(modelFit->frames()) >=
                    static_cast<double>(solvedAtFrames) * config_.modelRefitGrowth) {
                SpeakerTransform transform;
                std::string error;
                // Noted before solving, so a solution that fails also waits for more speech before
                // the next attempt.
                solvedAtFrames = modelFit->frames();
                // One file for the life of the context, written anew for each solution.
                if (!transformFile_) {
                    transformFile_ = std::make_unique<TemporaryFile>("kelvora-transform-");
                }
                if (modelFit->solve(transform, error) && !transformFile_->path().empty() &&
                    writeSpeakerTransform(transformFile_->path(), transform)) {
                    built = buildDecoder(inUse, *graph, transformFile_->path());
                    modelChanged = built != nullptr;
                }
            }
        }
        const double cpuSeconds = threadCpuSeconds() - cpuBefore;

        lock.lock();
        statistics_.adaptationCpuSeconds += cpuSeconds;
        if (fit) {
            statistics_.speakerUtterances = static_cast<int>(fit->utterances());
        }
        // An utterance only the model learnt from says nothing of the warp.
        if (sample.fitWarp) {
            // One utterance that prefers another warp starts the count again, and learnSpeaker
            // then uses each confident utterance until the warp has settled anew.
            speakerSteady_ = steady ? speakerSteady_ + 1 : 0;
        }
        // Replaces an earlier build that no utterance has taken yet. The graph is kept with it so
        // that takeAdaptedDecoder can tell whether the grammar has changed since.
        if (built) {
            adaptedDecoder_ = std::move(built);
            adaptedGraph_ = graph;
            adaptedModel_ = modelChanged;
        }
        adapting_ = false;
        if (speakerSamples_.empty()) {
            adaptIdle_.notify_all();
        }
    }
}

// Called with the mutex held and returns with it held, but releases it while reading files and
// building. If no decoder can be built, the current one stays in use.
void PocketSphinxRecoContext::reloadVoice(std::unique_lock<std::mutex>& lock,
                                          std::unique_ptr<SpeakerFit>& fit, bool& unavailable) {
    // Cleared before the files are read: a change that comes during the build sets it again, and
    // the outdated result is then dropped below and the reload repeated.
    voiceReload_ = false;
    adapting_ = true;
    speakerSteady_ = 0;
    speakerSkipped_ = 0;
    const std::shared_ptr<const GrammarGraph> graph = appliedGraph_;
    // Anything built before the change is built with the old voice.
    adaptedDecoder_.reset();
    lock.unlock();

    // What the fit learnt before is of the voice as it was; it learns again from the new one.
    fit.reset();
    unavailable = false;
    const double warp =
        config_.speakerWarpPath.empty() ? 1.0 : readSpeakerWarp(config_.speakerWarpPath);
    std::unique_ptr<SphinxDecoder> built;
    if (graph) {
        built = buildDecoder(warp, *graph);
    }

    const bool trained = hasTrainedModel(config_);
    lock.lock();
    trainedModel_ = trained;
    if (built && !voiceReload_) {
        adaptedDecoder_ = std::move(built);
        adaptedGraph_ = graph;
        adaptedModel_ = false;
    }
    adapting_ = false;
    if (speakerSamples_.empty() && !voiceReload_) {
        adaptIdle_.notify_all();
    }
}

// Must be called without mutex_, which it locks itself. buildLock_ is released before that, so the
// two are not held together. Returns null if the decoder cannot be made or refuses the grammar,
// and the saved warp is then left alone.
std::unique_ptr<SphinxDecoder> PocketSphinxRecoContext::buildDecoder(
    double warp, const GrammarGraph& graph, const std::string& transformPath) {
    PocketSphinxConfig config = config_;
    config.speakerWarp = warp;
    if (!transformPath.empty()) {
        config.speakerTransformPath = transformPath;
    }
    std::string error;
    std::unique_ptr<SphinxDecoder> built;
    {
        std::lock_guard building(*buildLock_);
        built = SphinxDecoder::create(config, error, dictionary_);
    }
    if (!built || !built->setGrammar(graph, error)) {
        return nullptr;
    }
    // The voice detector learns the room from the audio that taught the current one. Without
    // it the decoder holds the first audio it hears back to learn from (SphinxDecoder::prime).
    std::vector<std::int16_t> primedWith;
    {
        // The worker may be replacing primedWith_ at this moment, so it is copied under the mutex
        // and the slower priming done from the copy.
        std::lock_guard lock(mutex_);
        primedWith = primedWith_;
    }
    if (!primedWith.empty()) {
        built->prime(primedWith.data(), primedWith.size());
    }
    // The next run starts with the warp the fit prefers.
    writeSpeakerWarp(config_.speakerWarpPath, warp);
    return built;
}

// Called with mutex_ held before each block is decoded. The change waits until no utterance is
// open, because the words heard so far exist only in the old decoder.
void PocketSphinxRecoContext::takeAdaptedDecoder() {
    if (!adaptedDecoder_ || decoder_->inUtterance()) {
        return;
    }
    std::unique_ptr<SphinxDecoder> next = std::move(adaptedDecoder_);
    std::string error;
    // The grammar may have changed while it was being built.
    if (adaptedGraph_ != appliedGraph_ && appliedGraph_ &&
        !next->setGrammar(*appliedGraph_, error)) {
        return;
    }
    // It was built from config_, with the limits the context was made with, and needs those in
    // force now.
    next->setScoring(liveSettings_.confidenceLowBelow, liveSettings_.confidenceHighFrom,
                     liveSettings_.rejectBelow);
    // The newcomer starts from what the current decoder has learnt of the microphone and room.
    next->takeOverFrom(*decoder_);
    // statistics() adds the count of the current decoder, so the count of the one leaving has to
    // be saved here.
    statistics_.redecodes += decoder_->redecodes();
    ++(adaptedModel_ ? statistics_.speakerModelChanges : statistics_.speakerWarpChanges);
    // Left for the adapter thread to free, which keeps its cost out of the audio loop.
    retiredDecoder_ = std::exchange(decoder_, std::move(next));
    adaptWake_.notify_all();
}

// The probe is called from finishUtterance with mutex_ held, so it must not call back into methods
// that lock it.
void PocketSphinxRecoContext::setMeasureProbe(MeasureProbe probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
}

PocketSphinxRecoContext::Statistics PocketSphinxRecoContext::statistics() const {
    std::lock_guard lock(mutex_);
    Statistics statistics = statistics_;
    statistics.redecodes += decoder_->redecodes();
    statistics.speakerWarp = decoder_->warp();
    return statistics;
}

bool PocketSphinxRecoContext::listening() const {
    return active_ && decoder_->hasGrammar();
}

// The sink is looked up when the event runs, not when it is posted, so a sink replaced or cleared
// in between is respected.
void PocketSphinxRecoContext::post(std::function<void(RecoContextEvents&)> event) {
    dispatcher_.post([relay = relay_, event = std::move(event)] {
        if (relay->sink != nullptr) {
            event(*relay->sink);
        }
    });
}

// Reports only a change of availability or of the warning. The message is not compared, so a
// microphone that keeps failing is reported once and not at each retry.
void PocketSphinxRecoContext::reportAudio(bool available, const std::string& message,
                                          const std::string& warning) {
    const int state = available ? 1 : 0;
    if (audioReported_ == state && warningReported_ == warning) {
        return;
    }
    audioReported_ = state;
    warningReported_ = warning;
    if (onAudioStatus_) {
        dispatcher_.post(
            [handler = onAudioStatus_, status = AudioInputStatus{available, message, warning}] {
                handler(status);
            });
    }
}

// Ends an utterance in which no speech has begun and drops its result, since there is nothing to
// report.
void PocketSphinxRecoContext::dropSilentUtterance() {
    if (decoder_->inUtterance() && !phraseStarted_) {
        decoder_->endUtterance();
    }
}

// Needs mutex_ held. Called after blocks and wherever a phrase may have ended, because a grammar
// or settings that arrive during a phrase are put off until it is over.
void PocketSphinxRecoContext::applyPendingGrammar() {
    applyPendingSettings();
    if (!grammarPending_ || phraseStarted_) {
        return;
    }
    // The grammar is changed with no utterance open; decode starts a new one with the next block.
    dropSilentUtterance();
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (wantedGraph_) {
        decoder_->setGrammar(*wantedGraph_, error);
        appliedGraph_ = wantedGraph_;
    }
    statistics_.lastGrammarBuildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    ++statistics_.grammarBuilds;
    grammarPending_ = false;
    grammarBuilt_.notify_all();
}

void PocketSphinxRecoContext::feed(const std::int16_t* samples, std::size_t count) {
    if (!listening()) {
        // Paused, or nothing to listen for: the audio passes unheard.
        if (!priming_.empty()) {
            finishUtterance();
        }
        dropSilentUtterance();
        // The position moves on for unheard audio too, so that later events still point to the
        // right place in the stream.
        position_ += static_cast<std::int64_t>(count);
        return;
    }
    if (!decoder_->primed()) {
        // The first audio the context hears is held back until it can prime the voice
        // detector, then decoded as usual.
        priming_.insert(priming_.end(), samples, samples + count);
        if (priming_.size() >= SphinxDecoder::kPrimingSamples) {
            flushPriming();
        }
        return;
    }
    decode(samples, count);
}

void PocketSphinxRecoContext::flushPriming() {
    if (priming_.empty()) {
        return;
    }
    // Taken out before decoding: decode may end the utterance, and finishUtterance calls this
    // method again, which must then find nothing held.
    const std::vector<std::int16_t> held = std::move(priming_);
    priming_.clear();
    // Asks for a grammar rather than listening(): on a push-to-talk release active_ is already
    // false, yet what was held still has to be decoded.
    if (!decoder_->hasGrammar()) {
        position_ += static_cast<std::int64_t>(held.size());
        return;
    }
    decoder_->prime(held.data(), held.size());
    // Kept for buildDecoder, which primes later decoders with the same audio.
    primedWith_ = held;
    // Cut into the usual blocks, so silences are judged as finely as with live audio. With blocks
    // of 160 samples, 400 held samples go in as 160, 160 and 80.
    for (std::size_t at = 0; at < held.size(); at += kBlockSamples) {
        decode(held.data() + at, std::min(kBlockSamples, held.size() - at));
    }
}

// Moves a phrase through its states: speech begins, the detector closes, and the silence deadline
// passes or speech resumes. Times are counted in samples of the stream rather than by the clock,
// so a file read faster than real time ends its phrases at the same places.
void PocketSphinxRecoContext::decode(const std::int16_t* samples, std::size_t count) {
    takeAdaptedDecoder();
    const double cpuBefore = threadCpuSeconds();
    decoder_->startUtterance();
    decoder_->process(samples, count);
    position_ += static_cast<std::int64_t>(count);
    statistics_.audioSeconds += static_cast<double>(count) / AudioSource::kSampleRate;

    if (decoder_->inSpeech()) {
        if (!phraseStarted_) {
            phraseStarted_ = true;
            // The detector opens only after some frames of speech, so the start lies that far
            // back. At 16 samples a millisecond, 10 frames of 10 ms are 1600 samples. Near the
            // start of the stream this could fall below 0, hence the limit.
            speechStart_ = std::max<std::int64_t>(
                0, position_ - decoder_->startSpeechFrames() * 10 * kSamplesPerMs);
            levelPeakDbfs_ = -120;
            levelSamples_ = 0;
            clippedSamples_ = 0;
            post([position = streamPosition(speechStart_)](RecoContextEvents& sink) {
                sink.PhraseStart(kStreamNumber, position);
            });
        }
        // Speech that resumes before the deadline cancels the end noted at the pause, and the
        // phrase goes on.
        speechEnd_ = -1;
        silenceDeadline_ = -1;
        if (config_.endOnCompleteCommand) {
            // The grammar says the command is complete and the decoder has heard the short
            // silence after it: no need to wait for the detector to close.
            const int quietFrames = decoder_->framesSinceCompleteCommand();
            // Frames are 10 ms long: a short silence of 300 ms is reached at 30 quiet frames.
            if (quietFrames >= liveSettings_.shortSilenceMs / 10) {
                speechEnd_ = std::max(speechStart_, position_ - quietFrames * 10 * kSamplesPerMs);
                // Added before finishUtterance, which counts its own time; adding it afterwards
                // would count that part twice.
                statistics_.decodingCpuSeconds += threadCpuSeconds() - cpuBefore;
                decidedEarly_ = true;
                finishUtterance();
                return;
            }
        }
        if (position_ - speechStart_ >= config_.longestUtteranceMs * kSamplesPerMs) {
            // Sound without a pause long enough to end it is no command (music, a radio):
            // the utterance ends here unrecognised, and a new one begins with the next block.
            statistics_.decodingCpuSeconds += threadCpuSeconds() - cpuBefore;
            finishUtterance(true);
            return;
        }
        // Level and clipping are taken only from blocks in speech, so the silence after a phrase
        // does not weaken the share of clipped samples.
        for (std::size_t i = 0; i < count; ++i) {
            if (samples[i] >= kClipLevel || samples[i] <= -kClipLevel) {
                ++clippedSamples_;
            }
        }
        levelSamples_ += static_cast<std::int64_t>(count);
        if (count > 0) {
            levelPeakDbfs_ = std::max(levelPeakDbfs_, soundLevelDbfs(samples, count));
        }
    } else if (phraseStarted_) {
        if (speechEnd_ < 0) {
            // The detector has just seen speech end, postSpeechFrames of silence ago.
            speechEnd_ = std::max(speechStart_,
                                  position_ - decoder_->postSpeechFrames() * 10 * kSamplesPerMs);
            // Counted from where speech ended, not from now. With 50 frames of silence already
            // heard and a long silence of 800 ms, 300 ms remain.
            silenceDeadline_ = speechEnd_ + liveSettings_.longSilenceMs * kSamplesPerMs;
            // When the path ends on a command there is nothing more to wait for, and the deadline
            // test below ends the phrase in this same block.
            if (decoder_->pathEndsOnCommand()) {
                silenceDeadline_ = position_;
            } else if (config_.settleAtDetectorClose && decoder_->settlesOnCommand()) {
                silenceDeadline_ = position_;
                decidedEarly_ = true;
            }
        }
        if (config_.endOnCompleteCommand &&
            decoder_->framesSinceCompleteCommand() >= liveSettings_.shortSilenceMs / 10) {
            // Heard again after the close, the path completed a command long enough ago.
            silenceDeadline_ = position_;
            decidedEarly_ = true;
        }
        if (position_ >= silenceDeadline_) {
            statistics_.decodingCpuSeconds += threadCpuSeconds() - cpuBefore;
            finishUtterance();
            return;
        }
    }
    statistics_.decodingCpuSeconds += threadCpuSeconds() - cpuBefore;
}

// Needs mutex_ held and does nothing without an open utterance. With cut the phrase was ended for
// its length and is never reported as recognised; with released the speaker let go of
// push-to-talk. Interference may be reported in either case.
void PocketSphinxRecoContext::finishUtterance(bool cut, bool released) {
    // Held audio is decoded first, since it may contain the whole utterance. Decoding it can also
    // end the utterance, so the check for an open one comes after.
    flushPriming();
    if (!decoder_->inUtterance()) {
        return;
    }
    // Ending the utterance (a second hearing, the result) is part of what listening costs.
    struct CountCpu {
        double& total;
        double before = threadCpuSeconds();
        ~CountCpu() { total += threadCpuSeconds() - before; }
    } counted{statistics_.decodingCpuSeconds};
    const auto started = std::chrono::steady_clock::now();
    SphinxDecoder::Utterance utterance = decoder_->endUtterance(!cut, released);
    // The exchange stands first in the condition so that the flag is cleared even when the other
    // tests fail, and does not reach the next utterance.
    if (std::exchange(decidedEarly_, false) && config_.holdAfterEarlyDecision && !cut &&
        !released) {
        // What follows within the long silence may still belong to this utterance.
        decoder_->expectMore(static_cast<std::size_t>(liveSettings_.longSilenceMs) * kSamplesPerMs);
    }
    const bool heard = phraseStarted_;
    // Ends the phrase, which lets callers take the pending grammar and settings afterwards.
    phraseStarted_ = false;

    RecognitionResult result;
    result.Properties = std::move(utterance.properties);
    result.text = std::move(utterance.text);
    result.speechStartMs = speechStart_ >= 0 ? speechStart_ / kSamplesPerMs : -1;
    // speechEnd_ is negative when the phrase ends while speech is still going on; the current
    // position then serves as its end.
    result.speechEndMs = (speechEnd_ >= 0 ? speechEnd_ : position_) / kSamplesPerMs;
    const double finishingMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // The place in the stream plus the time the decision itself took, rounded up: 3200 ms and 12.3
    // ms give 3213.
    result.decidedMs =
        position_ / kSamplesPerMs + static_cast<std::int64_t>(std::ceil(finishingMs));
    const std::int64_t position = streamPosition(speechEnd_ >= 0 ? speechEnd_ : position_);
    speechEnd_ = -1;
    silenceDeadline_ = -1;

    if (!heard) {
        return;
    }
    int interference = 0;
    // Too loud is tested first and rules out too quiet. With clippedShareLimit at 0.02, 320
    // clipped of 16000 samples are enough. The test for 0 samples avoids dividing by zero.
    if (levelSamples_ > 0 &&
        static_cast<double>(clippedSamples_) / static_cast<double>(levelSamples_) >=
            config_.clippedShareLimit) {
        interference = kInterferenceTooLoud;
    } else if (levelPeakDbfs_ < config_.tooQuietDbfs) {
        interference = kInterferenceTooQuiet;
    }
    // Does not stop the recognition: a loud or quiet phrase can still give a result, which is
    // posted after this event.
    if (interference != 0) {
        post([position, interference](RecoContextEvents& sink) {
            sink.Interference(kStreamNumber, position, interference);
        });
    }
    // Comes before learnSpeaker, which moves the audio out of the utterance.
    if (probe_) {
        probe_(result, utterance);
    }
    // A path through the garbage loop, or words that explain the audio too poorly, mean the
    // speech was not (only) commands.
    if (utterance.garbage || utterance.rejected || result.text.empty() || cut) {
        return;
    }
    // Comes before the post, which moves the result and its properties away.
    learnSpeaker(utterance, result.Properties);
    post([position, result = std::move(result)](RecoContextEvents& sink) {
        sink.Recognition(kStreamNumber, position, kRecognitionTypeStandard, result);
    });
}

// Reads and decodes one block of the microphone. Returns false when stopping or when the
// microphone failed; run tells the two apart by stopping_ and liveOpen_.
bool PocketSphinxRecoContext::decodeLiveChunk(std::unique_lock<std::mutex>& lock) {
    std::int16_t block[kBlockSamples];
    std::size_t got = 0;
    std::string error;
    // Reading may wait for audio, so other threads can change the grammar, state or settings
    // meanwhile. That is why stopping_ is tested again afterwards.
    lock.unlock();
    const AudioSource::Status status = live_->read(block, kBlockSamples, got, error);
    lock.lock();
    if (stopping_) {
        return false;
    }
    if (status != AudioSource::Status::Ok) {
        // The microphone went away mid-phrase: what was heard is the utterance.
        finishUtterance();
        liveOpen_ = false;
        reportAudio(false, error);
        reportCaptureFailure(error);
        return false;
    }
    if (!liveHeard_) {
        // Open is not enough: a device can open and then deliver nothing.
        liveHeard_ = true;
        reportAudio(true, "listening on " + live_->describe(), lowRateWarning(*live_));
    }
    // Metered before decoding and whether or not the recogniser is listening, so a level meter
    // works without a grammar.
    meterCapture(block, got);
    feed(block, got);
    applyPendingGrammar();
    return true;
}

void PocketSphinxRecoContext::decodeJob(SourceJob& job, std::unique_lock<std::mutex>& lock) {
    // The live utterance, if any, ends where the file begins.
    finishUtterance();
    applyPendingGrammar();
    std::string error;
    // Set before the source is opened and read, so the destructor can cancel a read that hangs.
    reading_ = job.source.get();
    if (!job.source->open(error)) {
        if (onAudioStatus_) {
            dispatcher_.post([handler = onAudioStatus_,
                              status = AudioInputStatus{false, error, {}}] { handler(status); });
        }
    } else {
        // Positions and times in events count from the start of this source.
        position_ = 0;
        std::int16_t block[kBlockSamples];
        for (;;) {
            std::size_t got = 0;
            lock.unlock();
            const AudioSource::Status status = job.source->read(block, kBlockSamples, got, error);
            lock.lock();
            if (stopping_) {
                break;
            }
            // Samples are used before the status is looked at, because the last read may bring
            // some along with the end.
            if (got > 0) {
                // File audio waits for the speaker fit between utterances, so what a file
                // recognises depends on the files before it alone, not on timing.
                adaptIdle_.wait(
                    lock, [this] { return stopping_ || (speakerSamples_.empty() && !adapting_); });
                feed(block, got);
            }
            applyPendingGrammar();
            if (status != AudioSource::Status::Ok) {
                break;
            }
        }
        if (!stopping_ && job.atEnd == EndOfAudio::KeepListening) {
            // A quiet room after the file: a faint deterministic hiss, as a real input has,
            // until the silence wait ends the utterance.
            const std::int64_t limit =
                position_ +
                (liveSettings_.longSilenceMs + liveSettings_.shortSilenceMs + 500) * kSamplesPerMs;
            std::uint32_t noise = 12345;
            while (phraseStarted_ && position_ < limit) {
                for (std::size_t i = 0; i < kBlockSamples; ++i) {
                    // Unsigned arithmetic wraps by definition, and the fixed seed gives the same
                    // hiss each time. The top three bits are 0 to 7, so the samples lie between -4
                    // and 3.
                    noise = noise * 1664525u + 1013904223u;
                    block[i] = static_cast<std::int16_t>(static_cast<int>(noise >> 29) - 4);
                }
                feed(block, kBlockSamples);
            }
        }
        // A file heard as push-to-talk ends as a release does.
        finishUtterance(false, job.atEnd == EndOfAudio::EndUtterance);
        job.source->close();
    }
    // Cleared while the mutex is held and before the caller destroys the job, so the destructor
    // cannot cancel a source that no longer exists.
    reading_ = nullptr;
    applyPendingGrammar();
    // Posted after the events of this source, so they are ahead of it in the dispatcher.
    if (job.onDone) {
        dispatcher_.post(std::move(job.onDone));
    }
}

// Body of the worker thread. It holds mutex_ except while waiting, opening the microphone or
// reading audio, so decoding excludes the other threads' changes. Each round takes pending changes
// first, then a queued job, then one live block; jobs therefore go ahead of the microphone.
void PocketSphinxRecoContext::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        applyPendingGrammar();
        if (followDevice_ && liveSettings_.captureDevice != sourceDevice_ && !phraseStarted_) {
            // Another microphone chosen: the next audio comes from it (opened below, which
            // reports whether it could). Only this thread reads the live source.
            if (live_ && liveOpen_) {
                live_->close();
            }
            live_ = std::make_unique<PulseCaptureSource>(liveSettings_.captureDevice);
            sourceDevice_ = liveSettings_.captureDevice;
            liveOpen_ = false;
        }
        if (!jobs_.empty()) {
            SourceJob job = std::move(jobs_.front());
            jobs_.pop_front();
            decodeJob(job, lock);
            continue;
        }
        // Once open, the microphone stays open when listening stops, and feed lets its audio pass.
        // The wait has no condition of its own, because the loop tests everything again after
        // waking.
        if (!live_ || (!liveOpen_ && !listening() && !watchingCapture_)) {
            // Nothing to hear: the microphone opens once there is something to listen for.
            wake_.wait(lock);
            continue;
        }
        if (!liveOpen_) {
            std::string error;
            // Opening a device can take long; the mutex is released so that callers are not held
            // up.
            lock.unlock();
            const bool opened = live_->open(error);
            lock.lock();
            if (!opened) {
                reportAudio(false, error);
                reportCaptureFailure(error);
                // Tries again after captureRetryMs; only stopping or a new job cuts the pause
                // short.
                wake_.wait_for(lock, std::chrono::milliseconds(config_.captureRetryMs),
                               [this] { return stopping_ || !jobs_.empty(); });
                continue;
            }
            liveOpen_ = true;
            liveHeard_ = false;
            // Live positions start again at 0 each time the microphone is opened.
            position_ = 0;
        }
        // Pauses only if the microphone failed; when stopping, the loop ends without delay.
        if (!decodeLiveChunk(lock) && !stopping_ && !liveOpen_) {
            wake_.wait_for(lock, std::chrono::milliseconds(config_.captureRetryMs),
                           [this] { return stopping_ || !jobs_.empty(); });
        }
    }
    // An utterance still open at shutdown is ended as usual, though the cleared sink keeps its
    // events from being delivered.
    finishUtterance();
    if (live_) {
        live_->close();
    }
}

}  // namespace kelvora
