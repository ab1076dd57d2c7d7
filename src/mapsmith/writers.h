#pragma once

// The default-table header writer, shared by mapsmith --header and vmapdump.

#include <span>

#include "framework/file.h"
#include "mapsmith/keyboardmap.h"

// Writes the default-table header for these records, in the order given, to
// `f` (open for writing, owned by the caller). True when every byte reached
// the file. Both KeymapParser::generateHeader and vmapdump --header write
// through this one function, so their texts cannot drift apart.
bool writeDefaultHeader(Vyro::File& f, std::span<const VyroKeyboardMap::Mapping> keymap,
                        std::span<const VyroKeyboardMap::Composing> keycompose);
