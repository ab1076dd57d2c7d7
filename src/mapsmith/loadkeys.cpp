// Reading keymaps as kbd's loadkeys reads them (--like-loadkeys): its names,
// backslash continuations, "compose as usual", key codes in any base, a
// single symbol for every state, the console's default accent table, and
// the console actions that a vmap cannot hold, left out and summed up.
//
// The console keeps one value per key and state; a vmap record says which
// character a key types in a state. Where loadkeys loads a character, a
// letter or a dead key, the record holds the same; where it loads a console
// action (Show_Memory, Scroll_Forward, Ascii_5, ...) the state is left
// without a record, rather than given something else.

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "framework/keys.h"
#include "framework/log.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeysstate.h"
#include "mapsmith/loadkeystables.h"
#include "mapsmith/symbolcache.h"
#include "mapsmith/warnings.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

// Whether the row's name sorts before `name`, as std::string_view orders
// them (bytes unsigned, a prefix first). The names are C strings: comparing
// them byte by byte spares a strlen() of each row that the search visits,
// which was most of the cost of a name met for the first time.
bool rowBefore(const char* row, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto a = static_cast<unsigned char>(row[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (a == 0)
            return true;
        if (a != b)
            return a < b;
    }
    return false;
}

bool rowIs(const char* row, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (row[i] == '\0' || row[i] != name[i])
            return false;
    }
    return row[name.size()] == '\0';
}

const loadkeys_symbol_t* findRow(const loadkeys_symbol_t* begin, int size, std::string_view name) {
    const loadkeys_symbol_t* end = begin + size;
    const loadkeys_symbol_t* row =
        std::lower_bound(begin, end, name, [](const loadkeys_symbol_t& r, std::string_view n) {
            return rowBefore(r.name(), n);
        });
    return row != end && rowIs(row->name(), name) ? row : nullptr;
}

} // namespace

const loadkeys_symbol_t* findLoadkeysSymbol(std::string_view name) {
    return findRow(loadkeys_symbols, loadkeys_symbols_size, name);
}

std::span<const loadkeys_charset_symbol_t> loadkeysCharsetRows(std::string_view charset) {
    // loadkeys matches character set names in any case ("ISO-8859-1").
    std::string lower(charset);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const loadkeys_charset_symbol_t* end = loadkeys_charset_symbols + loadkeys_charset_symbols_size;
    const auto less = [](const loadkeys_charset_symbol_t& r, std::string_view n) {
        return std::string_view(r.charset) < n;
    };
    const loadkeys_charset_symbol_t* first =
        std::lower_bound(loadkeys_charset_symbols, end, lower, less);
    const loadkeys_charset_symbol_t* last = first;
    while (last != end && std::string_view(last->charset) == lower)
        ++last;
    return {first, last};
}

const loadkeys_charset_symbol_t*
findLoadkeysCharsetSymbol(std::span<const loadkeys_charset_symbol_t> rows, std::string_view name) {
    const auto row = std::lower_bound(rows.begin(), rows.end(), name,
                                      [](const loadkeys_charset_symbol_t& r, std::string_view n) {
                                          return std::string_view(r.name()) < n;
                                      });
    return row != rows.end() && std::string_view(row->name()) == name ? &*row : nullptr;
}

std::uint16_t loadkeysDeadCharacter(std::uint8_t index) {
    // The console's accent characters, in the order of its dead keys: grave,
    // acute, circumflex, tilde, diaeresis, cedilla, macron, breve, dot above,
    // ring above, double acute, caron, ogonek, iota, voiced and semi-voiced
    // sound, dot below, hook, horn, stroke, comma above, reversed comma
    // above, double grave, inverted breve, comma below, currency, greek.
    static constexpr char accents[] = "`'^~\",_U.*=cki#o!?+-)(:n;$@";
    return index < sizeof accents - 1 ? static_cast<unsigned char>(accents[index]) : 0xFFFF;
}

