#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "input/ActivationSource.h"
#include "model/KeyRecord.h"
#include "platform/Clock.h"
#include "platform/InputInjector.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

/// Plays keystroke records as synthetic keyboard and mouse events with their modifiers, hold
/// time, wait and repeat count, and the fixed 30 ms pauses. In push-to-activate mode it lets
/// go of a held activation key around each key it plays and presses it again afterwards, so
/// the activation key does not mix with the keys being typed.
///
/// Every pause is scheduled against an absolute deadline that runs from beginSequence(), so a
/// long macro ends on time however long the injection calls take.
///
/// When the clock reports that the program is stopping, or the interruption flag is set (the
/// stop key, the list closing), playing ends at once: the player sends only the key-ups of what
/// the current record holds, and plays nothing more until the next beginSequence(). The
/// injector's releaseAll() does the rest.
class ActionPlayer {
public:
    /// The fixed pause after pressing modifiers, before releasing them, as the default hold and
    /// between the records of a command.
    static constexpr std::int64_t kFixedPauseMs = 30;

    ActionPlayer(InputInjector& injector, KeyboardLayout& layout, Clock& clock,
                 ActivationSource& activation);

    /// Every wait also ends, and playing stops, as soon as `*interrupted` is true (whoever sets
    /// it wakes the clock). Null: only the clock's stop ends playing.
    void setInterruption(const std::atomic<bool>* interrupted) { interrupted_ = interrupted; }

    /// Starts a new timeline at the clock's present time. Call before playing a command set.
    void beginSequence();
    /// Plays one record; returns when all its events and pauses are done. False when playing
    /// was stopped (now or earlier in the sequence).
    bool playKeystroke(const KeyRecord& record);
    /// Waits `milliseconds` after the last deadline of the timeline. False when stopped.
    bool pause(std::int64_t milliseconds);
    /// Whether the clock reported a stop since beginSequence().
    bool stopped() const { return stopped_; }

    /// For down = 1: "MOUSE LEFT" 0x0002, "MOUSE MIDDLE" 0x0020, "MOUSE RIGHT" 0x0008; for down =
    /// 0: 0x0004, 0x0040, 0x0010; any other name 0.
    static std::uint16_t mouseButtonFlags(const std::string& name, std::uint8_t down);

    /// In push-to-activate mode with a keyboard activation input: releases the activation
    /// input's modifiers that `record` does not use, and its key unless `record` plays the
    /// same key.
    void releaseActivationKey(const KeyRecord& record);
    /// In push-to-activate mode with a keyboard activation input that is still held: presses
    /// its key and then its modifiers again.
    void restoreActivationKey();

private:
    struct KeyCodes {
        bool exists = false;  ///< false when no key of the layout types the name
        std::uint8_t virtualKey = 0;
        std::uint8_t scanCode = 0;
        bool extended = false;
        std::uint8_t layoutShiftState = 0;  ///< 1 Shift, 2 Ctrl, 4 Alt needed by the layout
    };
    struct Held;

    KeyCodes lookUpKey(const std::string& keyName);
    bool keyboardActivation() const;
    bool wait(std::int64_t milliseconds);
    bool sleepUntilDeadline();
    void abandon(const Held& held);

    InputInjector& injector_;
    KeyboardLayout& layout_;
    Clock& clock_;
    ActivationSource& activation_;
    const std::atomic<bool>* interrupted_ = nullptr;
    Clock::Duration deadline_{};
    bool stopped_ = false;
};

}  // namespace kelvora
