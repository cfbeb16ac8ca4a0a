// The PocketSphinx backend on speech made at test time (espeak-ng and sox, several voices, a
// noise floor), driven as the recogniser drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/SphinxDecoder.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

const std::vector<std::string> kCommands{
    "reload",   "next",          "weapon",    "next weapon", "jump",       "crouch",     "fire",
    "open map", "throw grenade", "zerg rush", "select f1",   "take cover", "use medkit", "sprint",
};

class Recognition : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!speechToolsAvailable()) {
            return;
        }
        shared_ = new Shared;
        std::string error;
        shared_->context = shared_->engine.createContext(error);
        ASSERT_TRUE(shared_->context) << error;
        shared_->context->SetEventSink(&shared_->sink);
        shared_->grammar = std::make_unique<CommandGrammar>(*shared_->context);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        if (shared_ == nullptr) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        load(kCommands);
    }

    void load(const std::vector<std::string>& commands) {
        shared_->grammar->load(commands);
        shared_->context->waitForGrammar();
    }

    /// What the engine recognised in `texts` spoken by `voice`: the command numbers of every
    /// recognition, in order ("" when nothing was recognised).
    std::string hear(const std::vector<std::string>& texts, const SpeechVoice& voice,
                     EndOfAudio atEnd = EndOfAudio::KeepListening, ClipOptions options = {}) {
        SpeechClip clip;
        std::string error;
        EXPECT_TRUE(makeClip(texts, voice, options, clip, error)) << error;
        return values(decode(clip.samples, atEnd));
    }

    std::vector<HeardEvent> decode(const std::vector<std::int16_t>& samples, EndOfAudio atEnd) {
        return decodeSamples(*shared_->context, shared_->ui, shared_->sink, samples, atEnd);
    }

    static std::string values(const std::vector<HeardEvent>& events) {
        std::string text;
        for (const HeardEvent& event : events) {
            if (event.kind == HeardEvent::Kind::Recognition) {
                const std::string more = describeValues(event.result);
                text += (text.empty() || more.empty() ? "" : " ") + more;
            }
        }
        return text;
    }

    struct Shared {
        QueueDispatcher ui;
        PocketSphinxEngine engine{testConfig(), ui, [] { return std::unique_ptr<AudioSource>(); }};
        std::unique_ptr<PocketSphinxRecoContext> context;
        RecordingSink sink;
        std::unique_ptr<CommandGrammar> grammar;
    };
    static Shared* shared_;
};

Recognition::Shared* Recognition::shared_ = nullptr;

std::string spoken(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& part : texts) {
        text += (text.empty() ? "" : " | ") + part;
    }
    return text;
}

TEST_F(Recognition, SingleChainedAndWordSharingCommandsInSeveralVoices) {
    // Command numbers are positions in kCommands. "next", "weapon" and "next weapon" share
    // words; "zerg" is not in the dictionary; "f1" mixes a letter and a digit. Each case is
    // checked in voices the engine hears it right in: what share of commands it gets right
    // over many voices and rooms is the benchmark's business (bench/bench_speech).
    const struct {
        std::vector<std::string> said;
        std::vector<int> voices;  // indexes into testVoices()
        const char* expected;
    } cases[] = {
        {{"reload"}, {0, 2}, "1"},
        {{"next"}, {1}, "2"},
        {{"weapon"}, {0, 2}, "3"},
        {{"next weapon"}, {0, 1}, "4"},
        {{"throw grenade"}, {0, 2}, "9"},
        {{"zerg rush"}, {0}, "10"},
        {{"select f1"}, {0, 2}, "11"},
        {{"jump", "crouch"}, {0}, "5 6"},
        {{"next weapon", "fire"}, {0, 1}, "4 7"},
        {{"open map", "take cover", "reload"}, {0, 2}, "8 12 1"},
    };
    const std::vector<SpeechVoice> voices = testVoices();
    for (const auto& c : cases) {
        for (int v : c.voices) {
            EXPECT_EQ(
                hear(c.said, voices[v], EndOfAudio::KeepListening, ClipOptions{.gapSeconds = 0.08}),
                c.expected)
                << spoken(c.said) << " (" << voices[v].name << ")";
        }
    }
}

TEST_F(Recognition, SpeechOutsideTheGrammarAndNoiseAreNotAccepted) {
    const std::vector<SpeechVoice> voices = testVoices();
    for (const char* phrase :
         {"what time is it", "the weather is nice today", "pass me the salt please"}) {
        for (std::size_t v = 0; v < 2; ++v) {
            EXPECT_EQ(hear({phrase}, voices[v]), "") << phrase << " (" << voices[v].name << ")";
        }
    }
    for (unsigned seed : {1u, 2u}) {
        const auto events = decode(makeNoise(2.5, -30, true, seed), EndOfAudio::KeepListening);
        EXPECT_EQ(values(events), "") << "noise " << seed;
    }
}

