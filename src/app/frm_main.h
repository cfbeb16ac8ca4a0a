#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "widgets/frm_about.h"
#include "widgets/mdlProc.h"

class QLabel;

namespace kelvora {

class LiveButton;
class SettingsStore;
class cls_speech;
class frm_setup;
class mdi_main;

/// Makes a recogniser on the program's speech engine. `terminate` is what the recogniser calls
/// to end the program after it has told the user that no engine is installed.
using SpeechFactory = std::function<std::unique_ptr<cls_speech>(std::function<void()> terminate)>;

/// What the start screen works with besides its frame. `main` hands in the account's settings
/// store and a factory on the real engine; tests hand in fakes.
struct StartScreenServices {
    /// Holds the first-run flag (borrowed; must outlive the frame).
    SettingsStore& settings;
    /// Makes the temporary recogniser of runSREsetup.
    SpeechFactory createSpeech;
    /// The product web site, shown and opened by the about box.
    QUrl webSite{QString::fromLatin1(kDefaultWebSite)};
    frm_about::UrlOpener openUrl = frm_about::desktopBrowser();
};

/// A form's timer as the form's code sees it: an interval and an Enabled switch; while enabled
/// its tick handler runs every interval. The ticks come from a QTimer. A test can take the clock
/// away (setManual) and call the form's tick handler itself, so that it can check positions
/// tick by tick; Enabled still reports what the form's code switched.
class FormTimer : public QObject {
    Q_OBJECT
public:
    FormTimer(int intervalMs, std::function<void()> tick, QObject* parent);

    int Interval() const { return timer_.interval(); }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// Manual: the clock never ticks this timer.
    void setManual(bool manual);

private:
    void update();

    QTimer timer_;
    bool enabled_ = false;
    bool manual_ = false;
};

/// The start screen: the frame's child while no list is open. Its menu panel with New, Load and
/// the speech engine settings slides down into place when it loads, and while the pointer is
/// over New or Load a helper picture slides out to the right of the menu and back when it
/// leaves. On the slide-in ticks it looks in the per-user settings store for the first-run flag
/// and opens the first-run dialog frm_setup when the program runs for the first time on this
/// account. Every activation asks the frame to handle the command line (it acts once per run).
///
/// Positions are kept in twips, the unit the screen was designed in, and shown at 15 twips per
/// pixel; twips() reads them back. The helper moves in 160-twip steps, which is no whole number
/// of pixels, so only the twips land exactly on the designed positions.
class frm_main : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;
    /// Client area: 11805 x 8505 twips.
    static constexpr QSize kSizeTwips{11805, 8505};
    static constexpr QSize kSize{11805 / kTwipsPerPixel, 8505 / kTwipsPerPixel};

    // Designed positions and sizes, in twips.
    static constexpr QRect kMenuTwips{315, 525, 3570, 1680};
    static constexpr QRect kMenuFrameTwips{675, 705, 2895, 975};
    static constexpr QRect kHelperTwips{585, 570, 3390, 855};
    static constexpr QRect kHelperTextTwips{945, 720, 2580, 510};

    /// The menu elements start this far above their designed tops and come down in steps.
    static constexpr int kSlideInRiseTwips = 1200;
    static constexpr int kSlideInStepTwips = 60;
    static constexpr int kHelperStepTwips = 160;
    /// The helper stops sliding out once its left reaches this.
    static constexpr int kHelperOutLimitTwips = 3400;
    static constexpr int kTimerIntervalMs = 25;

    /// Where the first-run flag lives in the per-user settings store.
    static constexpr char kSettingsApplication[] = "KELVORA";
    static constexpr char kSettingsSection[] = "installation-specific";
    static constexpr char kSettingsKey[] = "runonce";

    /// Runs the load event: places the screen, lifts the menu elements, shows the version and
    /// starts the slide-in.
    frm_main(mdi_main& shell, StartScreenServices services, QWidget* parent);
    ~frm_main() override;

    /// The position and size of one of the controls, in twips.
    QRect twips(const QWidget* control) const;

    /// One slide-in step, with the first-run check while it is pending.
    void tmr_beg_Timer();
    /// One helper slide step.
    void tmr_slidehelp_Timer();
    /// Starts the helper sliding out, unless it is out or on its way out.
    void showHelper();
    /// Starts the helper sliding back, if it is out or on its way out.
    void hideHelper();

    /// Shows the speech engine's microphone, voice training and profile dialogs, those it
    /// offers, one after the other, owned by `ownerWindow`, through a recogniser made for the
    /// purpose. Returns false when the recogniser could not start: with no engine installed it has
    /// told the user and asked the frame to end the program.
    bool runSREsetup(std::uintptr_t ownerWindow);

    /// The window handle engine dialogs opened from the start screen are owned by: the frame
    /// window the screen lives in.
    std::uintptr_t hWnd() const;

    /// 0: the helper slides (or lies) out; 1: it slides (or lies) back.
    int helperSlide() const { return vHelperSlide; }
    /// The helper is out or on its way out.
    bool helperShown() const { return vHelperShown; }
    /// The first-run check runs on the next slide-in tick.
    bool firstRunPending() const { return vFirstRunPending; }
    /// The first-run dialog while it is open.
    frm_setup* setupWindow() const;

    FormTimer* tmr_beg = nullptr;
    FormTimer* tmr_slidehelp = nullptr;

    QLabel* img_menu = nullptr;
    QWidget* fra_menu = nullptr;
    LiveButton* img_new = nullptr;
    LiveButton* img_load = nullptr;
    LiveButton* cmd_SREsetup = nullptr;
    QLabel* img_helper = nullptr;
    QLabel* img_txt_helper = nullptr;
    LiveButton* img_about = nullptr;
    QLabel* lbl_version = nullptr;
    // Decoration: the program's name, and a microphone emblem in an otherwise empty frame.
    QLabel* img_logo = nullptr;
    QWidget* fra_fake = nullptr;
    QLabel* img_emblem = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void img_new_Click();
    void img_load_Click();
    void img_about_Click();
    void cmd_SREsetup_Click();
    void showFirstRunDialog();

    QLabel* picture(QWidget* parent, const QString& name, const QRect& placeTwips);
    LiveButton* imageButton(QWidget* parent, const QString& name, const QRect& placeTwips);
    /// Puts `control` at `placeTwips` (twips, in its parent) and shows it there in pixels.
    void placeTwips(QWidget* control, const QRect& placeTwips);
    void moveTwips(QWidget* control, int dxTwips, int dyTwips);

    mdi_main& shell_;
    StartScreenServices services_;
    mdlProc tracker;
    std::map<const QWidget*, QRect> twips_;
    QPixmap background_;
    QPointer<frm_setup> setup_;
    /// The recogniser of runSREsetup, only while it runs.
    std::unique_ptr<cls_speech> oSpeech;

    int vHelperSlide = 0;
    bool vHelperShown = false;
    bool vFirstRunPending = false;
};

/// Whether a stored first-run flag is the number 0. Text that is no number (including empty
/// text) is not 0.
bool isStoredZero(const std::string& value);

}  // namespace kelvora
