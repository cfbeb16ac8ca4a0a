#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/X11Display.h"
#include "support/XEventRecorder.h"

namespace kelvora::test {

/// A connection for the backend under test and a second client that records what the server
/// delivers. Skips when there is no X display; leaves no key or button down behind.
class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        }
        std::string error;
        display_ = X11Display::open("", error);
        ASSERT_TRUE(display_) << error;
        ASSERT_EQ(display_->missingExtensions(), "");
        recorder_ = std::make_unique<XEventRecorder>();
        ASSERT_TRUE(recorder_->ok()) << recorder_->error();
        recorder_->releaseEverything();
        recorder_->clear();
    }

    void TearDown() override {
        if (recorder_) {
            recorder_->releaseEverything();
        }
    }

    /// Everything recorded since the last call, once the backend's requests are handled.
    std::vector<RecordedEvent> recorded() {
        display_->sync();
        auto events = recorder_->events();
        recorder_->clear();
        return events;
    }

    /// Keys and buttons down now, once the backend's requests are handled.
    std::vector<unsigned> keysDown() {
        display_->sync();
        return recorder_->keycodesDown();
    }
    std::vector<unsigned> buttonsDown() {
        display_->sync();
        return recorder_->buttonsDown();
    }

    std::unique_ptr<X11Display> display_;
    std::unique_ptr<XEventRecorder> recorder_;
};

/// "press a" / "release <KP0>" / "press 1" (button) ...: one line per recorded event, keys by
/// keysym or, where the expectation names a position in angle brackets, by position.
inline std::string describe(const RecordedEvent& event, bool byPosition = false) {
    using Type = RecordedEvent::Type;
    switch (event.type) {
        case Type::kKeyPress:
        case Type::kKeyRelease: {
            const std::string what = byPosition ? "<" + event.keyName + ">" : event.keysym;
            return (event.type == Type::kKeyPress ? "press " : "release ") + what;
        }
        case Type::kButtonPress:
            return "press " + std::to_string(event.code);
        case Type::kButtonRelease:
            return "release " + std::to_string(event.code);
        case Type::kMotion:
            return "motion";
    }
    return {};
}

inline std::vector<std::string> describe(const std::vector<RecordedEvent>& events,
                                         bool byPosition = false) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        lines.push_back(describe(event, byPosition));
    }
    return lines;
}

}  // namespace kelvora::test