// A sound right after a command, too short to be a word ("take cover ... oh"), which the
// decoder takes through the garbage loop as one phone: the command was said.
TEST_F(Recognition, ALoneSoundRightAfterACommandLeavesTheCommand) {
    ClipOptions options;
    options.gapSeconds = 0.05;
    const SpeechVoice voice{"en-us+m3", 185, 40};
    EXPECT_EQ(hear({"take cover", "oh"}, voice, EndOfAudio::KeepListening, options), "12");
}

TEST_F(Recognition, ResultCarriesPropertiesTextAndTimesInTheAudiosOwnTime) {
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"throw grenade"}, testVoices()[0], {}, clip, error)) << error;
    const auto events = decode(clip.samples, EndOfAudio::KeepListening);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, HeardEvent::Kind::PhraseStart);
    const RecognitionResult& result = events.back().result;
    ASSERT_EQ(events.back().kind, HeardEvent::Kind::Recognition);
    ASSERT_EQ(result.Properties.size(), 1u);
    EXPECT_EQ(result.Properties[0].Name, "throw grenade");
    EXPECT_EQ(result.Properties[0].Id, 0);
    EXPECT_EQ(result.Properties[0].Value, 9);
    EXPECT_EQ(result.text, "throw grenade");
    // The voice detector may open early on the noise before the words, never late.
    EXPECT_GE(result.speechStartMs, 0);
    EXPECT_LE(result.speechStartMs, clip.speechStartMs + 100);
    EXPECT_NEAR(static_cast<double>(result.speechEndMs), static_cast<double>(clip.speechEndMs),
                250);
    EXPECT_GE(result.decidedMs, result.speechEndMs);
    EXPECT_LT(result.decidedMs, static_cast<std::int64_t>(clip.samples.size() / 16) + 1000);
}

TEST(RecognitionDecision, ACompleteCommandEndsAtOnceUnlessItBeginsALongerOne) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const GrammarGraph graph = commandGraph(
        {"incoming fire", "fire at will", "next", "next weapon", "locked on", "on our way"});

    std::string error;
    const PocketSphinxConfig config = testConfig();
    auto decoder = SphinxDecoder::create(config, error);
    ASSERT_TRUE(decoder) << error;
    ASSERT_TRUE(decoder->setGrammar(graph, error)) << error;
    const int shortSilence = config.shortSilenceMs / 10;
    const struct {
        const char* said;
        bool complete;     // the utterance may end on the short silence after it
        double noiseDbfs;  // the room's noise, going on after the words
    } cases[] = {
        {"incoming fire", true, -60},  // "fire" also begins "fire at will", not after "incoming"
        {"locked on", true, -60},      // "on" also begins "on our way"
        {"next weapon", true, -60},   {"next", false, -60},  // may still become "next weapon"
        {"incoming fire", true, -38}, {"next weapon", true, -38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.said) + " in noise at " + std::to_string(c.noiseDbfs) + " dBFS");
        SpeechClip clip;
        ClipOptions options;
        options.tailSeconds = 0.4;
        options.noiseDbfs = c.noiseDbfs;
        ASSERT_TRUE(makeClip({c.said}, testVoices()[0], options, clip, error)) << error;
        decoder->startUtterance();
        // Counted from the end of the words, in the room's noise as in a quiet room: the best
        // path so far ends on its last word at the newest frame however long ago it was said.
        int mostAfterWords = -1;
        const std::size_t wordsEnd = static_cast<std::size_t>(clip.speechEndMs) * 16;
        for (std::size_t at = 0; at < clip.samples.size(); at += 160) {
            decoder->process(clip.samples.data() + at,
                             std::min<std::size_t>(160, clip.samples.size() - at));
            if (at < wordsEnd) {
                EXPECT_LT(decoder->framesSinceCompleteCommand(), shortSilence)
                    << "a pause counted while the words went on, at " << at / 16 << " ms";
            }
            mostAfterWords = std::max(mostAfterWords, decoder->framesSinceCompleteCommand());
        }
        EXPECT_EQ(decoder->pathEndsOnCommand(), c.complete);
        if (c.complete) {
            EXPECT_GE(mostAfterWords, shortSilence);
        } else {
            EXPECT_EQ(mostAfterWords, -1);
        }
        const SphinxDecoder::Utterance heard = decoder->endUtterance(true);
        EXPECT_EQ(heard.text, c.said) << heard.path;
    }
}

