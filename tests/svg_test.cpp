// vmapdump --svg: the picture of a table of layouts, checked label by label
// against the vmap's records (tests/svg_check.py reads both, with Python's
// XML parser and Unicode database); a hostile vmap that must not add markup;
// the golden picture and the README's picture of the example; damaged files.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/vmapformat.h"
#include "test_util.h"
#include "vmapdump/keyboardgeometry.h"

using testutil::readFile;
using testutil::RunResult;
using testutil::runVmapdump;
using testutil::TempDir;
using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

const std::string SourceDir = MAPSMITH_SOURCE_DIR;
const std::string Checker = SourceDir + "/tests/svg_check.py";

bool regenerating() {
    const char* v = std::getenv("MAPSMITH_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

bool havePython() {
    return testutil::runCommand({"sh", "-c", "command -v python3"}).status == 0;
}

// Runs the checker on a vmap and its picture with the expectations; its
// output lists every fault.
void check(const std::string& vmap, const std::string& svg,
           const std::vector<std::string>& expectations) {
    std::vector<std::string> argv = {"python3", Checker, vmap, svg};
    argv.insert(argv.end(), expectations.begin(), expectations.end());
    const RunResult r = testutil::runCommand(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The picture of `vmap`, drawn in the vmap's folder so that its title names
// only the file.
std::string draw(const TempDir& dir, const std::string& name) {
    const RunResult r = runVmapdump({"--svg", name}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

struct SvgCase {
    const char* name;
    const char* keymap; // text, or a file name of the project in "@..."
    std::vector<std::string> expectations;
};

void PrintTo(const SvgCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const ExtraKeymap = R"(keycode 30 = +a
keycode 31 = U+0301 U+0300
keycode 114 = VolumeDown
keycode 115 = VolumeUp
keycode 164 = MediaTogglePlayPause
keycode 240 = U+00E9 U+00C9
shift keycode 600 = U+0302
compose '^' 'a' to 226
compose '`' 'a' to 224
compose '^' 'e' to 234
compose '"' 'u' to 252
)";

const char* const FrenchKeymap = R"(keymaps 0-3
keycode 2 = ampersand one
keycode 3 = eacute two asciitilde
keycode 4 = quotedbl three numbersign
keycode 5 = apostrophe four braceleft
keycode 8 = egrave seven grave
keycode 10 = ccedilla nine asciicircum
keycode 11 = agrave zero at
keycode 12 = parenright degree bracketright
keycode 16 = +a +A U+00E6 U+00C6
keycode 17 = +z
keycode 26 = dead_circumflex dead_diaeresis
keycode 27 = dollar sterling currency
keycode 30 = +q
keycode 39 = +m
keycode 40 = ugrave percent
keycode 41 = twosuperior
keycode 43 = asterisk mu
keycode 44 = +w
keycode 50 = comma question
keycode 51 = semicolon period
keycode 52 = colon slash
keycode 53 = exclam section
keycode 86 = less greater
keycode 59 = F1 F11 Console_13
)";

// Letters whose upper case has another lower case of its own: the final
// sigma beside sigma (both under capital sigma) and the dotless i beside i.
const char* const GreekKeymap = R"(keymaps 0-3
keycode 17 = U+03C2 U+03A3
keycode 31 = +U+03C3 +U+03A3
keycode 23 = +U+0131 +U+0049 U+0069 U+0130
keycode 24 = +U+03BF +U+039F U+03C2 U+03A3
)";

class SvgLayouts : public ::testing::TestWithParam<SvgCase> {};

TEST_P(SvgLayouts, EveryKeyShowsItsRecords) {
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    const SvgCase& c = GetParam();
    const TempDir dir;
    std::string vmap;
    if (c.keymap[0] == '@') {
        // A keymap of the project, converted in its own folder for its includes.
        const std::string path = SourceDir + "/" + (c.keymap + 1);
        const RunResult r =
            testutil::runProgram({path, dir.file("layout.vmap")}, path.substr(0, path.rfind('/')));
        ASSERT_EQ(r.status, 0) << r.err;
    } else {
        KeymapParser p;
        ASSERT_TRUE(testutil::parseText(p, dir, c.keymap));
        ASSERT_EQ(p.parseWarningCount(), 0);
        dir.write("layout.vmap", testutil::vmapBytes(p, dir));
    }
    const std::string svg = draw(dir, "layout.vmap");
    dir.write("layout.svg", svg);
    check(dir.file("layout.vmap"), dir.file("layout.svg"), c.expectations);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SvgLayouts,
    ::testing::Values(
        SvgCase{"US",
                "@examples/us.kmap",
                {"1.plain.name=Esc", "30.shift.char=A", "30.plain=", "2.shift=!", "3.altgr=@",
                 "40.altgr.dead=\u00B4", "41.altgr.dead=`", "14.plain=Backspace", "57.plain=Space",
                 "42.plain=Shift", "100.plain=AltGr", "105.plain=\u2190", "59.plain=F1",
                 "55.plain=*"}},
        SvgCase{"German",
                "@tests/golden/svg_german.kmap",
                {"41.plain.dead=^", "41.shift=\u00B0", "13.plain.dead=\u00B4",
                 "13.shift.dead=`", "16.shift=Q",      "16.plain=",
                 "16.altgr=@",      "18.altgr=\u20AC", "18.shiftaltgr=",
                 "26.shift=\u00DC", "26.plain=",       "12.plain=\u00DF",
                 "12.shift=?",      "12.altgr=\\",     "50.altgr=\u00B5",
                 "86.altgr=|",      "21.shift=Z",      "44.shift=Y",
                 "57.altgr=",       "58.plain=Caps",   "28.plain=Enter"}},
        SvgCase{"French",
                FrenchKeymap,
                {"16.shift=A", "16.shiftaltgr=\u00C6", "16.altgr=", "3.plain=\u00E9", "3.shift=2",
                 "3.altgr=~", "26.plain.dead=^", "26.shift.dead=\u00A8", "11.altgr=@", "30.shift=Q",
                 "39.shift=M", "59.shift=F11", "59.altgr=VT13"}},
        SvgCase{"OtherLowerCases",
                GreekKeymap,
                {"17.plain=\u03C2", "17.shift=\u03A3", "31.plain=", "31.shift=\u03A3",
                 "23.plain=\u0131", "23.shift=I", "23.altgr=i", "23.shiftaltgr=\u0130",
                 "24.plain=", "24.altgr=\u03C2", "24.shiftaltgr=\u03A3"}},
        SvgCase{"JapaneseKeyboard",
                "@tests/golden/svg_japanese.kmap",
                {"124.plain=\\", "124.shift=|", "124.altgr=\u00A5", "89.plain=\\", "89.shift=_",
                 "89.altgr=\u00B7", "13.plain=^", "13.shift=~", "40.plain=:", "14.plain=Backspace",
                 "94.plain="}},
        SvgCase{"BrazilianKeyboard",
                "@tests/golden/svg_brazilian.kmap",
                {"89.plain=/", "89.shift=?", "89.altgr=\u00B0", "121.plain=.", "78.plain=+",
                 "86.plain=\\", "27.plain=[", "27.altgr.dead=\u00B8", "26.plain.dead=\u00B4",
                 "40.shift.dead=^", "7.plain=6", "7.shift.dead=\u00A8"}},
        SvgCase{"OtherScripts",
                "@tests/golden/svg_scripts.kmap",
                {"17.plain=\u03C2", "17.shift=\u03A3", "17.altgr=\u0636", "31.plain=",
                 "16.altgr=\u0671", "32.altgr=\uFDFC", "18.shiftaltgr.cp=\u25CC\u064E"}},
        SvgCase{"KeysOutsideAndCompose",
                ExtraKeymap,
                {"30.shift=A", "31.plain.cp=\u25CC\u0301", "31.shift.cp=\u25CC\u0300",
                 "extra-114.plain=Vol\u2212", "extra-164.plain=Play/Pause",
                 "extra-240.plain=\u00E9", "extra-240.shift=\u00C9",
                 "extra-600.shift.cp=\u25CC\u0302", "extra-600.plain="}}),
    [](const ::testing::TestParamInfo<SvgCase>& info) { return std::string(info.param.name); });

std::string vmapOf(const std::vector<Mapping>& keymap, const std::vector<Composing>& keycompose) {
    std::string s(Vmap::HeaderSize + Vmap::MappingSize * keymap.size() +
                      Vmap::ComposingSize * keycompose.size(),
                  '\0');
    Vmap::encodeHeader(s.data(), static_cast<std::uint32_t>(keymap.size()),
                       static_cast<std::uint32_t>(keycompose.size()));
    char* p = s.data() + Vmap::HeaderSize;
    for (const Mapping& m : keymap) {
        Vmap::encode(p, m);
        p += Vmap::MappingSize;
    }
    for (const Composing& c : keycompose) {
        Vmap::encode(p, c);
        p += Vmap::ComposingSize;
    }
    return s;
}

// Records that mapsmith never writes: markup characters, controls, lone
// surrogates, noncharacters, neither character nor key code, unknown flags
// and system codes, key codes 0 and beyond the keyboard, states out of
// order and twice. The file name carries markup, a control and a byte that
// is no UTF-8.
TEST(SvgHostile, StaysWellFormedAndAddsNoMarkup) {
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    constexpr std::uint32_t None = Vyro::Key_unknown;
    using VyroKeyboardMap::IsDead;
    using VyroKeyboardMap::IsSystem;
    const std::vector<Mapping> keymap = {
        {30, '<', None, 0, 0, 0},
        {30, '&', None, 1, 0, 0},
        {30, '"', None, 2, 0, 0},
        {30, '\'', None, 3, 0, 0},
        {30, 'x', None, 0, 0, 0}, // the same state again: the first one counts
        {31, 0x0007, None, 0, 0, 0},
        {31, 0x0000, None, 1, 0, 0},
        {31, 0x001B, 0x7FFFFFFF, 2, 0, 0},
        {31, 0x202E, None, 3, 0, 0},
        {32, 0xD800, None, 0, 0, 0},
        {32, 0xDFFF, None, 1, 0, 0},
        {32, 0xFFFE, None, 2, 0, 0},
        {32, 0xFFFF, 0x7FFFFFFF, 3, 0, 0},
        {33, '>', None, 0, IsDead, 0},
        {33, 0xFFFF, None, 1, IsDead, 0},
        {34, 0xFFFF, None, 0, 0, 0},
        {34, ']', None, 1, 0, 0},
        {36, 'a', None, 255, 0xFF, 0xFFFF},
        {37, 'q', None, 0, IsSystem, 0x0999},
        {38, 0xFFFF, Vyro::Key_Escape, 0, IsSystem, 0x0100},
        {700, '&', None, 0, 0, 0},
        {700, 0xD800, None, 1, 0, 0},
        {0, '<', None, 0, 0, 0},
    };
    const std::vector<Composing> keycompose = {
        {'<', '&', '"'}, {0xD800, 0x0001, 0xFFFF}, {'<', 0x0301, 0xFFFE}};
    const TempDir dir;
    const std::string name = "a<&\"'\x01\xFF].vmap";
    dir.write(name, vmapOf(keymap, keycompose));
    const std::string svg = draw(dir, name);
    EXPECT_EQ(draw(dir, name), svg) << "the same vmap gives the same bytes";
    dir.write("hostile.svg", svg);
    check(dir.file(name), dir.file("hostile.svg"),
          {"30.plain=<",
           "30.shift=&",
           "30.altgr=\"",
           "30.shiftaltgr='",
           "31.plain.cp=U+0007",
           "31.shift.cp=U+0000",
           "31.altgr.cp=U+001B",
           "31.shiftaltgr.cp=U+202E",
           "32.plain.cp=U+D800",
           "32.shift.cp=U+DFFF",
           "32.altgr.cp=U+FFFE",
           "32.shiftaltgr.name=0x7FFFFFFF",
           "33.plain.dead=>",
           "33.shift.dead=\u25CC",
           "34.plain=",
           "34.shift=]",
           "36.plain=",
           "37.plain=q",
           "38.plain=VT1",
           "extra-700.plain=&",
           "extra-700.shift=U+D800",
           "extra-0.plain=<"});
    // The file name, escaped, with U+FFFD for the control and the stray byte.
    EXPECT_NE(svg.find("<title>Keyboard of &apos;a&lt;&amp;&quot;&apos;\uFFFD\uFFFD].vmap&apos;"
                       "</title>"),
              std::string::npos)
        << svg.substr(0, 400);
}

// The keyboards: every key code once, and the keys tile the main block
// (Escape's column to Backspace's end, number row to bottom row) without a
// gap, and nothing overlaps anywhere.
struct KeyboardCase {
    Vmap::KeyboardKind kind;
    std::size_t keys;
};

void PrintTo(const KeyboardCase& c, std::ostream* os) {
    *os << Vmap::keyboardName(c.kind);
}

class SvgKeyboards : public ::testing::TestWithParam<KeyboardCase> {};

TEST_P(SvgKeyboards, KeysTileTheMainBlockAndNeverOverlap) {
    using namespace Vmap;
    const auto keys = keyboardGeometry(GetParam().kind);
    EXPECT_EQ(keys.size(), GetParam().keys);
    std::vector<std::vector<int>> owner(KeyboardHeight, std::vector<int>(KeyboardWidth, 0));
    std::vector<int> seen;
    for (const KeyPlace& k : keys) {
        SCOPED_TRACE(k.keycode);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), k.keycode), 0) << "placed twice";
        seen.push_back(k.keycode);
        ASSERT_LE(k.x + k.w, KeyboardWidth);
        ASSERT_LE(k.y + k.h, KeyboardHeight);
        EXPECT_EQ(findKeyPlace(k.keycode, GetParam().kind), &k);
        for (int y = k.y; y < k.y + k.h; ++y)
            // The ISO Enter's lower part starts a quarter to the right.
            for (int x = k.x + (k.isoEnter && y >= k.y + 4 ? 1 : 0); x < k.x + k.w; ++x) {
                EXPECT_EQ(owner[y][x], 0)
                    << "overlaps key " << owner[y][x] << " at " << x << "," << y;
                owner[y][x] = k.keycode;
            }
    }
    for (int y = 6; y < KeyboardHeight; ++y)
        for (int x = 0; x < 60; ++x)
            EXPECT_NE(owner[y][x], 0) << "a gap in the main block at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(All, SvgKeyboards,
                         ::testing::Values(KeyboardCase{Vmap::KeyboardKind::Iso, 105},
                                           KeyboardCase{Vmap::KeyboardKind::Jis, 109},
                                           KeyboardCase{Vmap::KeyboardKind::Abnt2, 107}),
                         [](const ::testing::TestParamInfo<KeyboardCase>& info) {
                             std::string name = Vmap::keyboardName(info.param.kind);
                             return name.substr(name.rfind(' ') + 1);
                         });

// The keyboard that the mapped key codes call for.
TEST(SvgKeyboardChoice, ByTheKeysThatOnlyOneKeyboardHas) {
    using Vmap::KeyboardKind;
    const struct {
        std::vector<std::uint16_t> mapped; // sorted
        KeyboardKind kind;
    } cases[] = {
        {{}, KeyboardKind::Iso},
        {{1, 30, 86, 121, 240}, KeyboardKind::Iso}, // keypad "." alone: every XKB layout has it
        {{85, 90, 91, 95}, KeyboardKind::Iso},      // Japanese keys that no keyboard here has
        {{89}, KeyboardKind::Abnt2},
        {{30, 86, 89, 121}, KeyboardKind::Abnt2},
        {{30, 89, 124}, KeyboardKind::Jis},
        {{124}, KeyboardKind::Jis},
        {{92}, KeyboardKind::Jis},
        {{93}, KeyboardKind::Jis},
        {{30, 94, 600}, KeyboardKind::Jis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vmap::keyboardFor(c.mapped), c.kind) << ::testing::PrintToString(c.mapped);
}

// The golden pictures (German, Japanese, Brazilian and other scripts' layouts),
// and the README's picture of the bundled example, rewritten with
// MAPSMITH_REGENERATE_GOLDEN=1.
struct PictureCase {
    const char* kmap;   // in the project
    const char* vmap;   // the name that the title shows
    const char* golden; // in the project
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.golden;
}

class SvgPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SvgPicture, IsCurrent) {
    const PictureCase& c = GetParam();
    const std::string kmap = SourceDir + "/" + c.kmap;
    const TempDir dir;
    const RunResult converted =
        testutil::runProgram({kmap, dir.file(c.vmap)}, kmap.substr(0, kmap.rfind('/')));
    ASSERT_EQ(converted.status, 0) << converted.err;
    const std::string svg = draw(dir, c.vmap);
    const std::string goldenPath = SourceDir + "/" + c.golden;
    if (regenerating()) {
        std::ofstream(goldenPath, std::ios::binary | std::ios::trunc) << svg;
        GTEST_SKIP() << "MAPSMITH_REGENERATE_GOLDEN=1: rewrote " << goldenPath;
    }
    EXPECT_EQ(svg, readFile(goldenPath))
        << c.golden << " is stale: run the tests with MAPSMITH_REGENERATE_GOLDEN=1";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SvgPicture,
    ::testing::Values(PictureCase{"tests/golden/svg_german.kmap", "german.vmap",
                                  "tests/golden/svg_german.svg"},
                      PictureCase{"tests/golden/svg_japanese.kmap", "japanese.vmap",
                                  "tests/golden/svg_japanese.svg"},
                      PictureCase{"tests/golden/svg_brazilian.kmap", "brazilian.vmap",
                                  "tests/golden/svg_brazilian.svg"},
                      PictureCase{"tests/golden/svg_scripts.kmap", "scripts.vmap",
                                  "tests/golden/svg_scripts.svg"},
                      PictureCase{"examples/us.kmap", "us.vmap", "examples/us.svg"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
        std::string name = info.param.golden;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The README shows the example's picture that the test above keeps current.
TEST(SvgDocs, ReadmeShowsTheExamplePicture) {
    EXPECT_NE(readFile(SourceDir + "/README.md").find("](examples/us.svg)"), std::string::npos);
}

// A damaged or unreadable file: the message and status of the other modes,
// and no picture.
TEST(SvgDamaged, SameMessageAndStatusAsTheListing) {
    const TempDir dir;
    const std::string header = vmapOf({}, {});
    for (const std::string& content :
         {std::string(), std::string("VMAX"), header.substr(0, 10), header + "x"}) {
        SCOPED_TRACE(::testing::PrintToString(content));
        dir.write("bad.vmap", content);
        const RunResult listing = runVmapdump({"bad.vmap"}, dir.path());
        const RunResult svg = runVmapdump({"--svg", "bad.vmap"}, dir.path());
        EXPECT_EQ(svg.status, 3);
        EXPECT_EQ(svg.status, listing.status);
        EXPECT_EQ(svg.err, listing.err);
        EXPECT_EQ(svg.out, "");
    }
    const RunResult missing = runVmapdump({"--svg", "missing.vmap"}, dir.path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(runVmapdump({"--svg"}).status, 1);
}

} // namespace
