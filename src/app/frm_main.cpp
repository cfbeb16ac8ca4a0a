#include "app/frm_main.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>

#include "app/mdi_main.h"
#include "platform/SettingsStore.h"
#include "speech/cls_speech.h"
#include "speech/frm_setup.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

// Fixed places of the controls that do not move, in twips. The footer keeps clear of the
// screen's bottom edge: inside a frame of 800 x 600 pixels whose title bar a window manager
// draws, the last 30 or so pixels of the screen can lie outside the client area.
constexpr QRect kAboutTwips{180, 7365, 1230, 360};
constexpr QRect kVersionTwips{8880, 7380, 2745, 330};
constexpr QRect kLogoTwips{6750, 1050, 4500, 1440};
constexpr QRect kFakeFrameTwips{7425, 3150, 3150, 3000};

// Inside fra_menu: New and Load side by side, the speech engine settings below them.
constexpr QRect kNewTwips{0, 0, 1380, 450};
constexpr QRect kLoadTwips{1515, 0, 1380, 450};
constexpr QRect kSetupTwips{0, 555, 2895, 420};

int toPixels(int twips) {
    return qRound(static_cast<double>(twips) / frm_main::kTwipsPerPixel);
}

/// A picture control: its picture fills it, in full colour also while the screen is disabled
/// (a label would grey it out).
class PictureControl : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), pixmap());
    }
};

}  // namespace

// --- FormTimer

FormTimer::FormTimer(int intervalMs, std::function<void()> tick, QObject* parent)
    : QObject(parent) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, std::move(tick));
}

void FormTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void FormTimer::setManual(bool manual) {
    manual_ = manual;
    update();
}

void FormTimer::update() {
    if (enabled_ && !manual_) {
        if (!timer_.isActive()) {
            timer_.start();
        }
    } else {
        timer_.stop();
    }
}

// --- frm_main

bool isStoredZero(const std::string& value) {
    bool isNumber = false;
    const double number = QString::fromStdString(value).trimmed().toDouble(&isNumber);
    return isNumber && number == 0.0;
}

