#include "app/StartWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/mdi_main.h"

namespace kelvora {

StartWindow::StartWindow(mdi_main& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName(QStringLiteral("frm_main"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Children take the client area's dark background unless they name their own.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setFixedSize(kSize);

    img_new = new QPushButton(QStringLiteral("New"), this);
    img_new->setObjectName(QStringLiteral("img_new"));
    img_load = new QPushButton(QStringLiteral("Load"), this);
    img_load->setObjectName(QStringLiteral("img_load"));
    lbl_version = new QLabel(QString::fromStdString(shell_.vVersionNumber), this);
    lbl_version->setObjectName(QStringLiteral("lbl_version"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(img_new);
    buttons->addWidget(img_load);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addStretch();
    layout->addWidget(lbl_version, 0, Qt::AlignRight);

    // The frame's handlers may close this window; closing only schedules its deletion.
    connect(img_new, &QPushButton::clicked, this, [this] { shell_.mnu_file_create_Click(); });
    connect(img_load, &QPushButton::clicked, this, [this] { shell_.mnu_file_open_Click(); });
}

// A child window is activated when it is shown in the frame and whenever the frame becomes the
// active window again. The first activation is queued so that it runs from the event loop,
// after the frame has finished loading.
void StartWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { activated(); });
}

bool StartWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !isHidden()) {
        activated();
    }
    return QWidget::event(event);
}

void StartWindow::activated() {
    shell_.commandlineParse();
}

}  // namespace kelvora
