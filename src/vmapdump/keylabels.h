#pragma once

// vmapdump --svg: what a keycap shows for a vmap's records. Each of the four
// shown modifier states gets a label (a character, a dead key's accent, a
// short key name, or a visible stand-in for a character that has no glyph of
// its own); then the rules of printed keycaps leave out what repeats.

#include <array>
#include <cstdint>
#include <string>

#include "mapsmith/keyboardmap.h"
#include "mapsmith/symbolnames.h"

namespace Vmap {

enum class LabelKind : std::uint8_t {
    None,      // nothing to show
    Character, // a character that is drawn as itself
    Dead,      // a dead key's accent
    Name,      // a key name such as "Esc", "F1", "←"
    CodePoint, // a character without a glyph of its own, as U+XXXX or on U+25CC
};

struct Label {
    LabelKind kind = LabelKind::None;
    std::string text; // UTF-8, never holding a control character
    bool operator==(const Label&) const = default;
};

// The four positions of a keycap, in the order of the modifier states that
// they show: plain (bottom left), shift (top left), altgr (bottom right) and
// shift+altgr (top right).
enum KeycapPosition { Plain = 0, Shift = 1, AltGr = 2, ShiftAltGr = 3 };
inline constexpr int KeycapPositions = 4;

struct Keycap {
    std::array<Label, KeycapPositions> labels;
    bool mapped = false;   // some record exists in one of the four states
    bool modifier = false; // the plain state operates a modifier
};

class KeyLabels {
public:
    // The label of one record, on its own.
    Label label(const VyroKeyboardMap::Mapping& m) const;

    // The keycap for the records of the four states (nullptr where a state
    // has none): the upper case of a letter stands alone (when the lower
    // case is its own), and a label that
    // repeats the plain one (or, for shift+altgr, the shift or the altgr one)
    // is left out.
    Keycap
    keycap(const std::array<const VyroKeyboardMap::Mapping*, KeycapPositions>& records) const;

private:
    SymbolNames m_names;
};

// A character as a label: itself when it has a glyph, a combining mark on a
// dotted circle, anything else as U+XXXX. Kind None for 0xFFFF.
Label characterLabel(std::uint16_t unicode);

// The upper case of a letter of the Latin, Greek and Cyrillic blocks that
// console layouts use, or the character itself.
std::uint16_t upperCase(std::uint16_t unicode);

// Whether a letter is the lower case that its upper case turns back into:
// not for the final sigma (Σ's own lower case is σ) or the dotless i.
bool isOwnLowerCase(std::uint16_t unicode);

} // namespace Vmap
