#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvora {

/// What the shell reads from the world around it: the command line, the program's folder and
/// whether a file exists. The program takes them from the running application; a test hands in
/// its own.
struct ShellEnvironment {
    /// The program's arguments, without the program name.
    std::vector<std::string> arguments;
    /// The folder of the program's executable, without a trailing separator.
    std::string programFolder;
    /// True when `path` names an existing file (a folder is no file). When empty, the file
    /// system is asked.
    std::function<bool(const std::string& path)> fileExists;

    /// The running application's arguments and folder, and the file system's existence test. Needs
    /// a QCoreApplication.
    static ShellEnvironment fromApplication();
};

}  // namespace kelvora
