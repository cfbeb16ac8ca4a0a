/*
 * Checks which texts listTextProblems() accepts for a command list and how it words a refusal. An
 * accepted text gives an empty string, a refused one a line that starts with a dash and ends in CR
 * LF. The cases pass UTF-8 text and compare the complete message, so a change of wording fails
 * here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/ListText.h"

namespace kelvora {
namespace {

TEST(ListText, RefusesWhatAListFileCannotHoldAndNamesIt) {
    struct Case {
        const char* name;
        std::string text;
        std::string problems;
    };
    // Repeated problems are reported once: two line breaks give one line. Length is counted in
    // characters: 255 letters plus one two-byte letter make 257 bytes, yet the message says 256.
    const Case cases[] = {
        {"plain words", "next weapon", ""},
        {"outer and inner spaces are kept", "  fire  at will  ", ""},
        {"Western European letters", "caf\xC3\xA9 \xC3\x9F \xE2\x82\xAC", ""},
        {"a question mark itself", "ready?", ""},
        {"exactly the longest text", std::string(kMaxListTextLength, 'a'), ""},
        {"emoji", "fire \xF0\x9F\x94\xA5",
         "- The character \"\xF0\x9F\x94\xA5\" (U+1F525) cannot be stored in a command list, "
         "which holds Western European characters only (Windows-1252)\r\n"},
        {"the same CJK character twice is named once", "\xE6\x94\xBB\xE6\x94\xBB",
         "- The character \"\xE6\x94\xBB\" (U+653B) cannot be stored in a command list, which "
         "holds Western European characters only (Windows-1252)\r\n"},
        {"line feed", "fire\nnow",
         "- The text holds a line break; a name must stay on one line\r\n"},
        {"carriage return and line feed", "fire\r\nnow\r\n",
         "- The text holds a line break; a name must stay on one line\r\n"},
        {"tab", "fire\tnow",
         "- The control character U+0009 cannot be stored in a command list\r\n"},
        {"invalid UTF-8", "fire \xFF", "- The text is not valid UTF-8\r\n"},
        {"one character too long", std::string(kMaxListTextLength + 1, 'a'),
         "- The text is 256 characters long; at most 255 are allowed\r\n"},
        {"length counts characters, not bytes", std::string(kMaxListTextLength, 'a') + "\xC3\xA9",
         "- The text is 256 characters long; at most 255 are allowed\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listTextProblems(c.text), c.problems) << c.name;
    }
}

}  // namespace
}  // namespace kelvora
