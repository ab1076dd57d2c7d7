// Modifier names and key symbol resolution.

#include <cstring>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/keymaptables.h"
#include "mapsmith/symbolcache.h"

using namespace VyroKeyboardMap;

namespace {
// Doubles as the "not set yet" mark in parseSymbol(): a key without a character keeps it in its
// record.
constexpr std::uint16_t NoCharacter = 0xFFFF;
} // namespace

// On failure `modifier` is left untouched, so callers set it beforehand.
bool KeymapParser::parseModifier(std::string_view str, std::uint8_t& modifier) const {
    // Names are matched ignoring ASCII case.
    const modifier_map_t* row = findModifier(str);
    if (row == nullptr)
        return false;
    modifier = row->modifier;
    return true;
}

// Rows that share a modifier bit all contribute, and a bit without a row adds nothing.
std::uint32_t KeymapParser::toVyroModifiers(std::uint8_t modifiers) {
    std::uint32_t vyromodifiers = 0;
    for (int i = 0; i < modifier_map_size; ++i) {
        if ((modifiers & modifier_map[i].modifier) != 0)
            vyromodifiers |= modifier_map[i].vyromodifier;
    }
    return vyromodifiers;
}

namespace {

// The console and system actions; 0 when `sym` names none.
std::uint16_t systemAction(std::string_view sym) {
    if (sym == "Decr_Console")
        return SystemConsolePrevious;
    if (sym == "Incr_Console")
        return SystemConsoleNext;
    if (sym.substr(0, 8) == "Console_") {
        // Console names count from 1 and the stored action from 0: "Console_1" gives
        // SystemConsoleFirst, while "Console_0" becomes -1 and names no action. Subtracting in 64
        // bits keeps the smallest 32-bit number from overflowing.
        const std::int64_t console = std::int64_t{Vyro::toInt32(sym.substr(8))} - 1;
        if (console >= 0 && console <= SystemConsoleMask)
            return static_cast<std::uint16_t>(SystemConsoleFirst + console);
        return 0;
    }
    if (sym == "Boot")
        return SystemReboot;
    if (sym == "VyroZap")
        return SystemZap;
    return 0;
}

} // namespace

// The outputs are overwritten even when this returns false, so use them only after true.
bool KeymapParser::parseSymbol(std::string_view str, std::uint16_t& unicode,
                               std::uint32_t& vyrocode, std::uint8_t& flags,
                               std::uint16_t& special) const {
    std::string_view sym = str;
    flags = 0;
    if (!sym.empty() && sym.front() == '+') {
        flags = IsLetter;
        sym.remove_prefix(1);
    }
    special = 0;
    vyrocode = Vyro::Key_unknown;
    unicode = NoCharacter;

    // These succeed with no key code and no character, which the test near the end would otherwise
    // reject.
    if (sym == "VoidSymbol" || sym == "nul")
        return true;
    if (!sym.empty() && sym.front() >= '0' && sym.front() <= '9')
        return false;

    if (sym.size() == 6 && sym[1] == '+' && (sym[0] == 'U' || sym[0] == 'u')) {
        const SymbolValues r = codePointSymbol(sym, flags);
        unicode = r.record.unicode;
        vyrocode = r.record.vyrocode;
        return r.ok;
    }

    // Aliases go before the prefix loop, which would split one such as Control_h at its
    // underscore. The replacement is not looked up as an alias again.
    if (const symbol_synonyms_t* alias = findSynonym(sym))
        sym = alias->to;

    std::uint32_t vyromod = 0;
    // Peels leading modifiers one by one, so "Control_Shift_a" leaves "a". "Console_3" stays whole
    // for systemAction(), since its first part is no modifier.
    for (;;) {
        const std::size_t underpos = sym.find('_');
        if (underpos == std::string_view::npos || underpos == 0)
            break;
        std::uint8_t modifier = 0;
        if (!parseModifier(sym.substr(0, underpos), modifier))
            break;
        vyromod |= toVyroModifiers(modifier);
        sym.remove_prefix(underpos + 1);
    }

    std::uint8_t modcode = 0;
    if (parseModifier(sym, modcode)) {
        special = modcode;
        flags |= IsModifier;
    }

    if (const symbol_map_t* row = findSymbol(sym))
        vyrocode = row->vyrocode;

    // The key code is the upper-case letter's while the character keeps its case: "a" gives key
    // 0x41 and character 0x61.
    if (vyrocode == Vyro::Key_unknown && sym.size() == 1) {
        const char letter = sym.front();
        if (letter >= 'a' && letter <= 'z') {
            vyrocode = static_cast<std::uint32_t>(letter - 0x20);
            unicode = static_cast<std::uint16_t>(letter);
        } else if (letter >= 'A' && letter <= 'Z') {
            vyrocode = static_cast<std::uint32_t>(letter);
            unicode = static_cast<std::uint16_t>(letter);
        }
    }

    if (vyrocode == Vyro::Key_unknown) {
        if (const std::uint16_t sys = systemAction(sym); sys != 0) {
            flags |= IsSystem;
            special = sys;
            vyrocode = Vyro::Key_Escape;
        }
    }

    // Letters already have their character and skip this, or "a" would turn into "A". The modifier
    // bits are masked only for the comparison and stay in the key code.
    if (vyrocode != Vyro::Key_unknown && unicode == NoCharacter) {
        const std::uint32_t vyrocode_no_mod =
            vyrocode &
            ~std::uint32_t{Vyro::ShiftModifier | Vyro::ControlModifier | Vyro::AltModifier |
                           Vyro::MetaModifier | Vyro::KeypadModifier};
        if (vyrocode_no_mod <= 0xFF)
            unicode = static_cast<std::uint16_t>(vyrocode_no_mod);
    }

    // Assigning rather than adding the flag drops a "+" mark given with a dead key.
    if (vyrocode >= Vyro::Key_Dead_Grave && vyrocode <= Vyro::Key_Dead_Horn) {
        flags = IsDead;
        if (const symbol_dead_unicode_t* dead = findDeadUnicode(vyrocode))
            unicode = dead->unicode;
    }

    // Tested before the prefix bits are merged, as they would disguise an unknown key code as a
    // known one.
    if (vyrocode == Vyro::Key_unknown && unicode == NoCharacter)
        return false;
    vyrocode |= vyromod;

    if (unicode >= 0x20 && unicode <= 0xFF && vyrocode == Vyro::Key_unknown)
        vyrocode = unicode;
    return true;
}
