#pragma once

// The text of the console keymap that xkb2kmap writes: a comment header,
// "keymaps 0-15", one line per key, then the compose rules under the
// "charset" lines that make each of them readable.

#include <cstdint>
#include <string>
#include <vector>

#include "xkb2kmap/composerules.h"
#include "xkb2kmap/layout.h"

namespace Xkb2kmap {

// One key's line: the tokens of states 0 to 15 (empty where the state has
// no symbol), or a single token when the reader's single-letter rule gives
// all sixteen states from it.
struct KeyLine {
    std::uint16_t keycode = 0;
    std::vector<std::string> tokens;
    // The keysyms of states 0 to 3 that the vocabulary cannot carry, written
    // as a comment above the line.
    std::vector<std::string> leftOut;
};

// Writes the keymap into `text`. `composeLeftOut` counts the rules whose
// three characters share no single-byte character set that the reader
// knows; they are not written, and a comment at the end counts them.
void writeKeymapText(const Rmlvo& names, const std::vector<KeyLine>& lines,
                     const std::vector<ComposeRule>& rules, std::string& text, int& composeLeftOut);

} // namespace Xkb2kmap
