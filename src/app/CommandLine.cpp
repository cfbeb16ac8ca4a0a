#include "app/CommandLine.h"

#include <algorithm>

namespace kelvora {

namespace {

constexpr std::string_view kListKeyword = "-list:";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The keyword is ASCII, so comparing bytes after folding ASCII letters finds it in any case in
// UTF-8 text without touching other characters.
std::string_view::size_type findKeyword(std::string_view text) {
    auto it = std::search(text.begin(), text.end(), kListKeyword.begin(), kListKeyword.end(),
                          [](char a, char b) { return asciiLower(a) == b; });
    return it == text.end() ? std::string_view::npos
                            : static_cast<std::string_view::size_type>(it - text.begin());
}

bool onlySpaces(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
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
    const auto openQuote = argumentText.find('"', keyword);
    if (openQuote == std::string_view::npos) {
        return {CommandLineRequest::Kind::ArgumentError, {}};
    }
    const auto closeQuote = argumentText.find('"', openQuote + 1);
    if (closeQuote == std::string_view::npos) {
        return {CommandLineRequest::Kind::ArgumentError, {}};
    }
    const std::string_view path = argumentText.substr(openQuote + 1, closeQuote - openQuote - 1);
    if (path.find_first_of("/\\") != std::string_view::npos) {
        return {CommandLineRequest::Kind::OpenList, std::string(path)};
    }
    std::string inFolder(programFolder);
    if (inFolder.empty() || inFolder.back() != '/') {
        inFolder += '/';
    }
    inFolder += path;
    return {CommandLineRequest::Kind::OpenList, inFolder};
}

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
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

std::string commandLineNotFoundText(std::string_view path) {
    std::string text = "Command list not found!\r\n\"";
    text += path;
    text += "\"\r\n\r\nKelvora! will now exit";
    return text;
}

}  // namespace kelvora
