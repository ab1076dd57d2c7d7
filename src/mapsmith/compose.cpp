// "charset" lines and compose rules.

#include <string>

#include "framework/bytes.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/symbolcache.h"
#include "mapsmith/warnings.h"

using VyroKeyboardMap::Composing;

namespace {

// Marks a part of a compose rule that could not be read.
constexpr std::uint16_t NoCharacter = 0xFFFF;

// Decodes `bytes` with `codec`; a character only when exactly one unit comes out.
bool decodeOne(Vyro::Decoder& codec, std::string_view bytes, std::uint16_t& unicode) {
    std::u16string units;
    codec.decode(bytes, units);
    // Refuses no output as well as two units, such as a surrogate pair, since a rule's part holds
    // a single 16-bit unit.
    if (units.size() != 1)
        return false;
    unicode = units.front();
    return true;
}

} // namespace

// The codec is kept in `st`, where the compose lines that follow use it to decode their bytes.
void KeymapParser::parseCharsetLine(FileState& st, const Tokens& tokens) {
    if (tokens.size() != 2) {
        warning(st, ReaderWarning::CharsetArguments);
        return;
    }
    st.codec = Vyro::Decoder::byName(tokens[1]);
    if (!st.codec.isValid()) {
        warning(st, ReaderWarning::CharsetUnknown);
        // Later lines still need a working codec, so an unknown name falls back to Latin-1 after
        // the warning.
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
    // All three parts are tried even after one fails, so that each bad part gets its own warning;
    // the rule is stored only when all were read.
    Composing c{NoCharacter, NoCharacter, NoCharacter};
    if (!parseCompose(tokens[1], st.codec, c.first))
        warning(st, ReaderWarning::ComposeFirst);
    if (!parseCompose(tokens[2], st.codec, c.second))
        warning(st, ReaderWarning::ComposeSecond);
    if (!parseCompose(tokens[4], st.codec, c.result))
        warning(st, ReaderWarning::ComposeResult);
    if (c.first != NoCharacter && c.second != NoCharacter && c.result != NoCharacter)
        m_keycompose.push_back(c);
}

bool KeymapParser::parseCompose(std::string_view str, Vyro::Decoder& codec,
                                std::uint16_t& unicode) const {
    // The quoted apostrophe is four characters long, so the three-character form below would not
    // match it.
    if (str == "'\\''") {
        unicode = 0x0027;
        return true;
    }
    if (str.size() == 3 && str.front() == '\'' && str.back() == '\'')
        return decodeOne(codec, str.substr(1, 1), unicode);
    // loadkeys also reads escapes between apostrophes and key symbol names
    // (loadkeys.cpp), and a number as C does (octal after a 0, hexadecimal
    // after 0x).
    bool read = false;
    if (m_loadkeys && loadkeysComposeSymbol(str, codec, unicode, read))
        return read;
    // The number is one byte in the current charset, not a code point: 233 becomes byte 0xE9,
    // which Latin-1 decodes to U+00E9. Zero is refused.
    const std::uint32_t value = m_loadkeys ? loadkeysKeycode(str) : Vyro::toUInt32(str);
    if (value == 0 || value > 255)
        return false;
    const char byte = static_cast<char>(value);
    return decodeOne(codec, std::string_view(&byte, 1), unicode);
}
