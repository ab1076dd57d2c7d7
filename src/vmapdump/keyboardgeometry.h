#pragma once

// vmapdump --svg: where each key of a full 105-key ISO keyboard sits, by its
// evdev key code.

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

// The keyboard's width and height in quarters of a key.
inline constexpr int KeyboardWidth = 90;
inline constexpr int KeyboardHeight = 26;

// Every key of the keyboard, row by row from the top left; each key code
// appears once.
std::span<const KeyPlace> keyboardGeometry();

// The place of a key code, or nullptr when the keyboard has no such key.
const KeyPlace* findKeyPlace(std::uint16_t keycode);

} // namespace Vmap
