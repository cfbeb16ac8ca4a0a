/*
 * Slides a settings panel up and down and carries a list's options between its widgets and the
 * list. Opening it fills the widgets from the list and starts a timer that raises the panel; while
 * it is open, the user's choices live only in the widgets. Accepting gathers them into a
 * ListOptions and pushes an OptionsEdit if they differ from the list's. Accepting and cancelling
 * both lower the panel with the same timer, which hides the frame only at the bottom, so a visible
 * frame means open or still moving. attach() has to come first, as opening does nothing without a
 * list.
 */
#include "editor/OptionsPanel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

#include "editor/KeystrokePanel.h"
#include "editor/ListEdits.h"
#include "editor/ListHistory.h"
#include "input/KeyNames.h"
#include "model/cls_command.h"
#include "platform/Dialogs.h"
#include "widgets/Artwork.h"
#include "widgets/FormParts.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

// The tab's height is also the distance from the tab's top to the panel below it, see place().
constexpr QSize kTabSize{120, 28};
constexpr QSize kPanelSize{739, 254};
constexpr char kHeading[] = "Activate / Deactivate recognition";
// The index is the activation type stored in the list, so the order must not change. The loops
// over the buttons expect exactly four entries.
constexpr const char* kTypeNames[] = {"always active", "push-to-activate", "push-to-deactivate",
                                      "push-to-toggle"};
constexpr char kNoKeyProblem[] = "- You must select an activation key.\r\n";
constexpr char kCannotChangeTitle[] = "CANNOT CHANGE OPTIONS";
// 45 twips at 15 to the pixel leave 3 pixels between the type's name and the "key:" label.
constexpr int kKeyGapTwips = 45;

const char kStyle[] = R"(
QFrame#fra_options { background: transparent; }
QLabel { color: #dcebec; }
QLabel#lbl_options_heading { color: #ffffff; font-weight: bold; font-size: 14px; }
QLabel#img_opt_activkey { color: #ffffff; font-weight: bold; }
QLabel#lbl_opt_help { color: #b9dcdf; font-style: italic; }
QRadioButton, QCheckBox { color: #ffffff; }
)";

}  // namespace

