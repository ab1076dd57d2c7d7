// A strict reader for the subset of XML that the XKB rules registries use
// (elements, attributes, character data, comments, processing instructions, a
// DOCTYPE without internal subset, CDATA sections, the five predefined
// entities and character references), and the walk that collects the
// layouts and variants of its layoutList.

#include "catalog/rulesxml.h"

#include <cstdint>
#include <string>
#include <vector>

#include "framework/bytes.h"

namespace Catalog {

namespace {

// Deeper nesting than any registry has; a bound so that a hostile file
// cannot grow the element stack without end.
constexpr std::size_t MaxDepth = 64;

// Works on single bytes: every byte from 0x80 up passes, so names with non-ASCII letters are taken
// without XML's exact table of name characters.
bool isNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters that XML 1.0 allows in a document.
bool isXmlChar(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at `s[i]`; false for a malformed, overlong or
// surrogate one.
bool decodeUtf8(std::string_view s, std::size_t& i, std::uint32_t& cp) {
    // Needs i < s.size(). `i` moves only on success, which readText relies on to tell bad bytes
    // from a character that XML forbids. Example: E2 82 AC starts with cp = 0x2, becomes 0x82
    // after the second byte and 0x20AC after the third, and `i` grows by 3.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int length = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is malformed; without this test the loop would
    // read past the view.
    if (i + static_cast<std::size_t>(length) > s.size())
        return false;
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` is the smallest code point that needs this length. C0 AF would decode to 0x2F, below
    // 0x80, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<std::size_t>(length);
    return true;
}

// What the walk below needs of the document, in order.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void start(std::string_view name) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view text) = 0;
};

// Reads the document in one forward pass and reports elements and text to the handler as it meets
// them. The first fault stops the pass, so the handler may already have seen part of a document
// that is refused in the end. Both `text` and `handler` must outlive the parser, which keeps only
// a view and a reference.
class Parser {
public:
    Parser(std::string_view text, Handler& handler) : m_s(text), m_handler(handler) {}

    // Each round of the loop handles one construct that begins at m_pos and leaves m_pos just
    // behind it. The longer prefixes are tested before the plain '<', since a start tag is
    // whatever remains. Meant to be called once per parser, as the position and stack are not
    // reset.
    bool run(std::string& problem) {
        // A UTF-8 byte order mark may open the file; left in place it would count as text outside
        // the root element.
        if (m_s.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        bool sawRoot = false;
        while (m_pos < m_s.size()) {
            if (m_s[m_pos] != '<') {
                std::string data;
                if (!readText(data))
                    break;
                // Before and after the root element only white space may stand, and the handler is
                // not told of it.
                if (m_stack.empty()) {
                    for (char c : data) {
                        if (!isSpace(c)) {
                            fail("text outside the root element");
                            break;
                        }
                    }
                } else {
                    m_handler.text(data);
                }
            } else if (starts("<!--")) {
                skipComment();
            } else if (starts("<?")) {
                skipPast("?>", "a processing instruction is not closed");
            } else if (starts("<!DOCTYPE")) {
                if (sawRoot || !m_stack.empty())
                    fail("a DOCTYPE after the root element");
                else
                    readDoctype();
            } else if (starts("<![CDATA[")) {
                if (m_stack.empty()) {
                    fail("a CDATA section outside the root element");
                } else {
                    // The 9 is the length of "<![CDATA[". After skipPast, m_pos lies behind the
                    // closing "]]>", hence the 3 taken off: for an empty section at position 0,
                    // m_pos is 12 and the length 12 - 3 - 9 = 0. The content goes to the handler
                    // as it stands, with no references replaced.
                    const std::size_t begin = m_pos + 9;
                    skipPast("]]>", "a CDATA section is not closed");
                    if (m_problem.empty()) {
                        const std::string_view data = m_s.substr(begin, m_pos - 3 - begin);
                        if (checkChars(data))
                            m_handler.text(data);
                    }
                }
            } else if (starts("</")) {
                readEndTag();
            } else {
                // An empty stack after a root was seen means that the root is closed already.
                if (sawRoot && m_stack.empty())
                    fail("a second root element");
                else
                    readStartTag();
                sawRoot = true;
            }
            if (!m_problem.empty())
                break;
        }
        // Reaching the end of the text is no fault in itself; only here does it show whether
        // elements are still open or no root ever came.
        if (m_problem.empty() && !m_stack.empty())
            fail("the element <" + m_stack.back() + "> is not closed at the end of the file");
        if (m_problem.empty() && !sawRoot)
            fail("no root element");
        if (!m_problem.empty()) {
            problem = "line " + std::to_string(m_line) + ": " + m_problem;
            return false;
        }
        return true;
    }

private:
    bool starts(std::string_view prefix) const {
        return m_s.substr(m_pos, prefix.size()) == prefix;
    }

    // Keeps the first problem only, so a later message cannot hide the cause. It does not stop
    // anything by itself: callers return, and run leaves its loop once m_problem is set.
    void fail(const std::string& problem) {
        if (m_problem.empty())
            m_problem = problem;
    }

    // Moves to `to`, counting the lines passed.
    void advance(std::size_t to) {
        // Each move over text that may hold a newline must go through here, or the line in the
        // message would be too low. Code that steps m_pos directly does so only over bytes known
        // not to be newlines.
        for (; m_pos < to; ++m_pos) {
            if (m_s[m_pos] == '\n')
                ++m_line;
        }
    }

    void skipPast(std::string_view end, const char* problem) {
        // When the end is missing, the position stays put, so the message names the line where the
        // construct begins and not the last line of the file.
        const std::size_t at = m_s.find(end, m_pos);
        if (at == std::string_view::npos) {
            fail(problem);
            return;
        }
        if (!checkChars(m_s.substr(m_pos, at - m_pos)))
            return;
        advance(at + end.size());
    }

    void skipComment() {
        // The search starts behind "<!--", so the dashes of the opening cannot serve as the
        // closing ones: "<!-->" is still open.
        const std::size_t begin = m_pos + 4;
        const std::size_t at = m_s.find("--", begin);
        if (at == std::string_view::npos) {
            fail("a comment is not closed");
            return;
        }
        // XML allows "--" in a comment only as part of its end. "<!-- a -- b -->" is refused at
        // the first inner "--", and so is a comment that ends in "--->".
        if (m_s.substr(at, 3) != "-->") {
            advance(at);
            fail("\"--\" inside a comment");
            return;
        }
        if (!checkChars(m_s.substr(begin, at - begin)))
            return;
        advance(at + 3);
    }

    // <!DOCTYPE name SYSTEM "..."> or PUBLIC "..." "...": an internal subset
    // could declare entities, which this reader does not expand.
    void readDoctype() {
        // Starts behind "<!DOCTYPE". Inside quotes '>' and '[' are ordinary characters, so a
        // quoted identifier can hold them without ending the scan. The identifiers themselves are
        // skipped: nothing is opened or fetched.
        std::size_t i = m_pos + 9;
        char quote = 0;
        for (; i < m_s.size(); ++i) {
            const char c = m_s[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                advance(i);
                fail("a DOCTYPE with declarations of its own is not read");
                return;
            } else if (c == '>') {
                break;
            }
        }
        if (i >= m_s.size()) {
            fail("the DOCTYPE is not closed");
            return;
        }
        if (!checkChars(m_s.substr(m_pos, i - m_pos)))
            return;
        advance(i + 1);
    }

    // Checks that `data` is UTF-8 of characters that XML allows; the
    // position moves to the first fault.
    bool checkChars(std::string_view data) {
        std::size_t i = 0;
        while (i < data.size()) {
            std::uint32_t cp = 0;
            const std::size_t at = i;
            const bool decoded = decodeUtf8(data, i, cp);
            if (!decoded || !isXmlChar(cp)) {
                advance(static_cast<std::size_t>(data.data() - m_s.data()) + at);
                fail(decoded ? "a control character, which XML does not allow"
                             : "bytes that are not UTF-8");
                return false;
            }
        }
        return true;
    }

    // Character data up to the next '<', or an attribute value up to its
    // quote, with references replaced.
    bool readText(std::string& out, char quote = 0) {
        // Appends to `out` and stops at the delimiter without consuming it; the caller steps over
        // it. With quote 0, the end of the text is also a good end, and run then decides whether
        // something was left open.
        while (m_pos < m_s.size()) {
            const char c = m_s[m_pos];
            if (quote == 0 && c == '<')
                return true;
            if (quote != 0 && c == quote)
                return true;
            if (quote != 0 && c == '<') {
                fail("'<' inside an attribute value");
                return false;
            }
            if (c == '&') {
                if (!readReference(out))
                    return false;
                // The result of a reference is not looked at again, so "&amp;lt;" yields the text
                // "&lt;" and not '<'.
                continue;
            }
            std::size_t i = m_pos;
            std::uint32_t cp = 0;
            if (!decodeUtf8(m_s, i, cp) || !isXmlChar(cp)) {
                // decodeUtf8 leaves `i` alone when it fails, so an unmoved `i` means bad bytes,
                // and a moved one a well-formed character outside XML's set.
                fail(i == m_pos ? "bytes that are not UTF-8"
                                : "a control character, which XML does not allow");
                return false;
            }
            // XML forbids a literal "]]>" in character data. The test runs at the '>' and looks
            // back at the two source bytes before it: "a]]>b" is refused, "a]>b" is not. Closer
            // than two bytes to the start, the piece compared begins no earlier than the text
            // itself and cannot be "]]".
            if (quote == 0 && c == '>' && m_s.substr(m_pos - (m_pos >= 2 ? 2 : 0), 2) == "]]") {
                fail("\"]]>\" in character data");
                return false;
            }
            out.append(m_s.substr(m_pos, i - m_pos));
            advance(i);
        }
        if (quote != 0) {
            fail("an attribute value is not closed");
            return false;
        }
        return true;
    }

    // Called with m_pos on the '&'. On success it appends one character and moves behind the ';';
    // on failure the position stays on the '&' for the message.
    bool readReference(std::string& out) {
        // The limit lets at most 11 characters stand between '&' and ';', so a stray '&' is not
        // paired with a semicolon far away. "&#x10FFFF;" has its semicolon at distance 9.
        const std::size_t semicolon = m_s.find(';', m_pos);
        if (semicolon == std::string_view::npos || semicolon - m_pos > 12) {
            fail("a '&' that starts no reference");
            return false;
        }
        const std::string_view ref = m_s.substr(m_pos + 1, semicolon - m_pos - 1);
        static constexpr std::pair<std::string_view, char> Predefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [name, c] : Predefined) {
            if (ref == name) {
                out += c;
                advance(semicolon + 1);
                return true;
            }
        }
        // A lone "#" falls through to the unknown entity message, while "#x" comes in here and
        // fails for want of digits.
        if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                // Checked before the multiplication: cp is then at most 0x10FFFF, and 16 times
                // that plus 15 still fits 32 bits, so a long row of digits cannot wrap round to a
                // valid character. For "#x41", cp goes 0, 4, 4 * 16 + 1 = 65, which is 'A'.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            // The loop can end with cp just past the limit, and 0 or a surrogate can be spelled in
            // digits too; isXmlChar refuses these.
            if (!ok || !isXmlChar(cp)) {
                fail("the character reference \"&" + std::string(ref) +
                     ";\" names no character that XML allows");
                return false;
            }
            Vyro::appendUtf8(out, cp);
            advance(semicolon + 1);
            return true;
        }
        fail("the entity \"&" + std::string(ref) + ";\" is not one of XML's own");
        return false;
    }

    // Steps m_pos directly, as no name character is a newline.
    bool readName(std::string& name) {
        const std::size_t begin = m_pos;
        if (m_pos >= m_s.size() || !isNameStart(static_cast<unsigned char>(m_s[m_pos]))) {
            fail("a tag without a name");
            return false;
        }
        while (m_pos < m_s.size() && isNameChar(static_cast<unsigned char>(m_s[m_pos])))
            ++m_pos;
        name.assign(m_s.substr(begin, m_pos - begin));
        return checkChars(name);
    }

    void skipSpaces() {
        while (m_pos < m_s.size() && isSpace(m_s[m_pos]))
            advance(m_pos + 1);
    }

    // Reads the whole tag before telling the handler, so a faulty tag gives no start call.
    // Attributes are checked for form, but their names and values go no further: the handler gets
    // only the element's name.
    void readStartTag() {
        ++m_pos; // '<'
        std::string name;
        if (!readName(name))
            return;
        std::vector<std::string> attributes;
        for (;;) {
            // Comparing with this position shows whether any white space was passed. Without it,
            // a="1"b="2" would be taken as two attributes.
            const std::size_t before = m_pos;
            skipSpaces();
            if (m_pos >= m_s.size()) {
                fail("the tag <" + name + "> is not closed");
                return;
            }
            if (starts("/>") || starts(">"))
                break;
            if (m_pos == before) {
                fail("attributes of <" + name + "> are not separated by spaces");
                return;
            }
            std::string attribute;
            if (!readName(attribute))
                return;
            // XML allows an attribute name once per tag; the list lives only for this tag.
            for (const std::string& seen : attributes) {
                if (seen == attribute) {
                    fail("the attribute \"" + attribute + "\" is given twice");
                    return;
                }
            }
            attributes.push_back(attribute);
            skipSpaces();
            if (!starts("=")) {
                fail("the attribute \"" + attribute + "\" has no value");
                return;
            }
            ++m_pos;
            skipSpaces();
            if (m_pos >= m_s.size() || (m_s[m_pos] != '"' && m_s[m_pos] != '\'')) {
                fail("the value of \"" + attribute + "\" is not quoted");
                return;
            }
            // The value must end with the same quote that opened it, so the other kind may stand
            // inside.
            const char quote = m_s[m_pos++];
            std::string value;
            if (!readText(value, quote))
                return;
            ++m_pos; // the closing quote
        }
        const bool empty = starts("/>");
        m_pos += empty ? 2 : 1;
        // m_stack holds the elements open around this one: 64 may be open at once, and a further
        // one is refused even if it is empty.
        if (m_stack.size() >= MaxDepth) {
            fail("elements nested deeper than " + std::to_string(MaxDepth));
            return;
        }
        // An empty element gets both calls and never enters the stack, so the handler sees a
        // matching end for every start. The name is moved into the stack only after the handler
        // has used it.
        m_handler.start(name);
        if (empty)
            m_handler.end(name);
        else
            m_stack.push_back(std::move(name));
    }

    void readEndTag() {
        m_pos += 2;
        std::string name;
        if (!readName(name))
            return;
        skipSpaces();
        if (!starts(">")) {
            fail("the end tag </" + name + "> is not closed");
            return;
        }
        ++m_pos;
        // Elements must close in the reverse of the order in which they opened: in "<a><b></a>"
        // the top of the stack is "b", so "</a>" is refused.
        if (m_stack.empty() || m_stack.back() != name) {
            fail("the end tag </" + name + "> closes " +
                 (m_stack.empty() ? std::string("no element") : "<" + m_stack.back() + ">"));
            return;
        }
        m_stack.pop_back();
        m_handler.end(name);
    }

    std::string_view m_s;
    Handler& m_handler;
    std::size_t m_pos = 0;
    int m_line = 1;
    // The names of the open elements, outermost first.
    std::vector<std::string> m_stack;
    std::string m_problem;
};

// Runs of white space become one space; none leads or trails.
std::string collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (isSpace(c)) {
            // Remembers the gap instead of writing it: leading white space is dropped because
            // `out` is still empty, trailing white space because no character follows. "  German
            // \n (Austria) " becomes "German (Austria)".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The layoutList's layout/configItem and layout/variantList/variant/configItem
// elements, and the fields of each.
class LayoutCollector : public Handler {
public:
    explicit LayoutCollector(std::vector<RulesLayout>& layouts) : m_layouts(layouts) {}

    // Keeps the path of open elements, as fields are recognised by their parent. Clearing m_text
    // makes it hold only the text since the last tag, so white space between elements does not
    // leak into a field.
    void start(std::string_view name) override {
        m_path.emplace_back(name);
        m_text.clear();
        // A registry may use configItem for things other than layouts, so only one directly below
        // a layout or variant, within a layoutList, opens an item.
        if (name != "configItem" || m_path.size() < 2)
            return;
        const std::string& parent = m_path[m_path.size() - 2];
        if (inLayoutList() && parent == "layout") {
            m_item = RulesLayout{};
            m_inItem = true;
            m_itemIsLayout = true;
        } else if (inLayoutList() && parent == "variant") {
            m_item = RulesLayout{};
            m_inItem = true;
            m_itemIsLayout = false;
        }
    }

    void end(std::string_view name) override {
        // The element that ends is still the last entry of m_path here, and its parent the one
        // before; that is why pop_back comes last.
        if (m_inItem) {
            const std::size_t depth = m_path.size();
            const std::string& parent = depth >= 2 ? m_path[depth - 2] : m_path[0];
            const std::string value = collapse(m_text);
            if (name == "configItem" && (parent == "layout" || parent == "variant")) {
                finishItem();
            } else if (parent == "configItem") {
                // One element name serves both kinds: "name" is the layout's or the variant's own,
                // depending on which configItem is open.
                if (name == "name")
                    (m_itemIsLayout ? m_item.layout : m_item.variant) = value;
                else if (name == "description")
                    m_item.description = value;
                else if (name == "shortDescription")
                    m_item.shortDescription = value;
            } else if (parent == "languageList" && name == "iso639Id") {
                m_item.languages.push_back(value);
            } else if (parent == "countryList" && name == "iso3166Id") {
                m_item.countries.push_back(value);
            }
        }
        // Forgets the layout at its end, so that a variant found later cannot be attached to it.
        if (name == "layout")
            m_layoutKnown = false;
        m_path.pop_back();
        m_text.clear();
    }

    void text(std::string_view text) override {
        // Appends, since a comment, a processing instruction or a CDATA section splits the text of
        // one element into several calls.
        if (m_inItem)
            m_text.append(text);
    }

private:
    bool inLayoutList() const {
        for (const std::string& element : m_path) {
            if (element == "layoutList")
                return true;
        }
        return false;
    }

    // Runs when an item's configItem ends. A layout is stored and also remembered, because its
    // variants carry no layout name of their own; its configItem therefore has to come before its
    // variantList, or the variants are dropped.
    void finishItem() {
        m_inItem = false;
        if (m_itemIsLayout) {
            m_layout = m_item;
            m_layoutKnown = true;
            m_layouts.push_back(m_item);
            return;
        }
        if (!m_layoutKnown || m_item.variant.empty())
            return; // a variant outside any layout names nothing
        // Example: the variant "nodeadkeys" below the layout "de" gets layout "de". It takes the
        // layout's languages only if it listed none, and likewise for countries; the two lists are
        // decided separately.
        m_item.layout = m_layout.layout;
        if (m_item.languages.empty())
            m_item.languages = m_layout.languages;
        if (m_item.countries.empty())
            m_item.countries = m_layout.countries;
        m_layouts.push_back(m_item);
    }

    std::vector<RulesLayout>& m_layouts;
    std::vector<std::string> m_path;
    std::string m_text;
    // m_item is the entry being filled and m_layout the last finished layout, which holds good
    // only while m_layoutKnown is set.
    RulesLayout m_item, m_layout;
    bool m_inItem = false, m_itemIsLayout = false, m_layoutKnown = false;
};

} // namespace

// Collects into a list of its own and moves the entries over only after the whole document has
// passed, so a refused file leaves `layouts` as it was. Entries are appended, so several
// registries can be read into the same vector.
bool readRulesXml(std::string_view text, std::vector<RulesLayout>& layouts, std::string& problem) {
    std::vector<RulesLayout> found;
    LayoutCollector collector(found);
    Parser parser(text, collector);
    if (!parser.run(problem))
        return false;
    for (RulesLayout& layout : found) {
        // An item without a name cannot be addressed. A nameless layout hands its empty name to
        // its variants, so they are left out with it.
        if (!layout.layout.empty())
            layouts.push_back(std::move(layout));
    }
    return true;
}

} // namespace Catalog
