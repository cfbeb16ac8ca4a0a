/*
 * Runs the command-line program as a child process and gathers what it printed. startCli sends its
 * output to two files, finishCli waits for it and reads them back, and runCli does both and times
 * them. Both halves must get the same folder, and two children running at once need separate
 * folders because the file names are fixed.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kelvora::testing {

namespace fs = std::filesystem;

std::string fileContents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string crlfLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

pid_t startCli(const fs::path& folder, const std::vector<std::string>& args, bool withDisplay) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files, unlike pipes, cannot fill up and block the child while the parent sits in waitpid.
    // Truncating removes the output of an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argvText{KELVORA_CLI};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        // These pointers lead into argvText, which must stay unchanged until the spawn is done.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // The eight characters include the "=", so a variable whose name merely starts with
        // DISPLAY is kept.
        if (withDisplay || std::strncmp(*variable, "DISPLAY=", 8) != 0) {
            environment.push_back(*variable);
        }
    }
    environment.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, KELVORA_CLI, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << KELVORA_CLI;
    return spawned == 0 ? child : -1;
}

CliResult finishCli(const fs::path& folder, pid_t child) {
    CliResult result;
    int status = 0;
    // The check on `child` matters because waitpid(-1) would wait for any child process. A child
    // ended by a signal leaves exitCode at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = fileContents(folder / "out");
    result.err = fileContents(folder / "err");
    return result;
}

CliResult runCli(const fs::path& folder, const std::vector<std::string>& args, bool withDisplay) {
    const auto started = std::chrono::steady_clock::now();
    CliResult result = finishCli(folder, startCli(folder, args, withDisplay));
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace kelvora::testing
