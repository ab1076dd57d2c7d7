// The line tokenizer: comments and quoted parts, and the token list that
// KeymapParser::tokenize() gives.

#include "mapsmith/tokenizer.h"

#include <cstring>

using keymapscan::endOfWord;
using keymapscan::isSpace;

std::vector<std::string> KeymapParser::tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    TokenScanner scan(line);
    for (std::string_view token; scan.next(token);)
        tokens.emplace_back(token);
    return tokens;
}

// A '#' or a '"' is special only where a token begins; inside a token both
// are ordinary bytes. A token that begins with a quote runs to the closing
// quote (or the end of the line) and goes on with the bytes after it up to
// white space; an empty pair of quotes makes no token.
bool KeymapParser::TokenScanner::nextSpecial(std::string_view& token) {
    for (;;) {
        while (m_pos < m_size && isSpace(m_data[m_pos]))
            ++m_pos;
        if (m_pos == m_size || m_data[m_pos] == '#') {
            m_pos = m_size;
            return false;
        }
        if (m_data[m_pos] != '"') {
            const std::size_t end = endOfWord(m_data, m_pos + 1, m_size);
            token = std::string_view(m_data + m_pos, end - m_pos);
            m_pos = end;
            return true;
        }
        const std::size_t open = m_pos + 1;
        const void* quote =
            open < m_size ? std::memchr(m_data + open, '"', m_size - open) : nullptr;
        const std::size_t close =
            quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - m_data)
                             : m_size;
        m_pos = quote != nullptr ? close + 1 : m_size;
        if (close == open)
            continue;
        const std::size_t end = endOfWord(m_data, m_pos, m_size);
        if (end == m_pos) {
            token = std::string_view(m_data + open, close - open);
            return true;
        }
        m_last_joined = true;
        std::string& joined = m_joined[m_turn ^= 1];
        joined.assign(m_data + open, close - open);
        joined.append(m_data + m_pos, end - m_pos);
        m_pos = end;
        token = joined;
        return true;
    }
}
