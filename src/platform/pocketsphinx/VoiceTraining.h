#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pocketsphinx/PocketSphinxConfig.h"
#include "platform/pocketsphinx/SpeakerTransform.h"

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

    /// Adaptation of the acoustic model (SpeakerTransform), fitted at warpKept on the same
    /// recordings as the warp and measured on the same held-back ones.
    bool transformFitted = false;
    std::string transformNote;  ///< why no transform was fitted, or why it was not kept
    SpeakerTransform transform;
    int rightWithoutTransform = 0;  ///< held-back recognised right with warpKept alone
    int rightWithTransform = 0;     ///< ... and with warpKept and the transform
    bool transformKept = false;     ///< fitted, and it did not lower accuracy
    /// Held-back recognised right with what is kept: the accuracy after the training.
    int rightKept = 0;
};

/// Adapts the engine to the speaker of `recordings`: fits the front end's frequency warp
/// (SpeakerFit) on all recordings but every fourth, and measures recognition of the held-back
/// ones, with all prompts as the grammar, before and after. The fitted warp is kept only when
/// it recognises at least as many held-back recordings as the warp in use. Then, on the same
/// recordings through the warp kept, it fits a transform of the acoustic model
/// (SpeakerTransformFit), kept only when it recognises at least as many held-back recordings as
/// the warp kept alone; a model or speech it cannot fit leaves the transform out (saying why in
/// `transformNote`) and the training goes on. Needs at least kMinRecordings recordings.
VoiceTrainingResult trainVoice(const PocketSphinxConfig& config,
                               const std::vector<VoiceRecording>& recordings);
inline constexpr std::size_t kMinVoiceRecordings = 8;

/// Where the voice profile lives: $XDG_DATA_HOME/kelvora/voice, or ~/.local/share/kelvora/voice;
/// "" when neither is known.
std::string defaultVoiceProfilePath();

/// Where the profile in `folder` keeps the transform of the acoustic model, for
/// PocketSphinxConfig::speakerTransformPath; "" for no folder.
std::string voiceProfileTransformPath(const std::string& folder);

/// Writes the profile whole or not at all: the recordings (raw 16-bit 16 kHz mono, one file
/// each, and their texts) so a later run can fit again, the result, and the transform when it
/// was kept; a profile already there is replaced only once the new one is complete. False, with
/// `error`, when it cannot be written (the old profile is then untouched).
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
