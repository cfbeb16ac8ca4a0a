#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/KeyRecord.h"
#include "platform/Clock.h"
#include "platform/InputInjector.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

/// What the player sees of the activation settings; the recogniser (cls_speech) provides it.
class ActivationSource {
public:
    virtual ~ActivationSource() = default;
    virtual std::uint8_t activationType() const = 0;
    virtual const std::optional<KeyRecord>& activationKey() const = 0;
    /// Whether the activation input is held now.
    virtual bool isPressedActivation() = 0;
};

/// Plays keystroke records as synthetic keyboard and mouse events with their modifiers, hold
/// time, wait and repeat count, and the fixed 30 ms pauses.
///
/// Every pause is scheduled against an absolute deadline that runs from beginSequence(), so a
/// long macro ends on time however long the injection calls take.
class ActionPlayer {
public:
    ActionPlayer(InputInjector& injector, KeyboardLayout& layout, Clock& clock,
                 ActivationSource& activation);

    /// Starts a new timeline at the clock's present time. Call before playing a command set.
    void beginSequence();
    /// Plays one record; returns when all its events and pauses are done.
    void playKeystroke(const KeyRecord& record);
    /// Waits `milliseconds` after the last deadline of the timeline.
    void pause(std::int64_t milliseconds);

    /// For down = 1: "MOUSE LEFT" 0x0002, "MOUSE MIDDLE" 0x0020, "MOUSE RIGHT" 0x0008; for down =
    /// 0: 0x0004, 0x0040, 0x0010; any other name 0.
    static std::uint16_t mouseButtonFlags(const std::string& name, std::uint8_t down);

    void releaseActivationKey(const KeyRecord& record);
    void restoreActivationKey();

private:
    InputInjector& injector_;
    KeyboardLayout& layout_;
    Clock& clock_;
    ActivationSource& activation_;
    Clock::Duration deadline_{};
};

}  // namespace kelvora