TEST(RecognitionDecision, TheDetectorsCloseDecidesOnTheFinalPathAndWhatFollowsSoonJoinsIt) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    std::string error;
    auto decoder = SphinxDecoder::create(testConfig(), error);
    ASSERT_TRUE(decoder) << error;
    ASSERT_TRUE(decoder->setGrammar(
        commandGraph({"next", "next weapon", "locked on", "on our way"}), error))
        << error;
    // Feeds `samples` from `at` on until the voice detector has closed after speech; returns
    // where it stopped.
    const auto feedUntilClosed = [&](const std::vector<std::int16_t>& samples, std::size_t at) {
        bool heard = false;
        for (; at < samples.size(); at += 160) {
            decoder->process(samples.data() + at, std::min<std::size_t>(160, samples.size() - at));
            heard = heard || decoder->inSpeech();
            if (heard && !decoder->inSpeech()) {
                return at + 160;
            }
        }
        return at;
    };
    const auto feed = [&](const std::vector<std::int16_t>& samples, std::size_t at) {
        for (; at < samples.size(); at += 160) {
            decoder->process(samples.data() + at, std::min<std::size_t>(160, samples.size() - at));
        }
    };
    const SpeechVoice voice = testVoices()[0];
    ClipOptions options;
    options.tailSeconds = 0.4;

    SpeechClip whole;
    ASSERT_TRUE(makeClip({"on our way"}, voice, options, whole, error)) << error;
    decoder->startUtterance();
    feedUntilClosed(whole.samples, 0);
    EXPECT_TRUE(decoder->settlesOnCommand()) << "a whole command is decided at the close";
    EXPECT_EQ(decoder->endUtterance().text, "on our way");

    // "next" may still become "next weapon": the pause after it does not end the utterance.
    SpeechClip paused;
    ClipOptions pause = options;
    pause.gapSeconds = 0.45;
    ASSERT_TRUE(makeClip({"next", "weapon"}, voice, pause, paused, error)) << error;
    decoder->startUtterance();
    const std::size_t closed = feedUntilClosed(paused.samples, 0);
    ASSERT_LT(closed, paused.samples.size() - 16000 / 2) << "the detector closes in the pause";
    EXPECT_FALSE(decoder->settlesOnCommand());
    feed(paused.samples, closed);
    EXPECT_EQ(decoder->endUtterance().text, "next weapon");

    // A command decided early, then another begun within the wait after it: heard together,
    // only the new one is reported.
    SpeechClip first;
    SpeechClip second;
    ClipOptions soon = options;
    soon.leadSeconds = 0.25;
    ASSERT_TRUE(makeClip({"locked on"}, voice, options, first, error)) << error;
    ASSERT_TRUE(makeClip({"on our way"}, voice, soon, second, error)) << error;
    first.samples.resize(static_cast<std::size_t>(first.speechEndMs + 200) * 16);
    decoder->startUtterance();
    feed(first.samples, 0);
    EXPECT_EQ(decoder->endUtterance().text, "locked on");
    decoder->expectMore(16000 * 6 / 10);
    const int joinsBefore = decoder->joins();
    decoder->startUtterance();
    feed(second.samples, 0);
    const SphinxDecoder::Utterance joined = decoder->endUtterance();
    EXPECT_EQ(decoder->joins(), joinsBefore + 1);
    EXPECT_EQ(joined.text, "on our way") << joined.path;
    ASSERT_EQ(joined.properties.size(), 1u);
    EXPECT_EQ(joined.properties[0].Value, 4);
}

TEST(RecognitionDecision, AnUtteranceHeardAgainWithOneDecidedKeepsOnlyWhatFollowsIt) {
    // Commands heard in the utterance heard again (their words, and the number each reports),
    // the words of the commands decided before, and what is left new.
    struct Case {
        const char* what;
        std::vector<std::string> decided;
        std::vector<std::string> heard;
        std::string text;
        std::string leftText;
        std::vector<std::int32_t> leftValues;
    };
    const Case cases[] = {
        {"the decided command first",
         {"locked on"},
         {"locked on", "on our way"},
         "locked on on our way",
         "on our way",
         {2}},
        {"a click before it heard as a command now",
         {"enemy located"},
         {"roger that", "enemy located", "returning to base"},
         "roger that enemy located returning to base",
         "returning to base",
         {3}},
        {"two decided, then one of them again",
         {"jump", "reload"},
         {"jump", "reload", "jump"},
         "jump reload jump",
         "jump",
         {3}},
        {"only the decided", {"jump"}, {"jump"}, "jump", "", {}},
        {"words of a command not finished after it", {"jump"}, {"jump"}, "jump next", "next", {}},
        {"the decided command not heard", {"locked on"}, {"on our way"}, "on our way", "", {}},
        {"heard as part of a longer command", {"fire"}, {"fire at will"}, "fire at will", "", {}},
    };
    for (const Case& each : cases) {
        DecodedUtterance result;
        result.text = each.text;
        result.commandTexts = each.heard;
        for (std::size_t i = 0; i < each.heard.size(); ++i) {
            PhraseProperty property;
            property.Value = static_cast<std::int32_t>(i + 1);
            result.properties.push_back(property);
            result.ratios.push_back(0);
            result.weakestWords.push_back(0);
        }
        dropDecidedCommands(result, each.decided);
        EXPECT_EQ(result.text, each.leftText) << each.what;
        std::vector<std::int32_t> values;
        for (const PhraseProperty& property : result.properties) {
            values.push_back(property.Value);
        }
        EXPECT_EQ(values, each.leftValues) << each.what;
        EXPECT_EQ(result.commandTexts.size(), values.size()) << each.what;
        EXPECT_EQ(result.ratios.size(), values.size()) << each.what;
        EXPECT_EQ(result.weakestWords.size(), values.size()) << each.what;
    }
}

