/*
 * Gives names to 32-bit key values in which one number can carry both a key code and its
 * modifiers. The code occupies the bits below 0x02000000 and each modifier is a single bit from
 * there up, so the two combine with a bitwise or and come apart again with the mask. Keys that
 * stand for a character use that character's code, while the other keys start at 0x01000000.
 */
#pragma once

// The framework key codes and modifier bits that the converter uses.

#include <cstdint>

// The framework's key codes and keyboard-modifier bits that the converter
// produces. Values below 0x02000000 are keys; the modifier bits sit above.
namespace Vyro {

inline constexpr std::uint32_t NoModifier = 0x00000000;
// One bit for each modifier, so several can be set at once: ControlModifier | ShiftModifier |
// Key_A is 0x06000041.
inline constexpr std::uint32_t ShiftModifier = 0x02000000;
inline constexpr std::uint32_t ControlModifier = 0x04000000;
inline constexpr std::uint32_t AltModifier = 0x08000000;
inline constexpr std::uint32_t MetaModifier = 0x10000000;
inline constexpr std::uint32_t KeypadModifier = 0x20000000;
// The union of the five bits above: 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3E in the top byte. A
// modifier added outside it would be left in the key code when the mask is stripped.
inline constexpr std::uint32_t KeyboardModifierMask = 0x3E000000;

inline constexpr std::uint32_t Key_Space = 0x20;
inline constexpr std::uint32_t Key_Asterisk = 0x2A;
inline constexpr std::uint32_t Key_Plus = 0x2B;
inline constexpr std::uint32_t Key_Comma = 0x2C;
inline constexpr std::uint32_t Key_Minus = 0x2D;
inline constexpr std::uint32_t Key_Period = 0x2E;
inline constexpr std::uint32_t Key_Slash = 0x2F;
// The other digits follow as in ASCII: 7 is Key_0 + 7 = 0x37.
inline constexpr std::uint32_t Key_0 = 0x30;
// Capital letter codes, of which only the two ends are named: C is Key_A + 2 = 0x43.
inline constexpr std::uint32_t Key_A = 0x41;
inline constexpr std::uint32_t Key_Z = 0x5A;
inline constexpr std::uint32_t Key_plusminus = 0xB1;

// From here on the values lie above the last Unicode code point, 0x10FFFF, so they cannot collide
// with a character's code.
inline constexpr std::uint32_t Key_Escape = 0x01000000;
inline constexpr std::uint32_t Key_Tab = 0x01000001;
inline constexpr std::uint32_t Key_Backspace = 0x01000003;
inline constexpr std::uint32_t Key_Return = 0x01000004;
inline constexpr std::uint32_t Key_Enter = 0x01000005;
inline constexpr std::uint32_t Key_Insert = 0x01000006;
inline constexpr std::uint32_t Key_Delete = 0x01000007;
inline constexpr std::uint32_t Key_Pause = 0x01000008;
inline constexpr std::uint32_t Key_Home = 0x01000010;
inline constexpr std::uint32_t Key_End = 0x01000011;
inline constexpr std::uint32_t Key_Left = 0x01000012;
inline constexpr std::uint32_t Key_Up = 0x01000013;
inline constexpr std::uint32_t Key_Right = 0x01000014;
inline constexpr std::uint32_t Key_Down = 0x01000015;
inline constexpr std::uint32_t Key_PageUp = 0x01000016;
inline constexpr std::uint32_t Key_PageDown = 0x01000017;
inline constexpr std::uint32_t Key_Shift = 0x01000020;
inline constexpr std::uint32_t Key_Control = 0x01000021;
inline constexpr std::uint32_t Key_Alt = 0x01000023;
inline constexpr std::uint32_t Key_CapsLock = 0x01000024;
inline constexpr std::uint32_t Key_NumLock = 0x01000025;
inline constexpr std::uint32_t Key_ScrollLock = 0x01000026;
// The function keys are consecutive up to Key_F35: F12 is Key_F1 + 11 = 0x0100003B.
inline constexpr std::uint32_t Key_F1 = 0x01000030;
inline constexpr std::uint32_t Key_F35 = 0x01000052;
inline constexpr std::uint32_t Key_Help = 0x01000058;
inline constexpr std::uint32_t Key_VolumeDown = 0x01000070;
inline constexpr std::uint32_t Key_VolumeUp = 0x01000072;
inline constexpr std::uint32_t Key_MediaPlay = 0x01000080;
inline constexpr std::uint32_t Key_MediaStop = 0x01000081;
inline constexpr std::uint32_t Key_MediaPrevious = 0x01000082;
inline constexpr std::uint32_t Key_MediaNext = 0x01000083;
inline constexpr std::uint32_t Key_MediaPause = 0x01000085;
inline constexpr std::uint32_t Key_MediaTogglePlayPause = 0x01000086;
inline constexpr std::uint32_t Key_AudioRewind = 0x010000C5;
inline constexpr std::uint32_t Key_AudioForward = 0x01000102;
inline constexpr std::uint32_t Key_AltGr = 0x01001103;
inline constexpr std::uint32_t Key_Multi_key = 0x01001120;
// The dead keys named here have gaps between their values, so one cannot be computed from another
// by counting.
inline constexpr std::uint32_t Key_Dead_Grave = 0x01001250;
inline constexpr std::uint32_t Key_Dead_Acute = 0x01001251;
inline constexpr std::uint32_t Key_Dead_Circumflex = 0x01001252;
inline constexpr std::uint32_t Key_Dead_Tilde = 0x01001253;
inline constexpr std::uint32_t Key_Dead_Diaeresis = 0x01001257;
inline constexpr std::uint32_t Key_Dead_Cedilla = 0x0100125B;
inline constexpr std::uint32_t Key_Dead_Horn = 0x01001262;
inline constexpr std::uint32_t Key_Call = 0x01100004;
inline constexpr std::uint32_t Key_Hangup = 0x01100005;
inline constexpr std::uint32_t Key_ToggleCallHangup = 0x01100007;
inline constexpr std::uint32_t Key_VoiceDial = 0x01100008;
inline constexpr std::uint32_t Key_LastNumberRedial = 0x01100009;
inline constexpr std::uint32_t Key_Camera = 0x01100020;
inline constexpr std::uint32_t Key_CameraFocus = 0x01100021;
// The largest value below the modifier bits; one more would read as ShiftModifier.
inline constexpr std::uint32_t Key_unknown = 0x01FFFFFF;
} // namespace Vyro