// The widgets are children of `parent`, which deletes them; only the timer belongs to this object.
// The background is created before the frame, so the controls are stacked above it.
OptionsPanel::OptionsPanel(QWidget* parent, QPoint tabAt, KeystrokePanel& keys, Dialogs& dialogs,
                           mdlProc& tracker, OptionsPanelLinks links)
    : QObject(parent), keys_(keys), dialogs_(dialogs), links_(std::move(links)), tabAt_(tabAt) {
    const qreal ratio = parent->devicePixelRatioF();
    // The panel's background: an opaque card that hides whatever it rises over.
    img_optback = new QLabel(parent);
    img_optback->setObjectName(QStringLiteral("img_optback"));
    img_optback->setStyleSheet(
        QStringLiteral("QLabel#img_optback { background: #1f3d40; border: 1px solid #b9dcdf; "
                       "border-radius: 8px; }"));
    img_optback->resize(kPanelSize);

    fra_options = new QFrame(parent);
    fra_options->setObjectName(QStringLiteral("fra_options"));
    fra_options->resize(kPanelSize);
    fra_options->setStyleSheet(QLatin1String(kStyle));
    fra_options->setAccessibleName(tr("Options"));
    plainLabel(fra_options, "lbl_options_heading", QLatin1String(kHeading), {16, 10, 400, 20});
    for (int i = 0; i < 4; ++i) {
        auto* option = new QRadioButton(QLatin1String(kTypeNames[i]), fra_options);
        option->setObjectName(QStringLiteral("opt_activation_%1").arg(i));
        option->setGeometry(24, 38 + 24 * i, 220, 22);
        // clicked is emitted for the user's clicks but not by setChecked(), so code that selects a
        // button must call opt_activation_Click() itself, as loadOptionsPanel() does.
        connect(option, &QRadioButton::clicked, this, [this, i] { opt_activation_Click(i); });
        opt_activation[static_cast<std::size_t>(i)] = option;
    }

    img_opt_activkey = plainLabel(fra_options, "img_opt_activkey", QString(), {24, 146, 150, 24});
    // The x of 0 is only provisional: opt_activation_Click() moves the label to the end of the
    // type's name.
    img_opt_key = plainLabel(fra_options, "img_opt_key", tr("key:"), {0, 146, 36, 24});
    // The input as text; a read-only box, so that a keyboard or screen reader user reaches it.
    lbl_opt_key = new QLineEdit(fra_options);
    lbl_opt_key->setObjectName(QStringLiteral("lbl_opt_key"));
    lbl_opt_key->setReadOnly(true);
    lbl_opt_key->setGeometry(240, 146, 250, 24);
    lbl_opt_key->setAccessibleName(tr("Activation input"));
    lbl_opt_key->setStyleSheet(
        QStringLiteral("QLineEdit#lbl_opt_key { color: #1a3335; background: #eaf5f6; "
                       "border: 1px solid #669195; border-radius: 3px; padding: 0 6px; "
                       "font-weight: bold; }"));
    cmd_opt_change = imageButton(&tracker, fra_options, QStringLiteral("btn_change"),
                                 "cmd_opt_change", tr("Change"), {500, 147});

    chk_confidence = new QCheckBox(tr("use Confidence Threshold"), fra_options);
    chk_confidence->setObjectName(QStringLiteral("chk_confidence"));
    chk_confidence->setGeometry(24, 184, 220, 22);
    btn_helpconfidence =
        imageButton(&tracker, fra_options, QStringLiteral("btn_question"), "btn_helpconfidence",
                    tr("What is \"use Confidence Threshold\"?"), {248, 184});

    cmd_opt_ok = imageButton(&tracker, fra_options, QStringLiteral("btn_plus"), "cmd_opt_ok",
                             tr("Accept changes"), {664, 214});
    cmd_opt_cancel = imageButton(&tracker, fra_options, QStringLiteral("btn_cross"),
                                 "cmd_opt_cancel", tr("Cancel changes"), {698, 214});
    lbl_opt_help = plainLabel(fra_options, "lbl_opt_help", QString(), {480, 218, 176, 20});
    lbl_opt_help->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    img_opt_button = new QLabel(parent);
    img_opt_button->setObjectName(QStringLiteral("img_opt_button"));
    img_opt_button->setPixmap(artwork::picture(QStringLiteral("opt_tab"), ratio));
    img_opt_button->resize(kTabSize);
    img_opt_button->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the tab's clicks are picked up in eventFilter(). The text
    // lying on it is a LiveButton and is connected to the same handler below.
    img_opt_button->installEventFilter(this);
    img_opttext = new LiveButton(&tracker, parent);
    img_opttext->setObjectName(QStringLiteral("img_opttext"));
    img_opttext->setBackColor(Qt::transparent);
    img_opttext->setPicture(artwork::picture(QStringLiteral("btn_options"), ratio));
    img_opttext->setPictureOver(artwork::picture(QStringLiteral("btn_options_over"), ratio));
    img_opttext->setAccessibleName(tr("Options"));

    connect(img_opttext, &LiveButton::Click, this, &OptionsPanel::img_opt_button_Click);
    connect(cmd_opt_change, &LiveButton::Click, this, &OptionsPanel::cmd_opt_change_Click);
    connect(cmd_opt_ok, &LiveButton::Click, this, &OptionsPanel::cmd_opt_ok_Click);
    connect(cmd_opt_cancel, &LiveButton::Click, this, &OptionsPanel::cmd_opt_cancel_Click);
    connect(btn_helpconfidence, &LiveButton::Click, this, &OptionsPanel::btn_helpconfidence_Click);

    tmr_showopt = new QTimer(this);
    tmr_showopt->setObjectName(QStringLiteral("tmr_showopt"));
    tmr_showopt->setInterval(kTickMs);
    connect(tmr_showopt, &QTimer::timeout, this, &OptionsPanel::tmr_showopt_Timer);

    // Gives the tab, its text, the background and the frame their first positions, so it has to
    // follow their creation. At rest only the frame is hidden, which also keeps its controls out
    // of keyboard focus.
    place(kClosedTop);
    fra_options->hide();
}

