// Byte-string helpers: unsigned decimal conversion, splitting, ASCII lowering
// and UTF-8 encoding. (Signed decimals and hexadecimal digits are read in
// line, in bytes.h.)

#include "framework/bytes.h"

#include <limits>

namespace Vyro {

// The parts are views into `s`, not copies, so the bytes behind `s` must outlive the returned
// vector.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        // After a trailing separator `start` equals s.size(). There find() gives npos and substr()
        // an empty view, so "a," ends with an empty part.
        start = pos + 1;
    }
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

std::uint32_t toUInt32(std::string_view s) {
    std::uint64_t value = 0;
    // Summing in 64 bits lets 4294967296 exceed the limit instead of wrapping to 0. A failure can
    // leave a partial number in `value`, 12 for "12x", hence the explicit 0.
    if (!detail::decimalDigits(s, std::numeric_limits<std::uint32_t>::max(), value))
        return 0;
    return static_cast<std::uint32_t>(value);
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC takes this branch: its top four bits, 2, give E2, the middle six, 02, give 82 and
        // the low six, 2C, give AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace Vyro
