// The file code page: Windows-1252 bytes in files, UTF-8 in the program.

#include <gtest/gtest.h>

#include "model/Codepage.h"

namespace kelvora {
namespace {

struct Pair {
    unsigned char byte;
    const char* utf8;
};

// The bytes where Windows-1252 differs from Latin-1, the undefined ones, and a few plain ones.
const Pair kPairs[] = {
    {'A', "A"},
    {0x80, "\xE2\x82\xAC"},  // euro sign
    {0x8A, "\xC5\xA0"},      // S with caron
    {0x93, "\xE2\x80\x9C"},  // left double quotation mark
    {0x9F, "\xC5\xB8"},      // Y with diaeresis
    {0x81, "\xC2\x81"},      // undefined: the C1 control of the same value
    {0x8D, "\xC2\x8D"},
    {0x8F, "\xC2\x8F"},
    {0x90, "\xC2\x90"},
    {0x9D, "\xC2\x9D"},
    {0xA0, "\xC2\xA0"},
    {0xE9, "\xC3\xA9"},
    {0xFF, "\xC3\xBF"},
};

TEST(Codepage, ConvertsSingleCharactersBothWays) {
    for (const Pair& pair : kPairs) {
        EXPECT_EQ(windows1252ByteToUtf8(pair.byte), pair.utf8) << int(pair.byte);
        EXPECT_EQ(static_cast<unsigned char>(utf8CharToWindows1252(pair.utf8)), pair.byte)
            << int(pair.byte);
    }
}

TEST(Codepage, EveryByteRoundTrips) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    const Windows1252Converter converter;
    const std::string utf8 = converter.toUtf8(bytes);
    EXPECT_EQ(converter.fromUtf8(utf8), bytes);
}

TEST(Codepage, WhatWindows1252CannotHoldBecomesAQuestionMark) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"other scripts", "\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"outside the basic plane",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"a C1 control Windows-1252 maps elsewhere", "\xC2\x80", "?"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"a byte that never occurs", "\xFF", "?"},
        {"a sequence cut short in the middle",
         "a\xE2\x82"
         "b",
         "a?b"},
        {"a sequence cut short at the end", "caf\xC3", "caf?"},
        {"an overlong form", "\xC0\xAF", "??"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"valid text around errors", "\xC3\xA9\xFF\xE2\x82\xAC", "\xE9?\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWindows1252(c.utf8), c.expected) << c.name;
    }
    EXPECT_EQ(utf8CharToWindows1252("\xE6\x97\xA5"), '?');
    EXPECT_EQ(utf8CharToWindows1252(""), '?');
    EXPECT_EQ(utf8CharToWindows1252("\xC3"), '?');
    EXPECT_EQ(utf8CharToWindows1252("\xC3\xA9x"), '\xE9');  // only the first character counts
}

}  // namespace
}  // namespace kelvora
