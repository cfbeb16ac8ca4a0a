/*
 * Lays the user's speech settings over a config that already holds defaults, and keeps small
 * values between runs as text files in a per-user state folder. A setting that is absent or
 * unusable leaves its field untouched, so callers fill the config before reading settings into it.
 * The state path functions share one folder lookup and yield an empty path when no folder is
 * known. Reading the warp and writing a state file both accept that empty path, as nothing kept
 * and as a failed write.
 */
#include "platform/pocketsphinx/PocketSphinxConfig.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "model/Text.h"
#include "platform/SettingsStore.h"

namespace kelvora {

namespace {

constexpr char kApplication[] = "KELVORA";
constexpr char kSection[] = "speech";

}  // namespace

void readSpeechSettings(SettingsStore& settings, PocketSphinxConfig& config,
                        std::vector<std::string>& problems) {
    // Both an absent key and a refused value come back as nullopt, but only the refused one adds a
    // line to problems. The limits are inclusive.
    const auto number = [&](const char* key, double low, double high) -> std::optional<double> {
        const std::optional<std::string> text = settings.GetSetting(kApplication, kSection, key);
        if (!text) {
            return std::nullopt;
        }
        const std::optional<double> value = wholeNumber(*text);
        if (!value || *value < low || *value > high) {
            problems.push_back(std::string("speech setting ") + key + " \"" + *text +
                               "\" is not a number from " + std::to_string(static_cast<int>(low)) +
                               " to " + std::to_string(static_cast<int>(high)) + "; kept " +
                               "the default");
            return std::nullopt;
        }
        return value;
    };
    if (const auto value = number("confidence-low-below", -1000, 1000)) {
        config.confidenceLowBelow = *value;
    }
    if (const auto value = number("confidence-high-from", -1000, 1000)) {
        config.confidenceHighFrom = *value;
    }
    if (const auto value = number("reject-below", -1000, 1000)) {
        config.rejectBelow = *value;
    }
    if (const auto value = number("short-silence-ms", 0, 10000)) {
        // The range check has already run, so the rounded value fits an int; a half rounds away
        // from zero, so 150.5 would become 151.
        config.shortSilenceMs = static_cast<int>(std::lround(*value));
    }
    if (const auto value = number("long-silence-ms", 0, 10000)) {
        config.longSilenceMs = static_cast<int>(std::lround(*value));
    }
    // No value is refused here: a present but empty one replaces the configured device and so
    // selects the server's default source.
    if (const auto device = settings.GetSetting(kApplication, kSection, "capture-device")) {
        config.captureDevice = std::string(trimSpaces(*device));
    }
    const auto onOff = [&](const char* key) -> std::optional<bool> {
        const std::optional<std::string> text = settings.GetSetting(kApplication, kSection, key);
        if (!text) {
            return std::nullopt;
        }
        const std::optional<bool> value = switchValue(*text);
        if (!value) {
            problems.push_back(std::string("speech setting ") + key + " \"" + *text +
                               "\" is neither true nor false; kept the default");
        }
        return value;
    };
    if (const auto adapt = onOff("adapt-to-speaker")) {
        config.adaptToSpeaker = *adapt;
    }
    if (const auto partial = onOff("reject-partial-commands")) {
        config.garbageAfterWordsProbability = *partial ? kPartialCommandGarbage : 0;
    }
}

namespace {

/// `name` in the program's state folder: $XDG_STATE_HOME/kelvora, or ~/.local/state/kelvora.
std::string statePath(const char* name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts. With XDG_STATE_HOME set to "state" and HOME to "/home/me", the
    // folder is /home/me/.local/state/kelvora.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/kelvora/" + name;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/kelvora/" + name;
    }
    return {};
}

}  // namespace

std::string defaultCepstralMeanPath() {
    return statePath("cepstral-mean");
}

std::string defaultSpeakerWarpPath() {
    return statePath("speaker-warp");
}

double readSpeakerWarp(const std::string& path) {
    if (path.empty()) {
        return 1.0;
    }
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
        return 1.0;
    }
    const std::optional<double> warp = wholeNumber(line);
    // A value out of range is dropped, not clamped: 3.0 gives 1.0, not 2.0.
    return warp && *warp >= 0.5 && *warp <= 2.0 ? *warp : 1.0;
}

bool writeSpeakerWarp(const std::string& path, double warp) {
    char text[32];
    // Four decimals are kept, so 1.23456 is stored as 1.2346.
    std::snprintf(text, sizeof text, "%.4f\n", warp);
    return writeStateFile(path, text);
}

bool writeStateFile(const std::string& path, const std::string& text) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path(), error);
    // The temporary file sits beside the target, so the rename stays within one file system and
    // can replace the old file in one step.
    const std::filesystem::path temporary = target.string() + ".new";
    {
        std::ofstream out(temporary);
        out << text;
        // Flushing brings a buffered write error, such as a full disk, into the stream's state
        // before the test; on failure the old file is still untouched.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // The rename sets the error code afresh, so the result reflects this step alone; a folder that
    // could not be made already shows up as a failed write above.
    std::filesystem::rename(temporary, target, error);
    return !error;
}

}  // namespace kelvora
