#pragma once

// vmapdump --kmap: the tables of a vmap written back as keymap source that
// mapsmith converts to the very same bytes; the tokens come from the
// library's SymbolNames (mapsmith/symbolnames.h).

#include <string>
#include <string_view>
#include <vector>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"

namespace Vmap {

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