TEST(RecognitionDecision, ADecoderTakingOverKeepsTheBackgroundTheNextWordsMustRiseAbove) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // A decoder rebuilt for the speaker between two commands of a chain hears the next words
    // at once. Against the background the one before it heard they rise far; against only what
    // the newcomer has heard (the words' own start, before the detector reports them) they
    // would hardly rise, and be rejected as faint sound.
    const GrammarGraph graph = commandGraph({"hold position", "open map", "take cover"});
    std::string error;
    auto first = SphinxDecoder::create(testConfig(), error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(first->setGrammar(graph, error)) << error;
    SpeechClip clip;
    ASSERT_TRUE(makeClip({"open map"}, testVoices()[0], {}, clip, error)) << error;
    const std::vector<std::int16_t> background = makeNoise(1.0, -60, false, 2);
    const auto feed = [](SphinxDecoder& decoder, const std::vector<std::int16_t>& samples) {
        for (std::size_t at = 0; at < samples.size(); at += 160) {
            decoder.process(samples.data() + at, std::min<std::size_t>(160, samples.size() - at));
        }
    };
    first->prime(background.data(), SphinxDecoder::kPrimingSamples);
    first->startUtterance();
    feed(*first, clip.samples);
    EXPECT_EQ(first->endUtterance().text, "open map");

    // The newcomer's first sound is loud from its first block on (steady, so that its own
    // start is as loud as the rest).
    const std::vector<std::int16_t> loud = makeNoise(0.4, -20, false, 3);
    for (const bool takeOver : {true, false}) {
        auto next = SphinxDecoder::create(testConfig(), error);
        ASSERT_TRUE(next) << error;
        ASSERT_TRUE(next->setGrammar(graph, error)) << error;
        next->prime(background.data(), SphinxDecoder::kPrimingSamples);
        if (takeOver) {
            next->takeOverFrom(*first);
        } else {
            next->startCepstralMean(first->cepstralMean());
        }
        next->startUtterance();
        feed(*next, loud);
        const double rise = next->endUtterance().riseDb;
        if (takeOver) {
            EXPECT_GT(rise, 30) << "measured against the room";
        } else {
            EXPECT_LT(rise, 8) << "measured against its own start";
        }
    }
}

TEST_F(Recognition, GrammarRebuiltBetweenUtterancesRenumbersCommands) {
    const SpeechVoice voice = testVoices()[0];
    EXPECT_EQ(hear({"crouch"}, voice), "6");
    // The first command deleted: every later one moves up.
    load({kCommands.begin() + 1, kCommands.end()});
    EXPECT_EQ(hear({"crouch"}, voice), "5");
    EXPECT_EQ(hear({"reload"}, voice), "") << "no longer in the grammar";
    // A word seen for the first time after the first build.
    load({"jump", "protoss wall"});
    EXPECT_EQ(hear({"protoss wall"}, voice), "2");
}

TEST_F(Recognition, InactiveRuleOrEmptyListRecognisesNothing) {
    const SpeechVoice voice = testVoices()[0];
    load({});
    EXPECT_EQ(hear({"reload"}, voice), "");
    load({"reload"});
    EXPECT_EQ(hear({"reload"}, voice), "1");
    shared_->grammar->grammar().CmdSetRuleState("CommandRule", SpeechRuleStateValue::Inactive);
    shared_->context->waitForGrammar();
    EXPECT_EQ(hear({"reload"}, voice), "");
}

TEST_F(Recognition, PushToTalkReleaseEndsTheUtteranceAtTheLastSample) {
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"open map"}, testVoices()[1], {.tailSeconds = 0.0}, clip, error));
    const auto events = decode(clip.samples, EndOfAudio::EndUtterance);
    EXPECT_EQ(values(events), "8");
    ASSERT_FALSE(events.empty());
    const std::int64_t endOfAudioMs = static_cast<std::int64_t>(clip.samples.size() / 16);
    // Decided at the release, not after a wait for silence: what comes on top of the last
    // sample is only the time the decoder takes to finish (twice as long for the first words a
    // fresh engine hears, which it hears a second time), wall time that a busy machine
    // stretches; the silence an always-on engine would wait is the bound.
    EXPECT_GE(events.back().result.decidedMs, endOfAudioMs);
    EXPECT_LT(events.back().result.decidedMs, endOfAudioMs + testConfig().longSilenceMs);
}

