#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/InputCapture.h"

namespace kelvora {

/// Input capture on the X server through XInput 2 raw events: every key and button of every
/// device, whichever window has the focus (the server sends raw events to whoever selects them
/// on the root window). A connection of its own is read on a thread of its own; what it reads
/// reaches the sink through the dispatcher, on the user-interface thread.
class X11InputCapture : public InputCapture {
public:
    /// `displayName` "" means $DISPLAY.
    X11InputCapture(std::string displayName, Dispatcher& dispatcher);
    ~X11InputCapture() override;
    X11InputCapture(const X11InputCapture&) = delete;
    X11InputCapture& operator=(const X11InputCapture&) = delete;

    bool start(std::function<void(const CapturedInput&)> sink, std::string& error) override;
    void stop() override;

private:
    struct Connection;
    void run(Connection& connection, std::shared_ptr<bool> live,
             std::function<void(const CapturedInput&)> sink);

    std::string displayName_;
    Dispatcher& dispatcher_;
    std::unique_ptr<Connection> connection_;
    std::thread reader_;
    /// Cleared by stop(): input read before then but not yet delivered is dropped.
    std::shared_ptr<bool> live_;
};

}  // namespace kelvora
