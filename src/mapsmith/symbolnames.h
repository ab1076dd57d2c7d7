#pragma once

// The inverse of the reader's name tables, in the library that the reader,
// vmapdump and xkb2kmap link: which symbol token resolves to a record's
// values, and which modifier words name a modifier state.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace Vmap {

// The inverse of key symbol resolution, built from the reader's name tables:
// for the four values of a record, a symbol token that resolves to exactly
// them. Names are preferred; the code point form serves where no name does.
class SymbolNames {
public:
    SymbolNames();

    // A token that resolves to exactly these values; false when none does.
    bool symbolFor(std::uint16_t unicode, std::uint32_t vyrocode, std::uint8_t flags,
                   std::uint16_t special, std::string& token) const;

private:
    using Values = std::tuple<std::uint16_t, std::uint32_t, std::uint8_t, std::uint16_t>;
    // Keeps the first name given for a set of values (table order decides).
    void add(std::string name, std::uint16_t unicode, std::uint32_t vyrocode, std::uint8_t flags,
             std::uint16_t special);
    // A name, with modifier prefixes for the framework modifier bits
    // `prefixBits`, that resolves as itself (no alias takes it over).
    bool prefixedName(const std::string& name, std::uint32_t prefixBits, std::string& token) const;

    // Values of a name without prefix or letter mark.
    std::map<Values, std::string> m_names;
};

// The keymap words of a modifier state ("plain", "shift altgr", ...).
std::string modifierWords(std::uint8_t state);

} // namespace Vmap
