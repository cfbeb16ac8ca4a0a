// Audio as real inputs spoil it: clipped, shifted off zero, recorded at another rate or in
// stereo, delivered in fits and starts or cut off, long silence and long music. The engine
// must hear the commands in it as in clean audio, recognise nothing in silence or music, and
// never stop listening.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/FileAudioSource.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

const std::vector<std::string> kCommands{
    "reload", "next weapon", "jump", "crouch", "fire", "open map", "throw grenade", "take cover",
};

std::int16_t clamped(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

/// `samples` `gainDb` louder, `offset` added to every sample, cut off at full scale.
std::vector<std::int16_t> spoil(const std::vector<std::int16_t>& samples, double gainDb,
                                int offset) {
    const double gain = std::pow(10.0, gainDb / 20.0);
    std::vector<std::int16_t> out;
    out.reserve(samples.size());
    for (const std::int16_t value : samples) {
        out.push_back(clamped(value * gain + offset));
    }
    return out;
}

/// 16 kHz mono samples as a file of another rate and channel count would hold them: a simple
/// linear resampling is enough for a test, the source does the real conversion. The second
/// channel, if any, carries the same sound.
std::vector<std::int16_t> asFileOf(const std::vector<std::int16_t>& samples, int rate,
                                   int channels) {
    std::vector<std::int16_t> out;
    const double step = 16000.0 / rate;
    for (double at = 0; at + 1 < static_cast<double>(samples.size()); at += step) {
        const auto i = static_cast<std::size_t>(at);
        const double fraction = at - static_cast<double>(i);
        const std::int16_t value = clamped(samples[i] * (1 - fraction) + samples[i + 1] * fraction);
        for (int c = 0; c < channels; ++c) {
            out.push_back(value);
        }
    }
    return out;
}

/// Music as a game plays it: chords of rich tones on a beat, a melody over them and a drum,
/// never silent for long.
std::vector<std::int16_t> music(double seconds, unsigned seed) {
    const double rate = 16000;
    const int chords[][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> melodyStep(0, 7);
    std::normal_distribution<double> hiss(0.0, 1.0);
    const int scale[] = {60, 62, 64, 67, 69, 72, 74, 76};
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    const std::size_t beat = static_cast<std::size_t>(rate / 4);  // 240 beats a minute
    int melodyNote = scale[0];
    auto frequency = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t beatIndex = i / beat;
        if (i % beat == 0) {
            melodyNote = scale[melodyStep(random)];
        }
        const double t = static_cast<double>(i) / rate;
        const double sinceBeat = static_cast<double>(i % beat) / rate;
        const int* chord = chords[(beatIndex / 8) % 4];
        double value = 0;
        for (int n = 0; n < 3; ++n) {
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                value +=
                    1500.0 / harmonic * std::sin(2 * M_PI * frequency(chord[n]) * harmonic * t);
            }
        }
        value += 3000.0 * std::exp(-sinceBeat * 6) *
                 std::sin(2 * M_PI * frequency(melodyNote) * t) *
                 (1 + 0.3 * std::sin(2 * M_PI * 5 * t));
        if (beatIndex % 2 == 0) {
            value += 4000.0 * std::exp(-sinceBeat * 30) * hiss(random);
        }
        out[i] = clamped(value);
    }
    return out;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speechToolsAvailable()) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        std::string error;
        context_ = engine_.createContext(error);
        ASSERT_TRUE(context_) << error;
        context_->SetEventSink(&sink_);
        grammar_ = std::make_unique<CommandGrammar>(*context_);
        grammar_->load(kCommands);
        context_->waitForGrammar();
        folder_ = makeTemporaryFolder("kelvora-bad-input");
    }
    void TearDown() override {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    /// `texts` over a faint noise floor, the speech `gainDb` louder (clipped at full scale).
    std::vector<std::int16_t> say(const std::vector<std::string>& texts, double gainDb = 0) {
        SpeechClip clip;
        std::string error;
        EXPECT_TRUE(
            makeClip(texts, testVoices()[0], {.noiseDbfs = -60, .gainDb = gainDb}, clip, error))
            << error;
        return clip.samples;
    }

    std::vector<HeardEvent> decode(std::unique_ptr<AudioSource> source, EndOfAudio atEnd) {
        const std::size_t before = sink_.events.size();
        bool done = false;
        context_->decodeSource(std::move(source), atEnd, [&done] { done = true; });
        EXPECT_TRUE(ui_.runUntil([&done] { return done; }, 60000));
        return {sink_.events.begin() + static_cast<std::ptrdiff_t>(before), sink_.events.end()};
    }
    std::vector<HeardEvent> decode(std::vector<std::int16_t> samples,
                                   EndOfAudio atEnd = EndOfAudio::KeepListening) {
        return decode(std::make_unique<FileAudioSource>(std::move(samples), "clip"), atEnd);
    }

    static std::string recognised(const std::vector<HeardEvent>& events) {
        std::string text;
        for (const HeardEvent& event : events) {
            if (event.kind == HeardEvent::Kind::Recognition) {
                text += (text.empty() ? "" : " ") + describeValues(event.result);
            }
        }
        return text;
    }
    static int count(const std::vector<HeardEvent>& events, HeardEvent::Kind kind,
                     int interference = 0) {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
            return e.kind == kind && (interference == 0 || e.interference == interference);
        }));
    }

    QueueDispatcher ui_;
    std::vector<AudioInputStatus> statuses_;
    PocketSphinxEngine engine_{
        testConfig(), ui_, [] { return std::unique_ptr<AudioSource>(); },
        [this](const AudioInputStatus& status) { statuses_.push_back(status); }};
    std::unique_ptr<PocketSphinxRecoContext> context_;
    RecordingSink sink_;
    std::unique_ptr<CommandGrammar> grammar_;
    std::string folder_;
};

