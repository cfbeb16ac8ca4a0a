#pragma once

#include <string>
#include <vector>

namespace kelvora {

class SettingsStore;

/// The user's recognition profile: the settings of section [speech] of the settings file, as
/// the recognition profile dialog edits them. The defaults are the speech engine's own; the
/// engine reads the same keys (readSpeechSettings) when it starts and when the dialog stores
/// them.
struct SpeechProfile {
    /// Rejection level (reject-below): an utterance whose words fit the audio worse than this
    /// (in the engine's log units, 0 a perfect fit) is taken for talk and recognises nothing.
    double rejectBelow = -42;
    /// Confidence levels: a command below the first is heard with low confidence, from the
    /// second up with high confidence.
    double confidenceLowBelow = -42;
    double confidenceHighFrom = -18;
    /// Silence that ends an utterance after a whole command, and inside a longer one.
    int shortSilenceMs = 150;
    int longSilenceMs = 600;
    /// Learn the speaker's frequency warp from the commands recognised.
    bool adaptToSpeaker = true;
    /// Take a phrase that only begins like a command ("production paused" where "production
    /// started" is one) for talk rather than for the command.
    bool rejectPartialCommands = true;
    /// The sound server's source to capture from; empty for its default source.
    std::string captureDevice;

    bool operator==(const SpeechProfile&) const = default;

    /// The profile stored in `settings` over the defaults. A value that cannot be used keeps
    /// the default and is described in `problems`, one line each.
    static SpeechProfile read(SettingsStore& settings, std::vector<std::string>& problems);
    /// Stores every setting; false when the store could not be written.
    bool write(SettingsStore& settings) const;
    /// What is wrong with the profile as a whole ("" when nothing is).
    std::string problem() const;
};

/// The range of the rejection slider: from accepting almost anything to rejecting all but a
/// close fit.
inline constexpr int kRejectAcceptMost = -80;
inline constexpr int kRejectRejectMost = -20;
/// The silence waits the profile accepts, in milliseconds.
inline constexpr int kSilenceMsMost = 10000;

/// What a rejection level does, in plain words, for the profile dialog.
std::string rejectionEffect(double rejectBelow);

}  // namespace kelvora
