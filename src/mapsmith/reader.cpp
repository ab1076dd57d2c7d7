// Reading a keymap file: the line loop, the tokenizer, the "keymaps"
// directive and key definition lines.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/keymapparser_p.h"

namespace {

// The white-space bytes of the Latin-1 range: tab, LF, VT, FF, CR, space, NEL
// and no-break space.
constexpr bool isSpaceByte(unsigned c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

constexpr auto SpaceTable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = isSpaceByte(c);
    return table;
}();

// Whether `token` is exactly the word `w`; spelled out so that the
// comparison compiles to a length test and a fixed-size compare.
template <std::size_t N> bool is(std::string_view token, const char (&w)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), w, N - 1) == 0;
}

bool isSpace(char c) {
    return SpaceTable[static_cast<unsigned char>(c)];
}

// The end of the run of non-space bytes that starts at `i`: the position of
// the next white-space byte, or `n`. Eight bytes are tested at a time for a
// byte below 0x21 or above 0x7F, the only ones that can be white space; the
// first such byte is then looked up.
std::size_t endOfWord(const char* data, std::size_t i, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t Ones = 0x0101010101010101ULL;
        constexpr std::uint64_t High = 0x8080808080808080ULL;
        while (i + 8 <= n) {
            std::uint64_t x;
            std::memcpy(&x, data + i, 8);
            // Flags every byte with its top bit set, and the lowest byte below
            // 0x21 (higher flags from the subtraction's borrow are never the
            // lowest, so the lowest flag is always a real candidate).
            const std::uint64_t candidates = ((x - 0x21 * Ones) & ~x & High) | (x & High);
            if (candidates == 0) {
                i += 8;
                continue;
            }
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
            if (isSpace(data[at]))
                return at;
            i = at + 1;
        }
    }
    while (i < n && !isSpace(data[i]))
        ++i;
    return i;
}

} // namespace

std::vector<std::string> KeymapParser::tokenize(std::string_view line) {
    LineTokens tokens;
    tokenize(line, tokens);
    return {tokens.list.begin(), tokens.list.end()};
}

void KeymapParser::tokenize(std::string_view line, LineTokens& result) {
    result.list.clear();
    result.joined.clear();

    // Nearly every line is plain words separated by white space: take those
    // as views into the line, and leave the first token that begins with a
    // quote, with everything after it, to the general loop below.
    const char* const data = line.data();
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && isSpace(data[i]))
            ++i;
        if (i == n || data[i] == '#')
            return;
        if (data[i] == '"')
            break;
        const std::size_t j = endOfWord(data, i + 1, n);
        result.list.emplace_back(data + i, j - i);
        i = j;
    }

    // The token being built: its bytes are contiguous in the line unless a
    // quoted part was followed by more bytes; then they are joined in
    // result.joined, which is reserved before its first byte so that views
    // into it stay valid for the whole line.
    const char* token = nullptr;
    std::size_t length = 0;
    bool joined = false;
    auto append = [&](const char* piece, std::size_t count) {
        if (length == 0) {
            token = piece;
            length = count;
            return;
        }
        if (!joined && token + length == piece) {
            length += count;
            return;
        }
        if (!joined) {
            if (result.joined.empty())
                result.joined.reserve(static_cast<std::size_t>(data + n - token));
            const std::size_t offset = result.joined.size();
            result.joined.append(token, length);
            token = result.joined.data() + offset;
            joined = true;
        }
        result.joined.append(piece, count);
        length += count;
    };
    auto finish = [&] {
        if (length != 0)
            result.list.emplace_back(token, length);
        length = 0;
        joined = false;
    };

    // A '#' or a '"' is special only where a token could begin (`separator`);
    // inside a token both are ordinary bytes, so runs of ordinary bytes and
    // quoted parts are taken whole.
    bool quoted = false;
    bool separator = true;
    while (i < n) {
        if (quoted) {
            std::size_t close = line.find('"', i);
            if (close == std::string_view::npos)
                close = n;
            if (close > i) {
                append(data + i, close - i);
                separator = false;
            }
            quoted = close == n;
            i = close + 1;
            continue;
        }
        const char c = data[i];
        if (separator && c == '#')
            break;
        if (separator && c == '"') {
            quoted = true;
            ++i;
            continue;
        }
        if (isSpace(c)) {
            separator = true;
            finish();
            ++i;
            continue;
        }
        const std::size_t j = endOfWord(data, i + 1, n);
        append(data + i, j - i);
        separator = false;
        i = j;
    }
    finish();
}

