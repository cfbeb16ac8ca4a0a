#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kelvora {

class mdi_main;

/// The start window: the frame's child while no list is open, with New and Load.
///
/// This plain window stands in for the designed start screen with its sliding menu and
/// first-run check; it already does what the shell relies on: it opens at the top-left of
/// the client area, shows the version, forwards New and Load to the frame's File menu handlers,
/// and asks the frame to handle the command line whenever it is activated.
class StartWindow : public QWidget {
    Q_OBJECT

public:
    /// Client size: 11805 x 8505 twips.
    static constexpr QSize kSize{787, 567};

    StartWindow(mdi_main& shell, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void activated();

    mdi_main& shell_;
    QPushButton* img_new = nullptr;
    QPushButton* img_load = nullptr;
    QLabel* lbl_version = nullptr;
};

}  // namespace kelvora
