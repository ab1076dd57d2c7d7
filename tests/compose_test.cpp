// "charset" lines and compose rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/decoder.h"
#include "mapsmith/warnings.h"
#include "test_util.h"

namespace {

using testutil::LogCapture;
using testutil::TempDir;
using Rule = std::tuple<int, int, int>;
using Warnings = std::vector<std::pair<int, std::string_view>>; // line, message

const std::string DQ = "\"";
constexpr std::string_view First = ReaderWarning::ComposeFirst;
constexpr std::string_view Second = ReaderWarning::ComposeSecond;
constexpr std::string_view Result = ReaderWarning::ComposeResult;
constexpr std::string_view Shape = ReaderWarning::ComposeNonStandard;

// Turns the parser's rules into tuples, which compare with == and print on failure. Order and
// duplicates are kept, as the tests check both.
std::vector<Rule> rules(const KeymapParser& p) {
    std::vector<Rule> result;
    for (const auto& c : p.keycompose())
        result.emplace_back(c.first, c.second, c.result);
    return result;
}

// The warnings that came and those that should have come sit side by side, because the expected
// texts contain the path of a temporary file and can be built only inside parse().
struct Parsed {
    std::vector<Rule> rules;
    std::vector<std::string> warnings;
    std::vector<std::string> expected; // `Warnings` spelt out for test.kmap
};

// Reads the text with a new parser, so no rule or character set carries over from another case.
// The capture has to exist before parseText() runs, and its lines are copied into the result
// before it ends.
Parsed parse(const std::string& text, const Warnings& warnings) {
    const TempDir dir;
    KeymapParser p;
    const LogCapture log;
    testutil::parseText(p, dir, text);
    Parsed r{rules(p), log.lines(), {}};
    for (const auto& [line, message] : warnings) {
        r.expected.push_back(testutil::warn(dir.file("test.kmap"), line, message));
    }
    return r;
}

// For a token that must be refused, `unicode` is not looked at; those rows just hold 0.
struct SymbolCase {
    std::string charset; // "" for the default Latin-1
    std::string token;
    bool ok;
    int unicode;
};

void checkSymbols(const std::vector<SymbolCase>& cases) {
    const KeymapParser p;
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE("charset '" + c.charset + "', token '" + c.token + "'");
        // Each case gets its own decoder. With a shared one, a lead byte left pending by one UTF-8
        // row would change the result of the next.
        Vyro::Decoder codec =
            c.charset.empty() ? Vyro::Decoder::latin1() : Vyro::Decoder::byName(c.charset);
        ASSERT_TRUE(codec.isValid());
        std::uint16_t unicode = 0;
        const bool ok = KeymapParserPeer::parseCompose(p, c.token, codec, unicode);
        EXPECT_EQ(ok, c.ok);
        // The value is compared only if the token was accepted and should have been; a wrong
        // verdict is already reported by the line above.
        if (ok && c.ok) {
            EXPECT_EQ(unicode, c.unicode);
        }
    }
}

// Between quotes stands one byte, taken as it is, so ''' is an apostrophe and '\' a backslash; the
// one longer form accepted is '\''. Numbers are plain decimal from 1 to 255: leading zeros are
// fine, while signs, hex and 0 are refused. A quoted zero byte is accepted, though, and its row
// gives the length 3 because a string built from the bare literal would end at the zero byte.
TEST(ComposeTest, SymbolForms) {
    checkSymbols({
        {"", "'\\''", true, 0x27},  {"", "'''", true, 0x27},
        {"", "'\\'", true, 0x5C},   {"", "'a'", true, 0x61},
        {"", "' '", true, 0x20},    {"", "'\xE9'", true, 0xE9},
        {"", "'\xFF'", true, 0xFF}, {"", std::string("'\0'", 3), true, 0x00},
        {"", "1", true, 0x01},      {"", "65", true, 0x41},
        {"", "065", true, 0x41},    {"", "0000065", true, 0x41},
        {"", "233", true, 0xE9},    {"", "255", true, 0xFF},
        {"", "0", false, 0},        {"", "000", false, 0},
        {"", "256", false, 0},      {"", "4294967361", false, 0}, // 2^32 + 65 must not wrap to 65
        {"", "-1", false, 0},       {"", "+65", false, 0},
        {"", "0x41", false, 0},     {"", "a", false, 0},
        {"", "A", false, 0},        {"", "dead_grave", false, 0},
        {"", "U+0041", false, 0},   {"", "", false, 0},
        {"", "''", false, 0},       {"", "'ab'", false, 0},
        {"", "'a", false, 0},       {"", "a'", false, 0},
        {"", "xay", false, 0},      {"", "'\\'''", false, 0},
        {"", "\\''", false, 0},
    });
}