TEST_F(Recognition, TooLoudOrTooQuietSpeechRaisesInterference) {
    const struct {
        double gainDb;
        int interference;
    } cases[] = {{20, kInterferenceTooLoud}, {-22, kInterferenceTooQuiet}, {-6, 0}};
    for (const auto& c : cases) {
        SpeechClip clip;
        std::string error;
        ASSERT_TRUE(makeClip({"reload"}, testVoices()[0], {.noiseDbfs = -80, .gainDb = c.gainDb},
                             clip, error));
        const auto events = decode(clip.samples, EndOfAudio::KeepListening);
        int seen = 0;
        for (const HeardEvent& event : events) {
            if (event.kind == HeardEvent::Kind::Interference) {
                seen = event.interference;
            }
        }
        std::string kinds;
        for (const HeardEvent& event : events) {
            kinds += std::to_string(static_cast<int>(event.kind)) + " ";
        }
        EXPECT_EQ(seen, c.interference) << c.gainDb << " dB, events " << kinds << values(events);
    }
}

/// A live source that plays a clip, then hangs on as a held push-to-talk key does with no
/// further sound: the voice detector never hears the speech end.
class HeldKeySource : public AudioSource {
public:
    explicit HeldKeySource(std::vector<std::int16_t> samples) : samples_(std::move(samples)) {}
    bool open(std::string&) override { return true; }
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got, std::string&) override {
        std::unique_lock lock(mutex_);
        if (position_ >= samples_.size()) {
            drained_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            got = 0;
            return Status::Ok;
        }
        got = std::min(count, samples_.size() - position_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), got, samples);
        position_ += got;
        return Status::Ok;
    }
    void close() override {}
    bool isLive() const override { return true; }
    std::string describe() const override { return "held key"; }
    void waitUntilDrained() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return drained_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    bool drained_ = false;
};

TEST(RecognitionPause, PausingDeliversTheResultAtOnceAndResumingStartsAFreshUtterance) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"throw grenade"}, testVoices()[0], {.tailSeconds = 0.0}, clip, error));
    HeldKeySource* source = nullptr;
    QueueDispatcher ui;
    PocketSphinxEngine engine(testConfig(), ui, [&]() -> std::unique_ptr<AudioSource> {
        auto made = std::make_unique<HeldKeySource>(clip.samples);
        source = made.get();
        return made;
    });
    auto context = engine.createContext(error);
    ASSERT_TRUE(context) << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load(kCommands);
    context->waitForGrammar();
    ASSERT_NE(source, nullptr);
    source->waitUntilDrained();
    ui.drain();
    EXPECT_TRUE(sink.recognitions().empty()) << "no silence yet, so no end of utterance";

    context->SetRecognizerState(RecognizerStateValue::Inactive);
    ui.drain();  // what the pause posted, with no waiting for the worker
    ASSERT_EQ(sink.recognitions().size(), 1u);
    EXPECT_EQ(describeValues(sink.recognitions()[0]), "9");

    context->SetRecognizerState(RecognizerStateValue::Active);
    context->SetRecognizerState(RecognizerStateValue::Inactive);
    ui.drain();
    EXPECT_EQ(sink.recognitions().size(), 1u) << "the new utterance heard nothing";
}

TEST(RecognitionEngine, FreshContextTakesNoBackgroundForSpeechAndHearsTheFirstCommand) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // Each case starts a context of its own. A voice detector that has heard nothing yet takes
    // the first half second of any input for speech, whatever its level. The cepstral mean
    // starts from the model's, far from these voices': the first command is heard with it.
    const struct {
        const char* what;
        double noiseDbfs;
        const char* said;  // nullptr: background alone
        int voice;
        const char* expected;
    } cases[] = {
        {"quiet room", -70, nullptr, 0, ""},
        {"noisy room", -40, nullptr, 0, ""},
        {"a command straight away", -60, "reload", 0, "1"},
        {"a command far from the model's mean", -60, "next weapon", 3, "4"},
    };
    for (const auto& c : cases) {
        QueueDispatcher ui;
        PocketSphinxEngine engine(testConfig(), ui, [] { return std::unique_ptr<AudioSource>(); });
        std::string error;
        auto context = engine.createContext(error);
        ASSERT_TRUE(context) << error;
        RecordingSink sink;
        context->SetEventSink(&sink);
        CommandGrammar grammar(*context);
        grammar.load({"reload", "jump", "crouch", "next weapon", "throw grenade", "open map"});
        context->waitForGrammar();
        SpeechClip clip;
        if (c.said == nullptr) {
            clip.samples = makeNoise(2.0, c.noiseDbfs, false, 7);
        } else {
            ASSERT_TRUE(
                makeClip({c.said}, testVoices()[c.voice], {.noiseDbfs = c.noiseDbfs}, clip, error))
                << error;
        }
        const auto events =
            decodeSamples(*context, ui, sink, clip.samples, EndOfAudio::KeepListening);
        std::string heard;
        for (const HeardEvent& event : events) {
            if (event.kind == HeardEvent::Kind::PhraseStart) {
                EXPECT_NE(c.said, nullptr) << c.what << ": a phrase in the background";
            }
            if (event.kind == HeardEvent::Kind::Recognition) {
                heard += describeValues(event.result);
                // Times stay in the audio's own time though the first audio is held back.
                EXPECT_LE(event.result.speechStartMs, clip.speechStartMs + 100) << c.what;
                EXPECT_NEAR(static_cast<double>(event.result.speechEndMs),
                            static_cast<double>(clip.speechEndMs), 250)
                    << c.what;
            }
        }
        EXPECT_EQ(heard, c.expected) << c.what;
    }
}

