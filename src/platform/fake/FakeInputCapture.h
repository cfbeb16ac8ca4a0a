#pragma once

#include <functional>
#include <string>

#include "platform/InputCapture.h"

namespace kelvora {

/// Input capture for tests: the test performs the presses and releases with perform().
class FakeInputCapture : public InputCapture {
public:
    bool start(std::function<void(const CapturedInput&)> sink, std::string& error) override {
        if (!failure.empty()) {
            error = failure;
            return false;
        }
        sink_ = std::move(sink);
        return true;
    }
    void stop() override { sink_ = nullptr; }

    bool watching() const { return static_cast<bool>(sink_); }
    /// Hands the input to the sink, as the desktop would while watching.
    void perform(const CapturedInput& input) {
        if (sink_) {
            sink_(input);
        }
    }
    /// When not empty, start() fails with this reason.
    std::string failure;

private:
    std::function<void(const CapturedInput&)> sink_;
};

}  // namespace kelvora
