// vmapdump --kmap: the keymap that it writes for a vmap's tables, with the
// library's inverse of key symbol resolution.

#include "vmapdump/kmapwriter.h"

#include <array>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "framework/decoder.h"
#include "framework/keys.h"
#include "framework/textstream.h"
#include "mapsmith/symbolnames.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace Vmap {

namespace {

constexpr std::uint16_t NoCharacter = 0xFFFF;

// The key code that the lowest keymap lines accept and the highest.
constexpr std::uint16_t FirstKeycode = 1;
constexpr std::uint16_t LastKeycode = 0x2FF;

std::string format(const char* fmt, unsigned a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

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
