// The two writers: the binary vmap file, byte for byte, and the rows of the
// default-table header; both report a file that refuses the data.

#include <gtest/gtest.h>

#include "framework/keys.h"
#include "test_util.h"

using namespace VyroKeyboardMap;
using testutil::TempDir;

namespace {

// One parser is written twice. The second file must repeat the mapping record unchanged, raise the
// compose count from 0 to 1 and put the compose rule after the records.
TEST(VmapWriterTest, GoldenBytesWithAndWithoutCompose) {
    TempDir dir;
    KeymapParser p;
    KeymapParserPeer::updateMapping(p, 30, ModPlain, 0x0061, Vyro::Key_A, IsLetter, 0);
    // These twelve bytes end with the mapping count, 1. The compose count is the next four bytes
    // and is left out here because it differs between the two expected files.
    const std::string header = testutil::bytes({0x56, 0x4D, 0x41, 0x50, 0, 0, 0, 1, 0, 0, 0, 1});
    const std::string record = testutil::bytes({0x00, 0x1E, 0x00, 0x61, 0, 0, 0, 0x41, 0, 2, 0, 0});
    EXPECT_EQ(testutil::vmapBytes(p, dir), header + testutil::bytes({0, 0, 0, 0}) + record);

    KeymapParserPeer::appendCompose(p, Composing{0x60, 0x61, 0xE0});
    EXPECT_EQ(testutil::vmapBytes(p, dir),
              header + testutil::bytes({0, 0, 0, 1}) + record +
                  testutil::bytes({0x00, 0x60, 0x00, 0x61, 0x00, 0xE0}));
}

TEST(VmapWriterTest, WholeKeyCodeAndEmptyTables) {
    TempDir dir;
    KeymapParser p;
    EXPECT_EQ(testutil::vmapBytes(p, dir),
              testutil::bytes({0x56, 0x4D, 0x41, 0x50, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Key code 0x2FF fills both bytes of its field, 02 FF; a writer that kept only the low byte
    // would give 00 FF. The substr(16) in the check skips the header.
    KeymapParserPeer::updateMapping(p, 0x2FF, 0xFF, 0xFFFF, 0x04000041, 0xFF, 0xFFFF);
    EXPECT_EQ(
        testutil::vmapBytes(p, dir).substr(16),
        testutil::bytes({0x02, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x41, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(VmapWriterTest, EveryFieldOfEveryRecordInBigEndianOrder) {
    // Records are written a batch of 341 at a time, the last of each batch
    // on its own: counts around the batch edges, with every byte varying.
    for (const std::size_t count : {1u, 2u, 340u, 341u, 342u, 683u, 1000u}) {
        TempDir dir;
        KeymapParser p;
        std::string expected;
        // The start value is fixed and set again for each count, so a failing record comes out the
        // same on every run. The unsigned multiplication wraps modulo 2^32, which is well defined.
        std::uint32_t n = 12345;
        const auto next = [&n] { return n = n * 1103515245u + 12345u; };
        for (std::size_t i = 0; i < count; ++i) {
            // The quotient and remainder give each record its own pair of key code and modifiers,
            // in rising order: record 300 gets key code 2 and modifiers 44.
            const auto keycode = static_cast<std::uint16_t>(1 + i / 256);
            const auto modifiers = static_cast<std::uint8_t>(i % 256);
            const auto unicode = static_cast<std::uint16_t>(next() >> 8);
            const std::uint32_t vyrocode = next();
            const auto flags = static_cast<std::uint8_t>(next() >> 16);
            const auto special = static_cast<std::uint16_t>(next() >> 4);
            KeymapParserPeer::updateMapping(p, keycode, modifiers, unicode, vyrocode, flags,
                                            special);
            const auto byte = [](std::uint32_t v, int shift) {
                return static_cast<char>((v >> shift) & 0xFF);
            };
            // The file order is not the argument order of updateMapping: the modifiers come second
            // there, but ninth here, after the four bytes of vyrocode.
            expected += {byte(keycode, 8),         byte(keycode, 0),   byte(unicode, 8),
                         byte(unicode, 0),         byte(vyrocode, 24), byte(vyrocode, 16),
                         byte(vyrocode, 8),        byte(vyrocode, 0),  static_cast<char>(modifiers),
                         static_cast<char>(flags), byte(special, 8),   byte(special, 0)};
        }
        EXPECT_EQ(testutil::vmapBytes(p, dir).substr(16), expected) << count << " records";
    }
}

// On Linux /dev/full opens for writing but fails each write for lack of space. Each writer gets
// its own File, so the second result cannot come from the first one's error.
TEST(VmapWriterTest, FailedWriteIsReported) {
    KeymapParser p;
    KeymapParserPeer::updateMapping(p, 30, 0, 'a', 0x41, 0, 0);
    Vyro::File full("/dev/full");
    ASSERT_TRUE(full.openWrite());
    EXPECT_FALSE(p.generateVmap(full));
    Vyro::File full2("/dev/full");
    ASSERT_TRUE(full2.openWrite());
    EXPECT_FALSE(p.generateHeader(full2));
}

TEST(HeaderWriterTest, RowsPrintEveryDigitInLowerCase) {
    TempDir dir;
    KeymapParser p;
    // The key code column is padded to three places: 5 gets two extra spaces, while 1000 and 65535
    // overrun the width and must keep all their digits.
    KeymapParserPeer::updateMapping(p, 5, 0x0F, 0xFFFF, 0x02000041, 0xAB, 0xBEEF);
    KeymapParserPeer::updateMapping(p, 1000, 0, 0x00e9, Vyro::Key_unknown, 0, 0);
    KeymapParserPeer::updateMapping(p, 65535, 255, 0, 0, 0, 0);
    const std::string path = dir.file("out.h");
    {
        // The scope ends f before the file is read back below, so the check does not depend on a
        // writer that is still open.
        Vyro::File f(path);
        ASSERT_TRUE(f.openWrite());
        ASSERT_TRUE(p.generateHeader(f));
    }
    const std::string text = testutil::readFile(path);
    // The text searched for runs without a gap from the first row to the closing #endif, so an
    // extra row or a missing empty compose table fails too.
    EXPECT_NE(text.find("\n    {   5, 0xffff, 0x02000041, 0x0f, 0xab, 0xbeef },\n"
                        "    { 1000, 0x00e9, 0x01ffffff, 0x00, 0x00, 0x0000 },\n"
                        "    { 65535, 0x0000, 0x00000000, 0xff, 0x00, 0x0000 },\n};\n\n"
                        "const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::"
                        "s_keycompose_default[] = {\n};\n\n#endif\n"),
              std::string::npos)
        << text;
}

} // namespace
