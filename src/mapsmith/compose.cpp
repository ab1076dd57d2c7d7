// "charset" lines and compose rules.

#include <string>

#include "framework/bytes.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeysstate.h"
#include "mapsmith/symbolcache.h"
#include "mapsmith/warnings.h"

using VyroKeyboardMap::Composing;

namespace {

constexpr std::uint16_t NoCharacter = 0xFFFF;

// Decodes `bytes` with `codec`; a character only when exactly one unit comes out.
bool decodeOne(Vyro::Decoder& codec, std::string_view bytes, std::uint16_t& unicode) {
    std::u16string units;
    codec.decode(bytes, units);
    if (units.size() != 1)
        return false;
    unicode = units.front();
    return true;
}

} // namespace

void KeymapParser::parseCharsetLine(FileState& st, const Tokens& tokens) {
    if (tokens.size() != 2) {
        warning(st, ReaderWarning::CharsetArguments);
        return;
    }
    st.codec = Vyro::Decoder::byName(tokens[1]);
    if (!st.codec.isValid()) {
        warning(st, ReaderWarning::CharsetUnknown);
        st.codec = Vyro::Decoder::latin1();
    }
    if (m_loadkeys)
        loadkeysCharset(st.codec, tokens[1]);
}

void KeymapParser::parseComposeLine(FileState& st, const Tokens& tokens) {
    if (m_loadkeys && parseComposeAsUsual(st, tokens))
        return;
    if (tokens.size() != 5 || tokens[3] != "to") {
        warning(st, ReaderWarning::ComposeNonStandard);
        return;
    }
    // loadkeys reads compose characters in the character set of the run's
    // last charset line, whichever file held it, with nothing pending from
    // one line to the next.
    Vyro::Decoder run;
    Vyro::Decoder& codec = m_loadkeys ? (run = m_loadkeys->charset) : st.codec;
    Composing c{NoCharacter, NoCharacter, NoCharacter};
    if (!parseCompose(tokens[1], codec, c.first))
        warning(st, ReaderWarning::ComposeFirst);
    if (!parseCompose(tokens[2], codec, c.second))
        warning(st, ReaderWarning::ComposeSecond);
    if (!parseCompose(tokens[4], codec, c.result))
        warning(st, ReaderWarning::ComposeResult);
    if (c.first != NoCharacter && c.second != NoCharacter && c.result != NoCharacter)
        m_keycompose.push_back(c);
}

bool KeymapParser::parseCompose(std::string_view str, Vyro::Decoder& codec,
                                std::uint16_t& unicode) const {
    if (str == "'\\''") {
        unicode = 0x0027;
        return true;
    }
    if (str.size() == 3 && str.front() == '\'' && str.back() == '\'')
        return decodeOne(codec, str.substr(1, 1), unicode);
    // loadkeys also reads a backslash and one byte ('\\') or up to three
    // octal digits ('\244') between apostrophes.
    if (m_loadkeys && str.size() >= 4 && str.size() <= 6 && str.substr(0, 2) == "'\\" &&
        str.back() == '\'') {
        const std::string_view escaped = str.substr(2, str.size() - 3);
        if (escaped.size() == 1 && (escaped[0] < '0' || escaped[0] > '7'))
            return decodeOne(codec, escaped, unicode);
        if (escaped.find_first_not_of("01234567") != std::string_view::npos)
            return false;
        unsigned value = 0;
        for (const char d : escaped)
            value = value * 8 + static_cast<unsigned>(d - '0');
        if (value > 0xFF)
            return false;
        const char byte = static_cast<char>(value);
        return decodeOne(codec, std::string_view(&byte, 1), unicode);
    }
    // loadkeys reads a number as C does (octal after a 0, hexadecimal after
    // 0x), and takes a key symbol's name for its character, as it loads it
    // under the run's charset line.
    if (m_loadkeys && !str.empty() && (str.front() < '0' || str.front() > '9')) {
        SymbolValues r;
        loadkeysSymbol(str, r);
        SymbolValues charset;
        if (m_loadkeys->charsetLine && loadkeysUnderCharset(str, r, charset))
            r = charset;
        if (!r.ok || (r.record.flags & VyroKeyboardMap::IsDead) != 0 || r.record.unicode == 0xFFFF)
            return false;
        unicode = r.record.unicode;
        return true;
    }
    const std::uint32_t value = m_loadkeys ? loadkeysKeycode(str) : Vyro::toUInt32(str);
    if (value == 0 || value > 255)
        return false;
    const char byte = static_cast<char>(value);
    return decodeOne(codec, std::string_view(&byte, 1), unicode);
}
