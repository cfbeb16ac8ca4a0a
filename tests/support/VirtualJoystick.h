#pragma once

#include <SDL.h>

namespace kelvora::test {

/// A joystick made in software with SDL's virtual joystick API, attached while the object
/// lives. It needs no device and no display (SDL_VIDEODRIVER=dummy), only SDL's joystick
/// subsystem started, as SdlJoystickDriver does. SDL applies the states set here at its next
/// SDL_JoystickUpdate(), which the driver calls on every read.
class VirtualJoystick {
public:
    explicit VirtualJoystick(int buttons = 12, int hats = 1) {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, buttons, hats);
        if (index >= 0) {
            instance_ = SDL_JoystickGetDeviceInstanceID(index);
            handle_ = SDL_JoystickOpen(index);
        }
    }
    ~VirtualJoystick() { detach(); }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool valid() const { return handle_ != nullptr; }
    /// Buttons are numbered from 1, as in joystick strings.
    void press(int button) { SDL_JoystickSetVirtualButton(handle_, button - 1, SDL_PRESSED); }
    void release(int button) { SDL_JoystickSetVirtualButton(handle_, button - 1, SDL_RELEASED); }
    void hat(Uint8 value) { SDL_JoystickSetVirtualHat(handle_, 0, value); }

    /// Pulls the joystick out, as a user unplugging it.
    void detach() {
        if (handle_ == nullptr) {
            return;
        }
        SDL_JoystickClose(handle_);
        handle_ = nullptr;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == instance_) {
                SDL_JoystickDetachVirtual(index);
                return;
            }
        }
    }

private:
    SDL_Joystick* handle_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

}  // namespace kelvora::test
