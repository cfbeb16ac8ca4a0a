/*
 * Lets the user see, add, delete, reorder and record the keystrokes of the selected command. An
 * entry from the key box, the two pick lists or a recording becomes key records, and these reach
 * the command's list as edits pushed on the history, not by direct changes. The panel asks its
 * links for the selected command at the time of a click, and does nothing while no list is
 * attached or no command is selected. A timer moves both halves in and out, one step per tick,
 * with vKeyPanelSlide giving the direction. Leaving the panel or destroying it drops a running
 * recording, while Stop keeps it.
 */
#include "editor/KeystrokePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <cmath>
#include <limits>

#include "editor/KeyCaptureBox.h"
#include "editor/ListEdits.h"
#include "editor/ListHistory.h"
#include "input/KeyNames.h"
#include "input/KeystrokeRecording.h"
#include "model/cls_command.h"
#include "platform/Dialogs.h"
#include "widgets/Artwork.h"
#include "widgets/FormParts.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

// Each size serves both a half's picture and the frame laid over it, so the two stay the same
// size.
constexpr QSize kKeysSize{375, 132};
constexpr QSize kAddKeysSize{375, 240};

constexpr char kKeysHeading[] = "Actions for selected command (in order of execution)";
constexpr char kAddKeysHeading[] = "Add keystrokes to command";
constexpr char kInstruction[] =
    "Use the following textbox to enter the desired key combination and behavior, then click "
    "ADD. For special keys (such as Ctrl-Alt-Del, Alt-F4, etc) use the Special Key combo.";

// The selectors match on the object names set while building, so renaming a widget there without
// changing it here loses its styling. The transparent frames let the background picture show
// through.
const char kStyle[] = R"(
QFrame#fra_addkey, QFrame#fra_addkeys { background: transparent; }
QLabel { color: #dcebec; }
QLabel#lbl_keys_heading, QLabel#lbl_addkeys_heading { color: #ffffff; font-weight: bold; }
QLabel#lbl_instruction { color: #b9dcdf; font-size: 10px; }
QLabel#lbl_key_help, QLabel#lbl_addkeys_help { color: #b9dcdf; font-style: italic; }
QCheckBox { color: #ffffff; }
QLineEdit { background: #eaf5f6; color: #1a3335; border: 1px solid #669195;
            border-radius: 3px; padding: 1px 4px; }
QLineEdit:read-only { background: #c9dcde; }
QLineEdit#txt_keycombo { background: #ffffff; font-weight: bold; }
QLineEdit#txt_keycombo:focus { border: 2px solid #f2c4a0; }
)";

// The background picture of a panel half: a rounded panel in the program's teal.
QPixmap panelPicture(QSize size, qreal ratio) {
    // The outline is one unit wide and centred on the rectangle's edge. Starting at 0.5 and
    // drawing one less than the full size keeps it whole: for a width of 375 the edge runs from
    // 0.5 to 374.5, so the stroke covers 0 to 375.
    const QString svg = QStringLiteral(
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                            "<rect x=\"0.5\" y=\"0.5\" width=\"%3\" height=\"%4\" rx=\"6\" "
                            "fill=\"#234446\" fill-opacity=\"0.96\" stroke=\"#669195\"/></svg>")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(size.width() - 1)
                            .arg(size.height() - 1);
    return artwork::pictureFromSvg(svg.toUtf8(), ratio);
}

// Filled by the editor window when it loads.
QComboBox* pickList(QWidget* parent, const char* objectName, QRect place) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setGeometry(place);
    return box;
}

// Reads the text in the user's locale first, so a decimal comma works where that locale has one,
// and falls back to the C locale, which also reads back what validatedValue writes. When ok comes
// back false, the returned value must not be used.
double parseNumber(const QString& text, bool& ok) {
    const QString trimmed = text.trimmed();
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok) {
        value = QLocale::c().toDouble(trimmed, &ok);
    }
    // The parser also accepts words such as "inf" and "nan", which cannot be stored as a time or a
    // count.
    if (ok && !std::isfinite(value)) {
        ok = false;
    }
    return value;
}

