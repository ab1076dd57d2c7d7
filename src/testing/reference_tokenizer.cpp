// The byte-by-byte tokenizer that the parser's own is checked against.

#include "testing/reference_tokenizer.h"

namespace mapsmith_testing {

namespace {

// The white space of the Latin-1 range: tab, LF, VT, FF, CR, space, NEL and
// no-break space.
bool isSpace(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

} // namespace

std::vector<std::string> referenceTokenize(std::string_view line) {
    std::vector<std::string> result;
    std::string token;
    bool quoted = false;
    bool separator = true;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (!quoted && c == '#' && separator)
            break;
        if (!quoted && c == '"' && separator) {
            quoted = true;
        } else if (quoted && c == '"') {
            quoted = false;
        } else if (!quoted && isSpace(c)) {
            separator = true;
            if (!token.empty())
                result.push_back(std::move(token));
            token.clear();
        } else {
            separator = false;
            token += ch;
        }
    }
    if (!token.empty())
        result.push_back(std::move(token));
    return result;
}

} // namespace mapsmith_testing
