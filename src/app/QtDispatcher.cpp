/*
 * Queues each task for the receiver's thread, so post returns before the task runs, even when
 * called on that thread.
 */
#include "app/QtDispatcher.h"

namespace kelvora {

void QtDispatcher::post(std::function<void()> task) {
    QMetaObject::invokeMethod(&receiver_, std::move(task), Qt::QueuedConnection);
}

}  // namespace kelvora