frm_main::frm_main(mdi_main& shell, StartScreenServices services, QWidget* parent)
    : QWidget(parent), shell_(shell), services_(std::move(services)) {
    setObjectName(QStringLiteral("frm_main"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kSize);
    background_ = artwork::picture(QStringLiteral("start_background"), devicePixelRatioF());

    tmr_beg = new FormTimer(
        kTimerIntervalMs, [this] { tmr_beg_Timer(); }, this);
    tmr_beg->setObjectName(QStringLiteral("tmr_beg"));
    tmr_slidehelp = new FormTimer(
        kTimerIntervalMs, [this] { tmr_slidehelp_Timer(); }, this);
    tmr_slidehelp->setObjectName(QStringLiteral("tmr_slidehelp"));

    // Created from the back to the front: the helper pictures lie behind the menu panel, so at
    // rest they are hidden and sliding out uncovers them beside it.
    fra_fake = new QWidget(this);
    fra_fake->setObjectName(QStringLiteral("fra_fake"));
    placeTwips(fra_fake, kFakeFrameTwips);
    img_emblem = picture(fra_fake, QStringLiteral("start_decor"), QRect(0, 0, 3150, 3000));
    img_emblem->setObjectName(QStringLiteral("img_emblem"));
    img_logo = picture(this, QStringLiteral("start_logo"), kLogoTwips);
    img_logo->setObjectName(QStringLiteral("img_logo"));

    img_helper = picture(this, QStringLiteral("start_helper"), kHelperTwips);
    img_helper->setObjectName(QStringLiteral("img_helper"));
    img_txt_helper = picture(this, QStringLiteral("start_helper_text"), kHelperTextTwips);
    img_txt_helper->setObjectName(QStringLiteral("img_txt_helper"));
    img_menu = picture(this, QStringLiteral("start_menu"), kMenuTwips);
    img_menu->setObjectName(QStringLiteral("img_menu"));

    fra_menu = new QWidget(this);
    fra_menu->setObjectName(QStringLiteral("fra_menu"));
    placeTwips(fra_menu, kMenuFrameTwips);
    img_new = imageButton(fra_menu, QStringLiteral("btn_new"), kNewTwips);
    img_new->setObjectName(QStringLiteral("img_new"));
    img_load = imageButton(fra_menu, QStringLiteral("btn_load"), kLoadTwips);
    img_load->setObjectName(QStringLiteral("img_load"));
    cmd_SREsetup = imageButton(fra_menu, QStringLiteral("btn_srsetup"), kSetupTwips);
    cmd_SREsetup->setObjectName(QStringLiteral("cmd_SREsetup"));

    img_about = imageButton(this, QStringLiteral("about_link"), kAboutTwips);
    img_about->setObjectName(QStringLiteral("img_about"));
    img_about->setAccessibleName(tr("About"));

    lbl_version = new QLabel(this);
    lbl_version->setObjectName(QStringLiteral("lbl_version"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    arial.setBold(true);
    lbl_version->setFont(arial);
    lbl_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette versionPalette = lbl_version->palette();
    versionPalette.setColor(QPalette::WindowText, QColor(0xdc, 0xeb, 0xec));
    lbl_version->setPalette(versionPalette);
    placeTwips(lbl_version, kVersionTwips);

    setTabOrder(img_new, img_load);
    setTabOrder(img_load, cmd_SREsetup);
    setTabOrder(cmd_SREsetup, img_about);

    for (LiveButton* button : {img_new, img_load}) {
        connect(button, &LiveButton::MouseMove, this, [this] { showHelper(); });
        connect(button, &LiveButton::MouseLeave, this, [this] { hideHelper(); });
    }
    connect(img_new, &LiveButton::Click, this, [this] { img_new_Click(); });
    connect(img_load, &LiveButton::Click, this, [this] { img_load_Click(); });
    connect(img_about, &LiveButton::Click, this, [this] { img_about_Click(); });
    connect(cmd_SREsetup, &LiveButton::Click, this, [this] { cmd_SREsetup_Click(); });

    Form_Load();
}

frm_main::~frm_main() = default;

QLabel* frm_main::picture(QWidget* parent, const QString& name, const QRect& placeTwips) {
    auto* label = new PictureControl(parent);
    label->setPixmap(artwork::picture(name, devicePixelRatioF()));
    label->setAccessibleName(artwork::words(name));
    this->placeTwips(label, placeTwips);
    return label;
}

LiveButton* frm_main::imageButton(QWidget* parent, const QString& name, const QRect& placeTwips) {
    auto* button = new LiveButton(&tracker, parent);
    button->setBackColor(Qt::transparent);
    button->setPicture(artwork::picture(name, devicePixelRatioF()));
    button->setAccessibleName(artwork::words(name));
    const QString over = name + QStringLiteral("_over");
    if (artwork::names().contains(over)) {
        button->setPictureOver(artwork::picture(over, devicePixelRatioF()));
    }
    this->placeTwips(button, placeTwips);
    return button;
}

void frm_main::placeTwips(QWidget* control, const QRect& placeTwips) {
    twips_[control] = placeTwips;
    control->move(toPixels(placeTwips.left()), toPixels(placeTwips.top()));
    if (control->minimumSize() != control->maximumSize()) {
        // Image buttons keep the size of their picture; everything else takes its designed size.
        control->resize(toPixels(placeTwips.width()), toPixels(placeTwips.height()));
    }
}

void frm_main::moveTwips(QWidget* control, int dxTwips, int dyTwips) {
    QRect& place = twips_[control];
    place.translate(dxTwips, dyTwips);
    control->move(toPixels(place.left()), toPixels(place.top()));
}

frm_setup* frm_main::setupWindow() const {
    // A closed dialog lingers until the event loop deletes it.
    return setup_ != nullptr && !setup_->isHidden() ? setup_.data() : nullptr;
}

QRect frm_main::twips(const QWidget* control) const {
    const auto found = twips_.find(control);
    return found == twips_.end() ? QRect() : found->second;
}

// --- load and activation

void frm_main::Form_Load() {
    placeTwips(this, QRect(QPoint(0, 0), kSizeTwips));
    for (QWidget* control : {static_cast<QWidget*>(img_menu), static_cast<QWidget*>(img_helper),
                             static_cast<QWidget*>(img_txt_helper), fra_menu}) {
        moveTwips(control, 0, -kSlideInRiseTwips);
    }
    lbl_version->setText(QString::fromStdString(shell_.vVersionNumber));
    tmr_beg->setEnabled(true);
    vFirstRunPending = true;
    vHelperShown = false;
}

// A child window is activated when it is shown in the frame and whenever the frame becomes the
// active window again. The first activation is queued so that it runs from the event loop,
// after the frame has finished loading.
void frm_main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

bool frm_main::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !isHidden()) {
        Form_Activate();
    }
    return QWidget::event(event);
}

void frm_main::Form_Activate() {
    shell_.commandlineParse();
}

void frm_main::closeEvent(QCloseEvent* event) {
    tmr_beg->setEnabled(false);
    tmr_slidehelp->setEnabled(false);
    // The first-run dialog belongs to this screen: with the screen gone (a list was opened
    // from the File menu meanwhile) it has nothing left to return to.
    if (frm_setup* setup = setupWindow()) {
        setup->close();
    }
    QWidget::closeEvent(event);
}

void frm_main::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), background_);
}

