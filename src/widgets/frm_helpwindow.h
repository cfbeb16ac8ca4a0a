#pragma once

#include "widgets/SkinnedWindow.h"
#include "widgets/mdlProc.h"

class QLabel;

namespace kelvora {

class LiveButton;

/// The help window: a modal skinned pop-up (opacity 250) that shows a title and a few
/// paragraphs of text in white over its picture. It centres itself on the main frame every
/// time it is activated and stays until its Close button is pressed.
class frm_helpwindow : public SkinnedWindow {
    Q_OBJECT
public:
    static constexpr int kOpacity = 250;

    explicit frm_helpwindow(QWidget* mainFrame);

    /// mdi_main.helpWindow: fills the title and text labels and shows the window modally; it
    /// returns when the window has been closed. Lines in `text` may be separated by CR LF.
    static void helpWindow(QWidget* mainFrame, const QString& title, const QString& text);

    /// Puts the title and the text into their labels (CR LF written as line breaks).
    void setCaptions(const QString& title, const QString& text);

    QLabel* Image1;  // the question-mark badge; does not drag
    QLabel* Image2;  // the rule under the title; drags
    QLabel* lbl_title;
    QLabel* lbl_text;
    LiveButton* cmd_close;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    mdlProc tracker;
};

}  // namespace kelvora