TEST_F(BadInput, SpoiledSpeechIsHeardAsCleanAndClippingIsReported) {
    const struct {
        const char* what;
        double gainDb;
        int offset;
        bool tooLoud;
    } cases[] = {
        {"clean", 0, 0, false},
        {"a DC offset of a quarter of full scale", 0, 8000, false},
        {"a negative DC offset", 0, -8000, false},
        {"clipped", 20, 0, true},
        {"clipped on one side by a DC offset", 6, 16000, true},
    };
    for (const auto& c : cases) {
        for (const auto& [texts, expected] :
             {std::pair<std::vector<std::string>, std::string>{{"open map"}, "6"},
              {{"throw grenade", "jump"}, "7 3"}}) {
            const auto events = decode(spoil(say(texts, c.gainDb), 0, c.offset));
            EXPECT_EQ(recognised(events), expected) << c.what;
            EXPECT_EQ(count(events, HeardEvent::Kind::Interference, kInterferenceTooLoud) > 0,
                      c.tooLoud)
                << c.what;
            EXPECT_EQ(count(events, HeardEvent::Kind::Interference, kInterferenceTooQuiet), 0)
                << c.what << ": an offset is no level";
        }
    }
}

TEST_F(BadInput, FilesOfAnyRateAndChannelCountAreConvertedBeforeTheyAreHeard) {
    const std::vector<std::int16_t> speech = say({"take cover", "fire"});
    ASSERT_EQ(recognised(decode(speech)), "8 5");
    const struct {
        int rate;
        int channels;
        bool refused;
    } cases[] = {{16000, 1, false}, {44100, 2, false}, {48000, 1, false}, {44100, 6, false},
                 {22050, 2, false}, {11025, 1, true},  {8000, 1, true},   {8000, 2, true}};
    for (const auto& c : cases) {
        const std::string path = folder_ + "/speech.wav";
        ASSERT_TRUE(writeWav(path, asFileOf(speech, c.rate, c.channels), c.rate, c.channels));
        for (const EndOfAudio mode : {EndOfAudio::KeepListening, EndOfAudio::EndUtterance}) {
            statuses_.clear();
            EXPECT_EQ(recognised(decode(std::make_unique<FileAudioSource>(path), mode)),
                      c.refused ? "" : "8 5")
                << c.rate << " Hz, " << c.channels << " channels";
            // Telephone-band audio is refused with a reason, not heard as if it were wideband.
            ASSERT_EQ(statuses_.size(), c.refused ? 1u : 0u) << c.rate;
            if (c.refused) {
                EXPECT_NE(statuses_[0].message.find(std::to_string(c.rate) + " Hz"),
                          std::string::npos)
                    << statuses_[0].message;
            }
        }
    }
    // Nothing refused spoilt what is heard next.
    EXPECT_EQ(recognised(decode(speech)), "8 5");
}

/// A live-like source that hands out its samples in fits and starts: reads of any length down
/// to nothing at all, as a capture that stutters delivers them.
class StutteringSource : public AudioSource {
public:
    explicit StutteringSource(std::vector<std::int16_t> samples) : samples_(std::move(samples)) {}
    bool open(std::string&) override { return true; }
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got, std::string&) override {
        if (position_ >= samples_.size()) {
            got = 0;
            return Status::EndOfStream;
        }
        std::uniform_int_distribution<std::size_t> length(0, count);
        got = std::min({length(random_), count, samples_.size() - position_});
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), got, samples);
        position_ += got;
        return Status::Ok;
    }
    void close() override {}
    bool isLive() const override { return false; }
    std::string describe() const override { return "stuttering source"; }

