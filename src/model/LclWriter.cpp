#include "model/LclWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "model/Codepage.h"

namespace kelvora {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

class LineWriter {
public:
    void line(std::string_view text) {
        out_ += text;
        out_ += kLineEnd;
    }
    /// A keyword followed by a text of the model, converted to the file's code page.
    void textLine(std::string_view prefix, const std::string& utf8) {
        out_ += prefix;
        out_ += converter_.fromUtf8(utf8);
        out_ += kLineEnd;
    }
    void numberLine(std::string_view prefix, std::int64_t value) {
        out_ += prefix;
        out_ += std::to_string(value);
        out_ += kLineEnd;
    }
    void flagLine(std::string_view prefix, bool set) {
        out_ += prefix;
        if (set) {
            out_ += '1';
        }
        out_ += kLineEnd;
    }

    void modifierLines(const KeyRecord& record) {
        flagLine("SHIFT=", record.shiftSet());
        flagLine("CTRL=", record.ctrlSet());
        flagLine("ALT=", record.altSet());
    }

    void commandBlock(const CommandRecord& command, const KeyList* keys) {
        textLine("COMMAND ", command.commandString);
        if (keys == nullptr) {
            return;
        }
        for (const KeyRecord& record : *keys) {
            textLine("KEY ", record.keyString);
            // Zero and negative values read back as 0, so they are left out.
            if (record.holdMs() > 0) {
                numberLine("HOLD=", record.holdMs());
            }
            if (record.delayMs() > 0) {
                numberLine("DELAY=", record.delayMs());
            }
            if (record.repeatCount() > 0) {
                numberLine("REPEAT=", record.repeatCount());
            }
            modifierLines(record);
        }
    }

    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    std::string take() { return std::move(out_); }

private:
    Windows1252Converter converter_;
    std::string out_;
};

std::string_view activationToken(std::uint8_t type) {
    switch (type) {
        case kActivationAlways:
            return "AA";
        case kActivationPushToActivate:
            return "PTA";
        case kActivationPushToDeactivate:
            return "PTD";
        case kActivationPushToToggle:
            return "PTT";
        default:
            return "";
    }
}

std::string describeError(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

/// The file a save writes before it replaces the list. Where the file system has unnamed
/// files (O_TMPFILE) it has no name while it is written, so a save killed then leaves
/// nothing; it gets its name (a recognisable one beside the list) only just before it
/// replaces the list. Elsewhere it has that name from the start. Closed and removed unless
/// told it was used.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        closeFile();
        if (!kept_ && !path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    /// Creates the file in `folder` (with a trailing "/" unless empty); `nameFor(n)` gives the
    /// n-th name to try for it. False with errno set when neither kind of file could be
    /// created.
    bool create(const std::string& folder, std::function<std::string(int)> nameFor) {
        nameFor_ = std::move(nameFor);
        // The mode 0666 lets the umask decide, as it would for a file created in place. An
        // unnamed file is named through /proc, so without /proc it is not used.
        if (::access("/proc/self/fd", X_OK) == 0) {
            descriptor_ = ::open(folder.empty() ? "." : folder.c_str(),
                                 O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (descriptor_ >= 0) {
                return true;
            }
        }
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = nameFor_(attempt);
            descriptor_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ >= 0) {
                path_ = name;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }
    /// Gives an unnamed file its name, while it is still open; a named one has it already.
    /// False with errno set.
    bool giveName() {
        if (!path_.empty()) {
            return true;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = nameFor_(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                path_ = name;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }
    /// Returns 0, or the errno of a failed close (where delayed write errors show up).
    int closeFile() {
        if (descriptor_ < 0) {
            return 0;
        }
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }
    void keep() { kept_ = true; }

private:
    static constexpr int kNameAttempts = 100;
    int descriptor_ = -1;
    std::function<std::string(int)> nameFor_;
    std::string path_;
    bool kept_ = false;
};

constexpr std::string_view kTemporaryMark = ".kelvora-save.";
constexpr std::string_view kTemporaryEnd = ".tmp";

/// The start of the names of the temporary files of a save of `name`; the pid of the saving
/// process and a number follow.
std::string temporaryPrefix(const std::string& name) {
    return "." + name + std::string(kTemporaryMark);
}

/// Removes the temporary files that saves of `name` in `folder` left behind when they were
/// killed: those of processes that no longer run, and earlier ones of this process (which
/// saves one list at a time). Another running program's save keeps its file.
void removeLeftovers(const std::string& folder, const std::string& name) {
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr) {
        return;
    }
    const std::string prefix = temporaryPrefix(name);
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view entryName(entry->d_name);
        if (!entryName.starts_with(prefix) || !entryName.ends_with(kTemporaryEnd)) {
            continue;
        }
        const std::string_view tail = entryName.substr(prefix.size());
        const std::size_t dot = tail.find('.');
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(tail.data(), tail.data() + dot, pid);
        if (dot == std::string_view::npos || error != std::errc() || end != tail.data() + dot ||
            pid <= 0) {
            continue;
        }
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) {
            ::unlink((folder + std::string(entryName)).c_str());
        }
    }
    ::closedir(entries);
}

/// The file a save really replaces: the target of a symbolic link, else the path itself.
std::string resolveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string writeCommandListBytes(const cls_command& model) {
    LineWriter out;
    // One allocation for the whole text: its size is known closely from the model.
    std::size_t estimate = 128;
    for (const std::string& group : model.cGroups) {
        estimate += group.size() + 8;
    }
    for (const CommandRecord& command : model.cCommands) {
        estimate += command.commandString.size() + 10;
    }
    for (const KeyList& keys : model.cKeys) {
        for (const KeyRecord& record : keys) {
            estimate += record.keyString.size() + 64;
        }
    }
    out.reserve(estimate);
    out.line("ACTIVATION " + std::string(activationToken(model.vActivationType)));
    if (model.vActivationType != kActivationAlways) {
        // An absent activation input is written as an empty one.
        const KeyRecord input = model.vActivationKey.value_or(KeyRecord{});
        out.textLine("KEY ", input.keyString);
        out.modifierLines(input);
    }
    out.line(model.vConfidenceThreshold ? "CONFIDENCETHRESHOLD 1" : "CONFIDENCETHRESHOLD 0");

    // Commands by group, each group in command order; a command's group is implied by the
    // group line it follows.
    const std::size_t groupCount = model.cGroups.size();
    std::vector<std::vector<std::size_t>> byGroup(groupCount + 1);
    for (std::size_t i = 0; i < model.cCommands.size(); ++i) {
        const std::int32_t group = model.cCommands[i].groupNumber;
        if (group >= 0 && static_cast<std::size_t>(group) <= groupCount) {
            byGroup[static_cast<std::size_t>(group)].push_back(i);
        }
    }
    const auto writeCommands = [&](const std::vector<std::size_t>& indexes) {
        for (std::size_t i : indexes) {
            out.commandBlock(model.cCommands[i],
                             i < model.cKeys.size() ? &model.cKeys[i] : nullptr);
        }
    };
    writeCommands(byGroup[0]);
    for (std::size_t g = 1; g <= groupCount; ++g) {
        out.textLine("GROUP ", model.cGroups[g - 1]);
        writeCommands(byGroup[g]);
    }
    return out.take();
}

bool saveCommandListFile(const cls_command& model, const std::string& path, std::string& errorOut) {
    const std::string bytes = writeCommandListBytes(model);
    const std::string target = resolveTarget(path);

    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        errorOut = describeError(path, EISDIR);
        return false;
    }
    if (replacing && !S_ISREG(old.st_mode)) {
        // A named pipe or a device stays what it is; the save would put a file in its place.
        errorOut = path + ": not a regular file, so it is not replaced";
        return false;
    }

    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    removeLeftovers(folder, name);
    const std::string namedStart =
        folder + temporaryPrefix(name) + std::to_string(::getpid()) + ".";
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    TemporaryFile temp;
    if (!temp.create(folder, [&namedStart, stamp](int attempt) {
            return namedStart + std::to_string(stamp + attempt) + std::string(kTemporaryEnd);
        })) {
        errorOut = describeError(path, errno);
        return false;
    }

    if (replacing) {
        // Keep who may read and write the list. Best effort: a file system without Unix
        // permissions still takes the save, and only a privileged user can give the file
        // back to another owner.
        if (::fchmod(temp.descriptor(), old.st_mode & 07777) != 0) {
            // the new file keeps the mode the umask gave it
        }
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(temp.descriptor(), old.st_uid, old.st_gid) != 0) {
            // the new file stays ours
        }
    }
    if (!writeAll(temp.descriptor(), bytes) || ::fsync(temp.descriptor()) != 0) {
        errorOut = describeError(path, errno);
        return false;
    }
    if (!temp.giveName()) {
        errorOut = describeError(path, errno);
        return false;
    }
    if (const int closeError = temp.closeFile(); closeError != 0) {
        errorOut = describeError(path, closeError);
        return false;
    }
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
        errorOut = describeError(path, errno);
        return false;
    }
    temp.keep();

    // Make the rename itself durable; the new file is in place whatever this gives.
    const int folderFile = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFile >= 0) {
        (void)::fsync(folderFile);
        ::close(folderFile);
    }
    return true;
}

}  // namespace kelvora
