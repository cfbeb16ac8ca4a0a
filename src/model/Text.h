#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

/// `text` without the blanks at either end (blanks only: a tab is part of the text in command
/// lists).
inline std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

/// The whole of `text` (blanks around it aside) as a finite number, or nothing: a settings
/// value read as C reads a number.
inline std::optional<double> wholeNumber(std::string_view text) {
    const std::string trimmed(trimSpaces(text));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (errno != 0 || end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

/// The whole of `text` (blanks around it aside) as a switch: "true" or "1", "false" or "0";
/// nothing for anything else.
inline std::optional<bool> switchValue(std::string_view text) {
    const std::string_view trimmed = trimSpaces(text);
    if (trimmed == "true" || trimmed == "1") {
        return true;
    }
    if (trimmed == "false" || trimmed == "0") {
        return false;
    }
    return std::nullopt;
}

}  // namespace kelvora