// A box's value as a whole number: halves go to the even neighbour; empty is 0.
long roundedValue(const QLineEdit* field) {
    bool ok = false;
    const double value = parseNumber(field->text(), ok);
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. An unticked row has an empty
    // field and so yields 0, which means the option is not set.
    return ok ? std::lrint(value) : 0;
}

}  // namespace

QString validatedValue(const QString& text, int limit) {
    bool ok = false;
    double value = parseNumber(text, ok);
    if (!ok) {
        return QString();
    }
    if (value > limit) {
        value = limit;
    }
    // Fifteen significant digits are few enough that a typed decimal such as 0.1 comes back as
    // typed, without binary rounding noise, and this format drops trailing zeros.
    return QString::number(std::fabs(value), 'g', std::numeric_limits<double>::digits10);
}

// Builds the pictures, both halves and the timer, then hides everything. The widgets belong to the
// parent and the timer to the panel. The entry half reads the capture from links_, since the links
// argument has already been moved from.
KeystrokePanel::KeystrokePanel(QWidget* parent, QPoint keysAt, QPoint addKeysAt,
                               KeyboardLayout& layout, Dialogs& dialogs, mdlProc& tracker,
                               KeystrokePanelLinks links)
    : QObject(parent),
      links_(std::move(links)),
      layout_(layout),
      dialogs_(dialogs),
      keysAt_(keysAt),
      addKeysAt_(addKeysAt) {
    const qreal ratio = parent->devicePixelRatioF();
    // Later siblings are stacked above earlier ones, so both pictures must be created before the
    // frames. The other way round they would cover the controls.
    img_keys = new QLabel(parent);
    img_keys->setObjectName(QStringLiteral("img_keys"));
    img_keys->setPixmap(panelPicture(kKeysSize, ratio));
    img_keys->resize(kKeysSize);
    img_addkeys = new QLabel(parent);
    img_addkeys->setObjectName(QStringLiteral("img_addkeys"));
    img_addkeys->setPixmap(panelPicture(kAddKeysSize, ratio));
    img_addkeys->resize(kAddKeysSize);

    buildListHalf(parent, tracker);
    buildEntryHalf(parent, layout, tracker);

    tmr_showkeys = new QTimer(this);
    tmr_showkeys->setObjectName(QStringLiteral("tmr_showkeys"));
    tmr_showkeys->setInterval(kTickMs);
    connect(tmr_showkeys, &QTimer::timeout, this, &KeystrokePanel::tmr_showkeys_Timer);

    // This comes last because it stops the timer and moves and hides the widgets of both halves,
    // so all of them must exist.
    moveOutOfView();
}

// Jumps to the starting places without a slide: the list half at 75 - 2550 = -2475 twips and the
// entry half at 3180 + 3400 = 6580. The timer is stopped first so that no pending slide moves them
// on.
void KeystrokePanel::moveOutOfView() {
    tmr_showkeys->stop();
    vKeyPanelSlide = 1;
    placeKeys(kKeysShownTop - kKeysOffset);
    placeAddKeys(kAddKeysShownLeft + kAddKeysOffset);
    showHalves(false, false);
}

// Each half's background goes with it.
void KeystrokePanel::showHalves(bool keys, bool addKeys) {
    // The pictures are siblings of the frames, not children, so hiding a frame would leave its
    // picture on screen.
    fra_addkey->setVisible(keys);
    img_keys->setVisible(keys);
    fra_addkeys->setVisible(addKeys);
    img_addkeys->setVisible(addKeys);
}

KeystrokePanel::~KeystrokePanel() {
    // The capture's callback holds a pointer to this panel, so capturing is stopped before the
    // panel goes. What was recorded so far is discarded.
    endRecording(false);
}

