#pragma once

// Every warning text of the keymap reader, written once. The reader reports
// each as "Warning: keymap file '<name>', line <n>: <text>"; the tests refer to
// the same names so that a text changed here changes everywhere. Users and
// scripts read these texts, so ReaderWarnings.TextsAreExact in
// tests/reader_test.cpp holds each one word for word: a new text goes into
// its table too.

#include <string_view>

namespace ReaderWarning {

// The "keymaps" directive.
inline constexpr std::string_view KeymapsWithoutArgument = "keymaps with more than one argument";
inline constexpr std::string_view KeymapsInvalidRange = "keymaps has an invalid range";

// Key definition lines.
inline constexpr std::string_view KeycodeOutOfRange = "keycode out of range [0..0x2ff]";
inline constexpr std::string_view UnknownModifierPrefix = "unknown modifier prefix for keycode";
inline constexpr std::string_view ModifiersWithSeveralSymbols =
    "line has modifiers, but more than one keycode";
// Followed by the symbol's bytes.
inline constexpr std::string_view SymbolNotParsed = "symbol could not be parsed: ";
inline constexpr std::string_view MoreSymbolsThanKeymaps =
    "more symbols than keymaps, extra symbols ignored";

// A compressed input whose data ends early or fails its check.
inline constexpr std::string_view CompressedDamaged = "compressed keymap is damaged";

// "charset" and compose lines.
inline constexpr std::string_view CharsetArguments = "codec doesn't have exactly one argument";
inline constexpr std::string_view CharsetUnknown = "could not parse codec definition";
inline constexpr std::string_view ComposeNonStandard = "non-standard compose line";
inline constexpr std::string_view ComposeFirst = "could not parse first compose symbol";
inline constexpr std::string_view ComposeSecond = "could not parse second compose symbol";
inline constexpr std::string_view ComposeResult = "could not parse resulting compose symbol";
// Under --like-loadkeys: "compose as usual for" a character set other than
// Latin-1, for which loadkeys has no table either.
inline constexpr std::string_view ComposeAsUsualUnknown =
    "no compose table as usual for this character set";

// "include" lines.
inline constexpr std::string_view IncludeArguments = "include doesn't have exactly one argument";
inline constexpr std::string_view IncludeNotParsed = "could not parse keymap include";
inline constexpr std::string_view IncludeNotFound = "could not locate keymap include";
inline constexpr std::string_view IncludeRecursive = "recursive keymap include ignored";
inline constexpr std::string_view IncludeIsOutput = "keymap include is the output file";
inline constexpr std::string_view IncludeTooMany = "too many keymap includes, include ignored";

} // namespace ReaderWarning
