#pragma once

// Helpers shared by the command list tests: list text from lines, and a one-line picture of a
// model that shows empty fields apart from fields set to 0.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "model/cls_command.h"

namespace kelvora::test {

/// Lines joined with CR LF, each line ended, as the writer produces them.
inline std::string lclText(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

inline void describeField(std::string& out, const char* name,
                          const std::optional<std::int64_t>& value) {
    if (value) {
        out += " ";
        out += name;
        out += "=" + std::to_string(*value);
    }
}

/// 'key' followed by the fields that hold a value, e.g. 'r' delay=50 shift=1.
inline std::string describeKey(const KeyRecord& record) {
    std::string out = "'" + record.keyString + "'";
    describeField(out, "hold", record.keyHold);
    describeField(out, "delay", record.keyDelay);
    describeField(out, "repeat", record.keyRepeat);
    describeField(out, "shift", record.keyShift);
    describeField(out, "ctrl", record.keyCtrl);
    describeField(out, "alt", record.keyAlt);
    return out;
}

/// The whole model on one line:
///   type=3 input='{F12}' ctrl=1 conf=1 | groups 'weapons' | 'fire'/1 ['MOUSE LEFT' hold=200]
/// Each command shows its text, group number and keystrokes; "!" marks a broken model (cKeys
/// not parallel to cCommands).
inline std::string describe(const cls_command& model) {
    std::string out = "type=" + std::to_string(model.vActivationType);
    out += " input=" + (model.vActivationKey ? describeKey(*model.vActivationKey) : "none");
    out += model.vConfidenceThreshold ? " conf=1" : " conf=0";
    out += " | groups";
    for (const std::string& group : model.cGroups) {
        out += " '" + group + "'";
    }
    if (model.cKeys.size() != model.cCommands.size()) {
        out += " ! " + std::to_string(model.cKeys.size()) + " keystroke lists";
    }
    for (std::size_t i = 0; i < model.cCommands.size(); ++i) {
        out += " | '" + model.cCommands[i].commandString + "'/" +
               std::to_string(model.cCommands[i].groupNumber) + " [";
        if (i < model.cKeys.size()) {
            for (std::size_t k = 0; k < model.cKeys[i].size(); ++k) {
                out += (k == 0 ? "" : ", ") + describeKey(model.cKeys[i][k]);
            }
        }
        out += "]";
    }
    return out;
}

/// A push-to-toggle list on Ctrl + {F12}, one command without a group and two groups, in the
/// form the writer produces.
inline const std::string kExampleList = lclText({
    "ACTIVATION PTT",
    "KEY {F12}",
    "SHIFT=",
    "CTRL=1",
    "ALT=",
    "CONFIDENCETHRESHOLD 1",
    "COMMAND pause game",
    "KEY {ESC}",
    "SHIFT=",
    "CTRL=",
    "ALT=",
    "GROUP weapons",
    "COMMAND fire",
    "KEY MOUSE LEFT",
    "HOLD=200",
    "SHIFT=",
    "CTRL=",
    "ALT=",
    "COMMAND reload",
    "KEY r",
    "DELAY=50",
    "REPEAT=2",
    "SHIFT=1",
    "CTRL=",
    "ALT=",
    "GROUP menus",
    "COMMAND quick save",
    "KEY {F5}",
    "SHIFT=",
    "CTRL=",
    "ALT=",
});

inline const std::string kExampleDescription =
    "type=3 input='{F12}' ctrl=1 conf=1 | groups 'weapons' 'menus' | 'pause game'/0 ['{ESC}']"
    " | 'fire'/1 ['MOUSE LEFT' hold=200] | 'reload'/1 ['r' delay=50 repeat=2 shift=1]"
    " | 'quick save'/2 ['{F5}']";

inline cls_command readList(std::string_view bytes) {
    cls_command model;
    model.LoadCommandsFromBytes(bytes);
    return model;
}

}  // namespace kelvora::test
