/*
 * Loads, stores and checks the speech recognition settings and describes the rejection level in
 * words. read() starts from the struct's defaults and replaces them key by key, while write()
 * stores the same keys in a form meant for reading back. read() tests values one at a time;
 * whether they fit together is for problem() to say, which neither read() nor write() calls.
 */
#include "speech/SpeechProfile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "model/Text.h"
#include "platform/SettingsStore.h"

namespace kelvora {

namespace {

constexpr char kApplication[] = "KELVORA";
constexpr char kSection[] = "speech";

/// A number as the settings file keeps it: no trailing zeros, "." as the decimal point.
std::string numberText(double value) {
    // A stream starts with the global locale, which could write -42.5 with a comma. The default
    // precision keeps six significant digits, so -42.12345 is stored as -42.1234 or -42.1235.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace

SpeechProfile SpeechProfile::read(SettingsStore& settings, std::vector<std::string>& problems) {
    SpeechProfile profile;
    // Handles both double and int fields through the type of `target`. A missing key keeps the
    // default without a message; an unreadable or out-of-range value keeps it and adds one to
    // `problems`. Both limits are themselves allowed.
    const auto number = [&](const char* key, double low, double high, auto& target) {
        const std::optional<std::string> text = settings.GetSetting(kApplication, kSection, key);
        if (!text) {
            return;
        }
        const std::optional<double> value = wholeNumber(*text);
        if (!value || *value < low || *value > high) {
            problems.push_back(std::string("speech setting ") + key + " \"" + *text +
                               "\" is not a number from " + numberText(low) + " to " +
                               numberText(high) + "; kept the default");
            return;
        }
        using Target = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_integral_v<Target>) {
            // The range test comes first, so the rounded value fits the field: 150.6 becomes 151
            // ms.
            target = static_cast<Target>(std::lround(*value));
        } else {
            target = *value;
        }
    };
    number("reject-below", -1000, 1000, profile.rejectBelow);
    number("confidence-low-below", -1000, 1000, profile.confidenceLowBelow);
    number("confidence-high-from", -1000, 1000, profile.confidenceHighFrom);
    number("short-silence-ms", 0, kSilenceMsMost, profile.shortSilenceMs);
    number("long-silence-ms", 0, kSilenceMsMost, profile.longSilenceMs);
    // Any text is taken here, with no entry in `problems`; only the spaces around it go. problem()
    // looks for line breaks and tabs inside it.
    if (const auto device = settings.GetSetting(kApplication, kSection, "capture-device")) {
        profile.captureDevice = std::string(trimSpaces(*device));
    }
    const auto onOff = [&](const char* key, bool& target) {
        const std::optional<std::string> text = settings.GetSetting(kApplication, kSection, key);
        if (!text) {
            return;
        }
        if (const std::optional<bool> value = switchValue(*text)) {
            target = *value;
        } else {
            problems.push_back(std::string("speech setting ") + key + " \"" + *text +
                               "\" is neither true nor false; kept the default");
        }
    };
    onOff("adapt-to-speaker", profile.adaptToSpeaker);
    onOff("reject-partial-commands", profile.rejectPartialCommands);
    return profile;
}

bool SpeechProfile::write(SettingsStore& settings) const {
    // These keys must match the ones in read(): a key spelled differently would leave that field
    // at its default on the next load.
    const std::pair<const char*, std::string> values[] = {
        {"reject-below", numberText(rejectBelow)},
        {"confidence-low-below", numberText(confidenceLowBelow)},
        {"confidence-high-from", numberText(confidenceHighFrom)},
        {"short-silence-ms", std::to_string(shortSilenceMs)},
        {"long-silence-ms", std::to_string(longSilenceMs)},
        {"adapt-to-speaker", adaptToSpeaker ? "true" : "false"},
        {"reject-partial-commands", rejectPartialCommands ? "true" : "false"},
        {"capture-device", captureDevice},
    };
    bool written = true;
    for (const auto& [key, value] : values) {
        // SaveSetting() stands left of && so that the remaining values are still stored after one
        // fails; the result stays false from then on.
        written = settings.SaveSetting(kApplication, kSection, key, value) && written;
    }
    return written;
}

std::string SpeechProfile::problem() const {
    // Only the first problem found is returned, so another may show once it is solved. Equal
    // levels pass, as do equal silences below.
    if (confidenceLowBelow > confidenceHighFrom) {
        return "The low confidence level (" + numberText(confidenceLowBelow) +
               ") is above the high confidence level (" + numberText(confidenceHighFrom) +
               "): no command could be heard with normal confidence.";
    }
    if (shortSilenceMs > longSilenceMs) {
        return "The silence after a whole command (" + std::to_string(shortSilenceMs) +
               " ms) is longer than the silence inside a command (" +
               std::to_string(longSilenceMs) + " ms).";
    }
    if (captureDevice.find_first_of("\r\n\t") != std::string::npos) {
        return "A microphone name has no line breaks or tabs.";
    }
    return {};
}

std::string rejectionEffect(double rejectBelow) {
    // The tests run upwards, each relying on the earlier ones having failed. With the default of
    // -42 the balanced band is -47 to -37, both included; -50 accepts more, -30 rejects more, and
    // -28 already falls to the last text. The middle band moves with the default but -65 and -28
    // are fixed, so a default outside -60 to -33 would leave a band without values.
    const SpeechProfile defaults;
    if (rejectBelow <= -65) {
        return "Accepts almost everything: commands said badly are still heard, but talk and "
               "noise are often taken for commands.";
    }
    if (rejectBelow < defaults.rejectBelow - 5) {
        return "Accepts more: fewer commands are lost, more talk is taken for commands.";
    }
    if (rejectBelow <= defaults.rejectBelow + 5) {
        return "Balanced (the default): few clearly said commands are lost, and most talk "
               "outside the list is rejected.";
    }
    if (rejectBelow < -28) {
        return "Rejects more: talk is rarely taken for a command, but commands must be said "
               "clearly.";
    }
    return "Rejects almost everything: only commands said very clearly are heard.";
}

}  // namespace kelvora