// --- slide-in and first run

void frm_main::tmr_beg_Timer() {
    if (vFirstRunPending) {
        const std::optional<std::string> stored =
            services_.settings.GetSetting(kSettingsApplication, kSettingsSection, kSettingsKey);
        if (isStoredZero(stored.value_or("0"))) {
            showFirstRunDialog();
            vFirstRunPending = false;
            // Nothing is reported when the store cannot be written: the flag stays unset and
            // the next start asks again.
            services_.settings.SaveSetting(kSettingsApplication, kSettingsSection, kSettingsKey,
                                           "1");
        }
    }
    for (QWidget* control : {static_cast<QWidget*>(img_menu), static_cast<QWidget*>(img_helper),
                             static_cast<QWidget*>(img_txt_helper), fra_menu}) {
        moveTwips(control, 0, kSlideInStepTwips);
    }
    if (twips(img_menu).top() >= kMenuTwips.top()) {
        tmr_beg->setEnabled(false);
    }
}

void frm_main::showFirstRunDialog() {
    auto* setup = new frm_setup(*this, shell_.dialogs(), &shell_);
    setup_ = setup;
    shell_.trackWindow(setup);
    setup->show();
    setup->activateWindow();
}

// --- helper slide

void frm_main::showHelper() {
    if (vHelperShown) {
        return;
    }
    vHelperSlide = 0;
    tmr_slidehelp->setEnabled(true);
    vHelperShown = true;
}

void frm_main::hideHelper() {
    if (!vHelperShown) {
        return;
    }
    vHelperSlide = 1;
    tmr_slidehelp->setEnabled(true);
    vHelperShown = false;
}

// The test comes before the move: from 585 the helper makes 18 steps out to 3465 and 18 back,
// always on the 160-twip grid that starts at its designed left, so it comes home exactly.
void frm_main::tmr_slidehelp_Timer() {
    const int left = twips(img_helper).left();
    switch (vHelperSlide) {
        case 0:
            if (left >= kHelperOutLimitTwips) {
                tmr_slidehelp->setEnabled(false);
            } else {
                moveTwips(img_helper, kHelperStepTwips, 0);
                moveTwips(img_txt_helper, kHelperStepTwips, 0);
            }
            break;
        case 1:
            if (left > kHelperTwips.left()) {
                moveTwips(img_helper, -kHelperStepTwips, 0);
                moveTwips(img_txt_helper, -kHelperStepTwips, 0);
            } else {
                tmr_slidehelp->setEnabled(false);
            }
            break;
        default:
            break;
    }
}

// --- buttons

void frm_main::img_new_Click() {
    img_new->RevertPicture();
    hideHelper();
    shell_.mnu_file_create_Click();
}

void frm_main::img_load_Click() {
    img_load->RevertPicture();
    hideHelper();
    shell_.mnu_file_open_Click();
}

void frm_main::img_about_Click() {
    frm_about* about = frm_about::showAbout(&shell_, services_.webSite, services_.openUrl);
    shell_.trackWindow(about);
}

void frm_main::cmd_SREsetup_Click() {
    cmd_SREsetup->RevertPicture();
    runSREsetup(hWnd());
}

std::uintptr_t frm_main::hWnd() const {
    return static_cast<std::uintptr_t>(window()->winId());
}

bool frm_main::runSREsetup(std::uintptr_t ownerWindow) {
    // An engine dialog runs its own event loop; a second setup must not start from inside it.
    if (oSpeech != nullptr || !services_.createSpeech) {
        return false;
    }
    oSpeech = services_.createSpeech([&shell = shell_] { shell.TerminateProgram(); });
    const bool started = oSpeech != nullptr && oSpeech->InitRecognition();
    if (started) {
        oSpeech->runMicTrainer(ownerWindow);
        oSpeech->runUserTrainer(ownerWindow);
        oSpeech->runProfileProperties(ownerWindow);
    }
    oSpeech.reset();
    return started;
}

}  // namespace kelvora
