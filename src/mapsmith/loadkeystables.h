#pragma once

// The tables that make the reader read a keymap as kbd's loadkeys does, under
// --like-loadkeys: the key symbol names that loadkeys knows, with the value it
// loads for each, those that a "charset" line makes it load as another
// character, and its "compose as usual" table (the console's default accent
// table). All are generated from loadkeys's own answers
// (loadkeystables_generated.cpp, tools/gen_loadkeys_tables.py).

#include <cstdint>
#include <span>
#include <string_view>

#include "mapsmith/keyboardmap.h"

// The names, one text, each ended by a NUL. The rows below hold offsets into
// it rather than pointers: a pointer in a constant row is one more address for
// the loader to fix when the program starts, on every run, and the names'
// 1,050 rows had made a run without --like-loadkeys touch some ten pages more
// than it reads.
extern const char loadkeys_symbol_names[];

// A 16-bit value as loadkeys loads it: below 0xF000 a Unicode character;
// otherwise a console type in the high byte and its value in the low byte.
struct loadkeys_symbol_t {
    std::uint16_t nameAt; // where the name starts in loadkeys_symbol_names
    std::uint16_t value;
    const char* name() const { return loadkeys_symbol_names + nameAt; }
};

extern const loadkeys_symbol_t loadkeys_symbols[];
extern const int loadkeys_symbols_size;

// A name that loadkeys loads as another character after a "charset" line:
// the character set as loadkeys spells it, in lower case ("iso-8859-7"), the
// name ("mu") and the value loaded there (0x03BC). Sorted by character set,
// then name; only names of characters beyond ASCII have rows. The character
// set is held in the row, the name as an offset, for the same reason.
struct loadkeys_charset_symbol_t {
    char charset[16];
    std::uint16_t nameAt; // where the name starts in loadkeys_symbol_names
    std::uint16_t value;
    const char* name() const { return loadkeys_symbol_names + nameAt; }
};

extern const loadkeys_charset_symbol_t loadkeys_charset_symbols[];
extern const int loadkeys_charset_symbols_size;
extern const VyroKeyboardMap::Composing loadkeys_compose_as_usual[];
extern const int loadkeys_compose_as_usual_size;

// The console types of loadkeys values that the reader tells apart.
namespace LoadkeysType {
inline constexpr std::uint16_t Latin = 0xF0;
inline constexpr std::uint16_t Dead = 0xF4;
inline constexpr std::uint16_t Letter = 0xFB;
inline constexpr std::uint16_t Dead2 = 0xFD;
} // namespace LoadkeysType

// The row of `name`, or null when loadkeys does not know it.
const loadkeys_symbol_t* findLoadkeysSymbol(std::string_view name);
// The rows of the character set `charset` (any case); empty when a charset
// line naming it changes no name.
std::span<const loadkeys_charset_symbol_t> loadkeysCharsetRows(std::string_view charset);
// The row of `name` among `rows`, or null when the charset leaves it as it is.
const loadkeys_charset_symbol_t*
findLoadkeysCharsetSymbol(std::span<const loadkeys_charset_symbol_t> rows, std::string_view name);

// The character that the console composes with for the dead key of index
// `index` (the low byte of a 0xF4.. value); 0xFFFF past the known ones.
std::uint16_t loadkeysDeadCharacter(std::uint8_t index);