/// What an engine of its own, made with `config` and listening for `commands`, recognises in
/// `samples` (always-on): the values of every recognition, blank-separated.
std::string hearInFreshEngine(const PocketSphinxConfig& config,
                              const std::vector<std::string>& commands,
                              const std::vector<std::int16_t>& samples) {
    QueueDispatcher ui;
    PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
    std::string error;
    auto context = engine.createContext(error);
    EXPECT_TRUE(context) << error;
    std::string values;
    if (!context) {
        return values;
    }
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load(commands);
    context->waitForGrammar();
    for (const HeardEvent& event :
         decodeSamples(*context, ui, sink, samples, EndOfAudio::KeepListening)) {
        if (event.kind == HeardEvent::Kind::Recognition) {
            values += (values.empty() ? "" : " ") + describeValues(event.result);
        }
    }
    return values;
}

/// The same for `said` spoken alone by test voice `voice`.
std::string hearInFreshEngine(const PocketSphinxConfig& config,
                              const std::vector<std::string>& commands, const char* said,
                              int voice) {
    SpeechClip clip;
    std::string error;
    EXPECT_TRUE(makeClip({said}, testVoices()[voice], {}, clip, error)) << error;
    return hearInFreshEngine(config, commands, clip.samples);
}

TEST(RecognitionEngine, PhrasesFittedAsAStringOfCommandsAreRejected) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // Short commands can be strung together to fit almost any phrase, and the garbage loop
    // lets these through; their words explain the audio far worse than a free phone sequence
    // does, and that rejects them. The commands themselves, in the same voices, still pass.
    const std::vector<std::string> commands{
        "reload",           "next",       "weapon",        "next weapon",
        "previous weapon",  "jump",       "crouch",        "fire",
        "open map",         "close map",  "throw grenade", "use medkit",
        "switch to pistol", "sprint",     "take cover",    "inventory",
        "quick save",       "quick load", "zerg rush",     "select f1",
        "hold position",    "attack",     "retreat",       "lights on",
    };
    const struct {
        const char* said;
        int voice;
        const char* expected;  // after the "reload" (1) said first; nullptr: outside the list
    } cases[] = {
        {"what time is it", 2, nullptr},
        {"the weather is nice today", 2, nullptr},
        {"the weather is nice today", 5, nullptr},
        {"good morning everyone", 4, nullptr},
        {"this is a test sentence", 1, nullptr},
        {"lights on", 2, "1 24"},
        {"use medkit", 5, "1 12"},
        {"quick save", 2, "1 17"},
    };
    // Each case in an engine of its own, so that what one heard does not change the next.
    const auto hear = [&](const char* said, int voice, double rejectBelow) {
        PocketSphinxConfig config = testConfig();
        config.rejectBelow = rejectBelow;
        // A command in the same voice first: the engine settles on the voice.
        SpeechClip clip;
        std::string error;
        EXPECT_TRUE(
            makeClip({"reload", said}, testVoices()[voice], {.gapSeconds = 1.0}, clip, error))
            << error;
        return hearInFreshEngine(config, commands, clip.samples);
    };
    // The garbage loop alone (or a pause that ends the phrase early on a path through it) rejects
    // some of the phrases; the rejection level is what rejects the others.
    int acceptedWithoutRejection = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.said) + " (" + testVoices()[c.voice].name + ")";
        const std::string heard = hear(c.said, c.voice, testConfig().rejectBelow);
        if (c.expected != nullptr) {
            EXPECT_EQ(heard, c.expected) << what;
        } else {
            EXPECT_EQ(heard, "1") << what;
            acceptedWithoutRejection += hear(c.said, c.voice, -1e9) != "1" ? 1 : 0;
        }
    }
    EXPECT_GT(acceptedWithoutRejection, 0);
}

