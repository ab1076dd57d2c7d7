#pragma once

// vmapdump --svg: one self-contained SVG picture of a vmap's layout.

#include <string>
#include <string_view>
#include <vector>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"

namespace Vmap {

// Writes the picture of the tables to `f`: a title naming `origin` with the
// counts, a legend, the keyboard with one group <g id="key-N"> per key, then
// tables of the mapped keys that the keyboard has no place for and of the
// compose rules. True when every byte reached `f`.
bool writeSvg(Vyro::File& f, std::string_view origin,
              const std::vector<VyroKeyboardMap::Mapping>& keymap,
              const std::vector<VyroKeyboardMap::Composing>& keycompose);

// Text for XML content or a quoted attribute: markup characters become
// references. `text` is UTF-8 without control characters.
std::string escapeXml(std::string_view text);

} // namespace Vmap
