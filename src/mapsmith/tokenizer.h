#pragma once

// The line tokenizer: splits one line of a keymap into tokens, dropping
// comments and white space, with double quotes protecting white space and
// '#' inside a token. Bytes pass through unchanged: no decoding, no case
// folding, no escapes.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "mapsmith/keymapparser.h"

namespace keymapscan {

// What a byte is where a token may begin: white space (tab, LF, VT, FF, CR,
// space, NEL and no-break space of the Latin-1 range, and no other byte), the
// start of a comment or of a quoted part, or any other byte of a token.
enum class ByteClass : std::uint8_t { Plain, Space, Special };

inline constexpr auto ClassTable = [] {
    std::array<ByteClass, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0)
            table[c] = ByteClass::Space;
        else if (c == '#' || c == '"')
            table[c] = ByteClass::Special;
    }
    return table;
}();

inline ByteClass classOf(char c) {
    return ClassTable[static_cast<unsigned char>(c)];
}
inline bool isSpace(char c) {
    return classOf(c) == ByteClass::Space;
}

inline std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Of the eight bytes of `x` (the first in the low byte), flags the top bit of
// every byte below 0x21 or above 0x7F, the only bytes that can be white
// space. A byte of 0x21 just after a flagged byte may be flagged too (the
// subtraction's borrow), but no flagged byte is missed.
inline constexpr std::uint64_t spaceCandidates(std::uint64_t x) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t High = 0x8080808080808080ULL;
    return ((x - 0x21 * Ones) & ~x & High) | (x & High);
}

// The first white-space byte among the flagged bytes `candidates` of the
// eight bytes at data + at, or `none`.
inline std::size_t firstSpace(const char* data, std::size_t at, std::uint64_t candidates,
                              std::size_t none) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
        if (isSpace(data[i]))
            return i;
    }
    return none;
}

// The end of the run of non-space bytes that starts at `i`: the position of
// the next white-space byte, or `n`. Eight bytes are looked at together, the
// last eight of the line for its last word, so that a word's end costs no
// loop exit that depends on its length: a byte-at-a-time loop guesses wrong
// at nearly every word of a keymap of varied lines.
inline std::size_t endOfWord(const char* data, std::size_t i, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t candidates = spaceCandidates(load64(data + i));
            if (candidates != 0) {
                const std::size_t end = firstSpace(data, i, candidates, SIZE_MAX);
                if (end != SIZE_MAX)
                    return end;
            }
        }
        if (i < n && n >= 8) {
            // The line's last eight bytes, less those before `i`.
            const std::size_t last = n - 8;
            const std::uint64_t from_i = ~std::uint64_t{0} << (8 * (i - last));
            return firstSpace(data, last, spaceCandidates(load64(data + last)) & from_i, n);
        }
    }
    while (i < n && !isSpace(data[i]))
        ++i;
    return i;
}

// Whether `token` is the word `w`: a length test and a compare of a size
// known when compiling, done in a load or two. (string_view's == calls
// compare() and memcmp: 4.7 of 165 million instructions on 200,000 mixed
// lines, which ask it about "keycode" and the directives on every line.)
template <std::size_t N> inline bool is(std::string_view token, const char (&w)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), w, N - 1) == 0;
}

} // namespace keymapscan

// Walks the tokens of one line in order, without storing them: memory stays
// the same however many tokens a line holds. A token is a view into the line,
// or, when a quoted part is followed by more bytes, into one of two buffers
// of the scanner's own, so each token stays valid while the next is read.
class KeymapParser::TokenScanner {
public:
    explicit TokenScanner(std::string_view line) : m_data(line.data()), m_size(line.size()) {}
    // The next token; false when the line has no more.
    bool next(std::string_view& token);
    // Whether the last token is held by the scanner rather than the line; if
    // so, takeJoined() hands its bytes over to `out` without a copy.
    bool lastJoined() const { return m_last_joined; }
    void takeJoined(std::string& out) { out.swap(m_joined[m_turn]); }

private:
    // next() where the token begins with a '#' or a '"'.
    bool nextSpecial(std::string_view& token);

    const char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::string m_joined[2];
    unsigned m_turn = 0;
    bool m_last_joined = false;
};

// Taken in line wherever it is called (the compiler, left to itself, keeps it
// out of line: it is called from many places): every token passes here, and
// a call costs about a tenth of a plain word's scan. Saves 4.6% of the
// instructions on the maximal table (52.1 -> 49.8 million under callgrind).
[[gnu::always_inline]] inline bool KeymapParser::TokenScanner::next(std::string_view& token) {
    // Plain words are nearly every token: they take this short path, and
    // comments and quotes the one in tokenizer.cpp.
    m_last_joined = false;
    std::size_t pos = m_pos;
    keymapscan::ByteClass first = keymapscan::ByteClass::Space;
    for (; pos < m_size; ++pos) {
        first = keymapscan::classOf(m_data[pos]);
        if (first != keymapscan::ByteClass::Space)
            break;
    }
    m_pos = pos;
    if (first == keymapscan::ByteClass::Space)
        return false;
    if (first == keymapscan::ByteClass::Special)
        return nextSpecial(token);
    const std::size_t end = keymapscan::endOfWord(m_data, pos + 1, m_size);
    // The byte at the end is white space: the next token starts after it.
    m_pos = end < m_size ? end + 1 : end;
    token = std::string_view(m_data + pos, end - pos);
    return true;
}
