// kelvora-cli check / dump / write: reading a command list and showing or rewriting it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "model/LclWriter.h"
#include "model/cls_command.h"

namespace kelvora::cli {

namespace {

// The count must match exactly, so a surplus argument is refused like a missing one: "check a b"
// has 2 arguments against 1 and prints the usage line. Callers answer false with kExitUsage.
bool expectArguments(const Invocation& call, std::size_t count, const char* usage) {
    if (call.args.size() == count) {
        return true;
    }
    call.err << "usage: kelvora-cli " << usage << "\n";
    return false;
}

// Fills the caller's model in place and prints the reason itself when loading fails, so callers
// only return kExitFailure and leave the model unused.
bool loadList(const Invocation& call, const std::string& path, cls_command& model) {
    std::string error;
    if (model.LoadCommands(path, error)) {
        return true;
    }
    call.err << "kelvora-cli: cannot read " << error << "\n";
    return false;
}

// Takes the object by value and returns it with the flags added. An ordered_json keeps insertion
// order, so the flags come after whatever the caller has already set.
nlohmann::ordered_json modifierFlags(nlohmann::ordered_json object, const KeyRecord& record) {
    object["keyShift"] = record.shiftSet();
    object["keyCtrl"] = record.ctrlSet();
    object["keyAlt"] = record.altSet();
    return object;
}

nlohmann::ordered_json keystrokeJson(const KeyRecord& record) {
    nlohmann::ordered_json key;
    key["keyString"] = record.keyString;
    key["keyHold"] = record.holdMs();
    key["keyDelay"] = record.delayMs();
    key["keyRepeat"] = record.repeatCount();
    return modifierFlags(std::move(key), record);
}

// Keys appear in the output in the order they are assigned here, so moving a statement changes the
// dumped text.
nlohmann::ordered_json modelJson(const cls_command& model) {
    nlohmann::ordered_json root;
    root["activationType"] = model.vActivationType;
    if (model.vActivationKey) {
        nlohmann::ordered_json input;
        input["keyString"] = model.vActivationKey->keyString;
        root["activationKey"] = modifierFlags(std::move(input), *model.vActivationKey);
    } else {
        // An explicit null keeps the key present in the output when the list has no activation
        // key.
        root["activationKey"] = nullptr;
    }
    root["confidenceThreshold"] = model.vConfidenceThreshold;
    // Assigned as an array up front so that a list without groups dumps as [] and not as null;
    // "commands" and "keys" below do the same.
    root["groups"] = nlohmann::ordered_json::array();
    for (const std::string& group : model.cGroups) {
        root["groups"].push_back(group);
    }
    root["commands"] = nlohmann::ordered_json::array();
    // Command numbers start at 1 and include commandCount(), while the JSON array counts from 0:
    // command 3 becomes element 2. The dereference below relies on this range.
    for (std::int32_t number = 1; number <= model.commandCount(); ++number) {
        const CommandRecord& command = *model.command(number);
        nlohmann::ordered_json entry;
        entry["commandString"] = command.commandString;
        entry["groupNumber"] = command.groupNumber;
        entry["keys"] = nlohmann::ordered_json::array();
        // A command with no key list keeps the empty array set above.
        if (const KeyList* keys = model.keys(number)) {
            for (const KeyRecord& record : *keys) {
                entry["keys"].push_back(keystrokeJson(record));
            }
        }
        root["commands"].push_back(std::move(entry));
    }
    return root;
}

}  // namespace

int runCheck(const Invocation& call) {
    if (!expectArguments(call, 1, "check FILE")) {
        return kExitUsage;
    }
    cls_command model;
    if (!loadList(call, call.args[0], model)) {
        return kExitFailure;
    }
    // Sums the sizes of the key lists: lists of 2, 0 and 3 records give 5 keystrokes.
    std::size_t keystrokes = 0;
    for (const KeyList& keys : model.cKeys) {
        keystrokes += keys.size();
    }
    call.out << model.groupCount() << " groups, " << model.commandCount() << " commands, "
             << keystrokes << " keystrokes\n";
    return kExitOk;
}

int runDump(const Invocation& call) {
    if (!expectArguments(call, 1, "dump FILE")) {
        return kExitUsage;
    }
    cls_command model;
    if (!loadList(call, call.args[0], model)) {
        return kExitFailure;
    }
    // Texts read from a file are always valid UTF-8; texts can only be invalid when a model
    // was built by hand, and then a replacement character is better than no output.
    call.out << modelJson(model).dump(-1, ' ', false,
                                      nlohmann::ordered_json::error_handler_t::replace)
             << "\n";
    return kExitOk;
}

int runWrite(const Invocation& call) {
    if (!expectArguments(call, 2, "write IN OUT")) {
        return kExitUsage;
    }
    cls_command model;
    if (!loadList(call, call.args[0], model)) {
        return kExitFailure;
    }
    std::string error;
    // Reached only after IN has loaded completely, so an unreadable IN leaves OUT untouched. OUT
    // is produced from the model, not copied from the bytes of IN.
    if (!saveCommandListFile(model, call.args[1], error)) {
        call.err << "kelvora-cli: cannot write " << error << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace kelvora::cli
