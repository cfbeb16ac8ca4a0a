#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/x11/X11Display.h"

namespace kelvora {
namespace {

// Opening fails with a message, not a crash, where there is no server to talk to.
TEST(X11DisplayTest, NoServerGivesAnErrorAndNoDisplay) {
    std::string error;
    EXPECT_EQ(X11Display::open(":987", error), nullptr);
    EXPECT_NE(error.find(":987"), std::string::npos) << error;
}

TEST(X11DisplayTest, NoDisplaySetGivesAnErrorAndNoDisplay) {
    std::optional<std::string> saved;
    if (const char* display = std::getenv("DISPLAY")) {
        saved = display;
    }
    unsetenv("DISPLAY");
    std::string error;
    const auto display = X11Display::open("", error);
    if (saved) {
        setenv("DISPLAY", saved->c_str(), 1);
    }
    EXPECT_EQ(display, nullptr);
    EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelvora
