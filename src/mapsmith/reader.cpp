// Reading a keymap file: the line loop, the tokenizer, the "keymaps"
// directive and key definition lines.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/keymapparser_p.h"

namespace {

// The white-space bytes of the Latin-1 range: tab, LF, VT, FF, CR, space, NEL
// and no-break space.
bool isSpace(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

} // namespace

std::vector<std::string> KeymapParser::tokenize(std::string_view line) {
    std::string copy(line);
    Tokens tokens;
    tokenize(copy, tokens);
    std::vector<std::string> result;
    for (const std::string_view token : tokens)
        result.emplace_back(token);
    return result;
}

void KeymapParser::tokenize(std::string& line, Tokens& tokens) {
    // The bytes of a token are moved down to `out`, which never passes the
    // byte being read, so the tokens end up back to back at the start of the
    // line without a second buffer.
    char* const data = line.data();
    const std::size_t n = line.size();
    tokens.reset(data, n);
    std::size_t out = 0;
    bool inToken = false;
    auto append = [&](std::size_t from, std::size_t to) {
        if (!inToken) {
            tokens.markStart(out);
            inToken = true;
        }
        if (out != from)
            std::memmove(data + out, data + from, to - from);
        out += to - from;
    };

    // A '#' or a '"' is special only where a token could begin (`separator`);
    // inside a token both are ordinary bytes, so runs of ordinary bytes and
    // quoted parts are moved whole. Every append adds at least one byte, so
    // no token is empty.
    bool quoted = false;
    bool separator = true;
    std::size_t i = 0;
    while (i < n) {
        if (quoted) {
            const void* found = std::memchr(data + i, '"', n - i);
            const std::size_t close =
                found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data)
                                 : n;
            if (close > i) {
                append(i, close);
                separator = false;
            }
            quoted = close == n;
            i = close + 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(data[i]);
        if (separator && c == '#')
            break;
        if (separator && c == '"') {
            quoted = true;
            ++i;
            continue;
        }
        if (isSpace(c)) {
            separator = true;
            inToken = false;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && !isSpace(static_cast<unsigned char>(data[j])))
            ++j;
        append(i, j);
        separator = false;
        i = j;
    }
    tokens.m_length = out;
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
    Tokens tokens;
    while (!f.atEnd() && !f.hasError()) {
        if (!f.readLine(line))
            break;
        ++st.lineno;
        tokenize(line, tokens);
        if (tokens.empty())
            continue;
        const std::string_view first = *tokens.begin();
        if (first == "alt_is_meta" || first == "strings") {
            // Accepted for compatibility; the handler has no use for them.
        } else if (first == "keymaps") {
            parseKeymapsLine(st, tokens);
        } else if (first == "include") {
            parseIncludeLine(st, tokens);
        } else if (first == "charset") {
            parseCharsetLine(st, tokens);
        } else if (first == "compose") {
            parseComposeLine(st, tokens);
        } else {
            const auto kc = std::find(tokens.begin(), tokens.end(), "keycode");
            const std::size_t kcpos = kc.index();
            if (kc != tokens.end() && kcpos + 3 < tokens.size() && *std::next(kc, 2) == "=") {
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
    // The sections are taken one at a time rather than split into a list:
    // a long run of commas would make a list many times the line's size.
    std::string_view rest = tokens[1];
    for (bool last = false; !last;) {
        const std::size_t comma = rest.find(',');
        last = comma == std::string_view::npos;
        const std::string_view section = rest.substr(0, comma);
        if (!last)
            rest.remove_prefix(comma + 1);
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
    const Tokens::Iterator kc = tokens.at(kcpos);
    const auto keycode = static_cast<std::uint16_t>(Vyro::toInt32(*std::next(kc)));
    if (keycode == 0 || keycode > 0x2FF) {
        warning(st, "keycode out of range [0..0x2ff]");
        return false;
    }

    const bool line_modifiers = kcpos > 0;
    std::uint8_t modifiers = 0;
    for (auto prefix = tokens.begin(); prefix != kc; ++prefix) {
        std::uint8_t mod = 0;
        if (parseModifier(*prefix, mod))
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
    auto symbol = std::next(kc, 3);
    for (std::size_t i = 0; i < columns; ++i, ++symbol) {
        if (!line_modifiers && kccount >= 2) {
            int number = 0;
            if (!keymap.next(number)) {
                warning(st, "more symbols than keymaps, extra symbols ignored");
                break;
            }
            modifiers = static_cast<std::uint8_t>(number);
        }
        const std::string_view token = *symbol;
        std::uint16_t unicode = 0;
        std::uint32_t vyrocode = 0;
        std::uint8_t flags = 0;
        std::uint16_t special = 0;
        if (!parseSymbol(token, unicode, vyrocode, flags, special)) {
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
