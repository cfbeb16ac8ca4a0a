#include "model/LclWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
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

/// Closes a descriptor and removes a temporary file unless told the file was used.
class TemporaryFile {
public:
    TemporaryFile(int descriptor, std::string path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        closeFile();
        if (!kept_) {
            ::unlink(path_.c_str());
        }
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
    int descriptor_;
    std::string path_;
    bool kept_ = false;
};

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

/// Creates a new file beside `target` with a name of its own. The mode 0666 lets the umask
/// decide, as it would for a file created in place.
int createTemporaryBeside(const std::string& target, std::string& tempPath) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
                   std::to_string(stamp + attempt) + ".tmp";
        const int descriptor =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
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

    std::string tempPath;
    const int descriptor = createTemporaryBeside(target, tempPath);
    if (descriptor < 0) {
        errorOut = describeError(path, errno);
        return false;
    }
    TemporaryFile temp(descriptor, tempPath);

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
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace kelvora