void KeystrokePanel::buildListHalf(QWidget* parent, mdlProc& tracker) {
    fra_addkey = new QFrame(parent);
    fra_addkey->setObjectName(QStringLiteral("fra_addkey"));
    fra_addkey->resize(kKeysSize);
    fra_addkey->setStyleSheet(QLatin1String(kStyle));
    plainLabel(fra_addkey, "lbl_keys_heading", QLatin1String(kKeysHeading), {8, 4, 360, 18});
    lst_keystrokes = new QListWidget(fra_addkey);
    lst_keystrokes->setObjectName(QStringLiteral("lst_keystrokes"));
    lst_keystrokes->setGeometry(8, 24, 322, 86);
    lst_keystrokes->setAccessibleName(tr("Keystrokes"));
    // The filter lets the Delete key in the list do the same as the delete button; see
    // eventFilter.
    lst_keystrokes->installEventFilter(this);
    cmd_keyup = imageButton(&tracker, fra_addkey, QStringLiteral("btn_up"), "cmd_keyup",
                            tr("Move keystroke up"), {338, 24});
    cmd_keydown = imageButton(&tracker, fra_addkey, QStringLiteral("btn_down"), "cmd_keydown",
                              tr("Move keystroke down"), {338, 56});
    cmd_erasekey = imageButton(&tracker, fra_addkey, QStringLiteral("btn_cross"), "cmd_erasekey",
                               tr("Delete selected keystroke (DEL)"), {338, 88});
    lbl_key_help = plainLabel(fra_addkey, "lbl_key_help", QString(), {8, 112, 322, 18});
    connect(cmd_keyup, &LiveButton::Click, this, &KeystrokePanel::cmd_keyup_Click);
    connect(cmd_keydown, &LiveButton::Click, this, &KeystrokePanel::cmd_keydown_Click);
    connect(cmd_erasekey, &LiveButton::Click, this, &KeystrokePanel::cmd_erasekey_Click);
}

