#pragma once

// XKB keysyms in the console keymap's vocabulary: which name or code point
// of the reader stands for a keysym, and the token that carries it in a
// modifier state with the framework's Control and Alt bits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "mapsmith/keymapparser.h"
#include "mapsmith/symbolnames.h"

namespace Xkb2kmap {

// One symbol as the reader stores it: the values of a Mapping record
// besides its key code and modifier state.
struct ConsoleSymbol {
    std::uint16_t unicode = 0xFFFF;
    std::uint32_t vyrocode = 0x01FFFFFF;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    // The name written for the symbol on its own (without prefix or letter
    // mark): the keysym's counterpart in the vocabulary, or empty when the
    // token is found from the values.
    std::string_view name;
};

// The translation of keysyms by meaning. Built once per run; every name it
// writes is resolved by the reader's own symbol resolution when it is built.
class ConsoleSymbols {
public:
    ConsoleSymbols();

    // The symbol that stands for `keysym`; false when the vocabulary has
    // none (a keysym without a console meaning, a character above U+FFFF or
    // a control character).
    bool translate(xkb_keysym_t keysym, ConsoleSymbol& symbol) const;

    // The token for `symbol` with the letter mark when `letter` is true and
    // the framework modifier bits `bits` (Control, Alt) in its key code.
    // Modifier keys, dead keys, system actions and characters without a key
    // code of their own take no bits: for them `bits` is ignored. Always
    // succeeds for a symbol that translate() gave.
    std::string token(const ConsoleSymbol& symbol, bool letter, std::uint32_t bits) const;

    // Whether token() would add `bits` to this symbol.
    static bool takesBits(const ConsoleSymbol& symbol);

    // The dead keys that the vocabulary carries, by keysym.
    static bool isDeadKey(xkb_keysym_t keysym);

    // The values that the reader gives a token; false when it gives none.
    bool resolve(std::string_view token, ConsoleSymbol& symbol) const;

private:
    struct Named {
        xkb_keysym_t keysym;
        ConsoleSymbol symbol;
    };
    std::vector<Named> m_named; // sorted by keysym
    KeymapParser m_parser;      // resolves names exactly as the reader does
    Vmap::SymbolNames m_names;  // finds the token for a set of values
};

} // namespace Xkb2kmap
