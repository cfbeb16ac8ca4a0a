#include "model/cls_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "model/Codepage.h"
#include "model/Text.h"

namespace kelvora {

namespace {

/// Everything from the 1-based character `position` on, or nothing when the line is shorter.
std::string_view fromCharacter(std::string_view line, std::size_t position) {
    return line.size() >= position ? line.substr(position - 1) : std::string_view{};
}

bool isValidIndex(std::int32_t number, std::size_t count) {
    return number >= 1 && static_cast<std::size_t>(number) <= count;
}

}  // namespace

std::optional<std::int64_t> parseListNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::int64_t kLimit = 2147483648;  // magnitude of the most negative int32
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > kLimit) {
            return std::nullopt;
        }
    }
    if (!negative && value == kLimit) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// --- operations --------------------------------------------------------------------------

void cls_command::addGroup(const std::string& groupName) {
    cGroups.push_back(groupName);
}

bool cls_command::addCommand(const std::string& commandString, std::int16_t groupNumber) {
    if (groupNumber != 0 && !isValidIndex(groupNumber, cGroups.size())) {
        return false;
    }
    cCommands.push_back(CommandRecord{commandString, groupNumber});
    cKeys.emplace_back();
    return true;
}

void cls_command::assignActivationKey(const std::string& pkeyString) {
    vActivationKey = parseKeyString(pkeyString);
}

bool cls_command::addKey(const std::string& pkeyString, std::int16_t pkeyHold,
                         std::int16_t pkeyDelay, std::int16_t pCommandNr, std::uint8_t pkeyRepeat) {
    if (!isValidIndex(pCommandNr, cCommands.size()) || cKeys.size() != cCommands.size()) {
        return false;
    }
    KeyRecord record = parseKeyString(pkeyString);
    record.keyHold = pkeyHold;
    record.keyDelay = pkeyDelay;
    record.keyRepeat = pkeyRepeat;
    cKeys[static_cast<std::size_t>(pCommandNr - 1)].push_back(std::move(record));
    return true;
}

bool cls_command::eraseGroup(std::int32_t idxGroup) {
    if (!isValidIndex(idxGroup, cGroups.size())) {
        return false;
    }
    cGroups.erase(cGroups.begin() + (idxGroup - 1));
    for (CommandRecord& command : cCommands) {
        if (command.groupNumber > idxGroup) {
            --command.groupNumber;
        } else if (command.groupNumber == idxGroup) {
            command.groupNumber = 0;
        }
    }
    return true;
}

bool cls_command::eraseCommand(std::int32_t idxCommand) {
    if (!isValidIndex(idxCommand, cCommands.size()) || cKeys.size() != cCommands.size()) {
        return false;
    }
    cCommands.erase(cCommands.begin() + (idxCommand - 1));
    cKeys.erase(cKeys.begin() + (idxCommand - 1));
    return true;
}

bool cls_command::eraseKey(std::int32_t idxCommand, std::int32_t idxKey) {
    if (!isValidIndex(idxCommand, cCommands.size()) || cKeys.size() != cCommands.size()) {
        return false;
    }
    KeyList& list = cKeys[static_cast<std::size_t>(idxCommand - 1)];
    if (idxKey < 0 || static_cast<std::size_t>(idxKey) >= list.size()) {
        return false;
    }
    list.erase(list.begin() + idxKey);
    return true;
}

bool cls_command::modifyCommand(std::int32_t idxCommand, const std::string& pCommand,
                                std::int32_t pGroup) {
    if (!isValidIndex(idxCommand, cCommands.size()) ||
        (pGroup != 0 && !isValidIndex(pGroup, cGroups.size()))) {
        return false;
    }
    cCommands[static_cast<std::size_t>(idxCommand - 1)] = CommandRecord{pCommand, pGroup};
    return true;
}

bool cls_command::insertCommand(std::int32_t idxCommand, const CommandRecord& record,
                                const KeyList& keys) {
    if (idxCommand < 1 || static_cast<std::size_t>(idxCommand) > cCommands.size() + 1 ||
        cKeys.size() != cCommands.size() || record.groupNumber < 0 ||
        static_cast<std::size_t>(record.groupNumber) > cGroups.size()) {
        return false;
    }
    cCommands.insert(cCommands.begin() + (idxCommand - 1), record);
    cKeys.insert(cKeys.begin() + (idxCommand - 1), keys);
    return true;
}

bool cls_command::insertGroup(std::int32_t idxGroup, const std::string& groupName,
                              const std::vector<std::int32_t>& members) {
    if (idxGroup < 1 || static_cast<std::size_t>(idxGroup) > cGroups.size() + 1) {
        return false;
    }
    for (const std::int32_t member : members) {
        if (!isValidIndex(member, cCommands.size())) {
            return false;
        }
    }
    cGroups.insert(cGroups.begin() + (idxGroup - 1), groupName);
    for (CommandRecord& command : cCommands) {
        if (command.groupNumber >= idxGroup) {
            ++command.groupNumber;
        }
    }
    for (const std::int32_t member : members) {
        cCommands[static_cast<std::size_t>(member - 1)].groupNumber = idxGroup;
    }
    return true;
}

