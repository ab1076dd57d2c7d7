// The character decoders that compose lines use: Latin-1, the 8-bit sets
// by name, and UTF-8 with its ill-formed and split sequences.

#include "framework/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Vyro::Decoder;

// Hands the bytes to the caller's decoder and returns what this one call appended, because the
// output starts empty. The decoder comes by reference so that a sequence cut off at the end of the
// bytes stays pending in it; the split-sequence test calls this repeatedly on one decoder and
// depends on that.
std::u16string decodeAll(Decoder& decoder, std::string_view bytes) {
    std::u16string out;
    decoder.decode(bytes, out);
    return out;
}

// Builds a new decoder for each call, so no pending bytes carry over. The name's validity is not
// checked here: an unknown set would show up as empty output.
std::u16string decodeOnce(std::string_view charset, std::string_view bytes) {
    Decoder decoder = Decoder::byName(charset);
    return decodeAll(decoder, bytes);
}

TEST(DecoderTest, Latin1MapsEveryByteToTheSameUnit) {
    Decoder decoder = Decoder::latin1();
    ASSERT_TRUE(decoder.isValid());
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string bytes("\x00\x41\x7F\x80\xA4\xFF", 6);
    EXPECT_EQ(decodeAll(decoder, bytes), (std::u16string{0x00, 0x41, 0x7F, 0x80, 0xA4, 0xFF}));
}

TEST(DecoderTest, DecodeAppendsToExistingOutput) {
    Decoder decoder = Decoder::byName("utf-8");
    // The output must already hold text here, which decodeAll cannot show since it starts from an
    // empty string.
    std::u16string out = u"x";
    decoder.decode("y", out);
    EXPECT_EQ(out, u"xy");
}