void KeystrokePanel::buildEntryHalf(QWidget* parent, KeyboardLayout& layout, mdlProc& tracker) {
    fra_addkeys = new QFrame(parent);
    fra_addkeys->setObjectName(QStringLiteral("fra_addkeys"));
    fra_addkeys->resize(kAddKeysSize);
    fra_addkeys->setStyleSheet(QLatin1String(kStyle));
    plainLabel(fra_addkeys, "lbl_addkeys_heading", QLatin1String(kAddKeysHeading), {8, 4, 360, 16});
    QLabel* instruction =
        plainLabel(fra_addkeys, "lbl_instruction", QLatin1String(kInstruction), {8, 22, 360, 40});
    instruction->setWordWrap(true);

    txt_keycombo = new KeyCaptureBox(layout, fra_addkeys);
    txt_keycombo->setObjectName(QStringLiteral("txt_keycombo"));
    txt_keycombo->setGeometry(8, 82, 178, 24);
    plainLabel(fra_addkeys, "lbl_key", tr("Key"), {8, 66, 178, 16})->setBuddy(txt_keycombo);
    txt_keycombo->setAccessibleName(tr("Key"));
    txt_keycombo->setToolTip(tr("Press the key combination here"));
    connect(txt_keycombo, &KeyCaptureBox::captured, this, &KeystrokePanel::txt_keycombo_KeyDown);

    cmb_specialkeys = pickList(fra_addkeys, "cmb_specialkeys", {8, 126, 178, 24});
    plainLabel(fra_addkeys, "lbl_special", tr("or Special Key"), {8, 110, 178, 16})
        ->setBuddy(cmb_specialkeys);
    // This signal comes from a choice by the user, not from setCurrentIndex, so the handlers can
    // reset each other's lists without setting each other off.
    connect(cmb_specialkeys, &QComboBox::activated, this, &KeystrokePanel::cmb_specialkeys_Click);
    cmb_mousejoy = pickList(fra_addkeys, "cmb_mousejoy", {8, 170, 178, 24});
    plainLabel(fra_addkeys, "lbl_mouse", tr("or Mouse input"), {8, 154, 178, 16})
        ->setBuddy(cmb_mousejoy);
    connect(cmb_mousejoy, &QComboBox::activated, this, &KeystrokePanel::cmb_mousejoy_Click);

    // One row per option, holding the addresses of the member pointers so that the loop can fill
    // them in. The top values are 44 pixels apart, in line with the three entry controls on the
    // left.
    const struct {
        QCheckBox** box;
        QLineEdit** field;
        const char* boxName;
        const char* fieldName;
        const char* before;
        const char* after;
        int top;
        int limit;
    } rows[] = {
        {&chk_combohold, &txt_combohold, "chk_combohold", "txt_combohold", "hold for", "ms", 66,
         kMaxMs},
        {&chk_combowait, &txt_combowait, "chk_combowait", "txt_combowait", "afterwards, wait", "ms",
         110, kMaxMs},
        {&chk_comborepeat, &txt_comborepeat, "chk_comborepeat", "txt_comborepeat", "repeat",
         "times", 154, kMaxRepeat},
    };
    for (const auto& row : rows) {
        auto* box = new QCheckBox(tr(row.before), fra_addkeys);
        box->setObjectName(QLatin1String(row.boxName));
        box->setGeometry(196, row.top, 174, 18);
        auto* field = new QLineEdit(fra_addkeys);
        field->setObjectName(QLatin1String(row.fieldName));
        field->setGeometry(216, row.top + 20, 56, 22);
        // Typing is possible once the row's box is ticked; chk_value_Click switches this.
        field->setReadOnly(true);
        field->setAccessibleName(tr(row.before) + QLatin1Char(' ') + tr(row.after));
        plainLabel(fra_addkeys, "lbl_unit", tr(row.after), {278, row.top + 22, 60, 18});
        *row.box = box;
        *row.field = field;
        // The pointers and the limit are captured by value because the table and the loop
        // variables are gone by the time the signals arrive.
        connect(box, &QCheckBox::clicked, this,
                [this, box, field] { chk_value_Click(box, field); });
        connect(field, &QLineEdit::textChanged, this,
                [this, field, limit = row.limit] { txt_value_Change(field, limit); });
    }
    // The wait box selects all its text when it takes the focus, ready to be typed over.
    txt_combowait->installEventFilter(this);

    cmd_addkeycombo = imageButton(&tracker, fra_addkeys, QStringLiteral("btn_plus"),
                                  "cmd_addkeycombo", tr("Add new keystroke"), {8, 204});
    lbl_addkeys_help = plainLabel(fra_addkeys, "lbl_addkeys_help", QString(), {42, 208, 244, 20});
    connect(cmd_addkeycombo, &LiveButton::Click, this, &KeystrokePanel::cmd_addkeycombo_Click);

    cmd_record = imageButton(&tracker, fra_addkeys, QStringLiteral("btn_record"), "cmd_record",
                             tr("Record"), {290, 207});
    cmd_record->setToolTip(
        tr("Record the keys and mouse buttons you press next, with their "
           "timing, until Escape or stop"));
    cmd_stop = imageButton(&tracker, fra_addkeys, QStringLiteral("btn_stop"), "cmd_stop",
                           tr("Stop"), {290, 207});
    // Stop lies exactly on top of Record, so the two swap visibility when a recording starts and
    // ends. Without a capture, Record is hidden too.
    cmd_stop->hide();
    cmd_record->setVisible(links_.capture != nullptr);
    connect(cmd_record, &LiveButton::Click, this, &KeystrokePanel::cmd_record_Click);
    connect(cmd_stop, &LiveButton::Click, this, &KeystrokePanel::cmd_stop_Click);
}

// Neither object is owned. Both are set together because the handlers test target_ alone before
// they use history_. The target is also read when a recording is dropped, so it must still exist
// then.
void KeystrokePanel::attach(ListEditTarget& target, ListHistory& history) {
    target_ = &target;
    history_ = &history;
}

// --- the entry

void KeystrokePanel::txt_keycombo_KeyDown() {
    // Key box, special key and mouse input exclude each other, and the latest one used wins. Index
    // 0 in either list stands for no choice.
    cmb_specialkeys->setCurrentIndex(0);
    cmb_mousejoy->setCurrentIndex(0);
}

