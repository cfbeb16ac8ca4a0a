#include "editor/frm_changeactivation.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <string_view>

#include "activation/cls_joystick.h"
#include "editor/KeyCaptureBox.h"
#include "input/KeyNames.h"
#include "platform/Dialogs.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

constexpr char kCannotAssignTitle[] = "CANNOT ASSIGN INPUT";
constexpr char kNoInputSelected[] = "- No input selected!";
constexpr char kKeyWithoutName[] =
    "- This key has no name in the keyboard layout: press another key or choose a special key.";

// Where the detection frames sit, in twips (the frame beside it follows on its right).
constexpr int kDetectTopTwips = 475;
constexpr int kDetectLeftTwips = 390;

// The detection reads the joysticks again whenever events have been handled, and at the
// latest after this long: a button is held far longer, and the loop leaves the processor to
// the game the user is setting up.
constexpr int kDetectionPollMs = 5;

// Layout of the controls over the background picture, in pixels.
constexpr int kOptionLeft = 30;
constexpr int kOptionTop = 56;
constexpr int kOptionStep = 28;
constexpr QSize kOptionSize{184, 22};
constexpr QRect kPanel{230, 56, 220, 88};
constexpr QSize kDetectSize{390, 130};
constexpr QSize kDetect2Size{44, 130};

