#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvora {

/// The longest spoken command or group name, in characters, that the editor takes. The file
/// format itself sets no limit; a spoken phrase this long is no longer a command anybody says,
/// and a longer text does not fit the editor's lists and dialogs.
inline constexpr std::size_t kMaxListTextLength = 255;

/// What keeps a spoken command or group name (UTF-8) from being stored in a list file as it
/// was typed, as lines that each begin with "- " and end with CR LF; empty when it can be
/// stored. A list file is Windows-1252 text with one name per line, so a character outside
/// Windows-1252 (it would be written as "?"), a line break or another control character (it
/// would break the line), invalid UTF-8 and a text over kMaxListTextLength characters are
/// refused. Each offending character is named once, in the order of the text.
std::string listTextProblems(std::string_view utf8);

}  // namespace kelvora
