#pragma once

#include <QDialog>

#include "speech/SpeechProfile.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace kelvora {

class Dialogs;
class EngineDialogHost;
class SettingsStore;

/// The speech engine's recognition profile dialog ("RecoProfileProperties"): every setting of
/// section [speech], the defaults restorable. OK stores them in the settings file and tells the
/// engine, which takes the confidence levels, the rejection level, the silence wait inside a
/// command and the microphone between two utterances; the silence after a whole command and
/// speaker adaptation apply from the next start (the dialog says so).
class frm_recoprofile : public QDialog {
    Q_OBJECT
public:
    frm_recoprofile(SettingsStore& settings, Dialogs& dialogs, EngineDialogHost& engine,
                    QWidget* owner, const QString& title);

    /// The profile the controls show.
    SpeechProfile shownProfile() const;
    void showProfile(const SpeechProfile& profile);

    /// Restore defaults: the controls show the engine's defaults (nothing stored yet).
    void cmd_defaults_Click();
    /// OK: checks and stores the profile, tells the engine, closes. A profile that cannot be
    /// used, or a settings file that cannot be written, is said and the dialog stays open.
    void cmd_ok_Click();

    QSlider* sld_reject = nullptr;
    QLabel* lbl_rejectEffect = nullptr;
    QDoubleSpinBox* txt_confidenceLow = nullptr;
    QDoubleSpinBox* txt_confidenceHigh = nullptr;
    QSpinBox* txt_shortSilence = nullptr;
    QSpinBox* txt_longSilence = nullptr;
    QCheckBox* chk_adapt = nullptr;
    QCheckBox* chk_partial = nullptr;
    QLineEdit* txt_device = nullptr;
    QPushButton* cmd_defaults = nullptr;
    QPushButton* cmd_ok = nullptr;
    QPushButton* cmd_cancel = nullptr;

private:
    void updateRejectEffect();

    SettingsStore& settings_;
    Dialogs& dialogs_;
    EngineDialogHost& engine_;
    /// Fractional levels read from the file, kept as they were while the slider is not moved.
    double rejectBelow_ = 0;
};

}  // namespace kelvora
