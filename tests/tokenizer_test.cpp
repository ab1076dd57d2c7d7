// The line tokenizer: comments, quotes and white space, by table and
// against the byte-by-byte rules on random lines.

#include <gtest/gtest.h>

#include "test_util.h"
#include "testing/reference_tokenizer.h"

namespace {

using Tokens = std::vector<std::string>;

struct TokenizeCase {
    const char* name;
    std::string line;
    Tokens expected;
};

void PrintTo(const TokenizeCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsLine) {
    EXPECT_EQ(KeymapParserPeer::tokenize(GetParam().line), GetParam().expected);
}

const std::string DQ = "\"";

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"Empty", "", {}}, TokenizeCase{"Blank", " \t \r\n", {}},
        TokenizeCase{"Comment", "  # keycode 1 = a\n", {}},
        TokenizeCase{
            "TrailingComment", "keycode 1 = Escape # comment\n", {"keycode", "1", "=", "Escape"}},
        TokenizeCase{"TabsAndSpaces", "keycode\t1  =\t\tEscape", {"keycode", "1", "=", "Escape"}},
        TokenizeCase{"HashInsideToken", "a#b", {"a#b"}},
        TokenizeCase{"HashAtTokenEnd", "keycode 13 = a#", {"keycode", "13", "=", "a#"}},
        TokenizeCase{"QuotedSpace", DQ + "a b" + DQ + " c", {"a b", "c"}},
        TokenizeCase{"QuoteInsideToken", "x" + DQ + "y" + DQ, {"x\"y\""}},
        TokenizeCase{"QuotedThenPlain", DQ + "x" + DQ + "y", {"xy"}},
        TokenizeCase{"QuoteAfterClosedQuote", DQ + "a" + DQ + DQ + "b" + DQ, {"a\"b\""}},
        TokenizeCase{"QuotedHash", DQ + "#" + DQ, {"#"}}, TokenizeCase{"EmptyQuotes", DQ + DQ, {}},
        TokenizeCase{"CommentAfterEmptyQuotes", DQ + DQ + "# x", {}},
        TokenizeCase{"HashAfterClosedQuote", DQ + "a" + DQ + "#b", {"a#b"}},
        TokenizeCase{"UnclosedQuoteTakesLf", "include " + DQ + "foo\n", {"include", "foo\n"}},
        TokenizeCase{"UnclosedQuoteTakesCrLf", "include " + DQ + "foo\r\n", {"include", "foo\r\n"}},
        TokenizeCase{"CrLfLikeLf", "keycode 1 = a\r\n", {"keycode", "1", "=", "a"}},
        // 0x85 and 0xA0 are white space outside quotes, even inside UTF-8.
        TokenizeCase{"NelAndNbspSeparate", "x\xC3\xA0y\xC3\x85z", {"x\xC3", "y\xC3", "z"}},
        TokenizeCase{"NbspKeptWhenQuoted", DQ + "\xC3\xA0" + DQ, {"\xC3\xA0"}},
        TokenizeCase{"HighBytesPassThrough", "\xE9\xFF\x80", {"\xE9\xFF\x80"}},
        // NUL and the information separators are ordinary bytes.
        TokenizeCase{
            "NulIsOrdinary", std::string("a\0b\x1C", 4) + " c", {std::string("a\0b\x1C", 4), "c"}},
        TokenizeCase{"VerticalTabAndFormFeed", "a\vb\fc", {"a", "b", "c"}}),
    [](const ::testing::TestParamInfo<TokenizeCase>& info) { return info.param.name; });

TEST(TokenizeReuseTest, LongLineKeepsEveryByte) {
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(KeymapParserPeer::tokenize(big + " " + big), (Tokens{big, big}));
}

} // namespace

namespace {

// Random lines over the bytes that matter: white space of both ranges,
// bytes next to them that are not white space (control bytes, NUL, other
// high bytes), quotes and comment marks, at every offset of an eight-byte
// word.
TEST(TokenizeReuseTest, AgreesWithTheByteByByteRules) {
    const std::string alphabet(
        "ab \t\r\n\v\f\"#\x1F\x21\x00\x7F\x80\x84\x85\x86\x9F\xA0\xA1\xC3\xFF", 24);
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string line(next() % 40, 'x');
        for (char& c : line) {
            // Mostly letters, so that words of every length occur.
            c = next() % 3 == 0 ? alphabet[next() % alphabet.size()] : 'a';
        }
        ASSERT_EQ(KeymapParserPeer::tokenize(line), mapsmith_testing::referenceTokenize(line))
            << "line bytes: " << ::testing::PrintToString(line);
    }
}

} // namespace
