/*
 * Answers key queries from a table of 256 flags and counts every query, out-of-range ones
 * included.
 */
#include "platform/fake/FakeKeyState.h"

namespace kelvora {

std::int16_t FakeKeyState::GetAsyncKeyState(int virtualKey) {
    ++readCount_;
    // The range tests come first, so the table is never indexed out of bounds.
    if (virtualKey < 0 || virtualKey > 0xFF || !down_[static_cast<std::size_t>(virtualKey)]) {
        return 0;
    }
    return static_cast<std::int16_t>(0x8000);
}

void FakeKeyState::setDown(int virtualKey, bool down) {
    if (virtualKey >= 0 && virtualKey <= 0xFF) {
        down_[static_cast<std::size_t>(virtualKey)] = down;
    }
}

void FakeKeyState::setOnlyDown(std::initializer_list<int> virtualKeys) {
    releaseAll();
    for (int key : virtualKeys) {
        setDown(key, true);
    }
}

}  // namespace kelvora
