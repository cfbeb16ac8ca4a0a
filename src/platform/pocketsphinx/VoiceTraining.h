#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pocketsphinx/PocketSphinxConfig.h"

namespace kelvora {

/// A prompt the user read aloud, and what was recorded (16 kHz mono, a little quiet around the
/// speech).
struct VoiceRecording {
    std::string text;
    std::vector<std::int16_t> audio;
};

/// What training on a session's recordings found.
struct VoiceTrainingResult {
    bool trained = false;  ///< false: `error` says why nothing was learnt
    std::string error;
    double warpBefore = 1.0;  ///< the frequency warp in use before
    double warpFitted = 1.0;  ///< the warp the training recordings prefer
    double warpKept = 1.0;    ///< the one kept: the fitted one unless it lowered accuracy
    int heldBack = 0;         ///< recordings left out of the fit to measure it on
    int rightBefore = 0;      ///< of those, recognised right with warpBefore
    int rightAfter = 0;       ///< ... and with warpFitted
};

/// Adapts the engine to the speaker of `recordings`: fits the front end's frequency warp
/// (SpeakerFit) on all recordings but every fourth, and measures recognition of the held-back
/// ones, with all prompts as the grammar, before and after. The fitted warp is kept only when
/// it recognises at least as many held-back recordings as the warp in use. Needs at least
/// kMinRecordings recordings.
VoiceTrainingResult trainVoice(const PocketSphinxConfig& config,
                               const std::vector<VoiceRecording>& recordings);
inline constexpr std::size_t kMinVoiceRecordings = 8;

/// Where the voice profile lives: $XDG_DATA_HOME/kelvora/voice, or ~/.local/share/kelvora/voice;
/// "" when neither is known.
std::string defaultVoiceProfilePath();

/// Writes the profile whole or not at all: the recordings (raw 16-bit 16 kHz mono, one file
/// each, and their texts) so a later run can fit again, and the result; a profile already there
/// is replaced only once the new one is complete. False, with `error`, when it cannot be
/// written (the old profile is then untouched).
bool writeVoiceProfile(const std::string& folder, const std::vector<VoiceRecording>& recordings,
                       const VoiceTrainingResult& result, std::string& error);
/// The recordings of the profile in `folder`; empty when there is none or it is unreadable.
std::vector<VoiceRecording> readVoiceRecordings(const std::string& folder);
/// The warp the profile in `folder` keeps, or nothing (0) when there is no usable profile.
double readVoiceProfileWarp(const std::string& folder);
/// Removes the profile and the learnt warp at `warpPath` ("Forget my voice"). False, with
/// `error`, when something could not be removed.
bool forgetVoice(const std::string& folder, const std::string& warpPath, std::string& error);

}  // namespace kelvora