namespace {

constexpr std::uint16_t NoCharacter = 0xFFFF;
constexpr std::size_t Keycodes = KeymapParser::LoadkeysKeycodes;
constexpr std::size_t States = KeymapParser::LoadkeysStates;

bool isAsciiLetter(std::uint16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void KeymapParser::setLikeLoadkeys(bool on) {
    if (on) {
        m_loadkeys = std::make_unique<LoadkeysState>();
    } else
        m_loadkeys.reset();
}

void KeymapParser::loadkeysSymbol(std::string_view str, SymbolValues& r) const {
    std::string_view name = str;
    bool plus = false;
    if (!name.empty() && name.front() == '+') {
        plus = true;
        name.remove_prefix(1);
    }
    // A code point ("+U+0071", as ckbcomp writes every letter) is read as
    // one by loadkeys too: its table has no such name, and the search
    // would only miss.
    if (name.size() == 6 && name[1] == '+' && (name[0] == 'U' || name[0] == 'u'))
        return;
    const loadkeys_symbol_t* row = findLoadkeysSymbol(name);
    if (row == nullptr)
        return; // unknown to loadkeys too, or a form only this reader has
    classifyLoadkeysValue(row->value, plus, r);
}

void KeymapParser::classifyLoadkeysValue(std::uint16_t value, bool plus, SymbolValues& r) {
    const std::uint16_t type = value >> 8;
    Mapping& m = r.record;
    const auto low = static_cast<std::uint16_t>(value & 0xFF);
    if (value < 0xF000 || type == LoadkeysType::Latin || type == LoadkeysType::Letter) {
        const std::uint16_t c = value < 0xF000 ? value : low;
        // Control_a, Meta_a and the like stay as this reader writes them:
        // the letter with the modifier bits of its key code.
        const std::uint32_t mods = Vyro::ControlModifier | Vyro::AltModifier | Vyro::MetaModifier;
        if (r.ok && (m.vyrocode & mods) != 0 && m.vyrocode != Vyro::Key_unknown)
            return;
        if (r.ok && m.unicode == c && (m.flags & VyroKeyboardMap::IsDead) == 0)
            return;
        m.unicode = c;
        m.vyrocode = c >= 0x20 && c <= 0xFF ? c : Vyro::Key_unknown;
        if (c >= 'a' && c <= 'z')
            m.vyrocode = c - 0x20u;
        m.flags = plus ? std::uint8_t{VyroKeyboardMap::IsLetter} : std::uint8_t{0};
        m.special = 0;
        r.ok = true;
        return;
    }
    if (type == LoadkeysType::Dead || type == LoadkeysType::Dead2) {
        const std::uint16_t c = type == LoadkeysType::Dead
                                    ? loadkeysDeadCharacter(static_cast<std::uint8_t>(low))
                                    : low;
        if (c == NoCharacter)
            return;
        if (!r.ok || (m.flags & VyroKeyboardMap::IsDead) == 0)
            m.vyrocode = Vyro::Key_unknown;
        m.unicode = c;
        m.flags = VyroKeyboardMap::IsDead;
        m.special = 0;
        r.ok = true;
        return;
    }
    // A console action: kept when this reader has a key code for it (Return,
    // F1, Shift, Console_2, ...), otherwise left out.
    if (!r.ok)
        r.consoleOnly = true;
}

bool KeymapParser::loadkeysNumber(FileState& st, std::string_view token, SymbolValues& out) {
    // A number is a value as loadkeys loads it: up to 255 a byte of the
    // keymap's character set (as a character, never a letter), above that
    // the console type in the high byte and its value in the low one.
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return false;
    const std::uint16_t number = loadkeysKeycode(digits);
    if (number == 0xFFFF)
        return false;
    out = SymbolValues{};
    if (number < 0x100) {
        const char byte = static_cast<char>(number);
        std::u16string units;
        st.codec.decode(std::string_view(&byte, 1), units);
        if (units.size() != 1)
            return false;
        classifyLoadkeysValue(units.front() < 0x100
                                  ? static_cast<std::uint16_t>(0xF000 | units.front())
                                  : units.front(),
                              false, out);
    } else {
        classifyLoadkeysValue(
            number < 0x1000 ? static_cast<std::uint16_t>(number | 0xF000) : number, false, out);
    }
    return out.ok || out.consoleOnly;
}

void KeymapParser::loadkeysCharset(const Vyro::Decoder& codec, std::string_view name) {
    m_loadkeys->charsetLine = true;
    m_loadkeys->charset = codec;
    m_loadkeys->charsetRows = loadkeysCharsetRows(name == "iso8859-1" ? "iso-8859-1" : name);
}

bool KeymapParser::loadkeysUnderCharset(std::string_view token, const SymbolValues& in,
                                        SymbolValues& out) const {
    const Mapping& m = in.record;
    const bool plus = !token.empty() && token.front() == '+';
    // A name that the charset line makes loadkeys load as another character:
    // under "iso-8859-1" a name beyond Latin-1 is the byte another character
    // set holds it at ("euro": 0xA4, shown as a currency sign); under
    // "iso-8859-7" "mu" is the Greek letter, not the micro sign. Only names
    // of characters beyond ASCII have such rows.
    if (!m_loadkeys->charsetRows.empty() && in.ok && m.unicode >= 0x80 &&
        m.unicode != NoCharacter) {
        if (const loadkeys_charset_symbol_t* row = findLoadkeysCharsetSymbol(
                m_loadkeys->charsetRows, plus ? token.substr(1) : token)) {
            out = SymbolValues{};
            classifyLoadkeysValue(row->value, plus, out);
            if (out.ok && row->value >= 0xF000)
                showInCharset(out.record);
            return out.ok;
        }
    }
    // A letter of the 8-bit range ("+onehalf", "+U+00bb") is loaded as its
    // byte, which the console shows in the keymap's character set: under
    // "iso-8859-15", "+onehalf" types the byte 0xBD, an oe.
    if (!in.ok || (m.flags & VyroKeyboardMap::IsLetter) == 0 || m.unicode < 0x80 ||
        m.unicode > 0xFF)
        return false;
    out = in;
    return showInCharset(out.record);
}

bool KeymapParser::showInCharset(Mapping& m) const {
    // The console shows a byte of its 8-bit range in the character set of
    // the run's last charset line.
    if (m.unicode < 0x80 || m.unicode > 0xFF)
        return false;
    const char byte = static_cast<char>(m.unicode);
    std::u16string units;
    Vyro::Decoder codec = m_loadkeys->charset; // nothing left pending in the run's copy
    codec.decode(std::string_view(&byte, 1), units);
    if (units.size() != 1 || units.front() == m.unicode)
        return false;
    m.unicode = units.front();
    m.vyrocode = units.front() <= 0xFF ? units.front() : Vyro::Key_unknown;
    return true;
}

void KeymapParser::loadkeysAltIsMeta() {
    m_loadkeys->altIsMeta = true;
}

void KeymapParser::loadkeysLineMeta(std::uint16_t keycode, const Mapping* records,
                                    std::size_t count) {
    // Under "alt_is_meta" a key line gives each declared Alt state that no
    // line has set yet (this one, an earlier one, an include; a single
    // symbol undoes the key's other states) the Meta form of the state
    // without Alt that it sets; a state once set keeps its value when a
    // later line changes the state without Alt, as loadkeys keeps it.
    // Without a "keymaps" line, the states that exist are those some line
    // has set by now: a state first set later gets nothing from this line.
    LoadkeysState& lk = *m_loadkeys;
    if (keycode >= Keycodes)
        return;
    const std::bitset<LoadkeysStates>& present = lk.anyDeclared ? lk.declared : lk.used;
    std::vector<Mapping> meta;
    for (std::size_t i = 0; i < count; ++i) {
        Mapping m = records[i];
        const std::size_t state = m.modifiers | std::size_t{VyroKeyboardMap::ModAlt};
        if (m.keycode != keycode || m.modifiers == state || !present.test(state) ||
            lk.keyOrNone(keycode).afterSingle.test(state) || !metaOf(m))
            continue;
        m.modifiers = static_cast<std::uint8_t>(state);
        meta.push_back(m);
        loadkeysDefined(keycode, static_cast<int>(state), false);
    }
    m_keymap.defineRun(meta.data(), meta.size());
}

void KeymapParser::loadkeysOtherColumns(std::uint16_t keycode,
                                        const std::bitset<LoadkeysStates>& given) {
    // After a "keymaps" line, a key line of several symbols defines the key
    // in every declared state, not only in those it has symbols for: the
    // others are emptied ("keycode 16 = q r" after "keycode 16 = x y z w"
    // leaves Alt without z). Under alt_is_meta they keep what a line gave
    // them since the key's last single symbol, and otherwise stay empty:
    // either way a later line gives them no Meta form.
    LoadkeysState& lk = *m_loadkeys;
    if (!lk.anyDeclared || keycode >= Keycodes)
        return;
    const std::bitset<LoadkeysStates> rest = lk.declared & ~given;
    if (rest.none())
        return; // a full line, the common case
    for (std::size_t state = 0; state < States; ++state) {
        if (!rest.test(state))
            continue;
        if (lk.altIsMeta && lk.keyOrNone(keycode).afterSingle.test(state))
            continue;
        loadkeysDefined(keycode, static_cast<int>(state), true);
    }
}

bool KeymapParser::metaOf(Mapping& m) {
    // The Meta form of an ASCII character, a letter or not: the character
    // with Alt; false for anything else. loadkeys gives none to the upper
    // half of the 8-bit range either: under alt_is_meta, Alt with +adiaeresis
    // is left alone (a line of several symbols) or types the letter itself
    // (a single symbol), never Meta_adiaeresis.
    if ((m.flags & VyroKeyboardMap::IsDead) != 0 || m.unicode >= 0x80)
        return false;
    if (m.vyrocode != Vyro::Key_unknown && (m.vyrocode & Vyro::AltModifier) != 0)
        return false;
    m.vyrocode = (m.vyrocode == Vyro::Key_unknown ? m.unicode : m.vyrocode) | Vyro::AltModifier;
    m.flags = 0;
    m.special = 0;
    return true;
}

void KeymapParser::joinContinuations(FileState& st, std::string& line) {
    // A backslash that ends a line (just before its line feed) joins the
    // next line to it, as white space; one inside a comment does not.
    std::string next;
    for (;;) {
        std::size_t end = line.size();
        if (end != 0 && line[end - 1] == '\n')
            --end;
        if (end == 0 || line[end - 1] != '\\' || line.find_first_of("#!") < end - 1)
            return;
        line.erase(end);
        line.back() = ' ';
        if (st.file.atEnd() || !st.file.readLine(next))
            return;
        ++st.lineno;
        line += next;
    }
}

bool KeymapParser::parseComposeAsUsual(FileState& st, const Tokens& tokens) {
    LoadkeysState& lk = *m_loadkeys;
    lk.composeSeen = true;
    if (tokens.size() < 3 || tokens[1] != "as" || tokens[2] != "usual")
        return false;
    // loadkeys has one such table, for Latin-1.
    const bool latin1 =
        tokens.size() == 3 || (tokens.size() == 5 && tokens[3] == "for" &&
                               (tokens[4] == "iso-8859-1" || tokens[4] == "iso8859-1"));
    if (!latin1) {
        warning(st, ReaderWarning::ComposeAsUsualUnknown);
        return true;
    }
    const std::size_t first = m_keycompose.size();
    m_keycompose.insert(m_keycompose.end(), loadkeys_compose_as_usual,
                        loadkeys_compose_as_usual + loadkeys_compose_as_usual_size);
    // Its bytes are read in the character set of the run's last charset
    // line, as those of every compose line are: under "iso-8859-9", ' and Y
    // give U+0130, not U+00DD.
    if (lk.charsetLine) {
        std::u16string units;
        const auto read = [&](std::uint16_t& c) {
            if (c < 0x80 || c > 0xFF)
                return;
            const char byte = static_cast<char>(c);
            units.clear();
            Vyro::Decoder codec = lk.charset; // each byte on its own
            codec.decode(std::string_view(&byte, 1), units);
            if (units.size() == 1)
                c = units.front();
        };
        for (std::size_t i = first; i < m_keycompose.size(); ++i) {
            read(m_keycompose[i].first);
            read(m_keycompose[i].second);
            read(m_keycompose[i].result);
        }
    }
    return true;
}

void KeymapParser::loadkeysComposeLine(FileState& st, std::string_view line) {
    // loadkeys reads a character between apostrophes as one token whatever
    // the byte, a space or a no-break space too ("compose '\'' ' ' to
    // '\''"), where the reader's tokenizer would split the line there; the
    // token after it may follow without a space. Words and strings in
    // double quotes are read as the tokenizer reads them; '#' and, as in
    // loadkeys, '!' begin a comment.
    const auto space = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == ' ' || (b >= '\t' && b <= '\r') || b == 0x85 || b == 0xA0;
    };
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    Tokens& tokens = m_loadkeys->composeTokens; // kept from line to line
    tokens.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (tokens.size() < 6) {
        while (i < n && space(line[i]))
            ++i;
        if (i == n || line[i] == '#' || line[i] == '!')
            break;
        const std::size_t start = i;
        if (line[i] == '\'') {
            std::size_t end = i + 1;
            if (end < n && line[end] == '\\') {
                ++end;
                const std::size_t digits = end;
                while (end < n && end - digits < 3 && octal(line[end]))
                    ++end;
                if (end == digits)
                    ++end;
            } else {
                ++end;
            }
            if (end < n && line[end] == '\'') {
                tokens.emplace_back(line.data() + start, end + 1 - start);
                i = end + 1;
                continue;
            }
        } else if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close != std::string_view::npos) {
                tokens.emplace_back(line.data() + i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
        }
        while (i < n && !space(line[i]) && (i == start || line[i] != '\''))
            ++i;
        tokens.emplace_back(line.data() + start, i - start);
    }
    // loadkeys reads compose characters in the character set of the run's
    // last charset line, whichever file held it, with nothing pending from
    // one line to the next.
    const Vyro::Decoder own = st.codec;
    st.codec = m_loadkeys->charset;
    parseComposeLine(st, tokens);
    st.codec = own;
}

bool KeymapParser::loadkeysComposeSymbol(std::string_view str, Vyro::Decoder& codec,
                                         std::uint16_t& unicode, bool& read) const {
    read = false;
    std::u16string units;
    const auto decode = [&](char byte) {
        codec.decode(std::string_view(&byte, 1), units);
        if (units.size() != 1)
            return false;
        unicode = units.front();
        return true;
    };
    // A backslash and one byte ('\\') or up to three octal digits ('\244')
    // between apostrophes.
    if (str.size() >= 4 && str.size() <= 6 && str[0] == '\'' && str[1] == '\\' &&
        str.back() == '\'') {
        const std::string_view escaped(str.data() + 2, str.size() - 3);
        if (escaped.size() == 1 && (escaped[0] < '0' || escaped[0] > '7')) {
            read = decode(escaped[0]);
            return true;
        }
        if (escaped.find_first_not_of("01234567") != std::string_view::npos)
            return true;
        unsigned value = 0;
        for (const char d : escaped)
            value = value * 8 + static_cast<unsigned>(d - '0');
        read = value <= 0xFF && decode(static_cast<char>(value));
        return true;
    }
    // A key symbol's name: its character as loadkeys loads it under the
    // run's charset line.
    if (str.empty() || (str.front() >= '0' && str.front() <= '9'))
        return false;
    SymbolValues r;
    loadkeysSymbol(str, r);
    SymbolValues charset;
    if (m_loadkeys->charsetLine && loadkeysUnderCharset(str, r, charset))
        r = charset;
    if (r.ok && (r.record.flags & VyroKeyboardMap::IsDead) == 0 && r.record.unicode != 0xFFFF) {
        unicode = r.record.unicode;
        read = true;
    }
    return true;
}

std::uint16_t KeymapParser::loadkeysKeycode(std::string_view number) {
    // Decimal, octal after a 0, hexadecimal after 0x, as C reads numbers;
    // 0xFFFF (out of every range) when the token is none.
    // Nearly every key line says its key code in a few decimal digits: those
    // are read here, without the copy that strtoul() needs (a quarter of the
    // instructions of many short lines went to it). Anything else (a
    // sign, a base prefix, more digits) goes to strtoul(), whose reading
    // stays the rule.
    if (!number.empty() && number.size() <= 5 && number.front() != '0') {
        std::uint32_t value = 0;
        bool digits = true;
        for (const char c : number) {
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (digits)
            return value >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(value);
    }
    const std::string text(number);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value >= 0xFFFF)
        return 0xFFFF;
    return static_cast<std::uint16_t>(value);
}

void KeymapParser::loadkeysConsoleOnlyState(LoadkeysKey& key, unsigned state, bool consoleOnly) {
    // Called before the state is marked as set: a console action that takes
    // the place of a definition makes finishReading() rewrite the table.
    LoadkeysState& lk = *m_loadkeys;
    if (consoleOnly && key.ever[state])
        lk.anyReplacedByAction = true;
    key.consoleOnly[state] = consoleOnly;
    lk.anyConsoleOnlyState = lk.anyConsoleOnlyState || consoleOnly;
}

void KeymapParser::loadkeysDeclared(int start, int end) {
    LoadkeysState& lk = *m_loadkeys;
    // The plain state is always one of them, declared or not.
    lk.anyDeclared = true;
    lk.declared.set(0);
    for (int k = start; k <= end && k < static_cast<int>(States); ++k)
        lk.declared.set(static_cast<std::size_t>(k));
}

std::uint32_t KeymapParser::loadkeysActionNumber(std::string_view symbol) {
    LoadkeysState& lk = *m_loadkeys;
    const auto [it, added] = lk.actionNumbers.try_emplace(std::string(symbol), 0);
    if (added) {
        lk.actionNames.emplace_back(symbol);
        lk.actionListed.push_back(false);
        it->second = static_cast<std::uint32_t>(lk.actionNames.size());
    }
    return it->second;
}

void KeymapParser::loadkeysConsoleOnly(const SymbolValues& r, std::string_view symbol) {
    // Only a name met for the first time, or one that the symbol cache
    // does not keep, is looked up by its bytes.
    LoadkeysState& lk = *m_loadkeys;
    ++lk.consoleOnlyCount;
    const std::uint32_t number = r.consoleName != 0 ? r.consoleName : loadkeysActionNumber(symbol);
    if (!lk.actionListed[number - 1]) {
        lk.actionListed[number - 1] = true;
        lk.actionsLeftOut.push_back(number);
    }
}

bool KeymapParser::addMetaStates(const std::bitset<LoadkeysStates>& defined,
                                 std::vector<Mapping>& records) const {
    // "alt_is_meta": an Alt state that no line set after the key's last
    // single symbol types Meta (Escape, then the character) of the state
    // without Alt, when that is a character of the console's 8-bit range.
    const LoadkeysState& lk = *m_loadkeys;
    // Where each state of a key given a single symbol has its record: a row
    // of States for each such key only, rather than for every key code
    // (786 KB, written whole, for a keymap of a few hundred records).
    std::vector<std::int32_t> rowOf(Keycodes, -1);
    std::size_t rows = 0;
    for (std::size_t key = 0; key < lk.keys.size(); ++key) {
        if (lk.keys[key].single)
            rowOf[key] = static_cast<std::int32_t>(rows++);
    }
    std::vector<std::int32_t> where(rows * States, -1);
    const auto at = [&](std::size_t key, std::size_t state) -> std::int32_t& {
        return where[static_cast<std::size_t>(rowOf[key]) * States + state];
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].keycode < Keycodes && rowOf[records[i].keycode] >= 0)
            at(records[i].keycode, records[i].modifiers) = static_cast<std::int32_t>(i);
    }
    std::vector<std::size_t> altStates;
    for (std::size_t state = 0; state < States; ++state) {
        if ((state & VyroKeyboardMap::ModAlt) != 0 && defined.test(state))
            altStates.push_back(state);
    }
    bool added = false;
    // Key lines of several symbols did so as they were read
    // (loadkeysLineMeta()); here the keys given a single symbol.
    for (std::size_t key = 0; key < lk.keys.size(); ++key) {
        const LoadkeysKey& k = lk.keys[key];
        if (!k.single)
            continue;
        for (const std::size_t state : altStates) {
            if (k.afterSingle.test(state))
                continue;
            // Only where the state without Alt took the single symbol too: a
            // state without Alt set by a later line leaves the Alt state the
            // symbol (a key line with the Alt state present gave it its Meta
            // form then).
            const std::size_t base = state & ~std::size_t{VyroKeyboardMap::ModAlt};
            const std::int32_t b = at(key, base);
            if (!defined.test(base) || b < 0 || k.afterSingle.test(base))
                continue;
            Mapping m = records[static_cast<std::size_t>(b)];
            if (!metaOf(m))
                continue;
            m.modifiers = static_cast<std::uint8_t>(state);
            std::int32_t& own = at(key, state);
            if (own >= 0) {
                records[static_cast<std::size_t>(own)] = m;
            } else {
                own = static_cast<std::int32_t>(records.size());
                records.push_back(m);
            }
            added = true;
        }
    }
    return added;
}

