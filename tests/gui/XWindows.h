#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::testing {

/// A mapped top-level window as the X server sees it.
struct XTopLevel {
    std::uint64_t id = 0;
    std::string title;  ///< _NET_WM_NAME, else WM_NAME
    int width = 0;
    int height = 0;
};

/// The viewable top-level windows (children of the root) whose _NET_WM_PID is `pid`, on the
/// display named by $DISPLAY.
std::vector<XTopLevel> viewableWindowsOf(std::int64_t pid);

/// Asks the window to close as a window manager does when the user clicks its close button
/// (a WM_DELETE_WINDOW message).
void requestClose(std::uint64_t window);

}  // namespace kelvora::testing