bool KeymapParser::parseKmap(Vyro::File& f) {
    if (m_depth++ == 0)
        m_include_reads = 0;
    Vyro::FileId id;
    const bool known = f.identity(id);
    if (known)
        m_reading.push_back(id);

    // The per-file state lives on the heap: includes nest one call per level,
    // and the stack should not grow with the size of this state.
    const auto state = std::make_unique<FileState>(f);
    FileState& st = *state;
    std::string line;
    LineTokens lineTokens;
    const Tokens& tokens = lineTokens.list;
    while (!f.atEnd() && !f.hasError()) {
        if (!f.readLine(line))
            break;
        ++st.lineno;
        tokenize(line, lineTokens);
        if (tokens.empty())
            continue;
        const std::string_view first = tokens.front();
        if (is(first, "keycode")) {
            // The common case first: a key definition with no prefix.
            if (tokens.size() > 3 && is(tokens[2], "=") && !parseKeyDefinition(st, tokens, 0))
                break;
        } else if (is(first, "alt_is_meta") || is(first, "strings")) {
            // Accepted for compatibility; the handler has no use for them.
        } else if (is(first, "keymaps")) {
            parseKeymapsLine(st, tokens);
        } else if (is(first, "include")) {
            parseIncludeLine(st, tokens);
        } else if (is(first, "charset")) {
            parseCharsetLine(st, tokens);
        } else if (is(first, "compose")) {
            parseComposeLine(st, tokens);
        } else {
            const auto kc = std::find_if(tokens.begin(), tokens.end(),
                                         [](std::string_view t) { return is(t, "keycode"); });
            const auto kcpos = static_cast<std::size_t>(kc - tokens.begin());
            if (kc != tokens.end() && kcpos + 3 < tokens.size() && is(tokens[kcpos + 2], "=")) {
                if (!parseKeyDefinition(st, tokens, kcpos))
                    break;
            }
        }
    }

    sortKeymap();
    if (known)
        m_reading.pop_back();
    --m_depth;
    return !m_keymap.empty();
}

void KeymapParser::parseKeymapsLine(FileState& st, const Tokens& tokens) {
    st.keymaps.clear();
    if (tokens.size() < 2) {
        warning(st, "keymaps with more than one argument");
        return;
    }
    for (const std::string_view section : Vyro::split(tokens[1], ',')) {
        const std::size_t dash = section.find('-');
        std::int32_t end = 0;
        std::int32_t start = 0;
        if (dash == std::string_view::npos) {
            end = start = Vyro::toInt32(section);
        } else {
            end = Vyro::toInt32(section.substr(dash + 1));
            start = dash >= 1 ? Vyro::toInt32(section.substr(0, dash)) : end;
        }
        if (start > end || start < 0 || end > KeymapColumns::Count - 1) {
            warning(st, "keymaps has an invalid range");
            continue;
        }
        st.keymaps.addRange(start, end);
    }
}

