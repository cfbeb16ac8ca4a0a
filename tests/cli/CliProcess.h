#pragma once

// kelvora-cli run as a separate process, as a user runs it from a shell.

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvora::testing {

struct CliResult {
    int exitCode = -1;  ///< -1 when it did not exit normally
    std::string out;
    std::string err;
    double seconds = 0;  ///< wall time from start to exit
};

/// The whole file as bytes ("" when it cannot be read).
std::string fileContents(const std::filesystem::path& path);

/// The lines, each ended by CR LF, as command lists are written.
std::string crlfLines(std::initializer_list<const char*> lines);

/// Starts kelvora-cli with `args`; its output and errors go to the files "out" and "err" in
/// `folder`. Without DISPLAY in its environment when `withDisplay` is false. -1 if it cannot
/// be started (a test failure is recorded).
pid_t startCli(const std::filesystem::path& folder, const std::vector<std::string>& args,
               bool withDisplay = true);

/// Waits for a started kelvora-cli to end and collects its exit code and output.
CliResult finishCli(const std::filesystem::path& folder, pid_t child);

CliResult runCli(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 bool withDisplay = true);

}  // namespace kelvora::testing
