#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QString>
#include <QStringList>

/// The program's pictures (SVG files in assets/, compiled into the forms library). Every image
/// button has a face `<name>` and a hover face `<name>_over` of the same size. Sizes in pixels:
///
/// - start screen `frm_main`: start_background 787 x 567 (its 11805 x 8505 twips); start_menu
///   238 x 112 for `img_menu`, with `fra_menu` (193 x 65) lying 24, 12 inside it; btn_new and
///   btn_load 92 x 30; btn_srsetup 193 x 28 ("Speech Engine settings"); start_helper 226 x 57
///   and start_helper_text 172 x 34 for `img_helper` and `img_txt_helper`; the decorations
///   start_logo 300 x 96 and start_decor 210 x 200.
/// - about_link 82 x 24: `img_about` of the start screen and the editor.
/// - first-run dialog `frm_setup`: setup_text 360 x 120, btn_setup and btn_skip 150 x 30.
/// - editor: btn_close, btn_save 96 x 28 and btn_saveas 110 x 28; btn_addcommand,
///   btn_editcommand, btn_deletecommand 116 x 26 ("Add", "Edit", "Delete" under the commands:
///   `cmd_addcommand`, `cmd_modifycommand`, `cmd_erasecommand`); btn_addgroup, btn_editgroup,
///   btn_deletegroup 130 x 26; listen_on and listen_off 150 x 30.
/// - faces shared by several buttons, 28 x 28: btn_plus (`cmd_addkeycombo`, `cmd_opt_ok`,
///   `cmd_ok`, `cmd_joy_ok`), btn_cross (`cmd_erasekey`,
///   `cmd_opt_cancel`, `cmd_joy_cancel`), btn_up and btn_down (`cmd_keyup`,
///   `cmd_keydown`).
/// - options panel: opt_tab 120 x 28 (`img_opt_button`), btn_options 92 x 22 (`img_opttext`,
///   "options" with an upward arrow), btn_change 76 x 22 (`cmd_opt_change`), btn_question
///   22 x 22 (`btn_helpconfidence`).
/// - activation input dialog: activation_background 480 x 226 (its `picBackground`, with the
///   heading), btn_select 76 x 22 (`cmd_joyselect`).
/// - the command and group dialogs: btn_dialog_add 96 x 28 ("Add", `cmd_add`) and
///   btn_dialog_cancel 104 x 28 ("Cancel", `cmd_cancel`).
/// - skinned pop-ups: close_window 156 x 24 ("Close this window"), about_* and help_*.
namespace kelvora::artwork {

/// The colour that skinned windows leave out: pixels of exactly this colour are see-through.
inline constexpr QRgb kColourKey = qRgb(255, 0, 128);

/// The program's two teal tones, shared by every picture and by widgets drawn over them.
inline constexpr QRgb kTeal = qRgb(54, 97, 101);
inline constexpr QRgb kTealLight = qRgb(102, 145, 149);

/// Resource path of a picture: ":/<name>.svg".
QString resourcePath(const QString& name);

/// Renders the SVG picture `name` from the resources at its own size (its width and height
/// attributes, in pixels), with `devicePixelRatio` times as many device pixels. Areas the
/// picture leaves unpainted are transparent. A missing or broken picture gives a null pixmap.
/// Image buttons take a face and its hover face as `<name>` and `<name>_over`.
QPixmap picture(const QString& name, qreal devicePixelRatio = 1.0);
/// The same from SVG text (for pictures whose words are filled in at run time).
QPixmap pictureFromSvg(const QByteArray& svg, qreal devicePixelRatio = 1.0);

/// Renders a skinned window's background picture for colour keying. The window shape is a
/// 1-bit mask, so the picture must have hard edges: every pixel comes out either exactly
/// kColourKey or fully opaque, with the edge pixels in their own colour rather than blended
/// with the key (a blend would show as a pink fringe the key does not cut). The SVG paints
/// its see-through areas with the key colour written "#ff0080"; shapes over them are drawn
/// smooth inside and cut at half coverage on their edges.
QImage skin(const QString& name);
QImage skinFromSvg(const QByteArray& svg);

/// The names of every picture in the resources, sorted.
QStringList names();

/// The SVG text of a resource picture, empty when it does not exist.
QByteArray svgText(const QString& name);

/// The words a picture shows (its text elements in order, joined by blanks), for naming the
/// picture or the button that carries it to assistive technology. Empty for a picture without
/// words or one that does not exist.
QString words(const QString& name);

/// Escapes text for use inside SVG character data or attribute values.
QByteArray xmlEscaped(const QString& text);

}  // namespace kelvora::artwork
