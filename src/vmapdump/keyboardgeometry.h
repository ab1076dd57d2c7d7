#pragma once

// vmapdump --svg: where each key sits, by its evdev key code, on the three
// keyboards that a picture can show: the 105-key ISO keyboard, the 109-key
// Japanese (JIS) one and the 107-key Brazilian (ABNT2) one.

#include <cstdint>
#include <span>

namespace Vmap {

// One key's place in quarters of a key width (the usual 19.05 mm pitch), from
// the top left corner of the Escape key.
struct KeyPlace {
    std::uint16_t keycode;
    std::uint8_t x, y, w, h;
    // The ISO Enter: w and h give the upper, wider part; the lower part is a
    // quarter narrower on the left and one row high.
    bool isoEnter = false;
};

enum class KeyboardKind : std::uint8_t {
    Iso,   // 105 keys, the key beside left Shift (86)
    Jis,   // 109 keys: Yen (124), Ro (89), Muhenkan (94), Henkan (92), Kana (93)
    Abnt2, // 107 keys: ISO plus the key beside right Shift (89) and keypad "." (121)
};

// The keyboard's width and height in quarters of a key, the same for all.
inline constexpr int KeyboardWidth = 90;
inline constexpr int KeyboardHeight = 26;

// The keyboard that a layout's mapped key codes call for: JIS when one of the
// keys that only Japanese keyboards have is mapped, else ABNT2 when the key
// beside right Shift is, else ISO. `mapped` is sorted.
KeyboardKind keyboardFor(std::span<const std::uint16_t> mapped);

// How the picture names a keyboard, such as "105-key ISO".
const char* keyboardName(KeyboardKind kind);

// Every key of a keyboard, row by row from the top left (a key higher than
// one row in the row of its top); each key code appears once.
std::span<const KeyPlace> keyboardGeometry(KeyboardKind kind = KeyboardKind::Iso);

// The place of a key code, or nullptr when the keyboard has no such key.
const KeyPlace* findKeyPlace(std::uint16_t keycode, KeyboardKind kind = KeyboardKind::Iso);

} // namespace Vmap
