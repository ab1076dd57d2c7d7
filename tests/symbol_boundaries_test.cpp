// The edges of the rules that turn a symbol into a character and a key code,
// each from both sides: which single bytes are letters, which code points
// get their Latin-1 value as key code, which console numbers exist, and
// which spellings of a modifier prefix match. (The vocabulary golden shows
// every name of the tables; these are the rules' own limits.)

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

constexpr std::uint16_t None = 0xFFFF;
constexpr std::uint32_t Unknown = 0x01FFFFFF;
constexpr std::uint8_t System = 0x08;

struct BoundaryCase {
    const char* token;
    bool ok;
    std::uint16_t unicode;
    std::uint32_t vyrocode;
    std::uint8_t flags;
    std::uint16_t special;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) {
    *os << c.token;
}

class SymbolBoundary : public ::testing::TestWithParam<BoundaryCase> {};

// Both ways a symbol is resolved: parseSymbol() itself, and the reader's
// path (a cache, and a fast path for code points) must agree with the case.
TEST_P(SymbolBoundary, Resolves) {
    const BoundaryCase& c = GetParam();
    for (const bool readerPath : {false, true}) {
        SCOPED_TRACE(readerPath ? "as the reader resolves it" : "parseSymbol");
        KeymapParser p;
        std::uint16_t unicode = 0;
        std::uint32_t vyrocode = 0;
        std::uint8_t flags = 0;
        std::uint16_t special = 0;
        const bool ok =
            readerPath
                ? KeymapParserPeer::resolveSymbol(p, c.token, unicode, vyrocode, flags, special)
                : KeymapParserPeer::parseSymbol(p, c.token, unicode, vyrocode, flags, special);
        ASSERT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(unicode, c.unicode);
        EXPECT_EQ(vyrocode, c.vyrocode);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(special, c.special);
    }
}

// Single bytes: the two letter ranges and the bytes just outside them.
INSTANTIATE_TEST_SUITE_P(Letters, SymbolBoundary,
                         ::testing::Values(BoundaryCase{"@", false, 0, 0, 0, 0},
                                           BoundaryCase{"A", true, 0x41, 0x41, 0, 0},
                                           BoundaryCase{"Z", true, 0x5A, 0x5A, 0, 0},
                                           BoundaryCase{"[", false, 0, 0, 0, 0},
                                           BoundaryCase{"`", false, 0, 0, 0, 0},
                                           BoundaryCase{"a", true, 0x61, 0x41, 0, 0},
                                           BoundaryCase{"z", true, 0x7A, 0x5A, 0, 0},
                                           BoundaryCase{"{", false, 0, 0, 0, 0}));

// Code points: only 0x20 to 0xFF get a key code, their own value; exactly
// four hexadecimal digits of either case.
INSTANTIATE_TEST_SUITE_P(CodePoints, SymbolBoundary,
                         ::testing::Values(BoundaryCase{"U+0000", true, 0x0000, Unknown, 0, 0},
                                           BoundaryCase{"U+001F", true, 0x001F, Unknown, 0, 0},
                                           BoundaryCase{"U+0020", true, 0x0020, 0x20, 0, 0},
                                           BoundaryCase{"U+0041", true, 0x0041, 0x41, 0, 0},
                                           BoundaryCase{"U+00FF", true, 0x00FF, 0xFF, 0, 0},
                                           BoundaryCase{"u+00fF", true, 0x00FF, 0xFF, 0, 0},
                                           BoundaryCase{"U+0100", true, 0x0100, Unknown, 0, 0},
                                           BoundaryCase{"U+FFFE", true, 0xFFFE, Unknown, 0, 0},
                                           BoundaryCase{"U+FFFF", true, None, Unknown, 0, 0},
                                           BoundaryCase{"U+002", false, 0, 0, 0, 0},
                                           BoundaryCase{"U+00200", false, 0, 0, 0, 0},
                                           BoundaryCase{"U+00G0", false, 0, 0, 0, 0},
                                           BoundaryCase{"U-0020", false, 0, 0, 0, 0},
                                           BoundaryCase{"V+0020", false, 0, 0, 0, 0}));

// Consoles 1 to 128, and numbers just outside or too large for any integer.
INSTANTIATE_TEST_SUITE_P(
    Consoles, SymbolBoundary,
    ::testing::Values(BoundaryCase{"Console_1", true, None, 0x01000000, System, 0x100},
                      BoundaryCase{"Console_128", true, None, 0x01000000, System, 0x17F},
                      BoundaryCase{"Console_0", false, 0, 0, 0, 0},
                      BoundaryCase{"Console_129", false, 0, 0, 0, 0},
                      BoundaryCase{"Console_-1", false, 0, 0, 0, 0},
                      BoundaryCase{"Console_4294967297", false, 0, 0, 0, 0},
                      BoundaryCase{"Console_1x", false, 0, 0, 0, 0}));

// Modifier prefixes match in any letter case, up to and including 'Z'.
INSTANTIATE_TEST_SUITE_P(ModifierCase, SymbolBoundary,
                         ::testing::Values(BoundaryCase{"SHIFT_z", true, 0x7A, 0x0200005A, 0, 0},
                                           BoundaryCase{"CtrlR_Z", true, 0x5A, 0x0400005A, 0, 0},
                                           BoundaryCase{"CTRLR_a", true, 0x61, 0x04000041, 0, 0},
                                           BoundaryCase{"sHiFtL_a", true, 0x61, 0x02000041, 0, 0},
                                           BoundaryCase{"ALTGR_a", true, 0x61, 0x08000041, 0, 0},
                                           BoundaryCase{"Shift@_a", false, 0, 0, 0, 0},
                                           BoundaryCase{"CTRLR", false, 0, 0, 0, 0}));

} // namespace