// Quoted bytes and numbers alike go through the file's character set.
TEST(ComposeTest, SymbolsAreDecodedWithTheCharset) {
    // Most rows come in pairs, the byte quoted and the same byte as a number: 0xA4 is 164, 0xE1 is
    // 225. Under UTF-8, 233 is 0xE9, which opens a three-byte sequence, so it yields no character
    // by itself and is refused.
    checkSymbols({
        {"iso-8859-15", "'\xA4'", true, 0x20AC},
        {"iso-8859-15", "164", true, 0x20AC},
        {"iso-8859-15", "'a'", true, 0x61},
        {"koi8-r", "'\xE1'", true, 0x0410},
        {"koi8-r", "225", true, 0x0410},
        {"koi8-r", "'\\''", true, 0x27},
        {"utf-8", "'A'", true, 0x41},
        {"utf-8", "65", true, 0x41},
        {"utf-8", "'\x80'", true, 0xFFFD}, // a stray continuation byte is one unit
        {"utf-8", "'\xFF'", true, 0xFFFD},
        {"utf-8", "'\xC3'", false, 0}, // lead byte: nothing yet
        {"utf-8", "195", false, 0},
        {"utf-8", "233", false, 0},
        {"utf-8", "'\xC3\xA9'", false, 0}, // a multi-byte character is too long a token
        {"unicode", "'\xC3'", false, 0},
        {"unicode", "'\x7E'", true, 0x7E},
    });
}

// An incomplete UTF-8 sequence stays in the decoder and is completed by the
// next symbol decoded with it; a token that never reaches the decoder leaves
// it alone.
TEST(ComposeTest, Utf8LeadBytePendsForTheNextSymbol) {
    struct Step {
        std::string token;
        bool ok;
        int unicode;
    };
    // In the first two, 0xC3 gives the bits 0x03 and 0xA9 the bits 0x29: (0x03 << 6) | 0x29 is
    // 0xE9. In the third, the overlong token and the "0" are refused before decoding, so 0xC3 is
    // still pending when 0xA9 comes. The fourth needs three symbols for 0x20AC. In the last, 'a'
    // yields two characters at once and is refused, after which 'b' decodes normally because
    // nothing is pending any more.
    const std::vector<std::vector<Step>> sequences = {
        {{"'\xC3'", false, 0}, {"'\xA9'", true, 0xE9}},
        {{"195", false, 0}, {"169", true, 0xE9}},
        {{"'\xC3'", false, 0}, {"'\xC3\xA9'", false, 0}, {"0", false, 0}, {"'\xA9'", true, 0xE9}},
        {{"'\xE2'", false, 0}, {"'\x82'", false, 0}, {"'\xAC'", true, 0x20AC}},
        // A byte that cannot continue: U+FFFD for the lead, then the byte itself.
        {{"'\xC3'", false, 0}, {"'a'", false, 0}, {"'b'", true, 0x62}},
    };
    const KeymapParser p;
    for (const auto& steps : sequences) {
        // One decoder for the whole sequence, unlike in checkSymbols(): the bytes it holds between
        // steps are what is tested.
        Vyro::Decoder codec = Vyro::Decoder::byName("utf-8");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i) + ": " + steps[i].token);
            std::uint16_t unicode = 0;
            const bool ok = KeymapParserPeer::parseCompose(p, steps[i].token, codec, unicode);
            EXPECT_EQ(ok, steps[i].ok);
            if (ok && steps[i].ok) {
                EXPECT_EQ(unicode, steps[i].unicode);
            }
        }
    }
}

// `what` labels the case in a failure message. `warnings` pairs line numbers, counted from 1, with
// messages in the order they must appear.
struct LineCase {
    const char* what;
    std::string text;
    Warnings warnings;
    std::vector<Rule> rules;
};

void checkLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed r = parse(c.text, c.warnings);
        // Whole lists are compared, so an extra, missing or misplaced warning fails just as a
        // wrong text does.
        EXPECT_EQ(r.warnings, r.expected);
        EXPECT_EQ(r.rules, c.rules);
    }
}

TEST(ComposeTest, ComposeLines) {
    // The shape is judged first: five tokens with "to" as the fourth. If it is wrong, the line
    // gets one warning and its symbols are not reported. If it is right, all three symbols are
    // examined and each bad one is reported, so "x y to z" gives three warnings. One bad symbol is
    // enough to drop the rule, but later lines are still read. In the last case quoted and bare
    // parts that touch form one token: "22" followed by 4 is 224.
    checkLines({
        {"plain", "compose 'a' 'b' to 'c'\n", {}, {{'a', 'b', 'c'}}},
        {"numbers and apostrophe", "compose 39 065 to '\\''\n", {}, {{0x27, 0x41, 0x27}}},
        {"trailing comment", "compose 'a' 'b' to 'c' # x y\n", {}, {{'a', 'b', 'c'}}},
        {"hash and double quote inside quotes", "compose '#' '\"' to 'c'\n", {}, {{'#', '"', 'c'}}},
        {"double-quoted symbols",
         "compose " + DQ + "'a'" + DQ + " 'b' to 'c'\n",
         {},
         {{'a', 'b', 'c'}}},
        {"too few tokens", "compose 'a' 'b' 'c'\n", {{1, Shape}}, {}},
        {"too many tokens", "compose 'a' 'b' to 'c' 'd'\n", {{1, Shape}}, {}},
        {"only the keyword", "compose\n", {{1, Shape}}, {}},
        {"fourth token not 'to'", "compose 'a' 'b' into 'c'\n", {{1, Shape}}, {}},
        {"'to' is case-sensitive", "compose 'a' 'b' TO 'c'\n", {{1, Shape}}, {}},
        {"'to' in another place", "compose 'a' to 'b' 'c'\n", {{1, Shape}}, {}},
        {"bad shape with bad symbols warns once", "compose x y z w\n", {{1, Shape}}, {}},
        {"bad first", "compose 0 'b' to 'c'\n", {{1, First}}, {}},
        {"bad second", "compose 'a' 256 to 'c'\n", {{1, Second}}, {}},
        {"bad result", "compose 'a' 'b' to c\n", {{1, Result}}, {}},
        {"all bad, in order", "compose x y to z\n", {{1, First}, {1, Second}, {1, Result}}, {}},
        {"order and duplicates kept",
         "compose 'b' 'a' to 'c'\ncompose x 'a' to 'c'\ncompose 'a' 'a' to 'c'\n"
         "compose 'b' 'a' to 'c'\n",
         {{2, First}},
         {{'b', 'a', 'c'}, {'a', 'a', 'c'}, {'b', 'a', 'c'}}},
        // 0x85 and 0xA0 split tokens outside double quotes.
        {"quoted NBSP splits the token", "compose '\xA0' 'a' to 'b'\n", {{1, Shape}}, {}},
        {"quoted NEL splits the token", "compose 'a' '\x85' to 'b'\n", {{1, Shape}}, {}},
        {"NBSP and NEL as numbers", "compose 160 133 to 'b'\n", {}, {{0xA0, 0x85, 'b'}}},
        {"NBSP inside double quotes",
         "compose " + DQ + "'\xA0'" + DQ + " 'a' to 'b'\n",
         {},
         {{0xA0, 'a', 'b'}}},
        // Every token joined from a quoted part and the bytes after it: each
        // must survive the reading of the ones after it.
        {"every token joined",
         DQ + "com" + DQ + "pose " + DQ + "'" + DQ + "a' " + DQ + "'" + DQ + "b' " + DQ + "t" + DQ +
             "o " + DQ + "22" + DQ + "4\n",
         {},
         {{'a', 'b', 224}}},
    });
}

