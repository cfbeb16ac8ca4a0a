#pragma once

#include <QObject>

#include <cstddef>
#include <map>
#include <memory>

class QTimer;
class QWidget;

namespace kelvora {

class clsTrackInfo;

/// Hover and leave tracking for the windows of one host form.
///
/// A window handed to startTracking gets this object as its event filter, which plays the part
/// of a replaced window procedure: every mouse move (and the pointer entering) is a tracking
/// request that arms one leave report and restarts a one-shot hover timer of the window's
/// current HoverTime. So the tracked window's clsTrackInfo raises MouseHover each time the
/// pointer comes to rest inside it for HoverTime ms, and MouseLeave once each time it leaves.
///
/// The registry of tracked windows, `trackedWindows`, exists only while a window is tracked:
/// the first startTracking creates it and the stopTracking that removes the last entry releases
/// it, together with the hover timers it holds.
///
/// Ownership: there is no program-wide registry. Each form that hosts image buttons owns one
/// mdlProc and hands it to its buttons, which register themselves while they live. The buttons
/// keep only a guarded pointer to it, so the two may go in either order when the form is torn
/// down: a button destroyed first stops its own tracking, and an mdlProc destroyed first stops
/// tracking every window still registered. Tests observe the registry through hasRegistry().
class mdlProc : public QObject {
    Q_OBJECT
public:
    explicit mdlProc(QObject* parent = nullptr);
    ~mdlProc() override;

    mdlProc(const mdlProc&) = delete;
    mdlProc& operator=(const mdlProc&) = delete;

    /// Registers `info` under its window (info.hWnd must be set) and starts watching that
    /// window; a pointer already inside it counts as a first tracking request. Registering a
    /// window again replaces its entry.
    void startTracking(clsTrackInfo& info);
    /// Arms one leave report and (re)starts the hover timer with info.HoverTime.
    void requestTracking(clsTrackInfo& info);
    /// Stops watching info's window and removes its entry; releases the registry when that was
    /// the last one. Does nothing while no registry exists.
    void stopTracking(clsTrackInfo& info);

    /// Whether the registry exists (some window is tracked).
    bool hasRegistry() const { return trackedWindows != nullptr; }
    /// Number of tracked windows.
    std::size_t trackedCount() const { return trackedWindows ? trackedWindows->size() : 0; }
    /// Whether `window` has an entry.
    bool isTracked(const QWidget* window) const;

protected:
    /// trackWindowProc: turns the tracked windows' pointer events into tracking requests and
    /// leave reports. Every event is passed on to the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        clsTrackInfo* info = nullptr;
        std::unique_ptr<QTimer> hoverTimer;
        bool leaveArmed = false;
        QMetaObject::Connection windowDestroyed;
    };
    using Registry = std::map<const QObject*, Entry>;

    Entry* find(const QObject* window) const;
    void release(const QObject* window, bool windowAlive);

    std::unique_ptr<Registry> trackedWindows;
};

}  // namespace kelvora