void KeystrokePanel::cmb_specialkeys_Click() {
    // Choosing the entry at index 0 leaves the other two inputs as they are.
    if (cmb_specialkeys->currentIndex() > 0) {
        txt_keycombo->clear();
        cmb_mousejoy->setCurrentIndex(0);
    }
}

void KeystrokePanel::cmb_mousejoy_Click() {
    if (cmb_mousejoy->currentIndex() > 0) {
        txt_keycombo->clear();
        cmb_specialkeys->setCurrentIndex(0);
    }
}

void KeystrokePanel::chk_value_Click(QCheckBox* box, QLineEdit* field) {
    if (box->isChecked()) {
        field->setReadOnly(false);
        return;
    }
    // Emptying the field matters as much as locking it: a leftover value would still be read when
    // the keystroke is added.
    field->clear();
    field->setReadOnly(true);
}

void KeystrokePanel::txt_value_Change(QLineEdit* field, int limit) {
    // Setting the text raises the change again; the value is settled after one pass.
    if (validating_) {
        return;
    }
    validating_ = true;
    const QString settled = validatedValue(field->text(), limit);
    // Writing the text back moves the cursor to the end, so a value that is already settled is
    // left alone while the user types. In the repeat box, 70 is replaced by 50, and the change
    // signal raised by that is ignored.
    if (settled != field->text()) {
        field->setText(settled);
    }
    validating_ = false;
}

// Turns the entry into one key record and appends it to the selected command. If a check fails,
// the entry stays as it is and no edit is pushed.
void KeystrokePanel::cmd_addkeycombo_Click() {
    const bool captured = !txt_keycombo->text().trimmed().isEmpty();
    const bool special = cmb_specialkeys->currentIndex() > 0;
    const bool mouse = cmb_mousejoy->currentIndex() > 0;
    const std::int32_t command = links_.selectedCommand();
    if ((!captured && !special && !mouse) || target_ == nullptr || command <= 0) {
        return;
    }
    // The trimmed text served just for the empty test. The text is passed on untrimmed, so Shift
    // alone keeps the trailing space of "Shift + ".
    const QString keyString = captured  ? txt_keycombo->text()
                              : special ? cmb_specialkeys->currentText()
                                        : cmb_mousejoy->currentText();
    KeyRecord record = parseKeyString(keyString.toStdString());
    record.keyHold = roundedValue(txt_combohold);
    record.keyDelay = roundedValue(txt_combowait);
    record.keyRepeat = roundedValue(txt_comborepeat);
    const KeyList* keys = target_->editedList().keys(command);
    if (keys == nullptr) {
        return;
    }
    // The current size is the position after the last keystroke: with 3 stored, the new one goes
    // in at 3.
    history_->push(new InsertKeyEdit(*target_, command, static_cast<std::int32_t>(keys->size()),
                                     record, tr("Add keystroke %1").arg(keyString)));
    clearKeyEntry();
    // The next combination can be pressed at once, without clicking into the box again.
    txt_keycombo->setFocus();
}

void KeystrokePanel::clearKeyEntry() {
    txt_keycombo->clear();
    cmb_specialkeys->setCurrentIndex(0);
    cmb_mousejoy->setCurrentIndex(0);
    for (const auto& [box, field] :
         {std::pair{chk_combohold, txt_combohold}, std::pair{chk_combowait, txt_combowait},
          std::pair{chk_comborepeat, txt_comborepeat}}) {
        // setChecked does not raise the clicked signal, so the handler is called by hand to empty
        // and lock the field.
        box->setChecked(false);
        chk_value_Click(box, field);
    }
}

// --- recording

namespace {
constexpr char kCannotRecordTitle[] = "CANNOT RECORD";
}  // namespace