const char kStyle[] = R"(
QLabel, QRadioButton { color: #ffffff; font-weight: bold; }
QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid #dcebec;
                          background: #1a3335; }
QRadioButton::indicator:checked { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5,
    fx: 0.5, fy: 0.5, stop: 0 #ffffff, stop: 0.55 #ffffff, stop: 0.6 #1a3335, stop: 1 #1a3335); }
QRadioButton:focus { color: #ffd27f; }
QLineEdit, QComboBox { background: #eaf5f6; color: #1a3335; border: 1px solid #669195;
                       border-radius: 4px; padding: 2px 6px; font-size: 13px; }
QLineEdit:focus, QComboBox:focus { border: 2px solid #ffffff; }
QComboBox::drop-down { border: 0; width: 26px; }
QComboBox::down-arrow { image: url(:/combo_arrow.svg); width: 12px; height: 8px; }
QComboBox QAbstractItemView { background: #eaf5f6; color: #1a3335;
                              selection-background-color: #366165; selection-color: #ffffff; }
QWidget#fra_detect, QWidget#fra_detect2 { background: #1a3335; border: 1px solid #669195;
                                          border-radius: 8px; }
QLabel#lbl_joy, QLabel#lbl_joydetect { background: #eaf5f6; color: #1a3335; border-radius: 4px;
                                       padding: 2px 6px; }
QLabel#lbl_joystate { color: #ffd27f; }
)";

LiveButton* imageButton(mdlProc& tracker, QWidget* parent, const char* face, const char* objectName,
                        const QString& name) {
    auto* button = new LiveButton(&tracker, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setBackColor(Qt::transparent);
    const QString picture = QLatin1String(face);
    button->setPicture(artwork::picture(picture, parent->devicePixelRatioF()));
    button->setPictureOver(
        artwork::picture(picture + QStringLiteral("_over"), parent->devicePixelRatioF()));
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

QWidget* panel(QWidget* parent, const char* objectName, const QRect& geometry) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(objectName));
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* created = new QLabel(text, parent);
    created->setGeometry(geometry);
    created->setTextFormat(Qt::PlainText);
    return created;
}

}  // namespace

frm_changeactivation::frm_changeactivation(Fields& fields, Dialogs& dialogs, KeyboardLayout& layout,
                                           JoystickDriver& joystickDriver, QWidget* mainFrame)
    : SkinnedWindow(mainFrame),
      fields_(fields),
      dialogs_(dialogs),
      layout_(layout),
      joystickDriver_(joystickDriver) {
    setObjectName(QStringLiteral("frm_changeactivation"));
    setWindowTitle(tr("Select type of input for activation"));
    setAccessibleName(windowTitle());
    setModal(true);
    setStyleSheet(QLatin1String(kStyle));

    optionGroup_ = new QButtonGroup(this);
    const QString optionWords[] = {tr("Key"), tr("Joystick Button or HAT"), tr("Mouse input")};
    for (int index = 0; index < 3; ++index) {
        auto* option = new QRadioButton(optionWords[index], this);
        option->setObjectName(QStringLiteral("opt_activation_%1").arg(index));
        option->setAccessibleName(optionWords[index]);
        option->setGeometry(
            QRect(QPoint(kOptionLeft, kOptionTop + index * kOptionStep), kOptionSize));
        optionGroup_->addButton(option, index);
        opt_activation[static_cast<std::size_t>(index)] = option;
    }
    // Selecting an option, by a click, the arrow keys or the preselection, shows its panel.
    connect(optionGroup_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked) {
            opt_activation_Click(index);
        }
    });

    fra_key = panel(this, "fra_key", kPanel);
    txt_keyactivation = new KeyCaptureBox(layout_, fra_key);
    txt_keyactivation->setObjectName(QStringLiteral("txt_keyactivation"));
    txt_keyactivation->setGeometry(0, 0, kPanel.width(), 28);
    txt_keyactivation->setAccessibleName(tr("Key combination"));
    connect(txt_keyactivation, &KeyCaptureBox::captured, this,
            &frm_changeactivation::txt_keyactivation_KeyDown);
    cmb_special = new QComboBox(fra_key);
    cmb_special->setObjectName(QStringLiteral("cmb_special"));
    cmb_special->setGeometry(0, 56, kPanel.width(), 28);
    cmb_special->setAccessibleName(tr("Special key"));
    label(fra_key, tr("or special key"), QRect(0, 34, kPanel.width(), 18))->setBuddy(cmb_special);
    connect(cmb_special, &QComboBox::activated, this, &frm_changeactivation::cmb_special_Click);

    fra_joy = panel(this, "fra_joy", kPanel);
    cmd_joyselect = imageButton(tracker_, fra_joy, "btn_select", "cmd_joyselect", tr("Select"));
    cmd_joyselect->move(0, 3);
    lbl_joy = label(fra_joy, QString(), QRect(86, 0, kPanel.width() - 86, 28));
    lbl_joy->setObjectName(QStringLiteral("lbl_joy"));
    lbl_joy->setAccessibleDescription(tr("Joystick input"));
    connect(cmd_joyselect, &LiveButton::Click, this, &frm_changeactivation::cmd_joyselect_Click);

    cmb_mouse = new QComboBox(this);
    cmb_mouse->setObjectName(QStringLiteral("cmb_mouse"));
    cmb_mouse->setGeometry(kPanel.x(), kPanel.y(), kPanel.width(), 28);
    cmb_mouse->setAccessibleName(tr("Mouse button"));

    fra_detect = panel(this, "fra_detect", QRect(QPoint(), kDetectSize));
    auto* instruction =
        label(fra_detect, tr("Please, press the desired Joystick BUTTON or HAT MOVEMENT"),
              QRect(12, 8, kDetectSize.width() - 24, 40));
    instruction->setWordWrap(true);
    auto* detectedCaption = label(fra_detect, tr("Detected input:"), QRect(12, 58, 120, 24));
    lbl_joydetect = label(fra_detect, QString(), QRect(132, 56, kDetectSize.width() - 144, 28));
    lbl_joydetect->setObjectName(QStringLiteral("lbl_joydetect"));
    detectedCaption->setBuddy(lbl_joydetect);
    lbl_joystate = label(fra_detect, QString(), QRect(12, 90, kDetectSize.width() - 24, 34));
    lbl_joystate->setObjectName(QStringLiteral("lbl_joystate"));
    lbl_joystate->setWordWrap(true);

    fra_detect2 = panel(this, "fra_detect2", QRect(QPoint(), kDetect2Size));
    cmd_joy_ok =
        imageButton(tracker_, fra_detect2, "btn_plus", "cmd_joy_ok", tr("Take detected input"));
    cmd_joy_ok->move(8, 24);
    cmd_joy_cancel = imageButton(tracker_, fra_detect2, "btn_cross", "cmd_joy_cancel",
                                 tr("Discard detected input"));
    cmd_joy_cancel->move(8, 76);
    connect(cmd_joy_ok, &LiveButton::Click, this, &frm_changeactivation::cmd_joy_ok_Click);
    connect(cmd_joy_cancel, &LiveButton::Click, this, &frm_changeactivation::cmd_joy_cancel_Click);

    cmd_ok = imageButton(tracker_, this, "btn_plus", "cmd_ok", tr("OK"));
    cmd_cancel = imageButton(tracker_, this, "btn_cross", "cmd_cancel", tr("Cancel"));
    connect(cmd_ok, &LiveButton::Click, this, &frm_changeactivation::cmd_ok_Click);
    connect(cmd_cancel, &LiveButton::Click, this, &frm_changeactivation::cmd_cancel_Click);

    // Tab goes through the controls in reading order.
    QWidget* order[] = {
        opt_activation[0], opt_activation[1], opt_activation[2], txt_keyactivation, cmb_special,
        cmd_joyselect,     cmb_mouse,         cmd_joy_ok,        cmd_joy_cancel,    cmd_ok,
        cmd_cancel};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // Enter accepts on its release in the option buttons and the lists, as in the program's
    // other dialogs. The key box keeps every key for itself, and image buttons act on Enter
    // themselves.
    for (QWidget* control : std::initializer_list<QWidget*>{
             opt_activation[0], opt_activation[1], opt_activation[2], cmb_special, cmb_mouse}) {
        control->installEventFilter(this);
    }

    Form_Load();
}