OptionsPanel::~OptionsPanel() = default;

void OptionsPanel::attach(ListEditTarget& target, ListHistory& history) {
    target_ = &target;
    history_ = &history;
}

// Acts on the release of the left button and then passes the event on, so the label still handles
// it as usual. The type is tested before the cast, which is valid for mouse events only.
bool OptionsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == img_opt_button && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        img_opt_button_Click();
    }
    return QObject::eventFilter(watched, event);
}

void OptionsPanel::img_opt_button_Click() {
    // The frame stays visible while it slides down, so a click on the tab during that time is
    // ignored until the panel has reached the bottom.
    if (fra_options->isVisible() || target_ == nullptr) {
        return;
    }
    // This only asks the keystroke panel to leave; tmr_showopt_Timer() waits until it is gone
    // before the tab starts to rise.
    if (keys_.fra_addkey->isVisible()) {
        keys_.hideKeyPanel();
    }
    loadOptionsPanel();
    // loadOptionsPanel() fills in the type and the input only, so the check box is set here.
    chk_confidence->setChecked(target_->editedList().vConfidenceThreshold);
    fra_options->show();
    showOptionsPanel();
}

void OptionsPanel::loadOptionsPanel() {
    if (target_ == nullptr) {
        return;
    }
    const cls_command& list = target_->editedList();
    // The type indexes arrays of four, so a stored value above 3, such as 7, is shown as type 0,
    // "always active".
    const int type = list.vActivationType <= 3 ? list.vActivationType : 0;
    opt_activation[static_cast<std::size_t>(type)]->setChecked(true);
    opt_activation_Click(type);
    std::string shown;
    if (type != 0 && list.vActivationKey) {
        const KeyRecord& key = *list.vActivationKey;
        // The modifiers are packed into bits for modifierPrefix(): shift 1, ctrl 2, alt 4, so
        // shift with alt gives 5. The prefix goes in front of the key's own text.
        shown = std::string(modifierPrefix((key.shiftSet() ? 1 : 0) | (key.ctrlSet() ? 2 : 0) |
                                           (key.altSet() ? 4 : 0))) +
                key.keyString;
    }
    lbl_opt_key->setText(QString::fromStdString(shown));
    lbl_opt_key->setVisible(true);
}

void OptionsPanel::opt_activation_Click(int Index) {
    img_opt_activkey->setText(QLatin1String(kTypeNames[Index]));
    // The label has to shrink or grow to its new text before its width is read below. With a text
    // 100 pixels wide, "key:" lands at 24 + 100 + 3 = 127.
    img_opt_activkey->adjustSize();
    img_opt_key->move(
        img_opt_activkey->x() + img_opt_activkey->width() + kKeyGapTwips / kTwipsPerPixel,
        img_opt_key->y());
    // Type 0 listens all the time and needs no input, so the input box, its labels and the change
    // button are shown for types 1 to 3 only.
    const bool usesInput = Index != 0;
    for (QWidget* part :
         {static_cast<QWidget*>(lbl_opt_key), static_cast<QWidget*>(cmd_opt_change),
          static_cast<QWidget*>(img_opt_activkey), static_cast<QWidget*>(img_opt_key)}) {
        part->setVisible(usesInput);
    }
}

void OptionsPanel::cmd_opt_change_Click() {
    if (!links_.chooseActivationInput) {
        return;
    }
    cmd_opt_change->RevertPicture();
    // The choice goes into the box alone; the list is untouched until the changes are accepted. A
    // cancelled dialog returns nothing and leaves the box as it was.
    if (const auto chosen = links_.chooseActivationInput(lbl_opt_key->text().toStdString())) {
        lbl_opt_key->setText(QString::fromStdString(*chosen));
    }
}

// The buttons share a parent and are therefore exclusive, so the first one found checked is the
// only one. With none checked the result is 0.
int OptionsPanel::selectedType() const {
    for (int i = 0; i < 4; ++i) {
        if (opt_activation[static_cast<std::size_t>(i)]->isChecked()) {
            return i;
        }
    }
    return 0;
}