// Starts a recording for the command selected now. A click while one is running is ignored.
void KeystrokePanel::cmd_record_Click() {
    const std::int32_t command = links_.selectedCommand();
    if (links_.capture == nullptr || recording_ != nullptr || target_ == nullptr || command <= 0) {
        return;
    }
    cmd_record->RevertPicture();
    // The recording and its command are set before the capture starts, since the callback uses
    // them. Remembering the command keeps the keystrokes with it even if the selection changes
    // meanwhile.
    recording_ = std::make_unique<KeystrokeRecording>(layout_);
    recordingCommand_ = command;
    std::string error;
    const bool started = links_.capture->start(
        [this](const CapturedInput& input) {
            if (recording_ && recording_->add(input)) {
                // This destroys the recording from within the capture's callback, so nothing after
                // it may touch recording_.
                endRecording(true);
            }
        },
        error);
    if (!started) {
        // Clearing it makes recording() false again and lets the user retry. The buttons have not
        // been swapped yet, so there is nothing to put back.
        recording_.reset();
        dialogs_.showMessage("The keys cannot be recorded: " + error, kCannotRecordTitle,
                             MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    cmd_record->hide();
    cmd_stop->show();
    lbl_addkeys_help->setText(tr("Recording: press the keys, then Escape or stop"));
}

void KeystrokePanel::cmd_stop_Click() {
    endRecording(true);
}

// Safe to call at any time in the sense that it returns at once when nothing is being recorded,
// which the destructor and hideKeyPanel rely on. Otherwise it stops the capture first, so that no
// more input arrives, and then takes the result.
void KeystrokePanel::endRecording(bool keep) {
    if (!recording_) {
        return;
    }
    if (links_.capture != nullptr) {
        links_.capture->stop();
    }
    const KeyList recorded = recording_->finish();
    // The keystrokes are already held in a local list. Dropping the recording before the edits are
    // pushed means recording() is false for whatever reacts to them, and a nested call returns at
    // once.
    recording_.reset();
    cmd_stop->hide();
    cmd_record->show();
    lbl_addkeys_help->clear();
    // Looks up the command the recording began with, not the one selected now. It may have no key
    // list, in which case the keystrokes are dropped.
    const KeyList* keys =
        target_ != nullptr ? target_->editedList().keys(recordingCommand_) : nullptr;
    if (!keep || recorded.empty() || keys == nullptr) {
        return;
    }
    auto position = static_cast<std::int32_t>(keys->size());
    // The macro groups the inserts into one undo step. Positions count up from the old size: with
    // 4 keystrokes stored and 3 recorded, they go in at 4, 5 and 6, in the order pressed.
    history_->beginMacro(tr("Record %n keystroke(s)", nullptr, static_cast<int>(recorded.size())));
    for (const KeyRecord& record : recorded) {
        history_->push(new InsertKeyEdit(*target_, recordingCommand_, position++, record,
                                         QString::fromStdString(record.keyString)));
    }
    history_->endMacro();
}

// --- the keystroke list

void KeystrokePanel::cmd_erasekey_Click() {
    const QListWidgetItem* selected = lst_keystrokes->currentItem();
    const std::int32_t command = links_.selectedCommand();
    // An item can be current without being selected, so both are checked before anything is
    // deleted.
    if (lst_keystrokes->count() == 0 || selected == nullptr || !selected->isSelected() ||
        target_ == nullptr || command <= 0) {
        return;
    }
    // The position comes from the number stored in the item's user data, not from its row. The
    // item is not used after the push, as the list may be refilled by then.
    history_->push(new EraseKeyEdit(*target_, command, selected->data(Qt::UserRole).toInt(),
                                    tr("Delete keystroke %1").arg(selected->text())));
}

void KeystrokePanel::cmd_keyup_Click() {
    moveKeystroke(+1);
}

void KeystrokePanel::cmd_keydown_Click() {
    moveKeystroke(-1);
}

// Up is +1 and down is -1, while rows count downwards, so the new row is selected - direction: row
// 2 moved up becomes row 1. The top row cannot go up; in a list of 4, row 3 cannot go down.
void KeystrokePanel::moveKeystroke(int direction) {
    const int count = lst_keystrokes->count();
    const QListWidgetItem* current = lst_keystrokes->currentItem();
    const int selected =
        current != nullptr && current->isSelected() ? lst_keystrokes->row(current) : -1;
    const std::int32_t command = links_.selectedCommand();
    if (count == 0 || selected < 0 || target_ == nullptr || command <= 0 ||
        !((direction > 0 && selected > 0) || (direction < 0 && selected < count - 1))) {
        return;
    }
    history_->push(
        new MoveKeyEdit(*target_, command, selected, direction,
                        direction > 0 ? tr("Move keystroke up") : tr("Move keystroke down")));
    // The moved keystroke stays selected.
    lst_keystrokes->setCurrentRow(selected - direction);
}

bool KeystrokePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lst_keystrokes && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        cmd_erasekey_Click();
    } else if (watched == txt_combowait && event->type() == QEvent::FocusIn) {
        // The zero timer waits until the current event is done; a mouse click that gives the focus
        // would otherwise place the cursor afterwards and undo the selection. If the box is
        // destroyed first, the call is dropped.
        QTimer::singleShot(0, txt_combowait, [field = txt_combowait] { field->selectAll(); });
    }
    // The base class returns false, so the list and the box still receive these events themselves.
    return QObject::eventFilter(watched, event);
}