bool cls_command::insertKey(std::int32_t idxCommand, std::int32_t idxKey, const KeyRecord& record) {
    if (!isValidIndex(idxCommand, cCommands.size()) || cKeys.size() != cCommands.size()) {
        return false;
    }
    KeyList& list = cKeys[static_cast<std::size_t>(idxCommand - 1)];
    if (idxKey < 0 || static_cast<std::size_t>(idxKey) > list.size()) {
        return false;
    }
    list.insert(list.begin() + idxKey, record);
    return true;
}

std::vector<std::int32_t> cls_command::commandsInGroup(std::int32_t idxGroup) const {
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < cCommands.size(); ++i) {
        if (cCommands[i].groupNumber == idxGroup) {
            numbers.push_back(static_cast<std::int32_t>(i + 1));
        }
    }
    return numbers;
}

const CommandRecord* cls_command::command(std::int32_t number) const {
    return isValidIndex(number, cCommands.size()) ? &cCommands[static_cast<std::size_t>(number - 1)]
                                                  : nullptr;
}

const KeyList* cls_command::keys(std::int32_t commandNumber) const {
    return isValidIndex(commandNumber, cKeys.size())
               ? &cKeys[static_cast<std::size_t>(commandNumber - 1)]
               : nullptr;
}

const std::string* cls_command::group(std::int32_t number) const {
    return isValidIndex(number, cGroups.size()) ? &cGroups[static_cast<std::size_t>(number - 1)]
                                                : nullptr;
}

bool cls_command::operator==(const cls_command& other) const {
    return cGroups == other.cGroups && cCommands == other.cCommands && cKeys == other.cKeys &&
           vConfidenceThreshold == other.vConfidenceThreshold &&
           vActivationType == other.vActivationType && vActivationKey == other.vActivationKey;
}

// --- reader ------------------------------------------------------------------------------
//
// A list file is a sequence of lines, each a keyword and the rest. Keystrokes are tied to
// commands by position alone: a command line waits for exactly one item in cKeys (its
// keystrokes, or an empty list), filed when the line after its last key line is read. The
// reader works on the file's Windows-1252 bytes, so character positions are byte positions,
// and converts a text to UTF-8 only when it stores it.

void cls_command::storeKeyRecord(std::string_view nextLine, const KeyRecord& record) {
    if (vActivationKeyPending) {
        vActivationKey = record;
        vActivationKeyPending = false;
        return;
    }
    if (!commandWaitingForKeys()) {
        // A key line before the first command, or between a group line and the command after
        // it: no command owns it. Keeping it would shift every later command's keystrokes.
        return;
    }
    if (!vKeyListOpen) {
        vPendingKeyList.clear();
        vKeyListOpen = true;
    }
    vPendingKeyList.push_back(record);
    if (!nextLine.starts_with("KEY")) {
        cKeys.push_back(std::move(vPendingKeyList));
        vPendingKeyList.clear();
        vKeyListOpen = false;
    }
}

void cls_command::closeWaitingCommand() {
    if (commandWaitingForKeys()) {
        cKeys.push_back(vKeyListOpen ? std::move(vPendingKeyList) : KeyList{});
    }
    vPendingKeyList.clear();
    vKeyListOpen = false;
}