TEST(DecoderTest, NameMatching) {
    struct Case {
        std::string_view name;
        bool valid;
    };
    // Case and the separators '-', '_' and space make no difference, but a dot does. The whole
    // name has to match, so "utf-8x" fails, and numbers are bounded: latin10 and windows-1258
    // exist, latin11 and cp1259 do not. A prefix belongs to its own numbers, so "ibm1252" is
    // refused.
    const std::vector<Case> cases = {
        {"ISO-8859-1", true},   {"iso8859_1", true},    {"iso 8859-1", true}, {"Iso_8859-16", true},
        {"iso-8859-11", true},  {"LATIN10", true},      {"latin-1", true},    {"KOI8-R", true},
        {"koi8u", true},        {"Windows-1258", true}, {"CP1250", true},     {"IBM437", true},
        {"cp866", true},        {"TIS-620", true},      {"US-ASCII", true},   {"ascii", true},
        {"UTF-8", true},        {"utf8", true},         {"Unicode", true},    {"latin11", false},
        {"iso-8859-12", false}, {"iso-8859-17", false}, {"utf-16", false},    {"", false},
        {"cp1259", false},      {"latin", false},       {"ibm1252", false},   {"utf-8x", false},
        {"iso8859.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decoder::byName(c.name).isValid(), c.valid) << "name: " << c.name;
    }
}

TEST(DecoderTest, InvalidDecoderAppendsNothing) {
    // Text placed beforehand shows that an invalid decoder neither appends nor clears; even the
    // plain ASCII letters in the input are dropped.
    std::u16string out = u"keep";
    Decoder decoder = Decoder::byName("no-such-set");
    decoder.decode("abc\xC3\xA9", out);
    EXPECT_EQ(out, u"keep");
}

TEST(DecoderTest, EightBitSets) {
    struct Case {
        std::string_view charset;
        std::string_view bytes;
        std::u16string expected;
    };
    // Four Cyrillic sets reach the same letter, U+0430, from different bytes (D0, C1, A0, E0), so
    // a mix-up of tables shows. A byte the set leaves undefined, such as 81 in windows-1252, gives
    // one U+FFFD.
    const std::vector<Case> cases = {
        {"latin1", "\xA4", u"\u00A4"},
        {"iso-8859-15", "A\xA4", u"A\u20AC"},
        {"latin9", "\xA4", u"\u20AC"},  // alias of 8859-15, not of 8859-9
        {"latin5", "\xFD", u"\u0131"},  // 8859-9 dotless i
        {"latin10", "\xA4", u"\u20AC"}, // 8859-16
        {"iso-8859-2", "\xB1", u"\u0105"},
        {"iso-8859-5", "\xD0", u"\u0430"},
        {"koi8-r", "\xC1", u"\u0430"},
        {"koi8-u", "\xA4", u"\u0454"},
        {"cp437", "\x80\xDB", u"\u00C7\u2588"},
        {"ibm866", "\xA0", u"\u0430"},
        {"windows-1252", "\x80\x81", u"\u20AC\uFFFD"},
        {"cp1251", "\xE0", u"\u0430"},
        {"tis-620", "\xA1", u"\u0E01"},
        {"iso-8859-3", "\xA5", u"\uFFFD"},
        {"us-ascii", "a\x7F\x80\xFF", u"a\u007F\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeOnce(c.charset, c.bytes), c.expected) << "charset: " << c.charset;
    }
}

TEST(DecoderTest, Utf8WellFormed) {
    struct Case {
        std::string_view bytes;
        std::u16string expected;
    };
    // The cases sit at the edges of each sequence length and on both sides of the surrogate range.
    // Above U+FFFF two units are expected: for U+1F600, subtracting 0x10000 leaves 0xF600, whose
    // upper bits give D800 + 3D = D83D and whose lower ten give DC00 + 200 = DE00.
    const std::vector<Case> cases = {
        {std::string_view("a\0z", 3), std::u16string(u"a\0z", 3)},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (const Case& c : cases) {
        Decoder decoder = Decoder::byName("utf-8");
        EXPECT_EQ(decodeAll(decoder, c.bytes), c.expected)
            << "bytes: " << ::testing::PrintToString(c.bytes);
    }
}

TEST(DecoderTest, Utf8IllFormedGivesOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string_view bytes;
        std::u16string expected;
    };
    // A valid prefix that breaks off counts once: E1 80 before 'z' gives one U+FFFD, and 'z' is
    // still decoded. After E0 the second byte must be A0 to BF, so in E0 80 80 the lead is
    // replaced alone and each 80 is then a stray byte, three in all.
    const std::vector<Case> cases = {
        {"\x80", u"\uFFFD"},
        {"a\xBF\x80z", u"a\uFFFD\uFFFDz"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
        {"\xC3z", u"\uFFFDz"},
        {"\xE1\x80z", u"\uFFFDz"},
        {"\xF1\x80\x80z", u"\uFFFDz"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong
        {"\xF0\x80", u"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE1\x80\xE2\x82\xAC", u"\uFFFD\u20AC"},         // lead interrupts a prefix
        {"\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},
    };
    for (const Case& c : cases) {
        Decoder decoder = Decoder::byName("utf-8");
        EXPECT_EQ(decodeAll(decoder, c.bytes), c.expected)
            << "bytes: " << ::testing::PrintToString(c.bytes);
    }
}

TEST(DecoderTest, Utf8KeepsIncompleteSequenceAcrossCalls) {
    struct Case {
        std::vector<std::string_view> chunks;
        std::vector<std::u16string> perCall; // what each call appends
    };
    // A pending prefix yields nothing until a later call settles it, and an empty chunk leaves it
    // pending. The limit on the second byte must survive the split too: after F0 it starts at 90,
    // so 80 in the next call gives two replacements, not one.
    const std::vector<Case> cases = {
        {{"\xC3", "\xA9"}, {u"", u"\u00E9"}},
        {{"a\xE2", "\x82", "\xACz"}, {u"a", u"", u"\u20ACz"}},
        {{"\xF0\x9F", "\x98\x80"}, {u"", u"\U0001F600"}},
        {{"\xE1\x80", "z"}, {u"", u"\uFFFDz"}},     // interrupted in the next call
        {{"\xF0", "\x80"}, {u"", u"\uFFFD\uFFFD"}}, // bound kept across calls
        {{"\xED", "\xA0"}, {u"", u"\uFFFD\uFFFD"}},
        {{"\xC3", "", "\xA9"}, {u"", u"", u"\u00E9"}},
    };
    for (const Case& c : cases) {
        // The loop indexes perCall by chunk number, so unequal lengths have to stop the test here.
        ASSERT_EQ(c.chunks.size(), c.perCall.size());
        // One decoder serves all chunks of a case, but a new one starts each case, so leftovers
        // cannot reach the next.
        Decoder decoder = Decoder::byName("utf8");
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(decodeAll(decoder, c.chunks[i]), c.perCall[i])
                << "chunk " << i << ": " << ::testing::PrintToString(c.chunks[i]);
        }
    }
}

} // namespace
