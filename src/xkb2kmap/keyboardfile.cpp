// Reading /etc/default/keyboard: shell assignments parsed as data.

#include "xkb2kmap/keyboardfile.h"

namespace Xkb2kmap {

namespace {

// A carriage return counts as blank, so lines that end in CRLF parse too: parseKeyboardFile cuts
// at the line feed only.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isNameChar(char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (!first && c >= '0' && c <= '9');
}

// A bare word: the characters that need no quoting in the shell and are
// not special to it.
bool isBareChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ',' || c == '.' || c == ':' || c == '+' || c == '/' || c == '(' ||
           c == ')' || c == '=' || c == '@' || c == '%';
}

// Parses one line; false with `why` when it has no accepted form.
bool parseLine(std::string_view line, std::string& name, std::string& value, bool& assignment,
               std::string& why) {
    // Returning true with this still false means a blank or comment line, which the caller skips.
    assignment = false;
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] == '#')
        return true;
    // The blank after the word is part of the match, so "export=1" is still read as a variable
    // named export.
    if (line.substr(i, 7) == "export " || line.substr(i, 7) == "export\t") {
        i += 7;
        while (i < line.size() && isBlank(line[i]))
            ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && isNameChar(line[i], i == start))
        ++i;
    // A blank before the equals sign is refused too, since the name must touch it as in a shell.
    if (i == start || i == line.size() || line[i] != '=') {
        why = "it is not of the form NAME=VALUE";
        return false;
    }
    name = std::string(line.substr(start, i - start));
    ++i;
    // Adjacent parts join as in a shell: pc"104",'us' gives pc104,us. Nothing after the equals
    // sign gives an empty value, still an assignment.
    value.clear();
    // The value: one shell word made of bare, single-quoted and
    // double-quoted parts.
    while (i < line.size() && !isBlank(line[i])) {
        const char c = line[i];
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) {
                why = "a single quote is not closed";
                return false;
            }
            // Single quotes keep everything literal, so $ and backslash are accepted here.
            value += line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                why = "a double quote is not closed";
                return false;
            }
            const std::string_view part = line.substr(i + 1, end - i - 1);
            // The search above stops at the first double quote even after a backslash; refusing
            // the backslash here keeps such a cut-off part out of the value.
            if (part.find_first_of("$`\\") != std::string_view::npos) {
                why = "the value asks for shell expansion ($, ` or \\), which is not done here";
                return false;
            }
            value += part;
            i = end + 1;
        } else if (isBareChar(c)) {
            value += c;
            ++i;
        } else {
            why = std::string("the character '") + c + "' needs quoting in a shell";
            return false;
        }
    }
    while (i < line.size() && isBlank(line[i]))
        ++i;
    // A comment needs a blank before it: in us#x the # is still inside the word and was refused
    // above.
    if (i < line.size() && line[i] != '#') {
        why = "something follows the value";
        return false;
    }
    assignment = true;
    return true;
}

} // namespace

bool parseKeyboardFile(std::string_view text, KeyboardFile& result, std::string& problem) {
    // Clears earlier results. After a failure, fields set by the lines before the bad one remain,
    // so the return value decides.
    result = KeyboardFile{};
    int lineno = 0;
    while (!text.empty()) {
        ++lineno;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a final line feed, end is npos and end + 1 would wrap to 0, removing nothing and
        // looping forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string name, value, why;
        bool assignment = false;
        if (!parseLine(line, name, value, assignment, why)) {
            problem = "line " + std::to_string(lineno) + ": " + why;
            return false;
        }
        if (!assignment)
            continue;
        // A repeated name overwrites the earlier value. An empty value sets the field to an empty
        // string, distinct from a field never assigned.
        if (name == "XKBMODEL")
            result.model = value;
        else if (name == "XKBLAYOUT")
            result.layout = value;
        else if (name == "XKBVARIANT")
            result.variant = value;
        else if (name == "XKBOPTIONS")
            result.options = value;
    }
    return true;
}

} // namespace Xkb2kmap
