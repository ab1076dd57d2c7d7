#include <gtest/gtest.h>

#include "framework/bytes.h"
#include "framework/dir.h"

namespace {

TEST(BytesTest, SignedDecimal) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0},
        {"30", 30},
        {"+7", 7},
        {"-1", -1},
        {"007", 7},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"1x", 0},
        {"0x1e", 0},
        {" 1", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Vyro::toInt32(text), value) << text;
}

TEST(BytesTest, UnsignedDecimal) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0", 0}, {"065", 65}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"+1", 0}, {"-1", 0},
        {"", 0},  {"0x41", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Vyro::toUInt32(text), value) << text;
}

TEST(BytesTest, Hexadecimal) {
    std::uint32_t v = 7;
    EXPECT_TRUE(Vyro::hexToUInt32("20aC", v));
    EXPECT_EQ(v, 0x20ACu);
    for (const char* bad : {"", "12G4", "+123", " 12", "0x12"}) {
        v = 7;
        EXPECT_FALSE(Vyro::hexToUInt32(bad, v)) << bad;
        EXPECT_EQ(v, 7u) << bad;
    }
}

TEST(BytesTest, SplitKeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(Vyro::split("1,,2", ','), (V{"1", "", "2"}));
    EXPECT_EQ(Vyro::split(",", ','), (V{"", ""}));
    EXPECT_EQ(Vyro::split("", ','), (V{""}));
}

TEST(BytesTest, LowerAsciiOnly) {
    EXPECT_EQ(Vyro::toLowerAscii("AltGr\xC9Z"), "altgr\xC9z");
}

TEST(DirTest, Normalise) {
    const std::pair<const char*, const char*> cases[] = {
        {"./..", ".."},        {"a/b/..", "a"}, {"a/..", "."},         {"../../x/..", "../.."},
        {"/a/b/c/..", "/a/b"}, {"/a/..", "/"},  {"a/./b//c", "a/b/c"}, {".", "."},
    };
    for (const auto& [in, out] : cases) {
        std::string result;
        EXPECT_TRUE(Vyro::Dir::normalise(in, result)) << in;
        EXPECT_EQ(result, out) << in;
    }
    std::string result;
    EXPECT_FALSE(Vyro::Dir::normalise("//..", result));
}

TEST(DirTest, ContainingAndFilePath) {
    EXPECT_EQ(Vyro::Dir::containing("us.kmap").path(), ".");
    EXPECT_EQ(Vyro::Dir::containing("/us.kmap").path(), "/");
    EXPECT_EQ(Vyro::Dir::containing("i386/qwerty/us.kmap").path(), "i386/qwerty");
    EXPECT_EQ(Vyro::Dir("/").filePath("x.inc"), "/x.inc");
    EXPECT_EQ(Vyro::Dir("a/b").filePath("x.inc"), "a/b/x.inc");
}

TEST(DirTest, UpFailsAtRoot) {
    Vyro::Dir root("/");
    EXPECT_FALSE(root.cdUp());
    EXPECT_EQ(root.path(), "/");
    Vyro::Dir tmp("/tmp");
    EXPECT_TRUE(tmp.cdUp());
    EXPECT_EQ(tmp.path(), "/");
    EXPECT_FALSE(tmp.cd("no-such-folder-here"));
    EXPECT_EQ(tmp.path(), "/");
}

} // namespace
