#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kelvora {

/// A file of its own in the temporary folder (made empty, readable by its owner only),
/// removed with this. path() is empty when no file could be made.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& prefix) {
        std::error_code failed;
        std::string pattern =
            (std::filesystem::temp_directory_path(failed) / (prefix + "XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    ~TemporaryFile() {
        if (!path_.empty()) {
            std::error_code failed;
            std::filesystem::remove(path_, failed);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kelvora