// A detection still running when the dialog is destroyed (from inside the event handling of
// its loop) notices at once and returns without touching the dialog.
frm_changeactivation::~frm_changeactivation() = default;

void frm_changeactivation::Form_Load() {
    applySkin(artwork::skin(QStringLiteral("activation_background")), kOpacity);
    cmd_cancel->move(width() - 52 - cmd_cancel->width(), height() - 52);
    cmd_ok->move(cmd_cancel->x() - 8 - cmd_ok->width(), cmd_cancel->y());

    const QPoint detectAt(kDetectLeftTwips / kTwipsPerPixel, kDetectTopTwips / kTwipsPerPixel);
    fra_detect->move(detectAt);
    fra_detect2->move(fra_detect->x() + fra_detect->width(), fra_detect->y());
    fra_detect->hide();
    fra_detect2->hide();

    for (const std::string& row : specialKeyRows()) {
        cmb_special->addItem(QString::fromStdString(row));
    }
    cmb_special->setCurrentIndex(0);
    for (const std::string& row : mouseJoyRows(false, false)) {
        cmb_mouse->addItem(QString::fromStdString(row));
    }
    cmb_mouse->setCurrentIndex(0);
    hideInputPanels();
}

void frm_changeactivation::showEvent(QShowEvent* event) {
    // Placed and filled before it appears. A window system showing it again (after it was
    // minimised) is no new showing.
    if (!event->spontaneous()) {
        Form_Activate();
    }
    SkinnedWindow::showEvent(event);
}

void frm_changeactivation::Form_Activate() {
    centreOnMainFrame(kOffsetTwips);
    resetDialog();
    if (!fields_.selectedAction.empty()) {
        preselectInput();
    }
}

void frm_changeactivation::hideEvent(QHideEvent* event) {
    // The detection never outlives the showing: OK, Cancel or closing the window end it.
    vStopDetection = true;
    SkinnedWindow::hideEvent(event);
}

