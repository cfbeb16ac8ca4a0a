#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/KeyRecord.h"

namespace kelvora {

/// Activation types as stored in a list (file tokens AA, PTA, PTD, PTT).
inline constexpr std::uint8_t kActivationAlways = 0;
inline constexpr std::uint8_t kActivationPushToActivate = 1;
inline constexpr std::uint8_t kActivationPushToDeactivate = 2;
inline constexpr std::uint8_t kActivationPushToToggle = 3;

/// The in-memory form of one command list: groups, spoken commands with their group, the
/// keystrokes of every command, the activation mode and input, and the confidence switch.
///
/// Numbering: commands and groups count from 1 (group 0 is "no group"); keystroke positions
/// count from 0. The lists are stored 0-based; item n of the design is element n - 1.
/// Invariants kept by every operation: cKeys has exactly one KeyList per command, in the same
/// order, and every groupNumber is 0 or a valid group number.
///
/// The model does not validate names. A command or group number outside the current lists
/// makes an operation return false before anything changes.
class cls_command {
public:
    std::vector<std::string> cGroups;
    std::vector<CommandRecord> cCommands;
    std::vector<KeyList> cKeys;
    bool vConfidenceThreshold = false;
    std::uint8_t vActivationType = kActivationAlways;
    std::optional<KeyRecord> vActivationKey;

    /// Reads a .lcl file into this instance (a fresh one: what it holds is added to). Returns
    /// false when the file could not be opened or reading stopped early; what was read is kept.
    bool LoadCommands(const std::string& vFilePath);
    /// Reads .lcl text (Windows-1252 bytes) as LoadCommands does a file.
    void LoadCommandsFromBytes(std::string_view bytes);

    void addGroup(const std::string& groupName);
    /// Appends a command with an empty KeyList. False when groupNumber is not 0 or a group.
    bool addCommand(const std::string& commandString, std::int16_t groupNumber);
    void assignActivationKey(const std::string& pkeyString);
    bool addKey(const std::string& pkeyString, std::int16_t pkeyHold, std::int16_t pkeyDelay,
                std::int16_t pCommandNr, std::uint8_t pkeyRepeat);
    bool eraseGroup(std::int32_t idxGroup);
    bool eraseCommand(std::int32_t idxCommand);
    bool eraseKey(std::int32_t idxCommand, std::int32_t idxKey);
    bool modifyCommand(std::int32_t idxCommand, const std::string& pCommand, std::int32_t pGroup);

    /// 1-based access; nullptr outside the lists.
    const CommandRecord* command(std::int32_t number) const;
    const KeyList* keys(std::int32_t commandNumber) const;
    const std::string* group(std::int32_t number) const;
    std::int32_t commandCount() const { return static_cast<std::int32_t>(cCommands.size()); }
    std::int32_t groupCount() const { return static_cast<std::int32_t>(cGroups.size()); }

private:
    // Reading state, false again whenever LoadCommands returns.
    KeyList vPendingKeyList;
    bool vKeyListOpen = false;
    bool vActivationKeyPending = false;
};

}  // namespace kelvora
