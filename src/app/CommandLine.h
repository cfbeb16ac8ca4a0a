#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

/// What the program's command line asks for at start.
///
/// A list is named either as -LIST:"<commandlist path>" or as a file argument, the way file
/// managers and menu entries pass a file. The keyword matches in any case; the path is the
/// text between the first two double quotes at or after it, so quoted text before the keyword
/// is never taken as the path, and text between the keyword and the first quote, or after the
/// second quote, is ignored. When the command line holds no double quote at all (a shell has
/// removed them), the path is the rest of the argument after the keyword.
struct CommandLineRequest {
    enum class Kind {
        Nothing,        ///< no arguments, or no -list: among them
        ArgumentError,  ///< -list: without two double quotes, or without a path, after it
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

/// Reads the program's arguments (argv without the program name). With -list: among them, the
/// argument text (joinArguments) is read as parseCommandLine does, except that without any
/// double quote the path is the rest of the argument that holds the keyword. Without it, the
/// first argument that is not an option (does not start with "-", or follows "--") names the
/// list, as given: a relative path is taken from the current folder. Other options are
/// ignored.
CommandLineRequest parseArguments(const std::vector<std::string>& arguments,
                                  std::string_view programFolder);

/// What the program does before anything else: print its usage or version and end (without a
/// display), or run.
enum class ProgramAction { Run, PrintHelp, PrintVersion };
/// The first of --help (or -h) and --version before a "--"; Run when neither is given.
ProgramAction programAction(const std::vector<std::string>& arguments);
/// The text --help prints.
std::string usageText();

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
/// The message shown when the list named on the command line exists but cannot be read whole;
/// `reason` names the file and says why ("<path>: <reason>").
std::string commandLineUnreadableText(std::string_view reason);

}  // namespace kelvora
