#include "model/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kelvora {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The bytes Windows-1252 leaves undefined. Windows itself maps them to the C1 controls of the
/// same value, so a file that holds them still reads and writes back unchanged.
bool isUndefinedWindows1252(std::uint32_t value) {
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

/// Walks the UTF-8 sequence at the start of `text` as far as it is well formed (shortest form,
/// no surrogates, at most U+10FFFF). Returns the number of bytes that belong to it and whether
/// the sequence is complete; an incomplete one is the "maximal subpart" that Unicode replaces
/// by one character (at least one byte, so a caller always moves on).
struct Utf8Scan {
    std::size_t length;
    bool complete;
    std::uint32_t codePoint;
};

Utf8Scan scanUtf8(std::string_view text) {
    if (text.empty()) {
        return {0, false, 0};
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {1, true, lead};
    }
    std::size_t need = 0;
    std::uint32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // shorter forms are overlong
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // beyond U+10FFFF
        }
    } else {
        return {1, false, 0};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (length >= text.size()) {
            return {length, false, 0};
        }
        const auto byte = static_cast<unsigned char>(text[length]);
        if (byte < low || byte > high) {
            return {length, false, 0};
        }
        value = (value << 6) | (byte & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {length, true, value};
}

/// Runs iconv over `input`, calling `onError(rest, out)` at every byte iconv refuses; it
/// appends what stands for the refused input to `out` and returns how many bytes to skip.
template <typename OnError>
std::string convert(iconv_t descriptor, std::string_view input, std::size_t sizeHint,
                    OnError onError) {
    std::string out;
    out.reserve(sizeHint);
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    // iconv's interface takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(descriptor, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (an incomplete sequence at the end): let the caller decide.
        const std::size_t skip =
            std::max<std::size_t>(1, onError(std::string_view(in, inLeft), out));
        const std::size_t step = std::min(skip, inLeft);
        in += step;
        inLeft -= step;
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

struct Windows1252Converter::Descriptors {
    iconv_t toUtf8 = kNoDescriptor;
    iconv_t fromUtf8 = kNoDescriptor;
};

Windows1252Converter::Windows1252Converter() : descriptors_(std::make_unique<Descriptors>()) {
    descriptors_->toUtf8 = iconv_open("UTF-8", "WINDOWS-1252");
    descriptors_->fromUtf8 = iconv_open("WINDOWS-1252", "UTF-8");
}

Windows1252Converter::~Windows1252Converter() {
    if (descriptors_->toUtf8 != kNoDescriptor) {
        iconv_close(descriptors_->toUtf8);
    }
    if (descriptors_->fromUtf8 != kNoDescriptor) {
        iconv_close(descriptors_->fromUtf8);
    }
}

std::string Windows1252Converter::toUtf8(std::string_view windows1252) const {
    if (isAscii(windows1252)) {
        return std::string(windows1252);
    }
    if (descriptors_->toUtf8 == kNoDescriptor) {
        // glibc always carries Windows-1252; without it, keep the bytes readable as Latin-1,
        // which agrees with Windows-1252 outside 0x80-0x9F.
        std::string out;
        for (char c : windows1252) {
            appendUtf8(out, static_cast<unsigned char>(c));
        }
        return out;
    }
    return convert(descriptors_->toUtf8, windows1252, windows1252.size() * 3,
                   [](std::string_view rest, std::string& out) -> std::size_t {
                       const auto byte = static_cast<unsigned char>(rest[0]);
                       if (isUndefinedWindows1252(byte)) {
                           appendUtf8(out, byte);
                       } else {
                           out += '?';
                       }
                       return 1;
                   });
}

std::string Windows1252Converter::fromUtf8(std::string_view utf8) const {
    if (isAscii(utf8)) {
        return std::string(utf8);
    }
    const auto substitute = [](std::string_view rest, std::string& out) -> std::size_t {
        const Utf8Scan scan = scanUtf8(rest);
        if (scan.complete && isUndefinedWindows1252(scan.codePoint)) {
            out += static_cast<char>(scan.codePoint);
        } else {
            out += '?';
        }
        return scan.length;
    };
    if (descriptors_->fromUtf8 == kNoDescriptor) {
        std::string out;
        std::string_view rest = utf8;
        while (!rest.empty()) {
            const Utf8Scan scan = scanUtf8(rest);
            if (scan.complete && scan.codePoint <= 0xFF) {
                out += static_cast<char>(scan.codePoint);
            } else {
                out += '?';
            }
            rest.remove_prefix(std::max<std::size_t>(1, scan.length));
        }
        return out;
    }
    return convert(descriptors_->fromUtf8, utf8, utf8.size(), substitute);
}

std::string windows1252ToUtf8(std::string_view windows1252) {
    return Windows1252Converter().toUtf8(windows1252);
}

std::string utf8ToWindows1252(std::string_view utf8) {
    return Windows1252Converter().fromUtf8(utf8);
}

std::string windows1252ByteToUtf8(unsigned char byte) {
    const char text[1] = {static_cast<char>(byte)};
    return windows1252ToUtf8(std::string_view(text, 1));
}

char utf8CharToWindows1252(std::string_view character) {
    const std::size_t length = utf8CharLength(character);
    if (length == 0) {
        return '?';
    }
    const std::string converted = utf8ToWindows1252(character.substr(0, length));
    return converted.size() == 1 ? converted[0] : '?';
}

std::size_t utf8CharLength(std::string_view text) {
    const Utf8Scan scan = scanUtf8(text);
    return scan.complete ? scan.length : 0;
}

}  // namespace kelvora
