#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/EngineDialogs.h"

namespace kelvora {

/// An engine for dialogs under test: does nothing and has nothing (no sound server, no voice
/// profile) unless a test overrides what it needs.
class StubEngineHost : public EngineDialogHost {
public:
    void speechSettingsChanged() override {}
    bool captureSources(std::vector<CaptureSourceInfo>& sources, std::string& error) override {
        sources.clear();
        error = "no sound server in this test";
        return false;
    }
    void watchCapture(std::function<void(const CaptureReport&)> /*onReport*/) override {}
    std::vector<std::string> voiceTrainingPrompts() override { return {}; }
    VoiceTrainingOutcome trainVoice(const std::vector<PromptRecording>& /*recordings*/) override {
        VoiceTrainingOutcome outcome;
        outcome.error = "no engine in this test";
        return outcome;
    }
    std::vector<PromptRecording> savedVoiceRecordings() override { return {}; }
    bool hasVoiceProfile() override { return false; }
    bool forgetVoice(std::string& /*error*/) override { return true; }
};

/// Engine dialogs for tests: records every dialog shown, in order, and returns at once (after
/// running `onShow`, which may act as the user through the host).
class RecordingEngineDialogs : public EngineDialogs {
public:
    struct Shown {
        std::uintptr_t ownerWindow = 0;
        std::string title;
        std::string typeOfUI;
        bool operator==(const Shown&) const = default;
    };

    explicit RecordingEngineDialogs(std::set<std::string> offered = {kMicTrainingUI,
                                                                     kUserTrainingUI,
                                                                     kRecoProfilePropertiesUI})
        : offered_(std::move(offered)) {}

    bool offers(const std::string& typeOfUI) const override {
        return offered_.count(typeOfUI) != 0;
    }
    void show(std::uintptr_t ownerWindow, const std::string& title, const std::string& typeOfUI,
              EngineDialogHost& engine) override {
        shown.push_back({ownerWindow, title, typeOfUI});
        if (onShow) {
            onShow(typeOfUI, engine);
        }
    }

    std::vector<Shown> shown;
    std::function<void(const std::string& typeOfUI, EngineDialogHost& engine)> onShow;

private:
    std::set<std::string> offered_;
};

}  // namespace kelvora
