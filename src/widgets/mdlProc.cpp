#include "widgets/mdlProc.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "widgets/clsTrackInfo.h"

namespace kelvora {

mdlProc::mdlProc(QObject* parent) : QObject(parent) {}

mdlProc::~mdlProc() {
    // The host form may go before its buttons: leave no filter behind on a window that outlives
    // this object.
    if (!trackedWindows) {
        return;
    }
    for (auto& [window, entry] : *trackedWindows) {
        disconnect(entry.windowDestroyed);
        const_cast<QObject*>(window)->removeEventFilter(this);
    }
    trackedWindows.reset();
}

mdlProc::Entry* mdlProc::find(const QObject* window) const {
    if (!trackedWindows) {
        return nullptr;
    }
    auto it = trackedWindows->find(window);
    return it == trackedWindows->end() ? nullptr : &it->second;
}

bool mdlProc::isTracked(const QWidget* window) const {
    return find(window) != nullptr;
}

void mdlProc::startTracking(clsTrackInfo& info) {
    if (info.hWnd == nullptr) {
        return;
    }
    if (!trackedWindows) {
        trackedWindows = std::make_unique<Registry>();
    }
    Entry& entry = (*trackedWindows)[info.hWnd];
    entry.info = &info;
    entry.leaveArmed = false;
    if (!entry.hoverTimer) {
        entry.hoverTimer = std::make_unique<QTimer>();
        entry.hoverTimer->setSingleShot(true);
        const QObject* window = info.hWnd;
        connect(entry.hoverTimer.get(), &QTimer::timeout, this, [this, window] {
            // One hover report per request: the one-shot timer stays stopped until the next
            // move. The leave report stays armed.
            if (Entry* e = find(window)) {
                e->info->RaiseMouseHover();
            }
        });
    }
    info.hWnd->installEventFilter(this);
    if (!entry.windowDestroyed) {
        // A window deleted while still registered takes its entry with it, so no stale key
        // is ever looked up or unhooked.
        entry.windowDestroyed = connect(info.hWnd, &QObject::destroyed, this,
                                        [this, window = static_cast<const QObject*>(info.hWnd)] {
                                            if (trackedWindows) {
                                                release(window, false);
                                            }
                                        });
    }
    // A window that starts under a resting pointer reports like one the pointer just entered.
    // One elsewhere waits for the pointer: it owes no leave report for an exit it never saw.
    if (info.hWnd->underMouse()) {
        requestTracking(info);
    }
}

void mdlProc::requestTracking(clsTrackInfo& info) {
    Entry* entry = find(info.hWnd);
    if (entry == nullptr) {
        return;
    }
    entry->leaveArmed = true;
    entry->hoverTimer->start(info.HoverTime);
}

void mdlProc::stopTracking(clsTrackInfo& info) {
    if (!trackedWindows) {
        return;
    }
    release(info.hWnd, true);
}

void mdlProc::release(const QObject* window, bool windowAlive) {
    auto it = trackedWindows->find(window);
    if (it == trackedWindows->end()) {
        return;
    }
    disconnect(it->second.windowDestroyed);
    if (windowAlive) {
        const_cast<QObject*>(window)->removeEventFilter(this);
    }
    trackedWindows->erase(it);
    if (trackedWindows->empty()) {
        trackedWindows.reset();
    }
}

bool mdlProc::eventFilter(QObject* watched, QEvent* event) {
    Entry* entry = find(watched);
    if (entry == nullptr) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            requestTracking(*entry->info);
            break;
        case QEvent::Leave:
            if (entry->leaveArmed) {
                // A leave report ends the whole request, hover included.
                entry->leaveArmed = false;
                entry->hoverTimer->stop();
                entry->info->RaiseMouseLeave();
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace kelvora