TEST(ComposeTest, CharsetLines) {
    // The two kinds of bad line end differently. With no name or two names the current set stays,
    // so after koi8-r 225 is still 0x0410. An unknown name switches to Latin-1, where 225 is 0xE1.
    // In the last case 233 is refused as the result, because "unicode" decodes as UTF-8 and 0xE9
    // is only a lead byte there.
    checkLines({
        {"quoted name",
         "charset " + DQ + "iso-8859-15" + DQ + "\ncompose '\xA4' 'a' to 'b'\n",
         {},
         {{0x20AC, 'a', 'b'}}},
        {"name matching ignores case and separators",
         "charset ISO_8859-15\ncompose 164 'a' to 'b'\n",
         {},
         {{0x20AC, 'a', 'b'}}},
        {"koi8-r", "charset koi8-r\ncompose '\xE1' 'a' to 'b'\n", {}, {{0x0410, 'a', 'b'}}},
        {"later line replaces the set",
         "charset koi8-r\ncharset iso-8859-15\ncompose 164 225 to 'b'\n",
         {},
         {{0x20AC, 0xE1, 'b'}}},
        {"missing name keeps the set",
         "charset koi8-r\ncharset\ncompose 225 'a' to 'b'\n",
         {{2, ReaderWarning::CharsetArguments}},
         {{0x0410, 'a', 'b'}}},
        {"two names keep the set",
         "charset koi8-r\ncharset utf-8 iso-8859-15\ncompose 225 'a' to 'b'\n",
         {{2, ReaderWarning::CharsetArguments}},
         {{0x0410, 'a', 'b'}}},
        {"unknown name falls back to Latin-1 from UTF-8",
         "charset utf-8\ncharset klingon\ncompose 233 'a' to 'b'\n",
         {{2, ReaderWarning::CharsetUnknown}},
         {{0xE9, 'a', 'b'}}},
        {"unknown name falls back to Latin-1 from KOI8-R",
         "charset koi8-r\ncharset iso-8859-12\ncompose 225 'a' to 'b'\n",
         {{2, ReaderWarning::CharsetUnknown}},
         {{0xE1, 'a', 'b'}}},
        {"unicode is UTF-8", "charset unicode\ncompose 'a' 'b' to 233\n", {{2, Result}}, {}},
    });
}

// Under UTF-8 the compose lines of one file share one decoder, so an
// incomplete lead byte reaches into the next symbol, even on a later line.
TEST(ComposeTest, Utf8ComposeLines) {
    checkLines({
        {"lead byte completed by the second symbol",
         "charset utf-8\ncompose '\xC3' '\xA9' to 'b'\ncompose 'a' 'b' to 'c'\n",
         {{2, First}},
         {{'a', 'b', 'c'}}},
        {"lead byte completed on the next line",
         "charset utf-8\ncompose 'a' 'b' to '\xC3'\ncompose '\xA9' 'b' to 'c'\n",
         {{2, Result}},
         {{0xE9, 'b', 'c'}}},
        {"lead byte before a byte that cannot continue it",
         "charset utf-8\ncompose '\xC3' 'a' to 'b'\n",
         {{2, First}, {2, Second}},
         {}},
        {"stray continuation byte is U+FFFD",
         "charset utf-8\ncompose '\x80' 'a' to 'b'\n",
         {},
         {{0xFFFD, 'a', 'b'}}},
        {"quoted multi-byte character",
         "charset utf-8\ncompose '\xC3\xA9' 'e' to 'x'\n",
         {{2, First}},
         {}},
    });
}

// One parser serves the whole run: rules of later inputs are appended.
TEST(ComposeTest, RulesAccumulateOverInputs) {
    const TempDir dir;
    // The parser is made here rather than through parse(), which would start a new one for each
    // text.
    KeymapParser p;
    testutil::parseText(p, dir, "compose 'a' 'b' to 'c'\n", "one.kmap");
    testutil::parseText(p, dir, "compose 'a' 'b' to 'c'\ncompose 'd' 'e' to 'f'\n", "two.kmap");
    // The rule that both inputs contain appears twice: duplicates are kept across files as they
    // are within one, and the rules of one.kmap come first.
    EXPECT_EQ(rules(p), (std::vector<Rule>{{'a', 'b', 'c'}, {'a', 'b', 'c'}, {'d', 'e', 'f'}}));
}

} // namespace