void cls_command::LoadCommandsFromBytes(std::string_view bytes) {
    const Windows1252Converter converter;
    vActivationKeyPending = false;
    vConfidenceThreshold = true;
    vKeyListOpen = false;
    vPendingKeyList.clear();

    bool commandOpen = false;  // a command line was read and no key line since
    bool keyPending = false;   // `current` is being filled
    KeyRecord current;

    // A file with a CR anywhere ends its lines at CR, and the character after each CR is
    // dropped, whatever it is (normally the LF): an LF on its own is then part of the line. A
    // file without any CR had its line ends changed to LF (by an editor or a version control
    // system), so there each LF ends a line and nothing after it is dropped.
    const bool carriageReturnLines = bytes.find('\r') != std::string_view::npos;
    const char lineEnd = carriageReturnLines ? '\r' : '\n';
    const std::size_t dropAfterEnd = carriageReturnLines ? 1 : 0;

    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t end = bytes.find(lineEnd, position);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = bytes.substr(position);
            position = bytes.size();
        } else {
            line = bytes.substr(position, end - position);
            position = std::min(bytes.size(), end + 1 + dropAfterEnd);
        }

        const std::string_view trimmed = trimSpaces(line);
        if (trimmed.empty()) {
            continue;
        }

        // The first space is looked for in the trimmed line but its position is applied to
        // the line as read: with leading spaces, the keyword takes them and matches nothing.
        std::string_view keyword;
        std::string_view rest;
        const std::size_t space = trimmed.find(' ');
        const bool hasSpace = space != std::string_view::npos;
        if (!hasSpace) {
            keyword = trimmed;
            rest = line;
        } else {
            keyword = line.substr(0, space);
            rest = line.substr(space + 1);
        }

        const bool isCommand = keyword == "COMMAND";
        const bool isGroup = keyword == "GROUP";
        const bool isKey = keyword == "KEY";
        if (isCommand || isGroup || isKey) {
            if (keyPending) {
                storeKeyRecord(line, current);
                keyPending = false;
            } else if (!isKey && commandOpen) {
                if (commandWaitingForKeys()) {
                    cKeys.emplace_back();
                }
                commandOpen = false;
            } else if (!isKey && vActivationKeyPending) {
                vActivationKeyPending = false;
            }
            if (!isKey) {
                // A record that went to the activation input can leave the command before
                // without its item; give it what it has so the lists stay parallel.
                closeWaitingCommand();
            }
        }

        if (keyword == "ACTIVATION") {
            vActivationKeyPending = true;
            if (rest == "AA") {
                vActivationType = kActivationAlways;
            } else if (rest == "PTA") {
                vActivationType = kActivationPushToActivate;
            } else if (rest == "PTD") {
                vActivationType = kActivationPushToDeactivate;
            } else if (rest == "PTT") {
                vActivationType = kActivationPushToToggle;
            }
        } else if (keyword == "CONFIDENCETHRESHOLD") {
            vConfidenceThreshold = rest == "1";
        } else if (isGroup) {
            cGroups.push_back(converter.toUtf8(fromCharacter(line, 7)));
        } else if (isCommand) {
            cCommands.push_back(CommandRecord{converter.toUtf8(fromCharacter(line, 9)),
                                              static_cast<std::int32_t>(cGroups.size())});
            commandOpen = true;
        } else if (isKey) {
            current = KeyRecord{};
            if (hasSpace) {
                current.keyString = converter.toUtf8(rest);
            }
            commandOpen = false;
            keyPending = true;
        }

        // Every line is also an assignment candidate: "NAME=VALUE", spaces around either
        // allowed, text after a second "=" ignored.
        if (keyPending) {
            const std::size_t equals = line.find('=');
            const std::string_view name = trimSpaces(line.substr(0, equals));
            std::string_view value;
            if (equals != std::string_view::npos) {
                const std::string_view afterEquals = line.substr(equals + 1);
                value = trimSpaces(afterEquals.substr(0, afterEquals.find('=')));
            }
            std::optional<std::int64_t>* field = nullptr;
            if (name == "DELAY") {
                field = &current.keyDelay;
            } else if (name == "HOLD") {
                field = &current.keyHold;
            } else if (name == "REPEAT") {
                field = &current.keyRepeat;
            } else if (name == "SHIFT") {
                field = &current.keyShift;
            } else if (name == "CTRL") {
                field = &current.keyCtrl;
            } else if (name == "ALT") {
                field = &current.keyAlt;
            }
            if (field != nullptr) {
                *field = parseListNumber(value);
            }
        }
    }

    if (keyPending) {
        storeKeyRecord({}, current);
    } else if (commandOpen && commandWaitingForKeys()) {
        cKeys.emplace_back();
    }
    closeWaitingCommand();
    vActivationKeyPending = false;
}

bool cls_command::LoadCommands(const std::string& vFilePath) {
    std::string ignored;
    return LoadCommands(vFilePath, ignored);
}

bool cls_command::LoadCommands(const std::string& vFilePath, std::string& errorOut) {
    vConfidenceThreshold = true;
    std::string bytes;
    const bool complete = readCommandListFile(vFilePath, bytes, errorOut);
    // What was read before a failure still counts, read as if the file ended there.
    LoadCommandsFromBytes(bytes);
    return complete;
}

namespace {

std::string fileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return std::strerror(EISDIR);
    }
    if (S_ISFIFO(mode)) {
        return "not a regular file but a named pipe (FIFO)";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "not a regular file but a device";
    }
    if (S_ISSOCK(mode)) {
        return "not a regular file but a socket";
    }
    return "not a regular file";
}

std::string tooLargeText() {
    return "larger than " + std::to_string(kMaxCommandListFileBytes / (1024 * 1024)) +
           " MB, far more than any command list";
}

}  // namespace

bool readCommandListFile(const std::string& path, std::string& bytes, std::string& errorOut) {
    bytes.clear();
    const auto fail = [&](const std::string& reason) {
        errorOut = path + ": " + reason;
        return false;
    };
    // Looked at before opening: opening a device can have effects of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(fileKindText(info.st_mode));
    }
    // O_NONBLOCK: should the path have become a FIFO since, opening it does not wait for a
    // writer. On a regular file the flag changes nothing.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return fail(std::strerror(errno));
    }
    struct FileCloser {
        int descriptor;
        ~FileCloser() { ::close(descriptor); }
    } closer{file};
    if (::fstat(file, &info) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(fileKindText(info.st_mode));
    }
    if (info.st_size > static_cast<off_t>(kMaxCommandListFileBytes)) {
        return fail(tooLargeText());
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count > 0) {
            if (bytes.size() + static_cast<std::size_t>(count) > kMaxCommandListFileBytes) {
                // It grew while being read.
                bytes.clear();
                return fail(tooLargeText());
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return true;
        } else if (errno != EINTR) {
            return fail(std::strerror(errno));
        }
    }
}

}  // namespace kelvora
