#pragma once

// The default-table header writer, shared by mapsmith --header and vmapdump.

#include <cstddef>
#include <span>
#include <string_view>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"

// Writes the default-table header for these records, in the order given, to
// `f` (open for writing, owned by the caller). True when every byte reached
// the file. Both KeymapParser::generateHeader and vmapdump --header write
// through this one function, so their texts cannot drift apart.
bool writeDefaultHeader(Vyro::File& f, std::span<const VyroKeyboardMap::Mapping> keymap,
                        std::span<const VyroKeyboardMap::Composing> keycompose);

// How many of a file's first bytes isWrittenByMapsmith() looks at.
inline constexpr std::size_t WrittenByMapsmithProbeSize = 128;

// Whether `start`, the first bytes of a file (WrittenByMapsmithProbeSize of
// them, or all of a shorter file), are those of a vmap or of a default-table
// header: a file that a run may write over. Anything else holds someone's
// data. A vmap starts with its magic and format version; a header with the
// two lines of its include guard, which name the handler's default map.
bool isWrittenByMapsmith(std::string_view start);
