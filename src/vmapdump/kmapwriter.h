#pragma once

// vmapdump --kmap: the tables of a vmap written back as keymap source that
// mapsmith converts to the very same bytes. SymbolNames inverts key symbol
// resolution; writeKmap lays out the lines.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"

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

// Writes the tables to `f` as a keymap: a comment header naming `origin` and
// saying whether mapsmith converts the keymap back to the same vmap, then
// each key code's records in table order, then the compose rules. A record
// that no line can make is written as a comment showing its values, and
// `unwritable` gets one message for it ("record ... cannot be written as a
// keymap line", without a line feed). True when every byte reached `f`.
bool writeKmap(Vyro::File& f, std::string_view origin,
               const std::vector<VyroKeyboardMap::Mapping>& keymap,
               const std::vector<VyroKeyboardMap::Composing>& keycompose,
               std::vector<std::string>& unwritable);

} // namespace Vmap
