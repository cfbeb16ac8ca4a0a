// The user's speech settings over the engine's defaults.

#include <gtest/gtest.h>

#include "platform/fake/FakeSettingsStore.h"
#include "platform/pocketsphinx/PocketSphinxConfig.h"

namespace kelvora::testing {
namespace {

// Checks how the speech settings in a store are laid over a default configuration. Each test fills
// a fresh fake store under an application, a section and a key, has readSpeechSettings change a
// new PocketSphinxConfig, then looks at the fields and at the list of problems. A usable value
// must change its field without a problem; an unusable one must leave the default and be reported.
// An absent key leaves the default too, but is no problem.
TEST(SpeechSettings, UsableValuesReplaceTheDefaultsAndOthersAreReportedAndIgnored) {
    const PocketSphinxConfig defaults;
    const struct {
        const char* key;
        const char* value;  // nullptr: absent
        bool taken;
    } cases[] = {
        {"reject-below", " -50.5 ", true},
        {"confidence-low-below", "-30", true},
        {"confidence-high-from", "loud", false},
        {"short-silence-ms", "200", true},
        {"long-silence-ms", "99999", false},  // out of range
        {"long-silence-ms", "700ms", false},  // trailing text
        {"short-silence-ms", "", false},
        {"reject-below", "nan", false},
        {"confidence-high-from", nullptr, false},
        {"adapt-to-speaker", "false", true},
        {"adapt-to-speaker", "0", true},
        {"adapt-to-speaker", "no", false},
        {"reject-partial-commands", " false ", true},
        {"reject-partial-commands", "on", false},
    };
    for (const auto& c : cases) {
        FakeSettingsStore store;
        if (c.value != nullptr) {
            store.put("KELVORA", "speech", c.key, c.value);
        }
        PocketSphinxConfig config;
        std::vector<std::string> problems;
        readSpeechSettings(store, config, problems);
        const std::string what = std::string(c.key) + " = " + (c.value ? c.value : "(absent)");
        // A problem is due only when a value is there and refused: "700ms" gives one, a null
        // value, never put in the store, gives none.
        EXPECT_EQ(problems.empty(), c.taken || c.value == nullptr) << what;
        if (!problems.empty()) {
            EXPECT_NE(problems[0].find(c.key), std::string::npos) << problems[0];
        }
        const std::string key = c.key;
        if (key == "reject-below") {
            EXPECT_EQ(config.rejectBelow, c.taken ? -50.5 : defaults.rejectBelow) << what;
        } else if (key == "confidence-low-below") {
            EXPECT_EQ(config.confidenceLowBelow, c.taken ? -30 : defaults.confidenceLowBelow);
        } else if (key == "confidence-high-from") {
            EXPECT_EQ(config.confidenceHighFrom, defaults.confidenceHighFrom) << what;
        } else if (key == "short-silence-ms") {
            EXPECT_EQ(config.shortSilenceMs, c.taken ? 200 : defaults.shortSilenceMs) << what;
        } else if (key == "long-silence-ms") {
            EXPECT_EQ(config.longSilenceMs, defaults.longSilenceMs) << what;
        } else if (key == "adapt-to-speaker") {
            // Both accepted spellings, "false" and "0", switch adaptation off, so taken means
            // false here; the refused "no" must leave it on.
            EXPECT_EQ(config.adaptToSpeaker, !c.taken) << what;
        } else if (key == "reject-partial-commands") {
            // This switch has no field of its own: "false" shows as a probability of 0, and the
            // refused "on" keeps the default.
            EXPECT_EQ(config.garbageAfterWordsProbability,
                      c.taken ? 0 : defaults.garbageAfterWordsProbability)
                << what;
        }
    }
}

TEST(SpeechSettings, CaptureDeviceIsTakenAsNamedAndOtherApplicationsAreNotRead) {
    FakeSettingsStore store;
    // The blanks around the name must be gone from the field.
    store.put("KELVORA", "speech", "capture-device", " alsa_input.usb-headset ");
    store.put("OTHER", "speech", "reject-below", "-10");
    PocketSphinxConfig config;
    std::vector<std::string> problems;
    readSpeechSettings(store, config, problems);
    EXPECT_EQ(config.captureDevice, "alsa_input.usb-headset");
    EXPECT_EQ(config.rejectBelow, PocketSphinxConfig{}.rejectBelow);
    EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace kelvora::testing
