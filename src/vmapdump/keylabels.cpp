// vmapdump --svg: the label rules of a keycap: characters, dead keys' accents,
// short key names and stand-ins for characters without a glyph.

#include "vmapdump/keylabels.h"

#include <cstdio>

#include "framework/bytes.h"
#include "framework/keys.h"

using VyroKeyboardMap::Mapping;

namespace Vmap {

namespace {

constexpr std::uint16_t NoCharacter = 0xFFFF;

struct KeyName {
    std::uint32_t vyrocode;
    const char* name;
};

// Short names as keycaps print them, for the keys that produce no visible
// character. Keys outside this table are named by their keymap symbol.
constexpr KeyName KeyNames[] = {
    {Vyro::Key_Escape, "Esc"},
    {Vyro::Key_Tab, "Tab"},
    {Vyro::Key_Backspace, "Backspace"},
    {Vyro::Key_Return, "Enter"},
    {Vyro::Key_Enter, "Enter"},
    {Vyro::Key_Insert, "Ins"},
    {Vyro::Key_Delete, "Del"},
    {Vyro::Key_Pause, "Pause"},
    {Vyro::Key_Home, "Home"},
    {Vyro::Key_End, "End"},
    {Vyro::Key_Left, "\u2190"},
    {Vyro::Key_Up, "\u2191"},
    {Vyro::Key_Right, "\u2192"},
    {Vyro::Key_Down, "\u2193"},
    {Vyro::Key_PageUp, "PgUp"},
    {Vyro::Key_PageDown, "PgDn"},
    {Vyro::Key_Shift, "Shift"},
    {Vyro::Key_Control, "Ctrl"},
    {Vyro::Key_Alt, "Alt"},
    {Vyro::Key_AltGr, "AltGr"},
    {Vyro::Key_CapsLock, "Caps"},
    {Vyro::Key_NumLock, "Num"},
    {Vyro::Key_ScrollLock, "Scroll"},
    {Vyro::Key_Help, "Help"},
    {Vyro::Key_Multi_key, "Compose"},
    {Vyro::Key_VolumeDown, "Vol\u2212"},
    {Vyro::Key_VolumeUp, "Vol+"},
    {Vyro::Key_MediaPlay, "Play"},
    {Vyro::Key_MediaStop, "Stop"},
    {Vyro::Key_MediaPrevious, "Prev"},
    {Vyro::Key_MediaNext, "Next"},
    {Vyro::Key_MediaPause, "Pause"},
    {Vyro::Key_MediaTogglePlayPause, "Play/Pause"},
};

// The spacing accent that a dead key's keycap shows; the record itself holds
// an ASCII stand-in for some of them (an apostrophe for the acute).
constexpr std::uint32_t DeadAccents[][2] = {
    {Vyro::Key_Dead_Grave, 0x0060},      {Vyro::Key_Dead_Acute, 0x00B4},
    {Vyro::Key_Dead_Circumflex, 0x005E}, {Vyro::Key_Dead_Tilde, 0x007E},
    {Vyro::Key_Dead_Diaeresis, 0x00A8},  {Vyro::Key_Dead_Cedilla, 0x00B8},
};

// Marks that combine with the character before them: drawn on a dotted
// circle, as character charts show them.
bool isCombining(std::uint16_t u) {
    return (u >= 0x0300 && u <= 0x036F) || (u >= 0x0483 && u <= 0x0489) ||
           (u >= 0x0591 && u <= 0x05BD) || (u >= 0x064B && u <= 0x065F) ||
           (u >= 0x0E31 && u <= 0x0E3A && u != 0x0E32 && u != 0x0E33) ||
           (u >= 0x0E47 && u <= 0x0E4E) || (u >= 0x1AB0 && u <= 0x1AFF) ||
           (u >= 0x1DC0 && u <= 0x1DFF) || (u >= 0x20D0 && u <= 0x20FF) ||
           (u >= 0x3099 && u <= 0x309A) || (u >= 0xFE20 && u <= 0xFE2F);
}

// Characters without a glyph: controls, spaces, invisible format characters,
// surrogates (one unit of a pair is no character), private use and
// noncharacters. XML may not even hold some of them.
bool hasNoGlyph(std::uint16_t u) {
    if (u <= 0x20 || (u >= 0x7F && u <= 0xA0) || u == 0xAD)
        return true;
    if (u == 0x061C || u == 0x1680 || u == 0x180E || u == 0x3000 || u == 0xFEFF)
        return true;
    if ((u >= 0x2000 && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
        (u >= 0x205F && u <= 0x206F))
        return true;
    if (u >= 0xD800 && u <= 0xF8FF) // surrogates and private use
        return true;
    return (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFF9;
}

std::string codePointText(std::uint32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}

const char* shortName(std::uint32_t key) {
    for (const KeyName& k : KeyNames)
        if (k.vyrocode == key)
            return k.name;
    return nullptr;
}

// System actions by the console's own words: VT1 to VT128 for the virtual
// terminals. (Their records carry the Escape key code, which is no name for
// them.)
std::string systemName(std::uint16_t code) {
    using namespace VyroKeyboardMap;
    if (code >= SystemConsoleFirst && code <= SystemConsoleLast)
        return "VT" + std::to_string((code & SystemConsoleMask) + 1);
    switch (code) {
    case SystemConsolePrevious:
        return "VT\u2212";
    case SystemConsoleNext:
        return "VT+";
    case SystemReboot:
        return "Boot";
    case SystemZap:
        return "Zap";
    default:
        return "";
    }
}

} // namespace

Label characterLabel(std::uint16_t u) {
    Label l;
    if (u == NoCharacter)
        return l;
    if (isCombining(u)) {
        l.kind = LabelKind::CodePoint;
        Vyro::appendUtf8(l.text, 0x25CC);
        Vyro::appendUtf8(l.text, u);
    } else if (hasNoGlyph(u)) {
        l.kind = LabelKind::CodePoint;
        l.text = codePointText(u);
    } else {
        l.kind = LabelKind::Character;
        Vyro::appendUtf8(l.text, u);
    }
    return l;
}

std::uint16_t upperCase(std::uint16_t u) {
    const auto pairUpper = [&](bool upperIsEven) {
        const bool even = u % 2 == 0;
        return static_cast<std::uint16_t>(even == upperIsEven ? u : u - 1);
    };
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return static_cast<std::uint16_t>(u - 0x20);
    if (u == 0xFF)
        return 0x0178;
    // Latin Extended-A: pairs of upper and lower case, the upper one even
    // except between U+0139 and U+0148 and from U+0179 on.
    if ((u >= 0x0100 && u <= 0x012F) || (u >= 0x0132 && u <= 0x0137) ||
        (u >= 0x014A && u <= 0x0177))
        return pairUpper(true);
    if ((u >= 0x0139 && u <= 0x0148) || (u >= 0x0179 && u <= 0x017E))
        return pairUpper(false);
    if (u == 0x0131)
        return 'I';
    // Greek: the accented vowels stand apart from the alphabet.
    switch (u) {
    case 0x03AC:
        return 0x0386;
    case 0x03AD:
    case 0x03AE:
    case 0x03AF:
        return static_cast<std::uint16_t>(u - 0x25);
    case 0x03C2:
        return 0x03A3;
    case 0x03CC:
        return 0x038C;
    case 0x03CD:
    case 0x03CE:
        return static_cast<std::uint16_t>(u - 0x3F);
    default:
        break;
    }
    if (u >= 0x03B1 && u <= 0x03CB)
        return static_cast<std::uint16_t>(u - 0x20);
    // Cyrillic.
    if (u >= 0x0430 && u <= 0x044F)
        return static_cast<std::uint16_t>(u - 0x20);
    if (u >= 0x0450 && u <= 0x045F)
        return static_cast<std::uint16_t>(u - 0x50);
    return u;
}

bool isOwnLowerCase(std::uint16_t u) {
    // The final sigma and the dotless i share their upper case with another
    // letter: a keycap showing only "Σ" or "I" would say that it types
    // σ or i.
    return upperCase(u) != u && u != 0x03C2 && u != 0x0131;
}

Label KeyLabels::label(const Mapping& m) const {
    Label l;
    if (m.flags & VyroKeyboardMap::IsDead) {
        l.kind = LabelKind::Dead;
        for (const auto& accent : DeadAccents)
            if (accent[0] == m.vyrocode) {
                Vyro::appendUtf8(l.text, accent[1]);
                return l;
            }
        const Label c = characterLabel(m.unicode);
        l.text = c.kind == LabelKind::None ? std::string("\u25CC") : c.text;
        return l;
    }
    const Label c = characterLabel(m.unicode);
    if (c.kind == LabelKind::Character)
        return c;
    if (m.unicode == ' ')
        return Label{LabelKind::Name, "Space"};
    if ((m.flags & VyroKeyboardMap::IsSystem) && !systemName(m.special).empty())
        return Label{LabelKind::Name, systemName(m.special)};
    if (m.vyrocode != Vyro::Key_unknown) {
        l.kind = LabelKind::Name;
        // Keypad, Control or Alt bits do not change a key's name.
        const std::uint32_t key = m.vyrocode & ~Vyro::KeyboardModifierMask;
        if (key >= Vyro::Key_F1 && key <= Vyro::Key_F35) {
            l.text = "F" + std::to_string(key - Vyro::Key_F1 + 1);
        } else if (const char* name = shortName(key)) {
            l.text = name;
        } else if (c.kind == LabelKind::CodePoint) {
            return c;
        } else if (!m_names.symbolFor(m.unicode, m.vyrocode, m.flags, m.special, l.text) ||
                   l.text.starts_with("U+")) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(m.vyrocode));
            l.text = buf;
        }
        return l;
    }
    return c;
}

Keycap KeyLabels::keycap(const std::array<const Mapping*, KeycapPositions>& records) const {
    Keycap cap;
    for (int i = 0; i < KeycapPositions; ++i) {
        if (records[i] == nullptr)
            continue;
        cap.mapped = true;
        cap.labels[i] = label(*records[i]);
    }
    cap.modifier = records[Plain] && (records[Plain]->flags & VyroKeyboardMap::IsModifier);

    auto& l = cap.labels;
    // What repeats is left out, as keycaps show a name or a character once.
    if (l[ShiftAltGr] == l[AltGr] || l[ShiftAltGr] == l[Shift] ||
        (l[AltGr].kind == LabelKind::None && l[ShiftAltGr] == l[Plain]))
        l[ShiftAltGr] = Label{};
    if (l[AltGr] == l[Plain])
        l[AltGr] = Label{};
    if (l[Shift] == l[Plain])
        l[Shift] = Label{};
    // A letter whose shift state is its upper case shows only the upper case,
    // at the top.
    for (const auto& [lower, upper] : {std::pair{Plain, Shift}, std::pair{AltGr, ShiftAltGr}}) {
        if (l[lower].kind != LabelKind::Character || l[upper].kind != LabelKind::Character)
            continue;
        const std::uint16_t lowerUnicode = records[lower]->unicode;
        if (records[upper]->unicode != lowerUnicode &&
            upperCase(lowerUnicode) == records[upper]->unicode && isOwnLowerCase(lowerUnicode))
            l[lower] = Label{};
    }
    return cap;
}

} // namespace Vmap
