#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvora {

/// The user-interface types of a speech engine's own dialogs.
inline constexpr char kMicTrainingUI[] = "MicTraining";
inline constexpr char kUserTrainingUI[] = "UserTraining";
inline constexpr char kRecoProfilePropertiesUI[] = "RecoProfileProperties";

/// The level of a stretch of captured audio, in dB relative to full scale.
struct AudioLevel {
    double peakDbfs = -120;  ///< the loudest sample
    double rmsDbfs = -120;   ///< the mean power
    bool clipped = false;    ///< a sample reached the clipping level
};

/// A capture source of the sound server.
struct CaptureSourceInfo {
    std::string name;         ///< as the capture-device setting names it
    std::string description;  ///< for the user
    bool isDefault = false;   ///< the server's default source
    bool isMonitor = false;   ///< the monitor of an output, not a microphone
};

/// What the engine's capture delivered since its last report.
struct CaptureReport {
    bool available = false;             ///< audio arrives from the source
    std::string message;                ///< why it does not ("cannot open ...: Connection refused")
    std::vector<AudioLevel> blocks;     ///< the levels of the 10 ms blocks captured
    std::vector<std::int16_t> samples;  ///< those blocks' audio, 16 kHz mono
    /// What the user should know about a source that delivers ("microphone X records at
    /// 8000 Hz ..."); empty when nothing.
    std::string warning;
};

/// A prompt read aloud in voice training, and its recording (16 kHz mono).
struct PromptRecording {
    std::string text;
    std::vector<std::int16_t> audio;
};

/// What voice training made of a session's recordings.
struct VoiceTrainingOutcome {
    bool trained = false;  ///< false: `error` says why nothing was learnt or kept
    std::string error;
    int heldBack = 0;     ///< recordings measured on, left out of the adaptation
    int rightBefore = 0;  ///< of those, recognised right before the adaptation
    int rightAfter = 0;   ///< ... and after it
    bool kept = false;    ///< the adaptation is in the profile (it did not lower accuracy)
    /// The acoustic model's adaptation to the voice is part of what was kept.
    bool modelAdapted = false;
    /// What of the adaptation was left out and why (empty when nothing was).
    std::string note = {};
};

/// What an engine dialog may ask of the engine that shows it. Called on the user-interface
/// thread while the dialog is open, except trainVoice (see there).
class EngineDialogHost {
public:
    virtual ~EngineDialogHost() = default;
    /// The user has stored new speech settings: the engine reads them again and takes what it
    /// can change while running between two utterances (the rest at its next start).
    virtual void speechSettingsChanged() = 0;
    /// The sound server's capture sources. False, with `error` saying why, when the server
    /// cannot be reached.
    virtual bool captureSources(std::vector<CaptureSourceInfo>& sources, std::string& error) = 0;
    /// Reports on the engine's own capture (the microphone it listens on) to `onReport`, on the
    /// user-interface thread, 25 times a second while audio arrives and once on every failure
    /// to open the source; the capture stays open meanwhile. An empty function stops the reports.
    virtual void watchCapture(std::function<void(const CaptureReport&)> onReport) = 0;

    /// The prompts of voice training: the open list's commands, filled up with a fixed set.
    virtual std::vector<std::string> voiceTrainingPrompts() = 0;
    /// Adapts the engine to the speaker of `recordings`, measured on held-back ones, and keeps
    /// the result in the user's voice profile, which every later recogniser loads and the
    /// running ones take between utterances. Blocks while it works (seconds): a dialog calls it
    /// from a thread of its own, and calls nothing else of the host until it returns.
    virtual VoiceTrainingOutcome trainVoice(const std::vector<PromptRecording>& recordings) = 0;
    /// The recordings kept in the user's voice profile by an earlier training (empty when
    /// there is none), so that training can fit again on them and on new ones.
    virtual std::vector<PromptRecording> savedVoiceRecordings() = 0;
    /// Whether there is a voice profile to forget.
    virtual bool hasVoiceProfile() = 0;
    /// Removes the voice profile and what the engine learnt of the voice. False, with
    /// `error`, when it could not.
    virtual bool forgetVoice(std::string& error) = 0;
};

/// The windows of a speech engine's dialogs. An engine backend stays free of any toolkit: the
/// program hands it an implementation (the command-line tool hands in none, and the engine then
/// offers no dialog).
class EngineDialogs {
public:
    virtual ~EngineDialogs() = default;
    /// Whether a dialog of this type can be shown.
    virtual bool offers(const std::string& typeOfUI) const = 0;
    /// Shows the dialog of `typeOfUI` modal, titled `title`, owned by the window `ownerWindow`
    /// (a native window id; 0 for none), and returns when it is closed.
    virtual void show(std::uintptr_t ownerWindow, const std::string& title,
                      const std::string& typeOfUI, EngineDialogHost& engine) = 0;
};

}  // namespace kelvora
