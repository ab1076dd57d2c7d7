// vmapdump --kmap: the inverse of key symbol resolution, and the keymap that
// it writes for a vmap's tables.

#include "vmapdump/kmapwriter.h"

#include <array>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "framework/decoder.h"
#include "framework/keys.h"
#include "framework/textstream.h"
#include "mapsmith/keymaptables.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace Vmap {

namespace {

constexpr std::uint16_t NoCharacter = 0xFFFF;
// The framework modifier bits that a modifier prefix such as Control_ adds to
// a key code. No name of the tables carries them itself.
constexpr std::uint32_t PrefixBits =
    Vyro::ShiftModifier | Vyro::ControlModifier | Vyro::AltModifier;
constexpr std::uint8_t IsDead = VyroKeyboardMap::IsDead;
constexpr std::uint8_t IsLetter = VyroKeyboardMap::IsLetter;
constexpr std::uint8_t IsModifier = VyroKeyboardMap::IsModifier;
constexpr std::uint8_t IsSystem = VyroKeyboardMap::IsSystem;

// The key code that the lowest keymap lines accept and the highest.
constexpr std::uint16_t FirstKeycode = 1;
constexpr std::uint16_t LastKeycode = 0x2FF;

std::string format(const char* fmt, unsigned a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

// Whether the resolver would take a leading part of `name` for a modifier
// prefix and look only at the rest.
bool startsWithModifierPrefix(std::string_view name) {
    const std::size_t underpos = name.find('_');
    return underpos != std::string_view::npos && underpos > 0 &&
           findModifier(name.substr(0, underpos)) != nullptr;
}

} // namespace

SymbolNames::SymbolNames() {
    // Named keys, in table order so that the first of two names with the same
    // values is the one written (BackSpace rather than Delete).
    for (int i = 0; i < symbol_map_size; ++i) {
        const symbol_map_t& row = symbol_map[i];
        const std::string_view name = row.symbol;
        // A name that an alias replaces, or whose first part counts as a
        // modifier prefix, never reaches its own row; "Break" carries no key
        // code and resolves to nothing.
        if (row.vyrocode == Vyro::Key_unknown || findSynonym(name) != nullptr ||
            startsWithModifierPrefix(name) || name.empty() || (name[0] >= '0' && name[0] <= '9'))
            continue;
        std::uint16_t unicode = NoCharacter;
        std::uint8_t flags = 0;
        std::uint16_t special = 0;
        if (const modifier_map_t* modifier = findModifier(name)) {
            flags |= IsModifier;
            special = modifier->modifier;
        }
        const std::uint32_t base = row.vyrocode & ~Vyro::KeyboardModifierMask;
        if (base <= 0xFF)
            unicode = static_cast<std::uint16_t>(base);
        if (row.vyrocode >= Vyro::Key_Dead_Grave && row.vyrocode <= Vyro::Key_Dead_Horn) {
            flags = IsDead;
            if (const symbol_dead_unicode_t* dead = findDeadUnicode(row.vyrocode))
                unicode = dead->unicode;
        }
        add(std::string(name), unicode, row.vyrocode, flags, special);
    }
    // Single letters: the key code is always the upper-case letter's.
    for (char c = 'a'; c <= 'z'; ++c)
        add(std::string(1, c), static_cast<std::uint16_t>(c), static_cast<std::uint32_t>(c - 0x20),
            0, 0);
    for (char c = 'A'; c <= 'Z'; ++c)
        add(std::string(1, c), static_cast<std::uint16_t>(c), static_cast<std::uint32_t>(c), 0, 0);
    // Console and system actions, all on the Escape key code.
    using namespace VyroKeyboardMap;
    for (unsigned n = 1; n <= SystemConsoleMask + 1; ++n)
        add("Console_" + std::to_string(n), NoCharacter, Vyro::Key_Escape, IsSystem,
            static_cast<std::uint16_t>(SystemConsoleFirst + n - 1));
    add("Decr_Console", NoCharacter, Vyro::Key_Escape, IsSystem, SystemConsolePrevious);
    add("Incr_Console", NoCharacter, Vyro::Key_Escape, IsSystem, SystemConsoleNext);
    add("Boot", NoCharacter, Vyro::Key_Escape, IsSystem, SystemReboot);
    add("VyroZap", NoCharacter, Vyro::Key_Escape, IsSystem, SystemZap);
}

void SymbolNames::add(std::string name, std::uint16_t unicode, std::uint32_t vyrocode,
                      std::uint8_t flags, std::uint16_t special) {
    m_names.try_emplace(Values{unicode, vyrocode, flags, special}, std::move(name));
}

bool SymbolNames::prefixedName(const std::string& name, std::uint32_t prefixBits,
                               std::string& token) const {
    // The usual spelling first; an alias such as Control_h or Shift_L would
    // take the whole token over, so then the same prefixes in lower case,
    // which no alias has.
    for (const bool lower : {false, true}) {
        token.clear();
        if (prefixBits & Vyro::AltModifier)
            token += lower ? "meta_" : "Meta_";
        if (prefixBits & Vyro::ControlModifier)
            token += lower ? "control_" : "Control_";
        if (prefixBits & Vyro::ShiftModifier)
            token += lower ? "shift_" : "Shift_";
        token += name;
        if (findSynonym(token) == nullptr)
            return true;
    }
    return false;
}

bool SymbolNames::symbolFor(std::uint16_t unicode, std::uint32_t vyrocode, std::uint8_t flags,
                            std::uint16_t special, std::string& token) const {
    // The letter mark "+" adds IsLetter to any symbol but a dead key, whose
    // flags resolution replaces.
    const bool letter = (flags & IsLetter) != 0 && (flags & IsDead) == 0;
    const std::uint8_t nameFlags = letter ? static_cast<std::uint8_t>(flags & ~IsLetter) : flags;
    const std::uint32_t prefixBits = vyrocode & PrefixBits;
    const auto it = m_names.find(Values{unicode, vyrocode & ~PrefixBits, nameFlags, special});
    if (it != m_names.end() && prefixedName(it->second, prefixBits, token)) {
        if (letter)
            token.insert(0, 1, '+');
        return true;
    }
    // The code point form: no prefix, no table, and a key code only for the
    // characters from U+0020 to U+00FF, which get their own value.
    const std::uint32_t codePointKey =
        unicode >= 0x20 && unicode <= 0xFF ? unicode : Vyro::Key_unknown;
    if (unicode == NoCharacter || special != 0 || (flags & ~IsLetter) != 0 ||
        vyrocode != codePointKey)
        return false;
    token = (flags & IsLetter ? "+U+" : "U+") + format("%04X", unicode);
    return true;
}

std::string modifierWords(std::uint8_t state) {
    if (state == 0)
        return modifier_map[0].symbol;
    std::string words;
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
        if ((state & bit) == 0)
            continue;
        // The first name of the bit in table order ("alt" before "meta").
        for (int i = 0; i < modifier_map_size; ++i) {
            if (modifier_map[i].modifier == bit) {
                if (!words.empty())
                    words += ' ';
                words += modifier_map[i].symbol;
                break;
            }
        }
    }
    return words;
}