TEST(RecognitionEngine, PhrasesThatOnlyBeginLikeACommandAreRejected) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // With reject-partial-commands on: a phrase that begins with a command's first words and
    // goes on otherwise is absorbed by the garbage loop where the command's words stop
    // fitting, instead of being heard as the command. The commands themselves still pass.
    const std::vector<std::string> commands{
        "throw grenade", "switch to pistol", "take cover", "hold position",
        "open map",      "quick save",       "lights on",  "reload",
    };
    const struct {
        const char* said;
        int voice;
        const char* expected;  // nullptr: outside the list
    } cases[] = {
        {"throw rocks", 0, nullptr},
        {"throw rocks", 2, nullptr},
        {"switch to rifle", 0, nullptr},
        {"switch to rifle", 5, nullptr},
        {"take five", 2, nullptr},
        {"hold on", 0, nullptr},
        {"hold the door", 5, nullptr},
        {"quick question", 2, nullptr},
        {"open fire", 0, nullptr},
        {"lights off", 5, nullptr},
        {"throw grenade", 0, "1"},
        {"switch to pistol", 5, "2"},
        {"take cover", 2, "3"},
        {"hold position", 0, "4"},
        {"quick save", 2, "6"},
        {"lights on", 5, "7"},
        // A hesitation among a command's words: the garbage loop may take it with the words
        // after it, which still end what it heard.
        {"throw uh grenade", 0, "1"},
        {"switch to um pistol", 2, "2"},
        {"hold uh position", 5, "4"},
    };
    const auto hear = [&](const char* said, int voice, double afterWords) {
        PocketSphinxConfig config = testConfig();
        config.garbageAfterWordsProbability = afterWords;
        return hearInFreshEngine(config, commands, said, voice);
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.said) + " (" + testVoices()[c.voice].name + ")";
        EXPECT_EQ(hear(c.said, c.voice, kPartialCommandGarbage), c.expected ? c.expected : "")
            << what;
    }
    // Without it, most of those phrases are taken for the command they begin like.
    int taken = 0;
    for (const auto& c : cases) {
        taken += c.expected == nullptr && !hear(c.said, c.voice, 0).empty() ? 1 : 0;
    }
    EXPECT_GE(taken, 5);
}

TEST(RecognitionEngine, ACommandWithAWordThatFitsNoBetterThanNoiseIsRejected) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // Taken as a whole, these phrases fit a command well enough, but one of the command's
    // words explains its own stretch of audio far worse than any phone sequence would: that
    // word, weighed alone, rejects the utterance. The commands themselves still pass. (The
    // garbage loop after a command's first words, which takes most such phrases first, is
    // left out here: this is what holds where it does not.)
    const std::vector<std::string> commands{
        "production started", "mission objective", "enemy base detected", "unit under attack",
        "research completed", "throw grenade",     "switch to pistol",    "take cover",
        "hold position",      "open map",          "quick save",          "lights on",
    };
    const struct {
        const char* said;
        int voice;
        const char* expected;    // with each word weighed alone
        const char* wholeAlone;  // with the command weighed only as a whole
    } cases[] = {
        {"open fire", 0, "", "10 12"},       {"open fire", 2, "", "10 12"},
        {"quick question", 2, "", "11"},     {"quick question", 3, "", "11"},
        {"enemy unit detected", 4, "", "3"}, {"open map", 0, "10", "10"},
        {"quick save", 2, "11", "11"},       {"enemy base detected", 4, "3", "3"},
        {"unit under attack", 3, "4", "4"},
    };
    const auto hear = [&](const char* said, int voice, double wordMargin) {
        PocketSphinxConfig config = testConfig();
        config.rejectWordMargin = wordMargin;
        config.garbageAfterWordsProbability = 0;
        return hearInFreshEngine(config, commands, said, voice);
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.said) + " (" + testVoices()[c.voice].name + ")";
        EXPECT_EQ(hear(c.said, c.voice, testConfig().rejectWordMargin), c.expected) << what;
        EXPECT_EQ(hear(c.said, c.voice, 1e9), c.wholeAlone) << what;
    }
}

