#include "activation/ActivationInput.h"

#include <string_view>

#include "input/KeyNames.h"

namespace kelvora {

namespace {

struct MouseActivation {
    std::string_view suffix;  ///< what follows "MOUSE" in the name
    int virtualKey;
};

constexpr MouseActivation kMouseActivations[] = {
    {" LEFT", VK_LBUTTON}, {" MIDDLE", VK_MBUTTON}, {" RIGHT", VK_RBUTTON},
    {"4", VK_XBUTTON1},    {"5", VK_XBUTTON2},
};

}  // namespace

ActivationInput::ActivationInput(KeyState& keyState, KeyboardLayout& layout, cls_joystick& joystick)
    : keyState_(keyState), layout_(layout), joystick_(joystick) {}

bool ActivationInput::isDown(int virtualKey) {
    return keyState_.GetAsyncKeyState(virtualKey) < 0;
}

bool ActivationInput::isPressedActivation(const std::optional<KeyRecord>& activationKey) {
    if (!activationKey) {
        return false;
    }
    const std::string& s = activationKey->keyString;
    const std::string_view kind = getInputKind(s);

    if (kind == kInputKindJoy) {
        std::int16_t joyID = 0;
        std::int32_t bytePOV = -1;
        std::int32_t byteVal = -1;
        cls_joystick::joyStringtoByte(s, joyID, bytePOV, byteVal);
        if (bytePOV >= 0) {
            return joystick_.joyIsPOVStatus(joyID, bytePOV);
        }
        if (byteVal >= 0) {
            return joystick_.joyIsButtonStatus(joyID, byteVal);
        }
        return false;
    }

    if (kind == kInputKindMouse) {
        const std::string_view button = std::string_view(s).substr(5);
        for (const MouseActivation& mouse : kMouseActivations) {
            if (button == mouse.suffix) {
                return isDown(mouse.virtualKey);
            }
        }
        return false;
    }

    bool keyHeld = true;
    if (!s.empty()) {
        bool extended = false;
        const std::int32_t code = Keycode2Virtualkey(layout_, s, extended);
        // A character's code carries the layout's shift state in its high byte ("A" is 0x141
        // on a US layout). Whether the input is held depends on its key, the low byte; the
        // modifiers are matched against the input's own flags below. A character that no key
        // types is never held.
        keyHeld = code >= 0 && isDown(code & 0xFF);
    }
    const bool shiftMatches = isDown(VK_SHIFT) == activationKey->shiftSet();
    const bool ctrlMatches = isDown(VK_CONTROL) == activationKey->ctrlSet();
    const bool altMatches = isDown(VK_MENU) == activationKey->altSet();
    return keyHeld && shiftMatches && ctrlMatches && altMatches;
}

}  // namespace kelvora
