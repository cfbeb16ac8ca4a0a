#pragma once

#include <string>

#include "model/KeyRecord.h"

namespace kelvora {

/// How the editor's keystroke list shows one keystroke: the modifier prefixes of the set flags
/// ("Shift + ", "Ctrl + ", "Alt + ", always in that order), the key string exactly as stored,
/// then " x<repeat>", " h:<hold>ms" and " w:<wait>ms", each only when its value is above 0.
/// "Shift + Ctrl + {F1} x2 h:100ms w:50ms"; a bare "a" when nothing else is set.
std::string keystrokeDisplayText(const KeyRecord& record);

}  // namespace kelvora
