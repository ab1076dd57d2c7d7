#pragma once

// Text helpers of the catalog: JSON strings that are safe inside an HTML
// <script> element, display text made of bytes of unknown origin, file
// names made safe, and SHA-256 checksums.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Catalog {

// Appends `text` as a JSON string (with its quotes). Bytes that are not
// UTF-8 become U+FFFD; control characters, '"' and '\' are escaped as JSON
// requires, and '<', '>', '&', U+2028 and U+2029 as \u escapes too, so that
// the JSON can stand inside a <script> element of a page (no "</script>",
// no "<!--") and is read the same by a JavaScript parser.
void appendJsonString(std::string& out, std::string_view text);

// `bytes` as UTF-8 that a page or an SVG picture may show: bytes that are not
// UTF-8 and control characters become U+FFFD.
std::string displayText(std::string_view bytes);

// A file or folder name made of `name`: letters, digits, '.', '_', '-' and
// '+' stay, as long as the name does not start with '.'; any other byte
// becomes '_', and a name that had to change gets "~" and eight hex digits of
// its checksum, so that two names never become one. Long names are cut to
// leave room for the suffixes the catalog adds.
std::string safeFileName(std::string_view name);

// SHA-256 of `data`, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

} // namespace Catalog
