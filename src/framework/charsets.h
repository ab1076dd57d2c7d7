#pragma once

// The generated 8-bit character set tables, looked up by name.

#include <string_view>

// The 8-bit character sets known to Vyro::Decoder. The tables and the lookup
// live in charsets_generated.cpp, written by tools/gen_charsets.py.

namespace Vyro::charsets {

struct CharsetEntry {
    std::string_view name; // normalised: lower case, no '-', '_' or ' '
    // 256 units, U+FFFD where the set has no character; nullptr means Latin-1.
    const char16_t* table;
};

// Finds an 8-bit set by normalised name; nullptr if there is none.
const CharsetEntry* findCharset(std::string_view normalisedName);

} // namespace Vyro::charsets
