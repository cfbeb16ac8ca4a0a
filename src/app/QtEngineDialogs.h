#pragma once

#include "platform/EngineDialogs.h"

namespace kelvora {

class Dialogs;
class SettingsStore;

/// The speech engine's dialogs as Qt windows, which main hands to the engine. Each is modal,
/// owned by the window whose native id the engine passes on (none if that id names no window of
/// this program), and returns when closed.
///
/// Offered: "MicTraining" (frm_mictraining), "UserTraining" (frm_usertraining) and
/// "RecoProfileProperties" (frm_recoprofile).
class QtEngineDialogs : public EngineDialogs {
public:
    QtEngineDialogs(SettingsStore& settings, Dialogs& dialogs);

    bool offers(const std::string& typeOfUI) const override;
    void show(std::uintptr_t ownerWindow, const std::string& title, const std::string& typeOfUI,
              EngineDialogHost& engine) override;

private:
    SettingsStore& settings_;
    Dialogs& dialogs_;
};

}  // namespace kelvora
