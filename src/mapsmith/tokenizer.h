#pragma once

// The line tokenizer: splits one line of a keymap into tokens, dropping
// comments and white space, with double quotes protecting white space and
// '#' inside a token. Bytes pass through unchanged: no decoding, no case
// folding, no escapes.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "mapsmith/keymapparser.h"

namespace keymapscan {

// The white-space bytes of the Latin-1 range: tab, LF, VT, FF, CR, space, NEL
// and no-break space. No other byte separates tokens.
inline constexpr auto SpaceTable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
    return table;
}();

inline bool isSpace(char c) {
    return SpaceTable[static_cast<unsigned char>(c)];
}

// The end of the run of non-space bytes that starts at `i`: the position of
// the next white-space byte, or `n`.
inline std::size_t endOfWord(const char* data, std::size_t i, std::size_t n) {
    while (i < n && !isSpace(data[i]))
        ++i;
    return i;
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
    std::size_t pos = m_pos;
    while (pos < m_size && keymapscan::isSpace(m_data[pos]))
        ++pos;
    m_pos = pos;
    m_last_joined = false;
    if (pos == m_size)
        return false;
    if (m_data[pos] == '#' || m_data[pos] == '"')
        return nextSpecial(token);
    const std::size_t end = keymapscan::endOfWord(m_data, pos + 1, m_size);
    m_pos = end;
    token = std::string_view(m_data + pos, end - pos);
    return true;
}
