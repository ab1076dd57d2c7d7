// End-to-end tests of the vmapdump program: the header it prints for files
// that mapsmith wrote, the exact listing format, and one clear message with
// its own exit status for every kind of damaged or unreadable file.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

using testutil::readFile;
using testutil::RunResult;
using testutil::runVmapdump;
using testutil::TempDir;

namespace {

const std::string Usage = "Usage: vmapdump [--header] <vmap>\n"
                          "  --header   print the tables as the C++ header that "
                          "'mapsmith --header' writes.\n";

std::string be16(std::uint32_t v) {
    return testutil::bytes({static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

struct Map {
    std::uint16_t keycode, unicode;
    std::uint32_t vyrocode;
    std::uint8_t modifiers, flags;
    std::uint16_t special;
};

struct Compose {
    std::uint16_t first, second, result;
};

std::string header(std::uint32_t mappings, std::uint32_t composes, std::uint32_t version = 1) {
    return "VMAP" + be32(version) + be32(mappings) + be32(composes);
}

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
    for (const char* dir : {"/examples", "/tests/golden"})
        for (const auto& entry :
             std::filesystem::directory_iterator(MAPSMITH_SOURCE_DIR + std::string(dir)))
            if (entry.path().extension() == ".kmap")
                paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, HeaderFromVmapEqualsHeaderFromKeymap) {
    const std::filesystem::path kmap = GetParam();
    const std::string dir = kmap.parent_path().string();
    const TempDir out;
    const std::string vmapPath = out.file("x.vmap");
    const std::string headerPath = out.file("x.h");

    // Converted in the keymap's own folder, as its includes expect.
    const RunResult toVmap = testutil::runProgram({kmap.string(), vmapPath}, dir);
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
    ASSERT_GE(bytes.size(), 16u);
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
    while (start < listing.out.size()) {
        const std::size_t end = listing.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line lacks its line feed";
        const std::string line = listing.out.substr(start, end - start);
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.back(), ' ') << "trailing space in: " << line;
        ++lines;
        // Whitespace-separated words in a fixed order, so that tools such as
        // awk can pick columns: eight per mapping (a ninth tells what the
        // special code means), seven per compose rule.
        std::size_t words = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            words += line[i] != ' ' && (i == 0 || line[i - 1] == ' ');
        if (line.starts_with("keycode ")) {
            ++keycodeLines;
            EXPECT_TRUE(words == 8 || words == 9) << line;
        } else if (line.starts_with("compose ")) {
            ++composeLines;
            EXPECT_EQ(words, 7u) << line;
        }
        start = end + 1;
    }
    EXPECT_EQ(keycodeLines, countAt(8));
    EXPECT_EQ(composeLines, countAt(12));
    EXPECT_EQ(lines, keycodeLines + composeLines + 3);
}

INSTANTIATE_TEST_SUITE_P(Shipped, RoundTrip, ::testing::ValuesIn(shippedKeymaps()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             const std::filesystem::path p = info.param;
                             std::string name =
                                 p.parent_path().filename().string() + "_" + p.stem().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// --- The listing format, pinned by exact text ---

struct ListingCase {
    const char* name;
    std::string file;
    std::string listing;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ListingCase>& listingCases() {
    using namespace VyroKeyboardMap;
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

// --- Damaged files: one message, a distinct status, nothing on stdout ---

struct DamagedCase {
    const char* name;
    std::string file;
    std::string problem; // what follows "is not a valid vmap file: "
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string OneMapping = vmap({{30, 0x0061, 0x00000041, 0, 2, 0}}, {});

const std::vector<DamagedCase>& damagedCases() {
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
    const std::string good = dir.write("good.vmap", OneMapping);
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--header"},
        {good, good},
        {"--header", good, good},
        {"--HEADER", good},
        {"--help", good},
        {"--version", good},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = runVmapdump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(VmapdumpArguments, HelpGoesToStdout) {
    const RunResult r = runVmapdump({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Usage);
    EXPECT_EQ(r.err, "");
}

TEST(VmapdumpArguments, AnyOtherArgumentIsAFileName) {
    const TempDir dir;
    dir.write("-h", OneMapping);
    dir.write("--header", OneMapping);
    for (const char* name : {"-h", "--header"}) {
        SCOPED_TRACE(name);
        // "--header" alone is the option without its file; after it, the
        // same spelling is a file name.
        const RunResult r = name == std::string("-h") ? runVmapdump({name}, dir.path())
                                                      : runVmapdump({"--header", name}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// --- Output that cannot be written: status 4 ---

TEST(VmapdumpOutput, FullStdoutGivesStatus4) {
    if (!testutil::fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const TempDir dir;
    const std::string good = dir.write("good.vmap", OneMapping);
    for (const char* option : {"--listing", "--header"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"};
        // Through the build's emulator, if any, like every built program.
        for (const std::string& word : std::vector<std::string>{MAPSMITH_EMULATOR})
            argv.push_back(word);
        argv.push_back(VMAPDUMP_BINARY);
        if (option == std::string("--header"))
            argv.push_back(option);
        argv.push_back(good);
        const RunResult r = testutil::runCommand(argv);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Could not write to standard output.\n");
    }
}

} // namespace
