/*
 * Joins one key record into a single line, appending each part in display order; a part that is
 * unset or zero leaves no gap or placeholder, because its separating space belongs to the part
 * itself.
 */
#include "editor/KeystrokeDisplay.h"

namespace kelvora {

std::string keystrokeDisplayText(const KeyRecord& record) {
    std::string text;
    if (record.shiftSet()) {
        text += "Shift + ";
    }
    if (record.ctrlSet()) {
        text += "Ctrl + ";
    }
    if (record.altSet()) {
        text += "Alt + ";
    }
    text += record.keyString;
    if (record.repeatCount() > 0) {
        text += " x" + std::to_string(record.repeatCount());
    }
    if (record.holdMs() > 0) {
        text += " h:" + std::to_string(record.holdMs()) + "ms";
    }
    if (record.delayMs() > 0) {
        text += " w:" + std::to_string(record.delayMs()) + "ms";
    }
    return text;
}

}  // namespace kelvora
