#pragma once

// The bodies of the fuzz targets. The libFuzzer programs and the regression
// test both call these, so a saved input replays through exactly the code that
// found it. Each function takes one input, runs it through the reader (and the
// writers), and checks what must hold whatever the input; it returns false,
// after one line on standard error, when a check fails. A crash or a
// sanitizer report is a finding as well. The diagnostic log is left to the
// caller: fuzzers silence it, tests capture it.

#include <string_view>

namespace mapsmith_fuzz {

// Separates the files of an include tree input.
inline constexpr std::string_view TreeSeparator = "\n%%\n";

// The input is one keymap file: it is parsed, then written in both formats.
bool keymapInput(std::string_view data);

// The first byte picks a character set (its value modulo the number of sets);
// the rest is split into lines, which go through the tokenizer, and every
// token is resolved as a key symbol, a modifier name and a compose symbol.
bool tokenInput(std::string_view data);

// The input holds up to five files, separated by TreeSeparator: a root keymap
// and four fragments it and they can include by these names:
//   root.kmap      kmap/root.kmap          the file parsed, read as "root.kmap"
//   a              kmap/a.inc              beside the root
//   include/b      kmap/include/b.inc      in a subfolder of the root's folder
//   c              include/c.inc           in the parent's include folder
//   ../d           d.inc                   in the parent folder
// Missing parts are missing files. The current directory during the parse is
// the root's folder, as when a keymap is converted where it lies.
bool includeTreeInput(std::string_view data);

} // namespace mapsmith_fuzz