void KeymapParser::finishReading() {
    if (!m_loadkeys)
        return;
    LoadkeysState& lk = *m_loadkeys;

    // The states the keymaps define: those of their "keymaps" lines, or
    // else every state a line gave a symbol.
    std::bitset<States> defined = lk.declared;
    if (!lk.anyDeclared && (lk.anySingle || lk.anyReplacedByAction)) {
        defined = lk.used;
    }

    // A single-symbol line stands for every state: it undoes what earlier
    // lines gave the key's other states, and the states that no later line
    // sets take its symbol (a letter in its case, with Control and Alt).
    // Nothing to undo or fill unless a key was given a single symbol or a
    // console action took the place of a record.
    if (lk.anySingle || lk.anyReplacedByAction)
        rewriteStates(defined);

    if (lk.consoleOnlyCount != 0) {
        std::string names;
        for (const std::uint32_t n : lk.actionsLeftOut) {
            if (!names.empty())
                names += ", ";
            names += lk.actionNames[n - 1];
        }
        Vyro::logWarning("Note: " + std::to_string(lk.consoleOnlyCount) +
                             " console-only action(s) left out, a vmap has no place for them: ",
                         names);
    }

    if (lk.keyZeroLines != 0) {
        Vyro::logWarning("Note: " + std::to_string(lk.keyZeroLines) +
                         " key line(s) for key code 0 left out, a vmap record holds key codes "
                         "1 to 767");
    }

    // With dead keys and no compose line, the console composes with its own
    // default accent table, which loadkeys leaves in place.
    const bool dead =
        std::any_of(m_keymap.records().begin(), m_keymap.records().end(),
                    [](const Mapping& m) { return (m.flags & VyroKeyboardMap::IsDead) != 0; });
    if (dead && !lk.composeSeen && m_keycompose.empty()) {
        m_keycompose.assign(loadkeys_compose_as_usual,
                            loadkeys_compose_as_usual + loadkeys_compose_as_usual_size);
        Vyro::logWarning("Note: dead keys and no compose rules: the console's default accent "
                         "table (" +
                         std::to_string(loadkeys_compose_as_usual_size) + " rules) is added");
    }
}

