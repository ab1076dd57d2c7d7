// The byte-string helpers: decimal and hexadecimal conversions, splitting
// and ASCII lowering.

#include <gtest/gtest.h>

#include "framework/bytes.h"

namespace {

// Zero is also the failure result: malformed text such as "1x" and numbers out of range come back
// as 0, the same as "0" itself.
TEST(BytesTest, SignedDecimal) {
    // The limits are tested from both sides: 2147483647 converts, one more gives 0 instead of
    // clamping or wrapping.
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
    // A sign is refused here even when it is a plus, while the signed conversion reads "+7" as 7.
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
        // Set again for each bad input, so the check below shows that a failed conversion leaves
        // the output untouched.
        v = 7;
        EXPECT_FALSE(Vyro::hexToUInt32(bad, v)) << bad;
        EXPECT_EQ(v, 7u) << bad;
    }
}

TEST(BytesTest, SplitKeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    // There is one part more than there are separators, so an empty string gives one empty part,
    // not an empty list.
    EXPECT_EQ(Vyro::split("1,,2", ','), (V{"1", "", "2"}));
    EXPECT_EQ(Vyro::split(",", ','), (V{"", ""}));
    EXPECT_EQ(Vyro::split("", ','), (V{""}));
}

TEST(BytesTest, LowerAsciiOnly) {
    // 0xC9 is a capital letter in Latin-1; a locale-aware lowering could change it.
    EXPECT_EQ(Vyro::toLowerAscii("AltGr\xC9Z"), "altgr\xC9z");
}

} // namespace
