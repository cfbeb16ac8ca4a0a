#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelvora {

/// Converts between the Windows-1252 bytes of a command list file and the UTF-8 text the
/// program holds.
///
/// Lists are shared with users of the Windows program, which writes them in the system's
/// 8-bit code page; Windows-1252 is that code page on western systems. Conversion goes through
/// the C library's iconv, so the mapping is the system's, not a copy of it.
///
/// Two rules make every file round-trip, whatever it holds:
/// - Windows-1252 leaves five bytes undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). They read as the
///   C1 control characters of the same value (U+0081 ...) and are written back as that byte.
/// - A character that Windows-1252 cannot hold, and any byte of invalid UTF-8, is written as
///   "?" (one "?" per character, or per maximal invalid sequence).
///
/// One converter keeps two iconv descriptors open; use one per load or save, from one thread.
class Windows1252Converter {
public:
    Windows1252Converter();
    ~Windows1252Converter();
    Windows1252Converter(const Windows1252Converter&) = delete;
    Windows1252Converter& operator=(const Windows1252Converter&) = delete;

    std::string toUtf8(std::string_view windows1252) const;
    std::string fromUtf8(std::string_view utf8) const;

private:
    struct Descriptors;
    std::unique_ptr<Descriptors> descriptors_;
};

/// One-off conversions of a whole text (each opens its own converter).
std::string windows1252ToUtf8(std::string_view windows1252);
std::string utf8ToWindows1252(std::string_view utf8);

/// The UTF-8 form of one Windows-1252 byte.
std::string windows1252ByteToUtf8(unsigned char byte);

/// The Windows-1252 byte of the first UTF-8 character of `character`; '?' when that character
/// has no Windows-1252 byte, when the text does not start with valid UTF-8, or when it is
/// empty.
char utf8CharToWindows1252(std::string_view character);

/// Length in bytes of the UTF-8 character at the start of `text`, or 0 when it does not start
/// with a valid UTF-8 sequence (or is empty).
std::size_t utf8CharLength(std::string_view text);

}  // namespace kelvora
