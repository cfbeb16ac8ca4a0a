// Steady noise that begins between utterances (a fan, music, an engine starting) while one
// engine keeps listening: the commands said in the noise must still be recognised after clean
// speech of the same speaker, as they are by a fresh engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SpeechTestSupport.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

const std::vector<std::string> kCommands{
    "reload",           "next",       "weapon",        "next weapon",
    "previous weapon",  "jump",       "crouch",        "fire",
    "open map",         "close map",  "throw grenade", "use medkit",
    "switch to pistol", "sprint",     "take cover",    "inventory",
    "quick save",       "quick load", "zerg rush",     "select f1",
    "hold position",    "attack",     "retreat",       "lights on",
};

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool toolsAvailable() {
    return run("flite --help") && run("sox --version");
}

double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (const std::int16_t value : samples) {
        sum += static_cast<double>(value) * value;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

/// `text` in flite's voice `voice` (built from a recorded speaker), 16 kHz mono, trimmed of the
/// synthesiser's silence, at a moderate level.
std::vector<std::int16_t> speak(const std::string& folder, const std::string& text,
                                const std::string& voice) {
    const std::string raw = folder + "/raw.wav";
    const std::string out = folder + "/speech.wav";
    std::vector<std::int16_t> samples;
    int rate = 0;
    int channels = 0;
    if (!run("flite -voice " + voice + " -t '" + text + "' -o " + raw) ||
        !run("sox -R " + raw + " -r 16000 -c 1 -b 16 " + out +
             " silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse vol 0.7") ||
        !readWav(out, samples, rate, channels)) {
        return {};
    }
    return samples;
}

/// Pink noise from sox, repeatable.
std::vector<std::int16_t> pinkNoise(const std::string& folder, double seconds) {
    const std::string out = folder + "/pink.wav";
    std::vector<std::int16_t> samples;
    int rate = 0;
    int channels = 0;
    if (!run("sox -R -n -r 16000 -c 1 -b 16 " + out + " synth " + std::to_string(seconds) +
             " pinknoise vol 0.1") ||
        !readWav(out, samples, rate, channels)) {
        return {};
    }
    return samples;
}

/// Half a second before the speech, 0.8 s after, over a faint floor; with `snrDb` pink noise
/// that level below the speech (RMS of the speech alone) running through the whole clip.
std::vector<std::int16_t> clip(const std::vector<std::int16_t>& speech,
                               const std::vector<std::int16_t>& pink, double snrDb, bool noisy) {
    const std::size_t lead = 8000;
    const std::size_t length = lead + speech.size() + 12800;
    std::vector<std::int16_t> floor = makeNoise(static_cast<double>(length) / 16000, -60, false, 3);
    const double gain = noisy ? rms(speech) / rms(pink) / std::pow(10.0, snrDb / 20) : 0;
    std::vector<std::int16_t> samples(length);
    for (std::size_t i = 0; i < length; ++i) {
        double value = floor[i] + gain * pink[i % pink.size()];
        if (i >= lead && i - lead < speech.size()) {
            value += speech[i - lead];
        }
        samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return samples;
}

TEST(RecognitionInChangingNoise, CommandsSaidAfterSteadyNoiseBeganAreHeardAfterCleanSpeech) {
    if (!toolsAvailable()) {
        GTEST_SKIP() << "flite or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-noise-change");
    const std::vector<std::int16_t> pink = pinkNoise(folder, 4.0);
    ASSERT_FALSE(pink.empty());

    QueueDispatcher ui;
    PocketSphinxEngine engine(testConfig(), ui, [] { return std::unique_ptr<AudioSource>(); });
    std::string error;
    auto context = engine.createContext(error);
    ASSERT_TRUE(context) << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load(kCommands);
    context->waitForGrammar();

    // One speaker in a session: a command in a quiet room, then the same kind of command once
    // a steady noise has started, 15 dB below the voice, and so on. Each clip is heard as the
    // next stretch of the same stream, always-on and with push-to-talk.
    for (const EndOfAudio mode : {EndOfAudio::KeepListening, EndOfAudio::EndUtterance}) {
        const char* modeName = mode == EndOfAudio::KeepListening ? "always-on" : "push-to-talk";
        for (const int command : {7, 11, 15, 9}) {
            const std::string& text = kCommands[static_cast<std::size_t>(command - 1)];
            const std::vector<std::int16_t> speech = speak(folder, text, "slt");
            ASSERT_FALSE(speech.empty()) << text;
            for (const bool noisy : {false, true}) {
                const auto events =
                    decodeSamples(*context, ui, sink, clip(speech, pink, 15, noisy), mode);
                std::string heard;
                for (const HeardEvent& event : events) {
                    if (event.kind == HeardEvent::Kind::Recognition) {
                        heard += (heard.empty() ? "" : " ") + describeValues(event.result);
                    }
                }
                EXPECT_EQ(heard, std::to_string(command))
                    << modeName << ": \"" << text << "\" " << (noisy ? "in noise" : "quiet");
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(RecognitionInChangingNoise, ACommandFoundByHearingItAgainInTheNewRoomIsDecidedAtTheClose) {
    if (!toolsAvailable()) {
        GTEST_SKIP() << "flite or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-noise-close");
    const std::vector<std::int16_t> pink = pinkNoise(folder, 4.0);
    ASSERT_FALSE(pink.empty());
    // Noise that starts half a second before the words and stops soon after them: the voice
    // detector closes after the words, and the utterance is heard again in the new room there,
    // not after the long silence.
    const auto noiseStopsAfter = [&](const std::vector<std::int16_t>& speech) {
        std::vector<std::int16_t> samples = clip(speech, pink, 15, true);
        const std::vector<std::int16_t> quiet = clip(speech, pink, 15, false);
        const std::size_t stop = 8000 + speech.size() + 16000 * 3 / 10;
        std::copy(quiet.begin() + static_cast<std::ptrdiff_t>(stop), quiet.end(),
                  samples.begin() + static_cast<std::ptrdiff_t>(stop));
        return samples;
    };
    for (const bool atClose : {true, false}) {
        PocketSphinxConfig config = testConfig();
        config.hearAgainAtDetectorClose = atClose;
        QueueDispatcher ui;
        PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
        std::string error;
        auto context = engine.createContext(error);
        ASSERT_TRUE(context) << error;
        RecordingSink sink;
        context->SetEventSink(&sink);
        CommandGrammar grammar(*context);
        grammar.load(kCommands);
        context->waitForGrammar();
        int decidedInTheWait = 0;
        int heard = 0;
        for (const int command : {7, 11, 15, 9}) {
            const std::string& text = kCommands[static_cast<std::size_t>(command - 1)];
            const std::vector<std::int16_t> speech = speak(folder, text, "slt");
            ASSERT_FALSE(speech.empty()) << text;
            decodeSamples(*context, ui, sink, clip(speech, pink, 15, false),
                          EndOfAudio::KeepListening);
            for (const HeardEvent& event : decodeSamples(
                     *context, ui, sink, noiseStopsAfter(speech), EndOfAudio::KeepListening)) {
                if (event.kind == HeardEvent::Kind::Recognition &&
                    describeValues(event.result) == std::to_string(command)) {
                    ++heard;
                    decidedInTheWait +=
                        event.result.decidedMs - event.result.speechEndMs >= config.longSilenceMs;
                }
            }
        }
        if (atClose) {
            EXPECT_EQ(heard, 4);
            EXPECT_EQ(decidedInTheWait, 0);
        } else {
            // Heard again only at the end, after the long silence.
            EXPECT_GE(decidedInTheWait, 1);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kelvora::testing
