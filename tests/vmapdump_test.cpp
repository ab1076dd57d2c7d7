// End-to-end tests of the vmapdump program: the header it prints for files
// that mapsmith wrote, the exact listing format, and one clear message with
// its own exit status for every kind of damaged or unreadable file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

using testutil::readFile;
using testutil::RunResult;
using testutil::runVmapdump;
using testutil::TempDir;

namespace {

// Tests compare this with the program's output byte for byte, so a change to the help text has to
// be made here as well. Wrong arguments put it on stderr with status 1, --help and -h put it on
// stdout with status 0, and an unknown option puts one line naming that option before it.
const std::string Usage = "Usage: vmapdump [--header | --kmap | --svg] <vmap>\n"
                          "       vmapdump -h | --help | --version\n"
                          "  --header   print the tables as the C++ header that "
                          "'mapsmith --header' writes.\n"
                          "  --kmap     print a keymap that mapsmith converts back to the "
                          "same vmap.\n"
                          "  --svg      draw the layout on a keyboard, as an SVG picture.\n";

// High byte first, whatever the byte order of the machine: 0x20AC becomes the bytes 20 AC. Bits
// above the low sixteen are masked off, not reported.
std::string be16(std::uint32_t v) {
    return testutil::bytes({static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

// The high half goes first, so 0x01001251 becomes 01 00 12 51.
std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// The values of one mapping record. vmap() writes them field by field, so padding and host byte
// order don't reach the file, and a record takes 2 + 2 + 4 + 1 + 1 + 2 = 12 bytes. The tables fill
// it by position, so reordering the fields would silently change every case. A unicode of 0xFFFF
// stands for "no character".
struct Map {
    std::uint16_t keycode, unicode;
    std::uint32_t vyrocode;
    std::uint8_t modifiers, flags;
    std::uint16_t special;
};

// A compose rule takes three 16-bit values, 6 bytes, in the file. All three are Unicode values
// here, while a keymap line gives byte values of a charset.
struct Compose {
    std::uint16_t first, second, result;
};

// Makes the 16-byte head: four bytes of magic, then version, mapping count and compose count with
// four bytes each. The counts are taken as given and need not match what follows, which is how the
// damaged files get counts that disagree with their size.
std::string header(std::uint32_t mappings, std::uint32_t composes, std::uint32_t version = 1) {
    return "VMAP" + be32(version) + be32(mappings) + be32(composes);
}

// Builds a whole vmap whose counts agree with its records, 16 + 12 * mappings + 6 * rules bytes
// long; one mapping and no rule give 28. The records keep the order of the vectors and are not
// sorted or checked, so a test can also build files that the converter would not write.
std::string vmap(const std::vector<Map>& maps, const std::vector<Compose>& composes) {
    std::string s = header(static_cast<std::uint32_t>(maps.size()),
                           static_cast<std::uint32_t>(composes.size()));
    for (const Map& m : maps)
        s += be16(m.keycode) + be16(m.unicode) + be32(m.vyrocode) +
             testutil::bytes({m.modifiers, m.flags}) + be16(m.special);
    for (const Compose& c : composes)
        s += be16(c.first) + be16(c.second) + be16(c.result);
    return s;
}

// --- Round trip: every keymap the project ships, through both programs ---

std::vector<std::string> shippedKeymaps() {
    std::vector<std::string> paths;
    // Looks at the two folders themselves, not at folders inside them, so a keymap dropped into
    // either one is tested without a change here. This form of directory_iterator throws when a
    // folder cannot be opened.
    for (const char* dir : {"/examples", "/tests/golden"})
        for (const auto& entry :
             std::filesystem::directory_iterator(MAPSMITH_SOURCE_DIR + std::string(dir)))
            if (entry.path().extension() == ".kmap")
                paths.push_back(entry.path().string());
    // The order in which a directory is iterated is unspecified; sorting gives the tests the same
    // order on every machine.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The parameter is the path of one keymap. Two tests share it, so each shipped keymap is checked
// both through the C++ header and through --kmap.
class RoundTrip : public ::testing::TestWithParam<std::string> {};

// Reaches the C++ header by two routes, keymap to vmap to header and keymap straight to header,
// and wants equal text. A value lost or changed in the vmap, or misread by vmapdump, makes the two
// differ. The listing of the same vmap is then checked against the counts in its head.
TEST_P(RoundTrip, HeaderFromVmapEqualsHeaderFromKeymap) {
    const std::filesystem::path kmap = GetParam();
    const std::string dir = kmap.parent_path().string();
    const TempDir out;
    const std::string vmapPath = out.file("x.vmap");
    const std::string headerPath = out.file("x.h");

    // Converted in the keymap's own folder, as its includes expect.
    const RunResult toVmap = testutil::runProgram({kmap.string(), vmapPath}, dir);
    // Fatal, because the later steps read the file this run writes; going on would only bury the
    // message of the failed conversion under others.
    ASSERT_EQ(toVmap.status, 0) << toVmap.err;
    const RunResult toHeader = testutil::runProgram({"--header", kmap.string(), headerPath}, dir);
    ASSERT_EQ(toHeader.status, 0) << toHeader.err;

    const RunResult dumped = runVmapdump({"--header", vmapPath});
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(dumped.out, readFile(headerPath));

    // The listing of the same file: one line per record, two comment lines
    // before the mappings and one before the compose rules, no trailing blank.
    const std::string bytes = readFile(vmapPath);
    // countAt() below reads up to offset 15 without a check of its own, so the whole head must be
    // there first.
    ASSERT_GE(bytes.size(), 16u);
    // Reads a big-endian count straight from the file, apart from vmapdump's own reading: the
    // bytes 00 00 01 02 give 258. The cast to unsigned char keeps a byte of 0x80 or more from
    // being widened as a negative number and setting all higher bits.
    const auto countAt = [&](std::size_t pos) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < 4; ++i)
            n = (n << 8) | static_cast<unsigned char>(bytes[pos + i]);
        return n;
    };
    const RunResult listing = runVmapdump({vmapPath});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    std::size_t lines = 0, keycodeLines = 0, composeLines = 0;
    std::size_t start = 0;
    // Walks the listing line by line. Each turn needs a line feed at the end of its line, so a
    // last line without one stops the test instead of being skipped.
    while (start < listing.out.size()) {
        const std::size_t end = listing.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line lacks its line feed";
        const std::string line = listing.out.substr(start, end - start);
        // Has to be fatal: line.back() on an empty string is undefined.
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.back(), ' ') << "trailing space in: " << line;
        ++lines;
        // Whitespace-separated words in a fixed order, so that tools such as
        // awk can pick columns: eight per mapping (a ninth tells what the
        // special code means), seven per compose rule.
        std::size_t words = 0;
        // Counts the places where a word starts, meaning a character other than a space at the
        // start of the line or after a space. Runs of padding therefore count once: "keycode  30
        // plain   U+0061 'a' 0x00000041 letter   -" has eight words.
        for (std::size_t i = 0; i < line.size(); ++i)
            words += line[i] != ' ' && (i == 0 || line[i - 1] == ' ');
        if (line.starts_with("keycode ")) {
            ++keycodeLines;
            EXPECT_TRUE(words == 8 || words == 9) << line;
        } else if (line.starts_with("compose ")) {
            // The seven words are "compose" and, for each of the three characters, its number and
            // its quoted form. A character that is not shown still fills both places with "-", so
            // the count stays the same.
            ++composeLines;
            EXPECT_EQ(words, 7u) << line;
        }
        start = end + 1;
    }
    // Offsets 8 and 12 hold the mapping count and the compose count. The total below closes the
    // gap left by the loop, which accepts lines of other kinds: anything beyond the three comment
    // lines makes the sum wrong.
    EXPECT_EQ(keycodeLines, countAt(8));
    EXPECT_EQ(composeLines, countAt(12));
    EXPECT_EQ(lines, keycodeLines + composeLines + 3);
}

INSTANTIATE_TEST_SUITE_P(Shipped, RoundTrip, ::testing::ValuesIn(shippedKeymaps()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest wants names of letters, digits and underscores that are
                             // unique within the suite. The folder name in front keeps keymaps
                             // with the same file name in the two folders apart, and other
                             // characters become "_", so golden/a-b.kmap gives golden_a_b. Two
                             // files of one folder that differ just in such a character would
                             // clash.
                             const std::filesystem::path p = info.param;
                             std::string name =
                                 p.parent_path().filename().string() + "_" + p.stem().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// --- --kmap: a keymap that converts back to the very same bytes ---

// Writes `bytes` as a vmap, dumps it with --kmap and converts the keymap
// back; the result must be the same bytes, with no warning.
void expectKmapRoundTrip(const std::string& bytes, std::string* kmapText = nullptr) {
    // The fatal checks in this function end the function, not the test that called it. After such
    // a failure *kmapText is left as it was, and the caller goes on.
    const TempDir dir;
    const std::string in = dir.write("in.vmap", bytes);
    const RunResult dumped = runVmapdump({"--kmap", in});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    ASSERT_EQ(dumped.err, "");
    const std::string kmap = dir.write("back.kmap", dumped.out);
    const RunResult back = testutil::runProgram({kmap, dir.file("back.vmap")});
    ASSERT_EQ(back.status, 0) << back.err << dumped.out;
    EXPECT_EQ(back.err, "") << dumped.out;
    // Comparing inside EXPECT_TRUE makes a failure print the keymap, which can be read, in place
    // of two binary strings.
    EXPECT_TRUE(readFile(dir.file("back.vmap")) == bytes) << "keymap:\n" << dumped.out;
    if (kmapText != nullptr)
        *kmapText = dumped.out;
}

// Goes through three conversions: the keymap to a vmap, that vmap to a second keymap, and the
// second keymap to a vmap again. The two keymaps may differ in text; what has to agree is the
// bytes of the two vmaps.
TEST_P(RoundTrip, KmapConvertsBackToTheSameVmap) {
    const std::filesystem::path kmap = GetParam();
    const TempDir out;
    const RunResult toVmap =
        testutil::runProgram({kmap.string(), out.file("x.vmap")}, kmap.parent_path().string());
    ASSERT_EQ(toVmap.status, 0) << toVmap.err;
    expectKmapRoundTrip(readFile(out.file("x.vmap")));
}

// These vmaps are stored files, not output of the mapsmith under test, so a change made to the
// format in both programs at once still shows up here.
TEST(KmapRoundTrip, GoldenVmaps) {
    for (const char* name : {"one_letter.vmap", "one_letter_compose.vmap"}) {
        SCOPED_TRACE(name);
        expectKmapRoundTrip(readFile(MAPSMITH_SOURCE_DIR + std::string("/tests/golden/") + name));
    }
}

// Hand-made vmaps, one for each shape of record; `lines` are lines that the
// keymap must hold (the symbol chosen for them).
struct KmapCase {
    const char* name;
    std::vector<Map> maps;
    std::vector<Compose> composes;
    // Each entry is looked for as a complete line. It need not cover every record, since the byte
    // comparison of the round trip does that.
    std::vector<std::string> lines;
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter, so a failure
// shows the name of the case and not a dump of the bytes of the struct. The other PrintTo
// functions below do the same.
void PrintTo(const KmapCase& c, std::ostream* os) {
    *os << c.name;
}

// The sixteen records of a single-letter line for `keycode`.
std::vector<Map> letterLine(std::uint16_t keycode, std::uint16_t u, std::uint32_t v,
                            std::uint8_t flags) {
    // The two cases of an ASCII letter are 0x20 apart: 'a' (0x61) gives 'A' (0x41), and 'C' (0x43)
    // gives 'c' (0x63). Every value up to 'Z' counts as upper case, so the function is fit for
    // ASCII letters and nothing else.
    const std::uint16_t other = u <= 'Z' ? u + 0x20 : u - 0x20;
    const std::uint16_t lower = u <= 'Z' ? u + 0x20 : u;
    std::vector<Map> maps;
    // The loop counter is itself the modifier byte of the record: 1 is shift, 2 altgr, 4 control
    // and 8 alt. The sixteen values are all the combinations of these four, in rising order.
    for (std::uint8_t state = 0; state < 16; ++state) {
        const bool control = state & 4, alt = state & 8;
        // Control gives the lower-case letter, whatever u is. Without control, just states 1
        // (shift) and 3 (shift and altgr) swap the case; with alt, shift changes nothing. For 'C'
        // this makes state 0 'C', state 1 'c', state 4 'c' and state 9 'C'.
        const std::uint16_t c = control ? lower : (state == 1 || state == 3) ? other : u;
        // Control and alt are also marked in the high bits of the vyrocode. For v = 0x41 and state
        // 12, both are set and the record holds 0x0C000041.
        maps.push_back({keycode, c, v | (control ? 0x04000000u : 0) | (alt ? 0x08000000u : 0),
                        state, flags, 0});
    }
    return maps;
}

// Takes the vector by value, so the caller's records stay whole. An n above the size would add
// records full of zeros; the use here cuts sixteen down to fifteen, so that vmapdump must not
// shorten them to one letter line.
std::vector<Map> firstOf(std::vector<Map> maps, std::size_t n) {
    maps.resize(n);
    return maps;
}

// Keeps the order of the parts and of the records in them. The order matters, because the round
// trip compares files byte for byte and the records of a keycode have to stand together.
std::vector<Map> join(std::vector<std::vector<Map>> parts) {
    std::vector<Map> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The table is built on the first call and kept for the rest of the run. A "+" before a symbol in
// the expected lines stands for the IsLetter flag. The numbers in compose lines are bytes of the
// charset in force at that point: 224 after the iso-8859-4 line is U+0101, while in iso-8859-1 it
// is U+00E0, so one pair of characters may need a charset line before it.
const std::vector<KmapCase>& kmapCases() {
    using namespace VyroKeyboardMap;
    // Small differences in a record decide which symbol is expected. A letter line for 'a' with
    // vyrocode 0x41 is written as "a", but 'd' with 0x64 becomes "U+0064". The dead key 0x01001250
    // with the control bit 0x04000000 added is 0x05001250 and gives Control_dead_grave. For system
    // keys the special code counts consoles from 0x0100, so 0x017F, which is 127 further, is
    // Console_128.
    static const std::vector<KmapCase> cases = {
        {"DeadKeys",
         {{40, 0x0027, 0x01001251, ModPlain, IsDead, 0},
          {40, 0x0060, 0x05001250, ModControl, IsDead, 0},
          {41, 0x002C, 0x0100125B, ModAltGr, IsDead, 0}},
         {},
         {"plain keycode 40 = dead_acute", "control keycode 40 = Control_dead_grave",
          "altgr keycode 41 = dead_cedilla"}},
        {"ModifierKeys",
         {{29, 0xFFFF, 0x01000021, ModPlain, IsModifier, ModControl},
          {42, 0xFFFF, 0x01000020, ModPlain, IsModifier, ModShiftL},
          {42, 0xFFFF, 0x01000020, ModShift, IsModifier | IsLetter, ModShift},
          {97, 0xFFFF, 0x01000021, ModPlain, IsModifier, ModCtrlR},
          {100, 0xFFFF, 0x01001103, ModPlain, IsModifier, ModAltGr},
          {100, 0xFFFF, 0x05000023, ModControl, IsModifier, ModAlt},
          {0x2FF, 0xFFFF, 0x01000020, 0xFF, IsModifier, ModShiftR}},
         {},
         {"plain keycode 29 = Control", "plain keycode 42 = ShiftL", "shift keycode 42 = +Shift",
          "plain keycode 97 = CtrlR", "plain keycode 100 = AltGr",
          "control keycode 100 = Control_Alt",
          "shift altgr control alt shiftl shiftr ctrll ctrlr keycode 767 = ShiftR"}},
        {"SystemKeys",
         {{59, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x0100},
          {60, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x017F},
          {61, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x0180},
          {62, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x0181},
          {111, 0xFFFF, 0x0D000000, ModControl | ModAlt, IsSystem | IsLetter, 0x0200},
          {112, 0xFFFF, 0x01000000, ModPlain, IsSystem, 0x0300}},
         {},
         {"alt keycode 59 = Console_1", "alt keycode 60 = Console_128",
          "alt keycode 61 = Decr_Console", "alt keycode 62 = Incr_Console",
          "control alt keycode 111 = +Meta_Control_Boot", "plain keycode 112 = VyroZap"}},
        {"Letters",
         join({letterLine(30, 'a', 0x41, 0),
               letterLine(31, 'b', 0x42, IsLetter),
               letterLine(32, 'C', 0x43, IsLetter),
               letterLine(33, 'd', 0x64, 0),
               // One record short of a letter line: written record by record.
               firstOf(letterLine(34, 'e', 0x45, 0), 15),
               {{35, 'f', 0x46, ModShift, IsLetter, 0}, {35, 'F', 0x46, ModAltGr, 0, 0}}}),
         {},
         {"keycode 30 = a", "keycode 31 = +b", "keycode 32 = +C", "keycode 33 = U+0064",
          "plain keycode 34 = e", "control alt keycode 34 = Meta_Control_e",
          "shift keycode 35 = +f", "altgr keycode 35 = F"}},
        {"PrefixedSymbols",
         {{16, 0x0061, 0x08000041, ModAlt, 0, 0},
          {17, 0x0068, 0x04000048, ModControl, 0, 0},
          {18, 0x004C, 0x0200004C, ModShift, 0, 0},
          {19, 0x004C, 0x0800004C, ModAlt, 0, 0},
          {20, 0xFFFF, 0x29000005, ModAlt, 0, 0},
          {21, 0x0031, 0x20000031, ModPlain, 0, 0},
          {22, 0xFFFF, 0x07000030, ModShift | ModControl, 0, 0},
          {23, 0xFFFF, 0x01000003, ModPlain, 0, 0},
          {24, 0x00E0, 0x080000E0, ModAlt, 0, 0}},
         {},
         {"alt keycode 16 = Meta_a", "control keycode 17 = control_h", "shift keycode 18 = shift_L",
          "alt keycode 19 = Meta_L", "alt keycode 20 = Meta_KP_Enter", "plain keycode 21 = KP_1",
          "shift control keycode 22 = Control_Shift_F1", "plain keycode 23 = BackSpace",
          "alt keycode 24 = Meta_agrave"}},
        {"CodePoints",
         {{18, 0x20AC, 0x01FFFFFF, ModAltGr, 0, 0},
          {19, 0x0416, 0x01FFFFFF, ModPlain, IsLetter, 0},
          {20, 0x001B, 0x01FFFFFF, ModPlain, 0, 0},
          {21, 0x00E9, 0x000000E9, ModPlain, IsLetter, 0},
          {22, 0xD800, 0x01FFFFFF, ModPlain, 0, 0},
          {23, 0x0000, 0x01FFFFFF, ModPlain, 0, 0}},
         {},
         {"altgr keycode 18 = U+20AC", "plain keycode 19 = +U+0416", "plain keycode 20 = U+001B",
          "plain keycode 21 = +eacute", "plain keycode 22 = U+D800", "plain keycode 23 = U+0000"}},
        {"ComposeInSeveralCharsets",
         {{30, 0x0061, 0x00000041, ModPlain, 0, 0}},
         {{0x0060, 0x0061, 0x00E0},
          {0x0027, 0x0020, 0x00B4},
          {0x002D, 0x0061, 0x0101},
          {0x002C, 0x0073, 0x015F},
          {0x0027, 0x0433, 0x0453},
          {0x0022, 0x0020, 0x0022},
          {0x0060, 0x0065, 0x00E8},
          {0x0000, 0x0001, 0x00FF},
          {0x0060, 0x0061, 0x00E0}},
         {"compose '`' 'a' to 224", "compose '\\'' 32 to 180", "charset \"iso-8859-4\"",
          "compose '-' 'a' to 224", "charset \"iso-8859-2\"", "compose ',' 's' to 186",
          "charset \"iso-8859-5\"", "compose '\\'' 211 to 243", "compose '\"' 32 to '\"'",
          "charset \"iso-8859-1\"", "compose '`' 'e' to 232",
          std::string("compose '") + '\0' + "' 1 to 255"}},
    };
    return cases;
}

// gtest puts the name of the instantiation in front, so these tests run in the suite Records/Kmap
// and do not mix with the plain test of the suite Kmap further down.
class Kmap : public ::testing::TestWithParam<KmapCase> {};

TEST_P(Kmap, ConvertsBackToTheSameVmap) {
    const KmapCase& c = GetParam();
    std::string text;
    // If the round trip stops early, text stays empty and every line searched for below is
    // reported missing too. The first failure is then the one to read.
    expectKmapRoundTrip(vmap(c.maps, c.composes), &text);
    // The line feeds on both sides make this a search for whole lines. Without them "keycode 30 =
    // a" would also be found inside "plain keycode 30 = a", and a letter line written record by
    // record would pass. The lines are std::string, so the one that holds a NUL byte is searched
    // for in full.
    for (const std::string& line : c.lines)
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos)
            << "no line " << line << " in:\n"
            << text;
}

INSTANTIATE_TEST_SUITE_P(Records, Kmap, ::testing::ValuesIn(kmapCases()),
                         [](const ::testing::TestParamInfo<KmapCase>& info) {
                             return std::string(info.param.name);
                         });

// Pins the layout of the keymap: the head with the path as it was given on the command line, a
// blank line between the parts, and the singular "1 compose rule". The head counts records, not
// lines: the sixteen of the letter line and two for keycode 40 make 18 mappings, written as three
// lines.
TEST(Kmap, IsExactText) {
    const TempDir dir;
    const std::string path = dir.write(
        "x.vmap",
        vmap(join({letterLine(30, 'a', 0x41, VyroKeyboardMap::IsLetter),
                   {{40, 0x0027, 0x01001251, 0, 1, 0}, {40, 0x0022, 0x00000022, 1, 0, 0}}}),
             {{0x0060, 0x0061, 0x00E0}}));
    const RunResult r = runVmapdump({"--kmap", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "# Keymap of '" + path +
                         "', written by vmapdump --kmap: 18 mappings, 1 compose rule.\n"
                         "# mapsmith converts it back to the same vmap.\n"
                         "\n"
                         "keycode 30 = +a\n"
                         "plain keycode 40 = dead_acute\n"
                         "shift keycode 40 = quotedbl\n"
                         "\n"
                         "compose '`' 'a' to 224\n");
}

// Records that no keymap line can make: each is a comment in the keymap and
// one line on stderr, the rest is written, and the status is 5.
struct UnwritableCase {
    const char* name;
    std::vector<Map> maps;
    std::vector<Compose> composes;
    // In the order in which they are expected on stderr, which is the order of the file with
    // mappings before compose rules. The same text is also looked for in the comment lines of the
    // keymap.
    std::vector<std::string> messages; // after "vmapdump: record "
    // Positions count from 0. An entry 1001 means the compose rule at index 1, so a mapping table
    // in these cases must stay below 1000 records for the two ranges not to meet.
    std::vector<std::size_t> dropped;  // mappings left out; compose rules from 1000 on
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<UnwritableCase>& unwritableCases() {
    using namespace VyroKeyboardMap;
    // A record that a keymap line can make. Each case holds it so that the keymap still defines a
    // key after the others are left out; a vmap without mappings ends in a different message,
    // tested in NoMappingsAtAll.
    const Map a{30, 0x0061, 0x00000041, ModPlain, 0, 0};
    // Keycodes 0 and 768 lie just outside the range; 767 is still written, in the ModifierKeys
    // case above. In OutOfOrderAndTwice a record is refused because of what stands before it:
    // keycode 30 comes back after 31, and 31 plain is there a second time. The same values in
    // another place could be written.
    static const std::vector<UnwritableCase> cases = {
        {"KeycodesOutOfRange",
         {{0, 0x0061, 0x00000041, ModPlain, 0, 0}, a, {768, 0x0061, 0x00000041, ModShift, 0, 0}},
         {},
         {"keycode 0 plain (U+0061, vyrocode 0x00000041, flags 0x00, special 0x0000)",
          "keycode 768 shift (U+0061, vyrocode 0x00000041, flags 0x00, special 0x0000)"},
         {0, 2}},
        {"OutOfOrderAndTwice",
         {a,
          {31, 0x0062, 0x00000042, ModPlain, 0, 0},
          {30, 0x0063, 0x00000043, ModShift, 0, 0},
          {31, 0x0064, 0x00000044, ModPlain, 0, 0}},
         {},
         {"keycode 30 shift (U+0063, vyrocode 0x00000043, flags 0x00, special 0x0000)",
          "keycode 31 plain (U+0064, vyrocode 0x00000044, flags 0x00, special 0x0000)"},
         {2, 3}},
        {"ValuesNoSymbolGives",
         {a,
          {31, 0x0060, 0x01001250, ModPlain, IsDead | IsLetter, 0},
          {32, 0x20AC, 0x000020AC, ModAltGr, 0, 0},
          {33, 0xFFFF, 0x01000000, ModPlain, IsSystem, 0x0400},
          {34, 0x0061, 0x10000041, ModPlain, 0, 0},
          {35, 0xFFFF, 0x01FFFFFF, ModPlain, 0, 0}},
         {},
         {"keycode 31 plain (U+0060, vyrocode 0x01001250, flags 0x03, special 0x0000)",
          "keycode 32 altgr (U+20AC, vyrocode 0x000020ac, flags 0x00, special 0x0000)",
          "keycode 33 plain (no character, vyrocode 0x01000000, flags 0x08, special 0x0400)",
          "keycode 34 plain (U+0061, vyrocode 0x10000041, flags 0x00, special 0x0000)",
          "keycode 35 plain (no character, vyrocode 0x01ffffff, flags 0x00, special 0x0000)"},
         {1, 2, 3, 4, 5}},
        {"OneRecordOnly",
         {a, {35, 0xFFFF, 0x01FFFFFF, ModPlain, 0, 0}},
         {},
         {"keycode 35 plain (no character, vyrocode 0x01ffffff, flags 0x00, special 0x0000)"},
         {1}},
        {"ComposeRulesNoCharsetHolds",
         {a},
         {{0x0060, 0x0061, 0x00E0},
          {0x4E00, 0x0061, 0x0062},
          {0x0416, 0x0061, 0x0101},
          {0xFFFF, 0x0061, 0x0062}},
         {"compose U+4E00 U+0061 to U+0062", "compose U+0416 U+0061 to U+0101",
          "compose U+FFFF U+0061 to U+0062"},
         {1001, 1002, 1003}},
    };
    return cases;
}

class KmapUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

// Checks the three places where a lost record has to show, namely stderr, a comment in the keymap
// and the exit status, and then that the other records survive the way back through mapsmith.
TEST_P(KmapUnwritable, CommentStderrLineAndStatus5) {
    const UnwritableCase& c = GetParam();
    const TempDir dir;
    const RunResult r = runVmapdump({"--kmap", dir.write("in.vmap", vmap(c.maps, c.composes))});
    EXPECT_EQ(r.status, 5);
    // All expected lines are gathered first and compared as one string, so a missing line, an
    // extra one or a different order fails.
    std::string err;
    for (const std::string& m : c.messages) {
        err += "vmapdump: record " + m + " cannot be written as a keymap line\n";
        EXPECT_NE(r.out.find("\n# cannot be written as a keymap line: " + m + "\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(r.err, err);
    // The head does not promise a round trip that cannot hold.
    const std::size_t n = c.messages.size();
    // The sentence in the head changes with the number: one record "cannot be written as a keymap
    // line", several "cannot be written as keymap lines". The number covers mappings and compose
    // rules together.
    EXPECT_NE(
        r.out.find("\n# mapsmith does not convert it back to the same vmap: " +
                   (n == 1 ? std::string("1 record cannot be written as a keymap line")
                           : std::to_string(n) + " records cannot be written as keymap lines") +
                   " (comments below).\n\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("converts it back to the same vmap."), std::string::npos) << r.out;

    // Everything else is written: the keymap makes the other records.
    std::vector<Map> maps;
    // Rebuilds the input without the refused records, in the same order. In KeycodesOutOfRange the
    // positions 0 and 2 go and the one record at position 1 stays.
    for (std::size_t i = 0; i < c.maps.size(); ++i)
        if (std::find(c.dropped.begin(), c.dropped.end(), i) == c.dropped.end())
            maps.push_back(c.maps[i]);
    std::vector<Compose> composes;
    for (std::size_t i = 0; i < c.composes.size(); ++i)
        if (std::find(c.dropped.begin(), c.dropped.end(), 1000 + i) == c.dropped.end())
            composes.push_back(c.composes[i]);
    // The comments about refused records are part of this keymap, so an empty stderr also shows
    // that mapsmith reads past them without a warning.
    const RunResult back =
        testutil::runProgram({dir.write("back.kmap", r.out), dir.file("back.vmap")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    // vmap() counts the records that are left, so the counts in the head have to match the
    // shortened tables as well as the records.
    EXPECT_TRUE(readFile(dir.file("back.vmap")) == vmap(maps, composes)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Records, KmapUnwritable, ::testing::ValuesIn(unwritableCases()),
                         [](const ::testing::TestParamInfo<UnwritableCase>& info) {
                             return std::string(info.param.name);
                         });

// The compose rule itself can be written, and it is, but a keymap without a key is refused by
// mapsmith. So the status is 5 although no single record is at fault, stderr has one line about
// the vmap as a whole, and the keymap is not converted back here.
TEST(KmapUnwritable, NoMappingsAtAll) {
    const TempDir dir;
    const RunResult r =
        runVmapdump({"--kmap", dir.write("in.vmap", vmap({}, {{0x0060, 0x0061, 0x00E0}}))});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "vmapdump: a vmap without mappings cannot be written as a keymap\n");
    EXPECT_NE(r.out.find("\ncompose '`' 'a' to 224\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n# No mappings: mapsmith converts no keymap that defines no key.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("converts it back to the same vmap."), std::string::npos) << r.out;
}

// --- The listing format, pinned by exact text ---

struct ListingCase {
    const char* name;
    std::string file;
    // The whole of stdout, including the padding and the last line feed.
    std::string listing;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ListingCase>& listingCases() {
    using namespace VyroKeyboardMap;
    // Columns are padded but not cut: a long list of modifiers pushes the rest of its line to the
    // right, and the order of the words stays. Flag bits without a name are added as a number, as
    // in "dead+0x30". A special code is explained where its meaning is known, 0x010b being 0x0100
    // + 11 and so Console_12, while 0x0400 stands alone. The vyrocode 0x01FFFFFF is shown as "-".
    static const std::vector<ListingCase> cases = {
        {"OneLetter", vmap({{30, 0x0061, 0x00000041, ModPlain, IsLetter, 0}}, {}),
         "# vmap version 1: 1 mapping, 0 compose rules\n"
         "# keycode   modifiers               character  vyrocode   flags    special\n"
         "keycode  30 plain                   U+0061 'a' 0x00000041 letter   -\n"
         "# compose   first      second     result\n"},
        // Records in the order of the file, unsorted: vmapdump shows what is
        // there, including what the converter never writes.
        {"EveryColumn",
         vmap(
             {
                 {30, 0x0041, 0x00000041, ModShift, IsLetter, 0},
                 {30, 0x0061, 0x0C000041, ModControl | ModAlt, IsLetter, 0},
                 {40, 0x0027, 0x01001251, ModAltGr, IsDead, 0},
                 {42, 0xFFFF, 0x01000020, ModPlain, IsModifier, ModShiftL},
                 {29, 0xFFFF, 0x01000021, ModPlain, IsModifier, ModPlain},
                 {59, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x010B},
                 {60, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x0180},
                 {61, 0xFFFF, 0x01000000, ModAlt, IsSystem, 0x0181},
                 {111, 0xFFFF, 0x01000000, ModControl | ModAlt, IsSystem | IsLetter, 0x0200},
                 {112, 0xFFFF, 0x01000000, ModPlain, IsSystem, 0x0300},
                 {113, 0xFFFF, 0x01000000, ModPlain, IsSystem, 0x0400},
                 {114, 0xFFFF, 0x01000000, ModPlain, IsSystem | IsModifier, 0x0001},
                 {100, 0x20AC, 0x01FFFFFF, ModAltGr, 0, 0},
                 {79, 0x0031, 0x20000031, ModPlain, 0, 0},
                 {1, 0x001B, 0x01FFFFFF, 0xFF, 0, 0},
                 {57, 0x0020, 0x00000020, ModShift | ModAltGr | ModControl | ModAlt, 0, 0},
                 {1000, 0x00E9, 0x000000E9, ModCtrlR, 0x30 | IsDead, 0x1234},
                 {2, 0xD800, 0x01000030, ModPlain, 0, 0},
             },
             {{0x0060, 0x0061, 0x00E0}, {0x0027, 0x0020, 0x0027}, {0xFFFF, 0x0041, 0x0301}}),
         "# vmap version 1: 18 mappings, 3 compose rules\n"
         "# keycode   modifiers               character  vyrocode   flags    special\n"
         "keycode  30 shift                   U+0041 'A' 0x00000041 letter   -\n"
         "keycode  30 control+alt             U+0061 'a' 0x0c000041 letter   -\n"
         "keycode  40 altgr                   U+0027 ''' 0x01001251 dead     -\n"
         "keycode  42 plain                   -      -   0x01000020 modifier 0x0010 shiftl\n"
         "keycode  29 plain                   -      -   0x01000021 modifier 0x0000 plain\n"
         "keycode  59 alt                     -      -   0x01000000 system   0x010b Console_12\n"
         "keycode  60 alt                     -      -   0x01000000 system   0x0180 Decr_Console\n"
         "keycode  61 alt                     -      -   0x01000000 system   0x0181 Incr_Console\n"
         "keycode 111 control+alt             -      -   0x01000000 letter+system 0x0200 Boot\n"
         "keycode 112 plain                   -      -   0x01000000 system   0x0300 VyroZap\n"
         "keycode 113 plain                   -      -   0x01000000 system   0x0400\n"
         "keycode 114 plain                   -      -   0x01000000 modifier+system 0x0001\n"
         "keycode 100 altgr                   U+20AC '€' -          -        -\n"
         "keycode  79 plain                   U+0031 '1' 0x20000031 -        -\n"
         "keycode   1 shift+altgr+control+alt+shiftl+shiftr+ctrll+ctrlr U+001B -   -          -    "
         "    -\n"
         "keycode  57 shift+altgr+control+alt U+0020 -   0x00000020 -        -\n"
         "keycode 1000 ctrlr                   U+00E9 'é' 0x000000e9 dead+0x30 0x1234\n"
         "keycode   2 plain                   U+D800 -   0x01000030 -        -\n"
         "# compose   first      second     result\n"
         "compose     U+0060 '`' U+0061 'a' U+00E0 'à'\n"
         "compose     U+0027 ''' U+0020 -   U+0027 '''\n"
         "compose     -      -   U+0041 'A' U+0301 -\n"},
    };
    return cases;
}

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, IsExactText) {
    const ListingCase& c = GetParam();
    const TempDir dir;
    const RunResult r = runVmapdump({dir.write("x.vmap", c.file)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.listing);
}

INSTANTIATE_TEST_SUITE_P(Files, Listing, ::testing::ValuesIn(listingCases()),
                         [](const ::testing::TestParamInfo<ListingCase>& info) {
                             return std::string(info.param.name);
                         });

// Which characters the listing quotes as themselves: every edge of the
// ranges it shows only by number (controls, spaces, invisible format
// characters, combining marks, surrogates, private use, noncharacters).
TEST(ListingCharacters, OnlyVisibleOnesAreQuoted) {
    struct Case {
        std::uint16_t unicode;
        const char* shown; // UTF-8 of the character, or null when not shown
    };
    // The values come mostly in neighbours from both sides of an edge, so that a range one too
    // long or one too short fails. U+00AC and U+00AE are shown, for example, and U+00AD between
    // them is not.
    const Case cases[] = {
        {0x0020, nullptr},
        {0x0021, "!"},
        {0x007E, "~"},
        {0x007F, nullptr},
        {0x00A0, nullptr},
        {0x00A1, "\xC2\xA1"},
        {0x00AC, "\xC2\xAC"},
        {0x00AD, nullptr},
        {0x00AE, "\xC2\xAE"},
        {0x02FF, "\xCB\xBF"},
        {0x0300, nullptr},
        {0x036F, nullptr},
        {0x0370, "\xCD\xB0"},
        {0x061C, nullptr},
        {0x1680, nullptr},
        {0x180E, nullptr},
        {0x1FFF, "\xE1\xBF\xBF"},
        {0x2000, nullptr},
        {0x200F, nullptr},
        {0x2010, "\xE2\x80\x90"},
        {0x2027, "\xE2\x80\xA7"},
        {0x2028, nullptr},
        {0x202F, nullptr},
        {0x2030, "\xE2\x80\xB0"},
        {0x205E, "\xE2\x81\x9E"},
        {0x205F, nullptr},
        {0x206F, nullptr},
        {0x2070, "\xE2\x81\xB0"},
        {0x3000, nullptr},
        {0x3001, "\xE3\x80\x81"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, nullptr},
        {0xF8FF, nullptr},
        {0xF900, "\xEF\xA4\x80"},
        {0xFDCF, "\xEF\xB7\x8F"},
        {0xFDD0, nullptr},
        {0xFDEF, nullptr},
        {0xFDF0, "\xEF\xB7\xB0"},
        {0xFEFE, "\xEF\xBB\xBE"},
        {0xFEFF, nullptr},
        {0xFF00, "\xEF\xBC\x80"},
        {0xFFF8, "\xEF\xBF\xB8"},
        {0xFFF9, nullptr},
        {0xFFFD, nullptr},
    };
    std::vector<Map> maps;
    // One mapping for each character, in one file, so a single run of the program covers the
    // table. Keycodes start at 1, and the vyrocode is one that the listing prints as "-".
    for (std::size_t i = 0; i < std::size(cases); ++i)
        maps.push_back({static_cast<std::uint16_t>(i + 1), cases[i].unicode, 0x01FFFFFF, 0, 0, 0});
    const TempDir dir;
    const RunResult r = runVmapdump({dir.write("x.vmap", vmap(maps, {}))});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases) {
        // Just large enough: "U+", four digits and a space are seven characters, and the eighth is
        // the terminating NUL. A 16-bit value has no more than four hex digits.
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X ", c.unicode);
        // The first match is the right one, because each character stands in the table once and
        // the comment lines of the listing hold no "U+".
        const std::size_t at = r.out.find(code);
        ASSERT_NE(at, std::string::npos) << code;
        std::string shown = "-";
        if (c.shown != nullptr) {
            shown = "'";
            shown += c.shown;
            shown += "'";
        }
        // Position at + 7 is the first byte after "U+00A1 ". The space added to the expected text
        // makes the word end there, so for U+0021 the four bytes '!' and space have to follow, and
        // nothing longer passes.
        EXPECT_EQ(r.out.compare(at + 7, shown.size() + 1, shown + " "), 0)
            << code << "should be followed by " << shown << " in:\n"
            << r.out.substr(at, r.out.find('\n', at) - at);
    }
}

// --- Damaged files: one message, a distinct status, nothing on stdout ---

struct DamagedCase {
    const char* name;
    std::string file;
    std::string problem; // what follows "is not a valid vmap file: "
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

// The smallest file with a mapping, 16 + 12 = 28 bytes. The damaged files are cut from it:
// substr(4) is everything after the magic, substr(16) is the bare record.
const std::string OneMapping = vmap({{30, 0x0061, 0x00000041, 0, 2, 0}}, {});

// The texts also fix which complaint wins when several would fit. The single byte "v" is far too
// short, yet the message is about the magic, because that byte is already wrong; "VM" is a correct
// beginning, so the message is about the length.
const std::vector<DamagedCase>& damagedCases() {
    // The sizes in the messages follow from the counts. ComposeMissing announces 16 + 12 + 2 * 6 =
    // 40 bytes and holds 16 + 12 + 4 = 32. LargestCounts needs 16 + 4294967295 * 18 = 77309411326
    // bytes, which also does not fit in 32 bits. VersionLittleEndian holds the bytes 01 00 00 00,
    // read as 16777216.
    static const std::vector<DamagedCase> cases = {
        {"Empty", "", "it is empty"},
        {"OneWrongByte", "v", "it starts with 76, not with the magic VMAP (56 4D 41 50)"},
        {"WrongMagic", "VMAQ" + OneMapping.substr(4),
         "it starts with 56 4D 41 51, not with the magic VMAP (56 4D 41 50)"},
        {"KeymapText", "keycode 30 = a\n",
         "it starts with 6B 65 79 63, not with the magic VMAP (56 4D 41 50)"},
        {"OnlyMagic", "VMAP", "it ends after 4 bytes, inside the 16-byte header"},
        {"MagicCutShort", "VM", "it ends after 2 bytes, inside the 16-byte header"},
        {"HeaderCutShort", OneMapping.substr(0, 15),
         "it ends after 15 bytes, inside the 16-byte header"},
        {"VersionZero", header(0, 0, 0), "it has format version 0; only version 1 is known"},
        {"VersionTwo", header(1, 0, 2) + OneMapping.substr(16),
         "it has format version 2; only version 1 is known"},
        {"VersionLittleEndian", header(0, 0, 0x01000000),
         "it has format version 16777216; only version 1 is known"},
        {"NoRecords", header(1, 0),
         "its header counts 1 mapping and 0 compose rules, which take 28 bytes, but the file "
         "ends after 16 bytes"},
        {"MappingCutShort", OneMapping.substr(0, 27),
         "its header counts 1 mapping and 0 compose rules, which take 28 bytes, but the file "
         "ends after 27 bytes"},
        {"ComposeMissing", header(1, 2) + OneMapping.substr(16) + be16(0x60) + be16(0x61),
         "its header counts 1 mapping and 2 compose rules, which take 40 bytes, but the file "
         "ends after 32 bytes"},
        {"OneByteTooMany", OneMapping + "\n",
         "its header counts 1 mapping and 0 compose rules, which take 28 bytes, but the file "
         "has 1 byte more after them"},
        {"UncountedCompose", header(0, 0) + be16(0x60) + be16(0x61) + be16(0xE0),
         "its header counts 0 mappings and 0 compose rules, which take 16 bytes, but the file "
         "has 6 bytes more after them"},
        // 16 + 12 * 0x40000001 is 28 modulo 2^32: a 32-bit size check
        // would take this file for a good one.
        {"CountsWrapAround32Bits", header(0x40000001, 0) + OneMapping.substr(16),
         "its header counts 1073741825 mappings and 0 compose rules, which take 12884901916 "
         "bytes, but the file ends after 28 bytes"},
        {"LargestCounts", header(0xFFFFFFFF, 0xFFFFFFFF),
         "its header counts 4294967295 mappings and 4294967295 compose rules, which take "
         "77309411326 bytes, but the file ends after 16 bytes"},
    };
    return cases;
}

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

// Runs each file through the listing and through --header and expects the same message from both.
// The empty stdout means that the file is checked as a whole before the first line is printed, so
// a file that is cut short gives no partial listing.
TEST_P(Damaged, OneMessageAndStatus3) {
    const DamagedCase& c = GetParam();
    const TempDir dir;
    const std::string path = dir.write("bad.vmap", c.file);
    const std::string message = "'" + path + "' is not a valid vmap file: " + c.problem + ".\n";
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "listing");
        const RunResult r = header ? runVmapdump({"--header", path}) : runVmapdump({path});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, ::testing::ValuesIn(damagedCases()),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Files that cannot be read at all: status 2 ---

TEST(VmapdumpUnreadable, NamesTheFileAndTheReason) {
    // Status 2 means that no bytes could be had from the file, in contrast to status 3 for bytes
    // that are no vmap. A file name in a missing folder and an empty name give the same reason as
    // a missing file, while a directory gets a text of its own.
    const TempDir dir;
    const std::string missing = dir.file("missing.vmap");
    const std::string folder = dir.mkdir("folder.vmap");
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {missing, "No such file or directory"},
        {dir.file("missing/x.vmap"), "No such file or directory"},
        {folder, "it is a directory"},
        {"", "No such file or directory"},
    };
    // Opens, but every read fails: the first page of the process's address
    // space is not mapped.
    if (testutil::fileExists("/proc/self/mem"))
        cases.push_back({"/proc/self/mem", "Input/output error"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = runVmapdump({c.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Could not read from '" + c.path + "': " + c.reason + ".\n");
        EXPECT_EQ(r.out, "");
    }
}

// --- Arguments ---

TEST(VmapdumpArguments, WrongArgumentsGiveTheUsageAndStatus1) {
    const TempDir dir;
    // The file is a good one, so the status can come from nothing but the arguments.
    const std::string good = dir.write("good.vmap", OneMapping);
    // In the last entry "--svg" stands after an option and is taken as a file name, which leaves
    // one argument too many. It is an option the program knows, so the usage comes without a line
    // that names it.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--header"},
        {good, good},
        {"--header", good, good},
        {"--help", good},
        {"-h", good},
        {"--version", good},
        {"--kmap", "--svg", good},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = runVmapdump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(VmapdumpArguments, HelpAndVersionGoToStdout) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const RunResult r = runVmapdump({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Usage);
        EXPECT_EQ(r.err, "");
    }
    // MAPSMITH_VERSION is a string literal that the compiler joins with the two beside it, so this
    // follows the version set by the build without a change here.
    const RunResult r = runVmapdump({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vmapdump " MAPSMITH_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// A first argument spelled as an option that vmapdump does not know is named,
// and so is one typed after the file; nothing is read.
TEST(VmapdumpArguments, UnknownOptionIsNamed) {
    const TempDir dir;
    const std::string good = dir.write("good.vmap", OneMapping);
    // Each entry holds the arguments and the one that has to be named. The unknown option is
    // reported ahead of a wrong number of arguments: "--svgg" alone, without a file, is still
    // named, and so is "-v" as the third argument.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--svgg", good}, "--svgg"},     {{"--svgg"}, "--svgg"},
        {{"--HEADER", good}, "--HEADER"}, {{"-x", good}, "-x"},
        {{"--help=all"}, "--help=all"},   {{good, "--svgg"}, "--svgg"},
        {{"--kmap", good, "-v"}, "-v"},
    };
    for (const auto& [args, option] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = runVmapdump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vmapdump: unknown option '" + option + "'\n" + Usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(VmapdumpArguments, TheArgumentAfterAnOptionIsAFileName) {
    const TempDir dir;
    // Real files whose names look like options. They can be given without a folder because the
    // program is run inside this directory; with a full path the names would start with "/" and
    // the test would show nothing.
    dir.write("-h", OneMapping);
    dir.write("--header", OneMapping);
    dir.write("-", OneMapping);
    // "--header" alone is the option without its file, "-h" alone asks for
    // help; after an option, or as "./-h", each names a file. So does a lone
    // "-".
    const std::vector<std::vector<std::string>> cases = {
        {"--header", "--header"}, {"--kmap", "-h"}, {"./-h"}, {"-"}, {"--svg", "--svgg"},
    };
    dir.write("--svgg", OneMapping);
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Status 0 shows that the word was opened as a file: read as an option, it would have
        // ended in the usage, the help or an unknown option.
        const RunResult r = runVmapdump(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out.empty());
    }
}

// --- Output that cannot be written: status 4 ---

TEST(VmapdumpOutput, FullStdoutGivesStatus4) {
    if (!testutil::fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const TempDir dir;
    const std::string good = dir.write("good.vmap", OneMapping);
    // "--listing" is a label for the trace and is not passed on; the run for it has no option and
    // so prints the listing.
    for (const char* option : {"--listing", "--header"}) {
        SCOPED_TRACE(option);
        // With sh -c, the first word after the script becomes $0 and the rest $@, so the words
        // added below form the command line, and the quotes keep paths with spaces whole. exec
        // puts the program in the place of the shell, so the status seen is its own.
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"};
        // Through the build's emulator, if any, like every built program.
        for (const std::string& word : std::vector<std::string>{MAPSMITH_EMULATOR})
            argv.push_back(word);
        argv.push_back(VMAPDUMP_BINARY);
        if (option == std::string("--header"))
            argv.push_back(option);
        argv.push_back(good);
        const RunResult r = testutil::runCommand(argv);
        // Every write to /dev/full fails as on a full disk. Output this short can wait in a buffer
        // until the end of the program, so the failure has to be noticed when the buffer is
        // flushed and not just when a line is printed.
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Could not write to standard output.\n");
    }
}

} // namespace
