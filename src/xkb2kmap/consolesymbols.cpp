// XKB keysyms translated by meaning into the console keymap's vocabulary,
// and the tokens that write them.

#include "xkb2kmap/consolesymbols.h"

#include <algorithm>
#include <cstdio>

#include "framework/keys.h"
#include "mapsmith/keyboardmap.h"

namespace Xkb2kmap {

namespace {

struct NamedKeysym {
    xkb_keysym_t keysym;
    const char* name; // a token of the reader's vocabulary
};

// Keysyms whose console name is not found from a character. The names on
// the right are the reader's; where XKB and the console spell one name with
// two meanings, the meaning decides: XKB's Delete deletes forward, which the
// console calls Remove (its own Delete is the Backspace key), and XKB's
// right Alt is Alt, not the console's AltGr alias. Only group 1 is
// converted, so the group switches have no counterpart.
constexpr NamedKeysym NamedKeysyms[] = {
    {XKB_KEY_BackSpace, "BackSpace"},
    {XKB_KEY_Tab, "Tab"},
    {XKB_KEY_KP_Tab, "Tab"},
    // Shift+Tab, which XKB names as a keysym of its own.
    {XKB_KEY_ISO_Left_Tab, "Shift_Tab"},
    {XKB_KEY_Return, "Return"},
    {XKB_KEY_Escape, "Escape"},
    {XKB_KEY_Delete, "Remove"},
    {XKB_KEY_Insert, "Insert"},
    {XKB_KEY_Home, "Home"},
    {XKB_KEY_End, "End"},
    {XKB_KEY_Prior, "Prior"},
    {XKB_KEY_Next, "Next"},
    {XKB_KEY_Left, "Left"},
    {XKB_KEY_Right, "Right"},
    {XKB_KEY_Up, "Up"},
    {XKB_KEY_Down, "Down"},
    {XKB_KEY_Pause, "Pause"},
    {XKB_KEY_Help, "Help"},
    {XKB_KEY_Caps_Lock, "Caps_Lock"},
    {XKB_KEY_Num_Lock, "Num_Lock"},
    {XKB_KEY_Scroll_Lock, "Scroll_Lock"},
    {XKB_KEY_Multi_key, "Compose"},
    {XKB_KEY_Shift_L, "Shift"},
    {XKB_KEY_Shift_R, "Shift"},
    {XKB_KEY_Control_L, "Control"},
    {XKB_KEY_Control_R, "Control"},
    {XKB_KEY_Alt_L, "Alt"},
    {XKB_KEY_Alt_R, "Alt"},
    {XKB_KEY_Meta_L, "Alt"},
    {XKB_KEY_Meta_R, "Alt"},
    {XKB_KEY_ISO_Level3_Shift, "AltGr"},
    {XKB_KEY_F1, "F1"},
    {XKB_KEY_F2, "F2"},
    {XKB_KEY_F3, "F3"},
    {XKB_KEY_F4, "F4"},
    {XKB_KEY_F5, "F5"},
    {XKB_KEY_F6, "F6"},
    {XKB_KEY_F7, "F7"},
    {XKB_KEY_F8, "F8"},
    {XKB_KEY_F9, "F9"},
    {XKB_KEY_F10, "F10"},
    {XKB_KEY_F11, "F11"},
    {XKB_KEY_F12, "F12"},
    {XKB_KEY_F13, "F13"},
    {XKB_KEY_F14, "F14"},
    {XKB_KEY_F15, "F15"},
    {XKB_KEY_F16, "F16"},
    {XKB_KEY_F17, "F17"},
    {XKB_KEY_F18, "F18"},
    {XKB_KEY_F19, "F19"},
    {XKB_KEY_F20, "F20"},
    {XKB_KEY_F21, "F21"},
    {XKB_KEY_F22, "F22"},
    {XKB_KEY_F23, "F23"},
    {XKB_KEY_F24, "F24"},
    {XKB_KEY_F25, "F25"},
    {XKB_KEY_F26, "F26"},
    {XKB_KEY_F27, "F27"},
    {XKB_KEY_F28, "F28"},
    {XKB_KEY_F29, "F29"},
    {XKB_KEY_F30, "F30"},
    {XKB_KEY_F31, "F31"},
    {XKB_KEY_F32, "F32"},
    {XKB_KEY_F33, "F33"},
    {XKB_KEY_F34, "F34"},
    {XKB_KEY_F35, "F35"},
    {XKB_KEY_KP_0, "KP_0"},
    {XKB_KEY_KP_1, "KP_1"},
    {XKB_KEY_KP_2, "KP_2"},
    {XKB_KEY_KP_3, "KP_3"},
    {XKB_KEY_KP_4, "KP_4"},
    {XKB_KEY_KP_5, "KP_5"},
    {XKB_KEY_KP_6, "KP_6"},
    {XKB_KEY_KP_7, "KP_7"},
    {XKB_KEY_KP_8, "KP_8"},
    {XKB_KEY_KP_9, "KP_9"},
    {XKB_KEY_KP_Add, "KP_Add"},
    {XKB_KEY_KP_Subtract, "KP_Subtract"},
    {XKB_KEY_KP_Multiply, "KP_Multiply"},
    {XKB_KEY_KP_Divide, "KP_Divide"},
    {XKB_KEY_KP_Enter, "KP_Enter"},
    {XKB_KEY_KP_Separator, "KP_Comma"},
    {XKB_KEY_KP_Decimal, "KP_Period"},
    // The ten dead keys of the vocabulary: six names and four aliases.
    {XKB_KEY_dead_grave, "dead_grave"},
    {XKB_KEY_dead_acute, "dead_acute"},
    {XKB_KEY_dead_circumflex, "dead_circumflex"},
    {XKB_KEY_dead_tilde, "dead_tilde"},
    {XKB_KEY_dead_diaeresis, "dead_diaeresis"},
    {XKB_KEY_dead_cedilla, "dead_cedilla"},
    {XKB_KEY_dead_ogonek, "dead_ogonek"},
    {XKB_KEY_dead_caron, "dead_caron"},
    {XKB_KEY_dead_breve, "dead_breve"},
    {XKB_KEY_dead_doubleacute, "dead_doubleacute"},
    {XKB_KEY_XF86AudioLowerVolume, "VolumeDown"},
    {XKB_KEY_XF86AudioRaiseVolume, "VolumeUp"},
    {XKB_KEY_XF86AudioPlay, "MediaPlay"},
    {XKB_KEY_XF86AudioPause, "MediaPause"},
    {XKB_KEY_XF86AudioStop, "MediaStop"},
    {XKB_KEY_XF86AudioNext, "MediaNext"},
    {XKB_KEY_XF86AudioPrev, "MediaPrevious"},
    {XKB_KEY_XF86AudioForward, "AudioForward"},
    {XKB_KEY_XF86AudioRewind, "AudioRewind"},
    // Ctrl+Alt+F1 and so on: the console switch.
    {XKB_KEY_XF86Switch_VT_1, "Console_1"},
    {XKB_KEY_XF86Switch_VT_2, "Console_2"},
    {XKB_KEY_XF86Switch_VT_3, "Console_3"},
    {XKB_KEY_XF86Switch_VT_4, "Console_4"},
    {XKB_KEY_XF86Switch_VT_5, "Console_5"},
    {XKB_KEY_XF86Switch_VT_6, "Console_6"},
    {XKB_KEY_XF86Switch_VT_7, "Console_7"},
    {XKB_KEY_XF86Switch_VT_8, "Console_8"},
    {XKB_KEY_XF86Switch_VT_9, "Console_9"},
    {XKB_KEY_XF86Switch_VT_10, "Console_10"},
    {XKB_KEY_XF86Switch_VT_11, "Console_11"},
    {XKB_KEY_XF86Switch_VT_12, "Console_12"},
};

constexpr std::uint8_t NoBitsFlags =
    VyroKeyboardMap::IsDead | VyroKeyboardMap::IsModifier | VyroKeyboardMap::IsSystem;

} // namespace

ConsoleSymbols::ConsoleSymbols() {
    m_named.reserve(std::size(NamedKeysyms));
    for (const NamedKeysym& row : NamedKeysyms) {
        ConsoleSymbol symbol;
        // Every name is checked by tests; one that the reader did not know
        // would be left out rather than written.
        if (!resolve(row.name, symbol))
            continue;
        symbol.name = row.name;
        m_named.push_back(Named{row.keysym, symbol});
    }
    std::sort(m_named.begin(), m_named.end(),
              [](const Named& a, const Named& b) { return a.keysym < b.keysym; });
}

bool ConsoleSymbols::resolve(std::string_view token, ConsoleSymbol& symbol) const {
    ConsoleSymbol values;
    if (!m_parser.resolveKeySymbol(token, values.unicode, values.vyrocode, values.flags,
                                   values.special))
        return false;
    if (values.unicode == 0xFFFF && values.vyrocode == Vyro::Key_unknown)
        return false;
    symbol = values;
    return true;
}

bool ConsoleSymbols::translate(xkb_keysym_t keysym, ConsoleSymbol& symbol) const {
    const auto named =
        std::lower_bound(m_named.begin(), m_named.end(), keysym,
                         [](const Named& row, xkb_keysym_t k) { return row.keysym < k; });
    if (named != m_named.end() && named->keysym == keysym) {
        symbol = named->symbol;
        return true;
    }
    const std::uint32_t cp = xkb_keysym_to_utf32(keysym);
    // Control characters have no place on a key here (those with a key of
    // their own are named above); the 16-bit character field holds the BMP
    // only, and U+FFFF there means "no character".
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp >= 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    symbol = ConsoleSymbol{};
    symbol.unicode = static_cast<std::uint16_t>(cp);
    if (cp >= 'a' && cp <= 'z')
        symbol.vyrocode = cp - 0x20; // a letter's key code is the upper case one
    else if (cp <= 0xFF)
        symbol.vyrocode = cp; // Latin-1: the character's own value
    else
        symbol.vyrocode = Vyro::Key_unknown;
    return true;
}

bool ConsoleSymbols::takesBits(const ConsoleSymbol& symbol) {
    return (symbol.flags & NoBitsFlags) == 0 && symbol.vyrocode != Vyro::Key_unknown;
}

bool ConsoleSymbols::isDeadKey(xkb_keysym_t keysym) {
    switch (keysym) {
    case XKB_KEY_dead_grave:
    case XKB_KEY_dead_acute:
    case XKB_KEY_dead_circumflex:
    case XKB_KEY_dead_tilde:
    case XKB_KEY_dead_diaeresis:
    case XKB_KEY_dead_cedilla:
    case XKB_KEY_dead_ogonek:
    case XKB_KEY_dead_caron:
    case XKB_KEY_dead_breve:
    case XKB_KEY_dead_doubleacute:
        return true;
    default:
        return false;
    }
}

std::string ConsoleSymbols::token(const ConsoleSymbol& symbol, bool letter,
                                  std::uint32_t bits) const {
    if (!takesBits(symbol))
        bits = 0;
    // A dead key's flags are replaced on resolution: a letter mark would be
    // lost, so none is written.
    letter = letter && (symbol.flags & VyroKeyboardMap::IsDead) == 0;
    if (bits == 0 && !symbol.name.empty())
        return (letter ? "+" : "") + std::string(symbol.name);
    const std::uint8_t flags = static_cast<std::uint8_t>(
        symbol.flags | (letter ? std::uint32_t{VyroKeyboardMap::IsLetter} : 0u));
    std::string token;
    if (m_names.symbolFor(symbol.unicode, symbol.vyrocode | bits, flags, symbol.special, token))
        return token;
    if (bits != 0 &&
        m_names.symbolFor(symbol.unicode, symbol.vyrocode, flags, symbol.special, token))
        return token;
    // Not reached for a translated symbol: every character has a name or
    // the code point form.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", letter ? "+" : "", symbol.unicode);
    return buf;
}

} // namespace Xkb2kmap