private:
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    std::mt19937 random_{3};
};

TEST_F(BadInput, ASourceThatStuttersOrStopsMidWordLosesNothingAfterIt) {
    const std::vector<std::int16_t> speech = say({"open map", "crouch"});
    for (const EndOfAudio mode : {EndOfAudio::KeepListening, EndOfAudio::EndUtterance}) {
        EXPECT_EQ(recognised(decode(std::make_unique<StutteringSource>(speech), mode)), "6 4");
        // Cut off in the middle of the first word: whatever is made of the stump, the engine
        // goes on listening and the next source is heard whole.
        std::vector<std::int16_t> cut = say({"throw grenade"});
        cut.resize(cut.size() / 3);
        decode(cut, mode);
        decode(std::vector<std::int16_t>{}, mode);
        EXPECT_EQ(recognised(decode(speech, mode)), "6 4");
    }
}

TEST_F(BadInput, LongSilenceAndLongMusicRecogniseNothing) {
    const struct {
        const char* what;
        std::vector<std::int16_t> samples;
        int longestUtterances;  // at least this many utterances: long sound is cut
    } cases[] = {
        {"a minute of digital silence", std::vector<std::int16_t>(16000 * 60, 0), 0},
        {"a minute of a quiet room", makeNoise(60, -60, false, 5), 0},
        {"25 s of music", music(25, 1), 2},
        {"25 s of music, quieter", spoil(music(25, 2), -20, 0), 2},
    };
    for (const auto& c : cases) {
        const auto events = decode(c.samples);
        EXPECT_EQ(recognised(events), "") << c.what;
        EXPECT_GE(count(events, HeardEvent::Kind::PhraseStart), c.longestUtterances) << c.what;
        // Still listening: a command right after is heard.
        EXPECT_EQ(recognised(decode(say({"reload"}))), "1") << "after " << c.what;
    }
}

double rms(const std::int16_t* samples, std::size_t count) {
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        squares += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(squares / static_cast<double>(std::max<std::size_t>(count, 1)));
}

/// Slow music: a chord of rich tones every two seconds, each struck and then held, as pads
/// and strings play under a game.
std::vector<std::int16_t> heldChords(double seconds) {
    const double rate = 16000;
    const int chords[][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
    auto frequency = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const int* chord = chords[static_cast<std::size_t>(t / 2) % 4];
        const double sinceStrike = std::fmod(t, 2.0);
        const double envelope = 0.5 + 0.5 * std::exp(-sinceStrike * 4);
        double value = 0;
        for (int n = 0; n < 3; ++n) {
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                value +=
                    1200.0 / harmonic * std::sin(2 * M_PI * frequency(chord[n]) * harmonic * t);
            }
        }
        out[i] = clamped(value * envelope);
    }
    return out;
}

TEST_F(BadInput, MusicIsNotTakenForCommandsButCommandsSaidOverItAre) {
    // Music plays throughout, each new chord opening the voice detector: those utterances are
    // music and recognise nothing. After a while a command is said over a held chord, `snrDb`
    // above it (speech level over the music's level where the words are): it is heard.
    const struct {
        std::vector<std::string> texts;
        const char* expected;
        double snrDb;
    } cases[] = {
        {{}, "", 0},
        {{"open map"}, "6", 10},
        {{"open map"}, "6", 15},
    };
    for (const auto& c : cases) {
        std::vector<std::int16_t> samples = heldChords(24);
        if (!c.texts.empty()) {
            SpeechClip clip;
            std::string error;
            ASSERT_TRUE(makeClip(c.texts, testVoices()[0], {.leadSeconds = 0.2, .noiseDbfs = -90},
                                 clip, error))
                << error;
            const std::size_t at = 16000 * 16 + 9600;
            const auto from = static_cast<std::size_t>(clip.speechStartMs) * 16;
            const auto to = static_cast<std::size_t>(clip.speechEndMs) * 16;
            const double gain = rms(samples.data() + at + from, to - from) *
                                std::pow(10.0, c.snrDb / 20) /
                                rms(clip.samples.data() + from, to - from);
            for (std::size_t i = 0; i < clip.samples.size() && at + i < samples.size(); ++i) {
                samples[at + i] = clamped(samples[at + i] + clip.samples[i] * gain);
            }
        }
        EXPECT_EQ(recognised(decode(samples)), c.expected)
            << (c.texts.empty() ? "music alone" : c.texts[0]) << " at " << c.snrDb
            << " dB over music";
    }
}

}  // namespace
}  // namespace kelvora::testing