void frm_changeactivation::resetDialog() {
    // An exclusive group always keeps one button checked; unchecking all needs it lifted.
    optionGroup_->setExclusive(false);
    for (QRadioButton* option : opt_activation) {
        option->setChecked(false);
    }
    optionGroup_->setExclusive(true);
    txt_keyactivation->clear();
    lastKeyCombination_.clear();
    cmb_special->setCurrentIndex(0);
    cmb_mouse->setCurrentIndex(0);
    lbl_joy->clear();
    lbl_joydetect->clear();
    lbl_joystate->clear();
    fra_detect->hide();
    fra_detect2->hide();
    fields_.Cancelled = false;
    vShownInput = -1;
    hideInputPanels();
}

void frm_changeactivation::hideInputPanels() {
    fra_key->hide();
    fra_joy->hide();
    cmb_mouse->hide();
}

void frm_changeactivation::preselectInput() {
    const QString input = QString::fromStdString(fields_.selectedAction);
    const std::string_view kind = getInputKind(fields_.selectedAction);
    if (kind == kInputKindJoy) {
        opt_activation[kJoystick]->setChecked(true);
        lbl_joy->setText(input);
    } else if (kind == kInputKindMouse) {
        opt_activation[kMouse]->setChecked(true);
        // Forward from the current entry to the input's; a mouse input the list does not offer
        // (a wheel step written into the file by hand) leaves the header selected.
        for (int index = cmb_mouse->currentIndex(); index < cmb_mouse->count(); ++index) {
            if (cmb_mouse->itemText(index) == input) {
                cmb_mouse->setCurrentIndex(index);
                break;
            }
        }
    } else {
        opt_activation[kKeyboard]->setChecked(true);
        // A special-key string goes into the box too, not into the list.
        txt_keyactivation->setText(input);
        lastKeyCombination_ = input;
    }
}

void frm_changeactivation::opt_activation_Click(int index) {
    if (vShownInput == index) {
        return;
    }
    hideInputPanels();
    if (opt_activation[kKeyboard]->isChecked()) {
        fra_key->show();
        vShownInput = kKeyboard;
    } else if (opt_activation[kJoystick]->isChecked()) {
        fra_joy->show();
        vShownInput = kJoystick;
    } else if (opt_activation[kMouse]->isChecked()) {
        cmb_mouse->show();
        vShownInput = kMouse;
    }
}

