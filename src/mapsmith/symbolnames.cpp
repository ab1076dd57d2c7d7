// The inverse of the reader's name tables, shared by vmapdump (its keymap
// and its picture) and xkb2kmap: the token that resolves to a record's
// values, and the words of a modifier state.

#include "mapsmith/symbolnames.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "framework/keys.h"
#include "mapsmith/keyboardmap.h"
#include "mapsmith/keymaptables.h"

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
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unicode);
    token = (flags & IsLetter ? "+U+" : "U+") + std::string(hex);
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

} // namespace Vmap
