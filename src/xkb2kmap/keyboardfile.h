#pragma once

// The keyboard settings file of Debian and its derivatives
// (/etc/default/keyboard): XKBMODEL, XKBLAYOUT, XKBVARIANT and XKBOPTIONS as
// shell assignments. Read as data, never run.

#include <optional>
#include <string>
#include <string_view>

namespace Xkb2kmap {

struct KeyboardFile {
    std::optional<std::string> model, layout, variant, options;
};

// Parses the text of such a file. Accepted lines: blank lines, comments,
// and NAME=VALUE (optionally after "export "), where VALUE is bare, in
// single quotes or in double quotes, and may be followed by a comment.
// Names other than the four are ignored. A line of any other form, or a
// value that asks for shell expansion ($, `, \), is refused: `problem`
// then says which line and why.
bool parseKeyboardFile(std::string_view text, KeyboardFile& result, std::string& problem);

} // namespace Xkb2kmap