TEST(RecognitionEngine, ACommandWithAWordHeldLongerThanSpeechIsRejected) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    // A laugh or a held sound is taken for a command when the decoder draws one of its words
    // out over it. Each word of a command is held to the bound: lowered here below the words of
    // "take cover" (about 0.6 s), that command is rejected, though the decoder finds it and its
    // score would pass it, and "locked on", whose words are shorter, is not. At the bound in use,
    // commands said slowly (80 words a minute) still pass.
    const std::vector<std::string> commands{"locked on", "guard", "hold position", "take cover"};
    const struct {
        const char* said;
        int voice;
        int wordsPerMinute;  // 0: the voice's own
        int longestWordMs;
        const char* expected;      // as the engine hears it
        const char* withoutBound;  // with no bound on a word's length
        bool phoneLoop = true;     // the bound holds without the phone loop's measures too
    } cases[] = {
        {"take cover", 1, 0, 1500, "4", "4"},      {"take cover", 1, 0, 450, "", "4"},
        {"locked on", 0, 0, 450, "1", "1"},        {"hold position", 0, 80, 1500, "3", "3"},
        {"take cover", 5, 80, 1500, "4", "4"},     {"guard", 0, 80, 1500, "2", "2"},
        {"take cover", 1, 0, 450, "", "4", false},
    };
    const auto hear = [&](const char* said, const SpeechVoice& voice, int longestWordMs,
                          bool phoneLoop) {
        PocketSphinxConfig config = testConfig();
        config.longestWordMs = longestWordMs;
        config.phoneModelPath = phoneLoop ? config.phoneModelPath : "";
        SpeechClip clip;
        std::string error;
        EXPECT_TRUE(makeClip({said}, voice, {}, clip, error)) << error;
        return hearInFreshEngine(config, commands, clip.samples);
    };
    for (const auto& c : cases) {
        SpeechVoice voice = testVoices()[c.voice];
        voice.wordsPerMinute = c.wordsPerMinute > 0 ? c.wordsPerMinute : voice.wordsPerMinute;
        const std::string what =
            std::string(c.said) + " (" + voice.name + ", " + std::to_string(voice.wordsPerMinute) +
            " words a minute), words up to " + std::to_string(c.longestWordMs) + " ms";
        EXPECT_EQ(hear(c.said, voice, c.longestWordMs, c.phoneLoop), c.expected)
            << what << (c.phoneLoop ? "" : ", no phone loop");
        EXPECT_EQ(hear(c.said, voice, 1000000, c.phoneLoop), c.withoutBound) << what;
    }
}

TEST(RecognitionEngine, NoEngineWhenTheModelOrDictionaryCannotBeLoaded) {
    QueueDispatcher ui;
    const std::string folder = makeTemporaryFolder("kelvora-model");
    std::ofstream(folder + "/mdef") << "not a model";
    const struct {
        const char* what;
        std::string model;
        std::string dictionary;
    } cases[] = {
        {"model folder missing", "/nonexistent/model", testConfig().dictionaryPath},
        {"dictionary missing", testConfig().acousticModelPath, "/nonexistent/cmudict.dict"},
        {"model unreadable", folder, testConfig().dictionaryPath},
    };
    for (const auto& c : cases) {
        PocketSphinxConfig config = testConfig();
        config.acousticModelPath = c.model;
        config.dictionaryPath = c.dictionary;
        PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
        std::string error;
        EXPECT_EQ(engine.CreateSharedRecoContext(error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::filesystem::remove_all(folder);
}

TEST(RecognitionEngine, CepstralMeanIsKeptBetweenRuns) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-state");
    PocketSphinxConfig config = testConfig();
    config.cepstralMeanPath = folder + "/kelvora/cepstral-mean";
    QueueDispatcher ui;
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"reload", "jump"}, testVoices()[2], {}, clip, error));
    {
        PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
        auto context = engine.createContext(error);
        ASSERT_TRUE(context) << error;
        RecordingSink sink;
        context->SetEventSink(&sink);
        CommandGrammar grammar(*context);
        grammar.load({"reload", "jump"});
        decodeSamples(*context, ui, sink, clip.samples, EndOfAudio::KeepListening);
    }
    std::ifstream saved(config.cepstralMeanPath);
    std::string line;
    ASSERT_TRUE(std::getline(saved, line)) << "written when the context closes";
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 12) << line;

    // The next run starts from the saved mean, not from the model's.
    {
        const std::string known = "38.5,-4.25,1,2,3,4,5,6,7,8,9,10,11";
        std::ofstream(config.cepstralMeanPath) << known << '\n';
        auto decoder = SphinxDecoder::create(config, error);
        ASSERT_TRUE(decoder) << error;
        const std::vector<double> mean = decoder->cepstralMean();
        ASSERT_EQ(mean.size(), 13u);
        EXPECT_DOUBLE_EQ(mean[0], 38.5);
        EXPECT_DOUBLE_EQ(mean[1], -4.25);
        EXPECT_DOUBLE_EQ(mean[12], 11);
    }
    // A saved mean works as a start; a damaged file is ignored, not fatal.
    for (const std::string& content : {line, std::string("garbage,1,2")}) {
        std::ofstream(config.cepstralMeanPath) << content << '\n';
        PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
        auto context = engine.createContext(error);
        ASSERT_TRUE(context) << content << ": " << error;
        RecordingSink sink;
        context->SetEventSink(&sink);
        CommandGrammar grammar(*context);
        grammar.load({"reload", "jump"});
        const auto events =
            decodeSamples(*context, ui, sink, clip.samples, EndOfAudio::KeepListening);
        // The two commands, as one chain or as two recognitions (the first decided at the pause).
        std::string heard;
        for (const auto& event : events) {
            if (event.kind == HeardEvent::Kind::Recognition) {
                heard += (heard.empty() ? "" : " ") + describeValues(event.result);
            }
        }
        EXPECT_EQ(heard, "1 2") << content;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvora::testing