void OptionsPanel::cmd_opt_ok_Click() {
    // attach() sets target_ and history_ together, so testing one is enough for both uses below.
    if (target_ == nullptr) {
        return;
    }
    std::string problems;
    const QString input = lbl_opt_key->text();
    // An input of blanks alone counts as none, and is a problem only for the types that use one.
    // After the message the panel stays open with the user's choices intact.
    if (input.trimmed().isEmpty() && !opt_activation[0]->isChecked()) {
        problems += kNoKeyProblem;
    }
    if (!problems.empty()) {
        dialogs_.showMessage(problems, kCannotChangeTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
        return;
    }
    // The input is kept under "always active" too: switching back finds it again. No input at
    // all is stored as none, as a list file without one reads.
    ListOptions options;
    options.activationType = static_cast<std::uint8_t>(selectedType());
    if (!input.trimmed().isEmpty()) {
        options.activationKey = parseKeyString(input.toStdString());
    }
    options.confidenceThreshold = chk_confidence->isChecked();
    // Accepting unchanged settings pushes nothing, so the history gains no step that does nothing
    // and the list does not count as changed.
    if (!(options == ListOptions::of(target_->editedList()))) {
        history_->push(new OptionsEdit(*target_, options, tr("Change options")));
    }
    hideOptionsPanel();
}

// The widgets are not reset here; the next opening fills them from the list again, which discards
// whatever was left in them.
void OptionsPanel::cmd_opt_cancel_Click() {
    hideOptionsPanel();
}

void OptionsPanel::btn_helpconfidence_Click() {
    btn_helpconfidence->RevertPicture();
    if (links_.helpWindow) {
        links_.helpWindow(kConfidenceHelpTitle, kConfidenceHelpText);
    }
}

// Only the direction is set, not the position, so the slide goes on from wherever the tab stands.
// Starting a timer that is already running merely begins its interval anew.
void OptionsPanel::showOptionsPanel() {
    vOptionsPanelSlide = 0;
    tmr_showopt->start();
    fra_options->show();
}

void OptionsPanel::hideOptionsPanel() {
    vOptionsPanelSlide = 1;
    tmr_showopt->start();
}

void OptionsPanel::tmr_showopt_Timer() {
    if (vOptionsPanelSlide == 0) {
        // From 5385 in steps of 200, the tab passes 1600 after 19 steps and rests at 1585; the
        // next tick stops the timer. While the keystroke panel is still visible the timer keeps
        // running without moving anything.
        if (tabTop_ > kOpenTop) {
            // The keystroke panel leaves first.
            if (!keys_.fra_addkey->isVisible()) {
                place(tabTop_ - kStepTwips);
            }
        } else {
            tmr_showopt->stop();
        }
    } else if (vOptionsPanelSlide == 1) {
        // Going down from 1585, 19 steps lead back to exactly 5385. Both directions use the same
        // step, so a slide reversed halfway still ends there. The frame is hidden only now, so it
        // stays in view on its way down.
        if (tabTop_ >= kClosedFrom) {
            tmr_showopt->stop();
            fra_options->hide();
        } else {
            place(tabTop_ + kStepTwips);
        }
    }
}

// The tab, its text, the background and the panel move together; the panel hangs below the
// tab.
void OptionsPanel::place(int topTwips) {
    tabTop_ = topTwips;
    // The offset is worked out from the absolute position each time, so rounding does not add up
    // over the steps. At 1585 it is -3800 / 15, cut to -253 pixels, one less than the panel's
    // height of 254.
    const QPoint tab(tabAt_.x(), tabAt_.y() + (topTwips - kClosedTop) / kTwipsPerPixel);
    img_opt_button->move(tab);
    img_opttext->move(tab + QPoint(14, 3));
    img_optback->move(tab + QPoint(0, kTabSize.height()));
    fra_options->move(tab + QPoint(0, kTabSize.height()));
    // The tab is raised first and its text second; in the other order the tab's picture would
    // cover the text and take its clicks.
    img_opt_button->raise();
    img_opttext->raise();
}

}  // namespace kelvora
