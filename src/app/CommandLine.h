#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

/// What the program's command line asks for at start.
///
/// The one argument Kelvora! knows is -LIST:"<commandlist path>". The keyword matches in any
/// case; the path is the text between the first two double quotes at or after it, so quoted
/// text before the keyword is never taken as the path, and text between the keyword and the
/// first quote, or after the second quote, is ignored.
struct CommandLineRequest {
    enum class Kind {
        Nothing,        ///< no arguments, or no -list: among them
        ArgumentError,  ///< -list: without two double quotes after it
        OpenList,       ///< open the list at `path`
    };
    Kind kind = Kind::Nothing;
    /// The path to try: the quoted path as given when it names a folder (it holds a "/" or a
    /// "\"), else the quoted name in the program's folder.
    std::string path;

    bool operator==(const CommandLineRequest&) const = default;
};

/// Reads the argument text (the command line after the program name). `programFolder` is the
/// folder of the program's executable, without a trailing separator.
///
/// On Windows only a backslash marks a path as holding a folder; here both "/" and "\" do,
/// since "/" is the separator of this system and a list written on Windows may still name a
/// folder with "\".
CommandLineRequest parseCommandLine(std::string_view argumentText, std::string_view programFolder);

/// The argument text of a program started with `arguments` (argv without the program name):
/// the arguments joined with single spaces, which is what the command line after the program
/// name reads like when no argument holds a space.
std::string joinArguments(const std::vector<std::string>& arguments);

inline constexpr char kCommandLineErrorTitle[] = "COMMAND-LINE ERROR";
/// The message shown for a -list: argument without its two double quotes.
std::string commandLineArgumentErrorText();
/// The message shown when the list named on the command line is no file; `path` is the path
/// that was tried.
std::string commandLineNotFoundText(std::string_view path);

}  // namespace kelvora