void frm_changeactivation::txt_keyactivation_KeyDown(const QString& combination) {
    // A key that types nothing and has no special name would be stored as a character of
    // code 0, which no file can hold and nothing can play: keep what the box showed.
    if (combination.contains(QChar(u'\0'))) {
        txt_keyactivation->setText(lastKeyCombination_);
        dialogs_.showMessage(kKeyWithoutName, kCannotAssignTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
        return;
    }
    cmb_special->setCurrentIndex(0);
    lastKeyCombination_ = combination;
}

void frm_changeactivation::cmb_special_Click() {
    txt_keyactivation->clear();
    lastKeyCombination_.clear();
}

void frm_changeactivation::cmd_joyselect_Click() {
    // One detection at a time; a second click while it runs would only nest another.
    if (detecting_) {
        return;
    }
    cls_joystick joystick(joystickDriver_);
    lbl_joydetect->clear();
    lbl_joystate->clear();
    fra_detect->show();
    fra_detect->raise();
    fra_detect2->show();
    fra_detect2->raise();
    cmd_joy_ok->setFocus();

    const std::int16_t installed = joystick.countInstalledJoys();
    if (installed <= 0) {
        // Nothing to detect; the detection buttons close the frames.
        lbl_joystate->setText(tr("No joystick found. Plug one in, then select again."));
        return;
    }
    const auto initialPOVstate = joystick.getJoysInitialPOVState(installed);
    vStopDetection = false;
    detecting_ = true;
    bool fresh = false;
    std::int16_t last = 0;
    std::int16_t pressed = 0;

    const QPointer<frm_changeactivation> alive(this);
    QTimer pace;
    pace.start(kDetectionPollMs);
    while (!vStopDetection) {
        const std::string detected = joystick.DoJoyDetection(installed, initialPOVstate, pressed);
        // The largest combination stays on show while its buttons are let go one by one;
        // only after everything was released does the next input replace it.
        if (detected.empty()) {
            fresh = true;
        } else if (fresh || pressed >= last) {
            lbl_joydetect->setText(QString::fromStdString(detected));
            fresh = false;
            last = pressed;
        }
        const std::int16_t answering = joystick.countInstalledJoys();
        if (answering < installed) {
            lbl_joystate->setText(
                tr("A joystick was unplugged. Plug it in again, or end the detection."));
        } else if (answering > installed) {
            lbl_joystate->setText(
                tr("A joystick was plugged in. End the detection and select again to use it."));
        } else {
            lbl_joystate->clear();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!alive) {
            return;  // destroyed while handling events: nothing of it may be touched
        }
    }
    detecting_ = false;
}

void frm_changeactivation::endDetection() {
    vStopDetection = true;
    fra_detect->hide();
    fra_detect2->hide();
    lbl_joydetect->clear();
    lbl_joystate->clear();
    if (isVisible()) {
        cmd_joyselect->setFocus();
    }
}

void frm_changeactivation::cmd_joy_ok_Click() {
    if (!lbl_joydetect->text().isEmpty()) {
        lbl_joy->setText(lbl_joydetect->text());
    }
    endDetection();
}

void frm_changeactivation::cmd_joy_cancel_Click() {
    endDetection();
}

void frm_changeactivation::cmd_ok_Click() {
    fields_.selectedAction.clear();
    QString chosen;
    if (opt_activation[kKeyboard]->isChecked()) {
        if (txt_keyactivation->text().isEmpty()) {
            if (cmb_special->currentIndex() > 0) {
                chosen = cmb_special->currentText();
            }
        } else {
            chosen = txt_keyactivation->text();
        }
    } else if (opt_activation[kJoystick]->isChecked()) {
        chosen = lbl_joy->text();
    } else if (opt_activation[kMouse]->isChecked()) {
        if (cmb_mouse->currentIndex() > 0) {
            chosen = cmb_mouse->currentText();
        }
    }
    fields_.selectedAction = chosen.toStdString();
    if (fields_.selectedAction.empty()) {
        dialogs_.showMessage(kNoInputSelected, kCannotAssignTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
        return;
    }
    fields_.Cancelled = false;
    vStopDetection = true;
    done(QDialog::Accepted);
}

void frm_changeactivation::cmd_cancel_Click() {
    fields_.Cancelled = true;
    vStopDetection = true;
    done(QDialog::Rejected);
}

// Closing the window (or anything else that rejects the dialog) is the same as Cancel.
void frm_changeactivation::reject() {
    cmd_cancel_Click();
}

void frm_changeactivation::keyPressEvent(QKeyEvent* event) {
    // The dialog's own handling would accept on Enter and cancel on Escape at the press; here
    // they act when released, so the key that opened the dialog does not also close it.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            SkinnedWindow::keyPressEvent(event);
    }
}

void frm_changeactivation::keyReleaseEvent(QKeyEvent* event) {
    // Releases that no control took come here. The key box names every key pressed in it,
    // Escape and Enter included, so they do nothing more there.
    if (event->isAutoRepeat() || focusWidget() == txt_keyactivation) {
        SkinnedWindow::keyReleaseEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cmd_cancel_Click();
        return;
    }
    SkinnedWindow::keyReleaseEvent(event);
}

bool frm_changeactivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            cmd_ok_Click();
            return true;
        }
    }
    return SkinnedWindow::eventFilter(watched, event);
}

}  // namespace kelvora
