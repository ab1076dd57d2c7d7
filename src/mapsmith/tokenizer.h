#pragma once

// The line tokenizer: splits one line of a keymap into tokens, dropping
// comments and white space, with double quotes protecting white space and
// '#' inside a token. Bytes pass through unchanged: no decoding, no case
// folding, no escapes.

#include <array>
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

// The end of the run of non-space bytes that starts at `i`: the position of
// the next white-space byte, or `n`.
inline std::size_t endOfWord(const char* data, std::size_t i, std::size_t n) {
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
