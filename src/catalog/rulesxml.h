#pragma once

// The layout list of an XKB rules registry (rules/base.xml and its extras):
// each layout and variant with its description, languages and countries.
// The files are read by a small strict XML reader of our own: the programs
// take no XML library, and the text is treated as hostile (no entity
// declarations, no external files, bounded nesting, UTF-8 checked).

#include <string>
#include <string_view>
#include <vector>

namespace Catalog {

struct RulesLayout {
    std::string layout;
    std::string variant; // empty for the layout itself
    std::string description;
    std::string shortDescription;
    std::vector<std::string> languages; // ISO 639 codes; a variant without its own
    std::vector<std::string> countries; // list takes its layout's
};

// Reads the layoutList of one registry document. Texts come back with their
// white space collapsed, as UTF-8. On a document that is not well-formed, or
// uses what this reader refuses, returns false with `problem` naming the
// line ("line N: ...").
bool readRulesXml(std::string_view text, std::vector<RulesLayout>& layouts, std::string& problem);

} // namespace Catalog