bool KeymapParser::parseKeyDefinition(FileState& st, const Tokens& tokens, std::size_t kcpos) {
    const auto keycode = static_cast<std::uint16_t>(Vyro::toInt32(tokens[kcpos + 1]));
    if (keycode == 0 || keycode > 0x2FF) {
        warning(st, "keycode out of range [0..0x2ff]");
        return false;
    }

    const bool line_modifiers = kcpos > 0;
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i < kcpos; ++i) {
        std::uint8_t mod = 0;
        if (parseModifier(tokens[i], mod))
            modifiers |= mod;
        else
            warning(st, "unknown modifier prefix for keycode");
    }

    const std::size_t kccount = tokens.size() - kcpos - 3;
    if (line_modifiers && kccount >= 2) {
        warning(st, "line has modifiers, but more than one keycode");
        return false;
    }

    const std::size_t columns = line_modifiers ? 1 : kccount;
    KeymapColumns::Cursor keymap(st.keymaps);
    for (std::size_t i = 0; i < columns; ++i) {
        if (!line_modifiers && kccount >= 2) {
            int number = 0;
            if (!keymap.next(number)) {
                warning(st, "more symbols than keymaps, extra symbols ignored");
                break;
            }
            modifiers = static_cast<std::uint8_t>(number);
        }
        const std::string_view token = tokens[kcpos + 3 + i];
        std::uint16_t unicode = 0;
        std::uint32_t vyrocode = 0;
        std::uint8_t flags = 0;
        std::uint16_t special = 0;
        if (!resolveSymbol(token, unicode, vyrocode, flags, special)) {
            warning(st, "symbol could not be parsed: ", token);
            break;
        }
        if (vyrocode == Vyro::Key_unknown && unicode == 0xFFFF)
            continue;
        if (!line_modifiers && kccount == 1)
            storeSingleSymbol(keycode, unicode, vyrocode, flags, special);
        else
            updateMapping(keycode, modifiers, unicode, vyrocode, flags, special);
    }
    return true;
}

bool KeymapParser::resolveSymbol(std::string_view str, std::uint16_t& unicode,
                                 std::uint32_t& vyrocode, std::uint8_t& flags,
                                 std::uint16_t& special) {
    // A code point "U+XXXX" is read as fast as it is looked up, and a keymap
    // may use thousands of them: keep them out of the cache.
    if (str.size() == 6 && str[1] == '+' && (str[0] == 'U' || str[0] == 'u')) {
        std::uint32_t value = 0;
        if (!Vyro::hexToUInt32(str.substr(2), value))
            return parseSymbol(str, unicode, vyrocode, flags, special);
        unicode = static_cast<std::uint16_t>(value);
        vyrocode = value >= 0x20 && value <= 0xFF ? value : Vyro::Key_unknown;
        flags = 0;
        special = 0;
        return true;
    }
    if (!m_symbol_cache)
        m_symbol_cache = std::make_unique<SymbolCache>();
    const std::uint64_t h = SymbolCache::hash(str);
    SymbolCache::Result r;
    if (const SymbolCache::Result* known = m_symbol_cache->find(str, h)) {
        r = *known;
    } else {
        r.ok = parseSymbol(str, r.unicode, r.vyrocode, r.flags, r.special);
        m_symbol_cache->insert(str, h, r);
    }
    unicode = r.unicode;
    vyrocode = r.vyrocode;
    flags = r.flags;
    special = r.special;
    return r.ok;
}

void KeymapParser::storeSingleSymbol(std::uint16_t keycode, std::uint16_t unicode,
                                     std::uint32_t vyrocode, std::uint8_t flags,
                                     std::uint16_t special) {
    const bool upper = unicode >= 'A' && unicode <= 'Z';
    const bool lower = unicode >= 'a' && unicode <= 'z';
    if (!upper && !lower) {
        updateMapping(keycode, 0, unicode, vyrocode, flags, special);
        return;
    }
    const auto other_unicode = static_cast<std::uint16_t>(upper ? unicode + 0x20 : unicode - 0x20);
    const auto lower_unicode = static_cast<std::uint16_t>(upper ? unicode + 0x20 : unicode);
    for (std::uint8_t mods = 0; mods < 16; ++mods) {
        const bool shift = (mods & VyroKeyboardMap::ModShift) != 0;
        const bool control = (mods & VyroKeyboardMap::ModControl) != 0;
        const bool alt = (mods & VyroKeyboardMap::ModAlt) != 0;
        std::uint16_t u = shift ? other_unicode : unicode;
        std::uint32_t code = vyrocode;
        if (control) {
            u = lower_unicode;
            code |= Vyro::ControlModifier;
        }
        if (alt)
            code |= Vyro::AltModifier;
        if (alt && !control)
            u = unicode;
        updateMapping(keycode, mods, u, code, flags, 0);
    }
}
