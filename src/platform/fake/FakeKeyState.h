#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "platform/KeyState.h"

namespace kelvora {

/// A settable table of which keys and mouse buttons are down, for tests.
class FakeKeyState : public KeyState {
public:
    /// 0x8000 (negative) while down, 0 otherwise; codes outside 0..255 are never down.
    std::int16_t GetAsyncKeyState(int virtualKey) override;

    void setDown(int virtualKey, bool down);
    /// Exactly these keys are down from now on.
    void setOnlyDown(std::initializer_list<int> virtualKeys);
    void releaseAll() { down_.fill(false); }
    /// How many times GetAsyncKeyState was asked, to show when the state is not read at all.
    int readCount() const { return readCount_; }

private:
    std::array<bool, 256> down_{};
    int readCount_ = 0;
};

}  // namespace kelvora
