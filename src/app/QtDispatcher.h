#pragma once

#include <QObject>

#include "platform/Dispatcher.h"

namespace kelvora {

/// Runs posted work on the user-interface thread as queued calls of Qt's event loop, in
/// posting order. Work still queued when the dispatcher is destroyed is dropped, so a speech
/// worker that posts while the program ends reaches nothing that is gone.
class QtDispatcher : public Dispatcher {
public:
    /// Must be created on the user-interface thread.
    QtDispatcher() = default;

    void post(std::function<void()> task) override;

private:
    QObject receiver_;
};

}  // namespace kelvora
