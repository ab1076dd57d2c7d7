#pragma once

// Byte-string helpers. Tokens and key symbols are plain bytes: nothing here
// decodes or case-folds beyond ASCII.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vyro {

// Splits at every occurrence of `sep`; every part is kept, empty ones included
// ("a,,b" gives "a", "", "b"; "" gives one empty part).
std::vector<std::string_view> split(std::string_view s, char sep);

// Copy with 'A' to 'Z' lowered; every other byte unchanged.
std::string toLowerAscii(std::string_view s);

namespace detail {
// Accumulates ASCII digits into `value`, failing on anything else, on no
// digit at all, or once the value passes `limit`.
inline bool decimalDigits(std::string_view s, std::uint64_t limit, std::uint64_t& value) {
    if (s.empty())
        return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}
} // namespace detail

// Signed decimal: an optional single '+' or '-', then one or more ASCII digits
// and nothing else, fitting a signed 32-bit integer. Anything else gives 0.
// In line: every key code of a keymap passes here, and the call cost as much
// as reading its three digits.
inline std::int32_t toInt32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::uint64_t{0x7FFFFFFF};
    std::uint64_t value = 0;
    if (!detail::decimalDigits(s, limit, value))
        return 0;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}

// Unsigned decimal: ASCII digits only, fitting 32 bits unsigned, else 0.
std::uint32_t toUInt32(std::string_view s);

// The value of each byte as a hexadecimal digit; NotHex for any other byte.
inline constexpr std::uint8_t NotHex = 0xFF;
inline constexpr auto HexDigits = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(NotHex);
    for (int d = 0; d < 10; ++d)
        table['0' + d] = static_cast<std::uint8_t>(d);
    for (int d = 0; d < 6; ++d) {
        table['a' + d] = static_cast<std::uint8_t>(10 + d);
        table['A' + d] = static_cast<std::uint8_t>(10 + d);
    }
    return table;
}();

// Unsigned hexadecimal, digits of either case, no prefix or sign; fails on an
// empty text, any other byte, or a value beyond 32 bits. In line: every code
// point of a keymap passes here.
inline bool hexToUInt32(std::string_view s, std::uint32_t& value) {
    if (s.empty() || s.size() > 8)
        return false;
    std::uint32_t v = 0;
    for (const char c : s) {
        const std::uint8_t digit = HexDigits[static_cast<unsigned char>(c)];
        if (digit == NotHex)
            return false;
        v = (v << 4) | digit;
    }
    value = v;
    return true;
}

// Appends `code` (up to U+10FFFF) to `out` in UTF-8. A surrogate is written as
// its three bytes, which no decoder accepts: callers that show text to a
// reader keep surrogates away.
void appendUtf8(std::string& out, std::uint32_t code);

} // namespace Vyro
