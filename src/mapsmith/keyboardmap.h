#pragma once

// The records that every output of the converter is made of, and the
// constants that give their fields meaning. The evdev keyboard handler that
// loads the files shares this layout.

#include <cstdint>

namespace VyroKeyboardMap {

const std::uint32_t FileMagic = 0x564D4150; // "VMAP" when written big-endian

struct Mapping {
    std::uint16_t keycode;
    std::uint16_t unicode;
    std::uint32_t vyrocode;
    std::uint8_t modifiers;
    std::uint8_t flags;
    std::uint16_t special;
};

enum Flags : std::uint32_t {
    IsDead = 0x01,
    IsLetter = 0x02,
    IsModifier = 0x04,
    IsSystem = 0x08,
};

enum System : std::uint32_t {
    SystemConsoleFirst = 0x0100,
    SystemConsoleMask = 0x007F,
    SystemConsoleLast = 0x017F,
    SystemConsolePrevious = 0x0180,
    SystemConsoleNext = 0x0181,
    SystemReboot = 0x0200,
    SystemZap = 0x0300,
};

struct Composing {
    std::uint16_t first;
    std::uint16_t second;
    std::uint16_t result;
};

enum Modifiers : std::uint32_t {
    ModPlain = 0x00,
    ModShift = 0x01,
    ModAltGr = 0x02,
    ModControl = 0x04,
    ModAlt = 0x08,
    ModShiftL = 0x10,
    ModShiftR = 0x20,
    ModCtrlL = 0x40,
    ModCtrlR = 0x80,
};

// Records are ordered by key code, then by modifier state; no other field
// takes part.
inline bool operator<(const Mapping& m1, const Mapping& m2) {
    if (m1.keycode != m2.keycode)
        return m1.keycode < m2.keycode;
    return m1.modifiers < m2.modifiers;
}

} // namespace VyroKeyboardMap
