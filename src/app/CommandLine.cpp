/*
 * Turns the program's arguments into a request to open a list, to report an error or to do
 * nothing, and separately into the choice between running and printing help or version.
 * parseArguments joins the arguments and looks for the list keyword; if there is a double quote
 * anywhere it leaves the work to parseCommandLine, otherwise it reads the arguments one by one.
 * Both ways end in listInProgramFolder when the keyword gives a path. The code works on text alone
 * and does not check that a file exists.
 */
#include "app/CommandLine.h"

#include <algorithm>

namespace kelvora {

namespace {

constexpr std::string_view kListKeyword = "-list:";

// Does not depend on the locale. Bytes outside 'A' to 'Z', including those of multi-byte UTF-8
// characters, pass unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The keyword is ASCII, so comparing bytes after folding ASCII letters finds it in any case in
// UTF-8 text without touching other characters.
std::string_view::size_type findKeyword(std::string_view text) {
    // Only the searched text is folded, so kListKeyword itself must stay in lower case or nothing
    // would match.
    auto it = std::search(text.begin(), text.end(), kListKeyword.begin(), kListKeyword.end(),
                          [](char a, char b) { return asciiLower(a) == b; });
    return it == text.end() ? std::string_view::npos
                            : static_cast<std::string_view::size_type>(it - text.begin());
}

bool onlySpaces(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

/// A path as -list: gives it: as it is when it names a folder, else in the program folder.
CommandLineRequest listInProgramFolder(std::string_view path, std::string_view programFolder) {
    // Either separator counts: "lists\a.lcl" is returned unchanged, while "a.lcl" with the program
    // folder "/opt/k" becomes "/opt/k/a.lcl".
    if (path.find_first_of("/\\") != std::string_view::npos) {
        return {CommandLineRequest::Kind::OpenList, std::string(path)};
    }
    std::string inFolder(programFolder);
    // The test for empty comes first because back() on an empty string is undefined. A folder that
    // already ends in "/" gets no second one.
    if (inFolder.empty() || inFolder.back() != '/') {
        inFolder += '/';
    }
    inFolder += path;
    return {CommandLineRequest::Kind::OpenList, inFolder};
}

}  // namespace

CommandLineRequest parseCommandLine(std::string_view argumentText, std::string_view programFolder) {
    if (onlySpaces(argumentText)) {
        return {};
    }
    const auto keyword = findKeyword(argumentText);
    if (keyword == std::string_view::npos) {
        return {};
    }
    // The search starts at the keyword, so earlier quotes are passed over. In "x" -LIST:"a.lcl"
    // the keyword is at 4 and the quotes at 10 and 16, so the path is the 16 - 10 - 1 = 5
    // characters from 11.
    const auto openQuote = argumentText.find('"', keyword);
    if (openQuote == std::string_view::npos) {
        return {CommandLineRequest::Kind::ArgumentError, {}};
    }
    const auto closeQuote = argumentText.find('"', openQuote + 1);
    if (closeQuote == std::string_view::npos) {
        return {CommandLineRequest::Kind::ArgumentError, {}};
    }
    return listInProgramFolder(argumentText.substr(openQuote + 1, closeQuote - openQuote - 1),
                               programFolder);
}

CommandLineRequest parseArguments(const std::vector<std::string>& arguments,
                                  std::string_view programFolder) {
    const std::string text = joinArguments(arguments);
    if (findKeyword(text) != std::string_view::npos) {
        // One quote in any argument is enough to choose the quoted syntax for the whole text.
        if (text.find('"') != std::string::npos) {
            return parseCommandLine(text, programFolder);
        }
        // The keyword holds no space, so one argument holds it whole.
        for (const std::string& argument : arguments) {
            const auto keyword = findKeyword(argument);
            if (keyword == std::string_view::npos) {
                continue;
            }
            // For "-LIST:a.lcl" the keyword is at 0 and 6 characters long, which leaves "a.lcl".
            // If nothing follows the keyword, substr starts exactly at the end and gives an empty
            // view, which is reported as an error.
            const std::string_view path =
                std::string_view(argument).substr(keyword + kListKeyword.size());
            if (path.empty()) {
                return {CommandLineRequest::Kind::ArgumentError, {}};
            }
            return listInProgramFolder(path, programFolder);
        }
    }
    // Reached only when no argument holds the keyword.
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // Only the first "--" is a marker. After it a name may start with "-", so "--" followed by
        // "-a.lcl" opens "-a.lcl", and a second "--" would itself be taken as a name. Empty
        // arguments are skipped, which also keeps front() valid.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!argument.empty() && (optionsEnded || argument.front() != '-')) {
            return {CommandLineRequest::Kind::OpenList, argument};
        }
    }
    return {};
}

ProgramAction programAction(const std::vector<std::string>& arguments) {
    // The first match wins, so "--version --help" prints the version. After "--" the same words
    // are file names and must not be taken as options.
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            return ProgramAction::PrintHelp;
        }
        if (argument == "--version") {
            return ProgramAction::PrintVersion;
        }
    }
    return ProgramAction::Run;
}

std::string usageText() {
    return "usage: kelvora [FILE.lcl]\n"
           "       kelvora -LIST:\"<commandlist path>\"\n"
           "       kelvora --help | --version\n"
           "\n"
           "Turns spoken commands into keyboard and mouse input. Opens the command list FILE.lcl,\n"
           "or the start screen when none is given. -LIST: takes a path with a folder as it is\n"
           "and a bare file name from the program's folder.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "Settings: ~/.config/KELVORA/KELVORA.conf. See kelvora(1) and kelvora-cli(1).\n";
}

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        // Compares addresses, not values, to detect the first element, so equal arguments are
        // still separated: "a" and "a" give "a a". The loop must therefore iterate by reference.
        if (&argument != &arguments.front()) {
            text += ' ';
        }
        text += argument;
    }
    return text;
}

std::string commandLineArgumentErrorText() {
    return "-LIST argument error!\r\nSyntax: -LIST:\"<commandlist path>\"\r\n\r\nKelvora! will now "
           "exit";
}

std::string commandLineUnreadableText(std::string_view reason) {
    std::string text = "Command list cannot be read!\r\n";
    text += reason;
    text += "\r\n\r\nKelvora! will now exit";
    return text;
}

std::string commandLineNotFoundText(std::string_view path) {
    std::string text = "Command list not found!\r\n\"";
    text += path;
    text += "\"\r\n\r\nKelvora! will now exit";
    return text;
}

}  // namespace kelvora