// --- the slide

void KeystrokePanel::showKeyPanel() {
    if (links_.optionsVisible && links_.optionsVisible()) {
        return;
    }
    // The positions are not reset, so a slide out that is still under way turns round from where
    // it is.
    vKeyPanelSlide = 0;
    tmr_showkeys->start();
    showHalves(true, true);
}

void KeystrokePanel::hideKeyPanel() {
    // A recording for a command that is no longer selected is dropped.
    endRecording(false);
    vKeyPanelSlide = 1;
    tmr_showkeys->start();
    clearKeyEntry();
}

// Moves both halves one step. From the starting places, the list half needs 13 steps (-2475 to
// 125) and the entry half 17 (6580 to 3180), so the entry half decides when the timer stops, on
// the tick after its last step.
void KeystrokePanel::tmr_showkeys_Timer() {
    if (vKeyPanelSlide == 0) {
        if (keysTop_ < kKeysShownTop) {
            placeKeys(keysTop_ + kStepTwips);
        }
        if (addKeysLeft_ > kAddKeysShownLeft) {
            placeAddKeys(addKeysLeft_ - kStepTwips);
        } else {
            tmr_showkeys->stop();
        }
    } else if (vKeyPanelSlide == 1) {
        if (keysTop_ > kKeysHiddenTop) {
            placeKeys(keysTop_ - kStepTwips);
        } else {
            // The list half is out of sight and gets hidden, while the entry half keeps its state
            // because it may still be moving.
            showHalves(false, fra_addkeys->isVisible());
        }
        // Sliding out from 3180 takes 18 steps to 6780, the first value past 6615; the next tick
        // stops the timer and hides the half.
        if (addKeysLeft_ >= kAddKeysHiddenLeft) {
            tmr_showkeys->stop();
            showHalves(fra_addkey->isVisible(), false);
        } else {
            placeAddKeys(addKeysLeft_ + kStepTwips);
        }
    }
}

void KeystrokePanel::placeKeys(int topTwips) {
    keysTop_ = topTwips;
    const QPoint at(keysAt_.x(), keysAt_.y() + (topTwips - kKeysShownTop) / kTwipsPerPixel);
    img_keys->move(at);
    fra_addkey->move(at);
}

// Works like placeKeys but sideways: at 6580 the half sits 3400 / 15 = 226 whole pixels to the
// right of its shown place.
void KeystrokePanel::placeAddKeys(int leftTwips) {
    addKeysLeft_ = leftTwips;
    const QPoint at(addKeysAt_.x() + (leftTwips - kAddKeysShownLeft) / kTwipsPerPixel,
                    addKeysAt_.y());
    img_addkeys->move(at);
    fra_addkeys->move(at);
}

}  // namespace kelvora
