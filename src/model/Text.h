#pragma once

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

}  // namespace kelvora