namespace {

// The single-letter line: without prefixes, a symbol whose character is an
// ASCII letter fills modifier states 0 to 15 from its values.
bool isAsciiLetter(std::uint16_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

std::array<Mapping, 16> letterRecords(const Mapping& plain) {
    const std::uint16_t u = plain.unicode;
    const std::uint16_t other = u <= 'Z' ? u + 0x20 : u - 0x20;
    const std::uint16_t lower = u <= 'Z' ? u + 0x20 : u;
    std::array<Mapping, 16> records{};
    for (std::uint8_t state = 0; state < 16; ++state) {
        Mapping& m = records[state];
        m = plain;
        m.modifiers = state;
        m.special = 0;
        const bool control = (state & VyroKeyboardMap::ModControl) != 0;
        const bool alt = (state & VyroKeyboardMap::ModAlt) != 0;
        // Only Shift alone or with AltGr gives the other case; Control gives
        // the lower case, and Alt keeps the letter as it is.
        if (control)
            m.unicode = lower;
        else if (!alt && (state & VyroKeyboardMap::ModShift))
            m.unicode = other;
        if (control)
            m.vyrocode |= Vyro::ControlModifier;
        if (alt)
            m.vyrocode |= Vyro::AltModifier;
    }
    return records;
}

bool sameRecord(const Mapping& a, const Mapping& b) {
    return a.keycode == b.keycode && a.modifiers == b.modifiers && a.unicode == b.unicode &&
           a.vyrocode == b.vyrocode && a.flags == b.flags && a.special == b.special;
}

std::string describe(const Mapping& m) {
    return "keycode " + std::to_string(m.keycode) + " " + modifierWords(m.modifiers) + " (" +
           (m.unicode == NoCharacter ? std::string("no character") : format("U+%04X", m.unicode)) +
           ", vyrocode " + format("0x%08x", m.vyrocode) + ", flags " + format("0x%02x", m.flags) +
           ", special " + format("0x%04x", m.special) + ")";
}

std::string describe(const Composing& c) {
    return "compose " + format("U+%04X", c.first) + " " + format("U+%04X", c.second) + " to " +
           format("U+%04X", c.result);
}

// The control bytes of a file name would end the comment line that shows it.
std::string printable(std::string_view text) {
    std::string s;
    for (const char c : text)
        s += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return s;
}

std::string count(std::uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A character set that compose lines may name, and the byte that gives each
// of its characters.
struct ComposeCharset {
    const char* name;
    std::unordered_map<std::uint16_t, std::uint8_t> bytes;

    bool holds(const Composing& c) const {
        return bytes.count(c.first) && bytes.count(c.second) && bytes.count(c.result);
    }
};

// The 8-bit sets that compose rules are written in, Latin-1 (the default of
// every keymap) first. Each is decoded by the reader's own decoder, so the
// bytes are the ones it maps back.
std::vector<ComposeCharset> composeCharsets() {
    static constexpr const char* Names[] = {
        "iso-8859-1",  "iso-8859-15", "iso-8859-2",  "iso-8859-3", "iso-8859-4",  "iso-8859-5",
        "iso-8859-6",  "iso-8859-7",  "iso-8859-8",  "iso-8859-9", "iso-8859-10", "iso-8859-11",
        "iso-8859-13", "iso-8859-14", "iso-8859-16", "koi8-r",     "koi8-u",      "cp1250",
        "cp1251",      "cp1252",      "cp1253",      "cp1254",     "cp1255",      "cp1256",
        "cp1257",      "cp1258",      "cp437",       "cp850",      "cp852",       "cp866",
        "tis-620"};
    std::vector<ComposeCharset> sets;
    for (const char* name : Names) {
        Vyro::Decoder decoder = Vyro::Decoder::byName(name);
        if (!decoder.isValid())
            continue;
        ComposeCharset set{name, {}};
        // Bytes 1 to 255 first: a number names them. Byte 0 only as a last
        // resort, quoted.
        for (int b = 1; b <= 256; ++b) {
            const char byte = static_cast<char>(b & 0xFF);
            std::u16string units;
            decoder.decode(std::string_view(&byte, 1), units);
            if (units.size() == 1)
                set.bytes.try_emplace(units.front(), static_cast<std::uint8_t>(b & 0xFF));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// One compose character as the byte `b` that gives it: quoted where the
// byte is a visible ASCII character, else its number.
std::string composeSymbol(std::uint16_t c, std::uint8_t b) {
    if (c == '\'')
        return "'\\''"; // the one escape, whatever the character set
    if (b >= 0x21 && b <= 0x7E && b != '\'')
        return std::string{'\'', static_cast<char>(b), '\''};
    if (b == 0)
        return std::string("'\0'", 3); // no number names byte 0
    return std::to_string(b);
}

// The lines of the keymap's body, gathered before the head is written: the
// head says whether the keymap converts back to the same vmap, which is
// known only once every record was tried.
class KmapLines {
public:
    explicit KmapLines(std::vector<std::string>& unwritable) : m_unwritable(unwritable) {}

    void line(std::string_view text) {
        m_text += text;
        m_text += '\n';
    }

    void cannotWrite(const std::string& description) {
        line("# cannot be written as a keymap line: " + description);
        m_unwritable.push_back("record " + description + " cannot be written as a keymap line");
    }

    void mapping(const std::string& words, std::uint16_t keycode, const std::string& token) {
        std::string text = words;
        if (!text.empty())
            text += ' ';
        text += "keycode ";
        text += std::to_string(keycode);
        text += " = ";
        text += token;
        line(text);
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    std::vector<std::string>& m_unwritable;
};

void writeMappings(KmapLines& out, const std::vector<Mapping>& keymap) {
    const SymbolNames names;
    std::string token;
    // The highest (key code, modifiers) pair written so far: the reader
    // sorts its table, so a record at or below it could not stay in place.
    std::int32_t last = -1;
    for (std::size_t i = 0; i < keymap.size();) {
        const Mapping& m = keymap[i];
        const std::int32_t pair = (std::int32_t{m.keycode} << 8) | m.modifiers;
        const bool inOrder = pair > last;
        const bool keycodeOk = m.keycode >= FirstKeycode && m.keycode <= LastKeycode;
        if (inOrder)
            last = pair;
        if (!inOrder || !keycodeOk ||
            !names.symbolFor(m.unicode, m.vyrocode, m.flags, m.special, token)) {
            out.cannotWrite(describe(m));
            ++i;
            continue;
        }
        // Sixteen records that one letter line makes are written as that line.
        if (m.modifiers == 0 && m.special == 0 && isAsciiLetter(m.unicode) &&
            keymap.size() - i >= 16) {
            const std::array<Mapping, 16> expected = letterRecords(m);
            std::size_t k = 0;
            while (k < 16 && sameRecord(keymap[i + k], expected[k]))
                ++k;
            if (k == 16) {
                out.mapping("", m.keycode, token);
                last = (std::int32_t{m.keycode} << 8) | 15;
                i += 16;
                continue;
            }
        }
        out.mapping(modifierWords(m.modifiers), m.keycode, token);
        ++i;
    }
}

void writeComposeRules(KmapLines& out, const std::vector<Composing>& keycompose) {
    if (keycompose.empty())
        return;
    const std::vector<ComposeCharset> sets = composeCharsets();
    const ComposeCharset* current = sets.empty() ? nullptr : &sets.front(); // Latin-1
    for (const Composing& c : keycompose) {
        if (current == nullptr || !current->holds(c)) {
            const ComposeCharset* found = nullptr;
            for (const ComposeCharset& set : sets) {
                if (set.holds(c)) {
                    found = &set;
                    break;
                }
            }
            if (found == nullptr) {
                out.cannotWrite(describe(c));
                continue;
            }
            current = found;
            out.line(std::string("charset \"") + current->name + "\"");
        }
        out.line("compose " + composeSymbol(c.first, current->bytes.at(c.first)) + " " +
                 composeSymbol(c.second, current->bytes.at(c.second)) + " to " +
                 composeSymbol(c.result, current->bytes.at(c.result)));
    }
}

} // namespace

bool writeKmap(Vyro::File& f, std::string_view origin, const std::vector<Mapping>& keymap,
               const std::vector<Composing>& keycompose, std::vector<std::string>& unwritable) {
    // The reader refuses a keymap that defines no key.
    if (keymap.empty())
        unwritable.push_back("a vmap without mappings cannot be written as a keymap");
    const std::size_t refused = unwritable.size();
    KmapLines body(unwritable);
    writeMappings(body, keymap);
    if (!keycompose.empty())
        body.line("");
    writeComposeRules(body, keycompose);
    const std::size_t leftOut = unwritable.size() - refused;

    Vyro::TextStream out(f);
    out << "# Keymap of '" << printable(origin)
        << "', written by vmapdump --kmap: " << count(keymap.size(), "mapping") << ", "
        << count(keycompose.size(), "compose rule") << ".\n";
    // Said only where it holds: a keymap with records left out converts to a
    // different vmap.
    if (keymap.empty())
        out << "# No mappings: mapsmith converts no keymap that defines no key.\n";
    else if (leftOut == 0)
        out << "# mapsmith converts it back to the same vmap.\n";
    else
        out << "# mapsmith does not convert it back to the same vmap: "
            << (leftOut == 1
                    ? "1 record cannot be written as a keymap line"
                    : std::to_string(leftOut) + " records cannot be written as keymap lines")
            << " (comments below).\n";
    out << "\n" << body.text();
    return out.flush() && out.ok();
}

} // namespace Vmap
