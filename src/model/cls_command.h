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

    /// Reads a .lcl file into this instance (meant for a fresh one; lists it already holds are
    /// added to). Returns false when the file could not be read whole (readCommandListFile);
    /// what was read is kept and the lists stay parallel. The second form also gives the
    /// reason ("<path>: <error>").
    bool LoadCommands(const std::string& vFilePath);
    bool LoadCommands(const std::string& vFilePath, std::string& errorOut);
    /// Reads .lcl text (Windows-1252 bytes) as LoadCommands does a file.
    void LoadCommandsFromBytes(std::string_view bytes);

    void addGroup(const std::string& groupName);
    /// Appends a command with an empty KeyList. False when groupNumber is not 0 or a group.
    bool addCommand(const std::string& commandString, std::int16_t groupNumber);
    /// vActivationKey becomes parseKeyString(pkeyString).
    void assignActivationKey(const std::string& pkeyString);
    /// Appends parseKeyString(pkeyString) with the given hold, delay and repeat to the
    /// keystrokes of command pCommandNr. False when there is no such command.
    bool addKey(const std::string& pkeyString, std::int16_t pkeyHold, std::int16_t pkeyDelay,
                std::int16_t pCommandNr, std::uint8_t pkeyRepeat);
    /// Removes a group; its commands lose their group, later groups' commands move down one.
    bool eraseGroup(std::int32_t idxGroup);
    /// Removes a command and its keystrokes; later commands move up one.
    bool eraseCommand(std::int32_t idxCommand);
    /// Removes keystroke position idxKey (from 0). False, with nothing removed, when the
    /// command or the position does not exist.
    bool eraseKey(std::int32_t idxCommand, std::int32_t idxKey);
    /// Replaces a command's text and group, keeping its keystrokes. False when the command
    /// does not exist or pGroup is not 0 or a group.
    bool modifyCommand(std::int32_t idxCommand, const std::string& pCommand, std::int32_t pGroup);

    // The inverses of the erasures, for undoing them: each puts back exactly what the erasure
    // took, so an erase followed by its insert leaves the list as it was.

    /// Inserts a command with its keystrokes so that it becomes command idxCommand (1 to
    /// count + 1); later commands move down one. False, with nothing changed, when idxCommand
    /// or the record's group is out of range.
    bool insertCommand(std::int32_t idxCommand, const CommandRecord& record, const KeyList& keys);
    /// Inserts a group so that it becomes group idxGroup (1 to count + 1): later groups'
    /// commands move up one, and the commands numbered in `members` join it. False, with
    /// nothing changed, when idxGroup or a member is out of range.
    bool insertGroup(std::int32_t idxGroup, const std::string& groupName,
                     const std::vector<std::int32_t>& members);
    /// Inserts a keystroke so that it stands at position idxKey (0 to count) of command
    /// idxCommand's keystrokes. False, with nothing changed, when either is out of range.
    bool insertKey(std::int32_t idxCommand, std::int32_t idxKey, const KeyRecord& record);
    /// The numbers of the commands in group idxGroup, in order.
    std::vector<std::int32_t> commandsInGroup(std::int32_t idxGroup) const;

    /// 1-based access; nullptr outside the lists.
    const CommandRecord* command(std::int32_t number) const;
    const KeyList* keys(std::int32_t commandNumber) const;
    const std::string* group(std::int32_t number) const;
    std::int32_t commandCount() const { return static_cast<std::int32_t>(cCommands.size()); }
    std::int32_t groupCount() const { return static_cast<std::int32_t>(cGroups.size()); }

    /// Equal lists, settings and activation input (the reading state is not compared).
    bool operator==(const cls_command& other) const;

    /// True when no reading state is left over (always so once LoadCommands has returned).
    bool readingStateClear() const {
        return !vKeyListOpen && !vActivationKeyPending && vPendingKeyList.empty();
    }

private:
    /// Files a finished record: to the activation input while an activation line waits for
    /// it, else to the keystrokes being collected for the last command, which are complete
    /// unless nextLine starts with "KEY". A record no command waits for is discarded.
    void storeKeyRecord(std::string_view nextLine, const KeyRecord& record);
    /// Gives a command that is still without its cKeys item the keystrokes collected so far.
    void closeWaitingCommand();
    bool commandWaitingForKeys() const { return cKeys.size() < cCommands.size(); }

    // Reading state, false again whenever LoadCommands returns.
    KeyList vPendingKeyList;
    bool vKeyListOpen = false;
    bool vActivationKeyPending = false;
};

/// No command list comes near this size; a larger file is refused before it is read.
inline constexpr std::size_t kMaxCommandListFileBytes = 64 * 1024 * 1024;

/// Reads the whole of the list file at `path` into `bytes`. Only a regular file of at most
/// kMaxCommandListFileBytes is read: a folder, a named pipe, a device or a larger file is
/// refused at once, without waiting for anything to be written to it. False when the file
/// was refused or could not be read to its end; `errorOut` then says why ("<path>: <reason>")
/// and `bytes` holds what was read before an error (nothing when refused).
bool readCommandListFile(const std::string& path, std::string& bytes, std::string& errorOut);

/// A number as a list file gives it: optional sign and decimal digits within the signed 32-bit
/// range. Empty, non-numeric and out-of-range text has no value.
std::optional<std::int64_t> parseListNumber(std::string_view text);

}  // namespace kelvora
