#include "platform/sdl/SdlJoystickDriver.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace kelvora {

struct SdlJoystickDriver::Slot {
    SDL_Joystick* joystick = nullptr;  // null while the slot is free
    SDL_JoystickID instance = -1;
};

namespace {

constexpr int kMaskButtons = 32;  // dwButtons has one bit per button

std::uint32_t hatHundredths(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:  // centred, or a combination no hat can take (up and down at once)
            return JOY_POVCENTERED;
    }
}

}  // namespace

SdlJoystickDriver::SdlJoystickDriver() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Starting the joystick subsystem starts SDL's event loop too, which by default catches
    // SIGINT and SIGTERM to turn them into quit events that nobody here reads: the program
    // would no longer end on Ctrl+C or on a plain kill.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    initialized_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (initialized_) {
        // States are read directly after SDL_JoystickUpdate(). Left enabled, every button
        // change would also queue an event that nothing takes off the queue.
        SDL_JoystickEventState(SDL_IGNORE);
    }
}

SdlJoystickDriver::~SdlJoystickDriver() {
    if (!initialized_) {
        return;
    }
    for (Slot& slot : slots_) {
        if (slot.joystick != nullptr) {
            SDL_JoystickClose(slot.joystick);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void SdlJoystickDriver::refreshDevices() {
    // Reads the devices' new states, and on Linux also looks for devices that came or went.
    SDL_JoystickUpdate();

    for (Slot& slot : slots_) {
        if (slot.joystick != nullptr && !SDL_JoystickGetAttached(slot.joystick)) {
            SDL_JoystickClose(slot.joystick);
            slot = Slot{};
        }
    }

    const int devices = SDL_NumJoysticks();
    for (int index = 0; index < devices; ++index) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        if (instance < 0 || std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
                return slot.joystick != nullptr && slot.instance == instance;
            })) {
            continue;
        }
        // Opening can fail for a device that just appeared (its access rights are often set a
        // moment after the device node); it is simply tried again on the next call.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (joystick == nullptr) {
            continue;
        }
        auto freeSlot = std::find_if(slots_.begin(), slots_.end(),
                                     [](const Slot& slot) { return slot.joystick == nullptr; });
        if (freeSlot == slots_.end()) {
            freeSlot = slots_.insert(slots_.end(), Slot{});
        }
        freeSlot->joystick = joystick;
        freeSlot->instance = instance;
    }
}

std::uint32_t SdlJoystickDriver::joyGetNumDevs() {
    if (!initialized_) {
        return 0;
    }
    refreshDevices();
    return static_cast<std::uint32_t>(slots_.size());
}

std::uint32_t SdlJoystickDriver::joyGetPosEx(std::uint32_t id, JOYINFOEX& info) {
    if (!initialized_) {
        return JOYERR_PARMS;
    }
    refreshDevices();
    if (id >= slots_.size()) {
        return JOYERR_PARMS;
    }
    SDL_Joystick* joystick = slots_[id].joystick;
    if (joystick == nullptr || !SDL_JoystickGetAttached(joystick)) {
        return JOYERR_UNPLUGGED;
    }

    std::uint32_t buttons = 0;
    std::uint32_t down = 0;
    const int buttonCount = std::min(SDL_JoystickNumButtons(joystick), kMaskButtons);
    for (int button = 0; button < buttonCount; ++button) {
        if (SDL_JoystickGetButton(joystick, button) != 0) {
            buttons |= std::uint32_t{1} << button;
            ++down;
        }
    }
    info.dwButtons = buttons;
    info.dwButtonNumber = down;
    info.dwPOV = SDL_JoystickNumHats(joystick) > 0 ? hatHundredths(SDL_JoystickGetHat(joystick, 0))
                                                   : JOY_POVCENTERED;

    // SDL axes run -32768 .. 32767; winmm positions run 0 .. 65535 with the centre at 32767.
    const std::array<std::uint32_t*, 6> positions = {&info.dwXpos, &info.dwYpos, &info.dwZpos,
                                                     &info.dwRpos, &info.dwUpos, &info.dwVpos};
    const int axes = SDL_JoystickNumAxes(joystick);
    for (int axis = 0; axis < static_cast<int>(positions.size()); ++axis) {
        *positions[static_cast<std::size_t>(axis)] =
            axis < axes ? static_cast<std::uint32_t>(SDL_JoystickGetAxis(joystick, axis) + 32768)
                        : 32767;
    }
    return JOYERR_NOERROR;
}

}  // namespace kelvora