void KeymapParser::rewriteStates(const std::bitset<LoadkeysStates>& defined) {
    LoadkeysState& lk = *m_loadkeys;
    std::vector<Mapping> kept;
    kept.reserve(m_keymap.size());
    std::vector<const Mapping*> plain(Keycodes, nullptr);
    for (const Mapping& m : m_keymap.records()) {
        const LoadkeysKey& k = lk.keyOrNone(m.keycode);
        if (k.consoleOnly.test(m.modifiers))
            continue;
        if (m.modifiers != 0 && k.single && !k.afterSingle.test(m.modifiers))
            continue;
        kept.push_back(m);
    }
    const std::size_t keptCount = kept.size();
    for (std::size_t i = 0; i < keptCount; ++i) {
        if (kept[i].modifiers == 0 && kept[i].keycode < Keycodes)
            plain[kept[i].keycode] = &kept[i];
    }
    // The states a single symbol fills, other than the plain one.
    std::vector<std::size_t> states;
    for (std::size_t state = 1; state < States; ++state) {
        if (defined.test(state))
            states.push_back(state);
    }
    std::vector<Mapping> filled;
    bool changed = kept.size() != m_keymap.size();
    for (std::size_t key = 0; key < Keycodes; ++key) {
        if (!lk.keyOrNone(key).single || plain[key] == nullptr)
            continue;
        Mapping& p = *const_cast<Mapping*>(plain[key]);
        const bool letter = isAsciiLetter(p.unicode) && (p.flags & VyroKeyboardMap::IsDead) == 0 &&
                            (p.vyrocode & (Vyro::ControlModifier | Vyro::AltModifier)) == 0;
        if (letter && p.flags != VyroKeyboardMap::IsLetter) {
            p.flags = VyroKeyboardMap::IsLetter;
            changed = true;
        }
        for (const std::size_t state : states) {
            if (lk.keys[key].afterSingle.test(state))
                continue;
            Mapping m = p;
            m.modifiers = static_cast<std::uint8_t>(state);
            if (letter) {
                const bool shift = (state & VyroKeyboardMap::ModShift) != 0;
                const bool control = (state & VyroKeyboardMap::ModControl) != 0;
                const bool alt = (state & VyroKeyboardMap::ModAlt) != 0;
                const auto lower = static_cast<std::uint16_t>(p.unicode | 0x20);
                const auto other = static_cast<std::uint16_t>(p.unicode ^ 0x20);
                m.unicode = shift ? other : p.unicode;
                if (control) {
                    m.unicode = lower;
                    m.vyrocode |= Vyro::ControlModifier;
                }
                if (alt)
                    m.vyrocode |= Vyro::AltModifier;
                if (control || alt)
                    m.flags = 0;
            }
            filled.push_back(m);
        }
    }
    kept.insert(kept.end(), filled.begin(), filled.end());
    const std::size_t filledEnd = kept.size();
    const bool metaAdded = lk.altIsMeta && addMetaStates(defined, kept);
    if (changed || !filled.empty() || metaAdded) {
        // The records kept (in order, as the table holds them), those
        // filled and the Meta states added are three ascending runs: merged
        // (stably, should a pair come twice), they go into the new table as
        // appends, without the index and bit set that definitions out of
        // order make it clear and keep.
        const auto bySlot = [](const Mapping& a, const Mapping& b) {
            return a.keycode != b.keycode ? a.keycode < b.keycode : a.modifiers < b.modifiers;
        };
        const auto first = kept.begin();
        std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(keptCount),
                           first + static_cast<std::ptrdiff_t>(filledEnd), bySlot);
        std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(filledEnd), kept.end(),
                           bySlot);
        RecordTable table;
        for (const Mapping& m : kept)
            table.define(m);
        table.finishFile();
        m_keymap = std::move(table);
    }
}
