// The keymap file reader: the "keymaps" directive, key definition lines,
// the single-letter rule, warnings and what several files add up to.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <tuple>

#include "framework/keys.h"
#include "mapsmith/warnings.h"
#include "test_util.h"

using namespace VyroKeyboardMap;
using testutil::LogCapture;
using testutil::TempDir;

namespace {

// The outcome of reading one in-memory keymap on a fresh parser.
struct Read {
    // What parseText returned; with these single files it is true when the table has at least one
    // record and false when it is empty.
    bool result = false;
    std::vector<Mapping> keymap;
    std::vector<std::string> warnings; // message texts only, without the location
    std::vector<int> lines;            // line number of each warning
};

// Writes the text to test.kmap in a directory of its own, parses it with a new parser and takes
// the captured log lines apart. Nothing carries over between calls, so a test can call this in a
// loop or compare two texts.
Read readKeymap(std::string_view text) {
    TempDir dir;
    LogCapture log;
    KeymapParser p;
    Read r;
    r.result = testutil::parseText(p, dir, text);
    r.keymap = p.keymap();
    // The location part has a fixed shape, so it can be cut off by length. The colons of the path
    // go with it and cannot disturb the search for ": " below.
    const std::string prefix = "Warning: keymap file '" + dir.file("test.kmap") + "', line ";
    for (const std::string& line : log.lines()) {
        // EXPECT rather than ASSERT, because the ASSERT macros work only in functions that return
        // void.
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        const std::string rest = line.substr(prefix.size());
        // The first ": " ends the line number. Later ones belong to the message: "5: symbol could
        // not be parsed: zzz" splits into 5 and "symbol could not be parsed: zzz".
        const std::size_t colon = rest.find(": ");
        r.lines.push_back(std::stoi(rest.substr(0, colon)));
        r.warnings.push_back(rest.substr(colon + 2));
    }
    // The parser's own count has to agree with what was logged, so every test that uses this
    // helper checks the counter too.
    EXPECT_EQ(p.parseWarningCount(), static_cast<int>(log.lines().size()));
    return r;
}

// "F<n>" for each column n = 1, 2, ...: the function key number tells which
// column a record came from.
std::string functionKeys(int count) {
    // Each name brings its own leading space, so the result can follow "=" directly: 3 gives " F1
    // F2 F3".
    std::string s;
    for (int i = 1; i <= count; ++i)
        s += " F" + std::to_string(i);
    return s;
}

// (modifiers, column number) of every record, in table order.
std::vector<std::pair<int, int>> columns(const Read& r) {
    // Relies on the function key codes being consecutive: F3 is Key_F1 + 2 and gives 3. Records of
    // other keys give a number without meaning, which can still be compared between two readings.
    std::vector<std::pair<int, int>> out;
    for (const Mapping& m : r.keymap)
        out.emplace_back(m.modifiers, static_cast<int>(m.vyrocode - Vyro::Key_F1) + 1);
    return out;
}

struct KeymapsCase {
    // The whole first line of the file; an empty string leaves that line blank, so the default
    // list applies.
    const char* keymaps;
    // Two or more in each case, because a line with a single symbol does not use the list:
    // KeyDefinitionTest.Lines has "keymaps 2" with one Escape, which lands in keymap 0.
    int symbols;
    // Pairs of keymap and column number, sorted by keymap because the table is.
    std::vector<std::pair<int, int>> records;
    std::vector<std::string> warnings;
};

TEST(KeymapsDirectiveTest, ColumnsFollowTheList) {
    const std::string invalid(ReaderWarning::KeymapsInvalidRange);
    const std::string extra(ReaderWarning::MoreSymbolsThanKeymaps);
    // Columns belong to the listed keymaps in ascending order, not in the order written. "keymaps
    // 7,1" with F1 F2 F3 gives F1 to keymap 1 and F2 to keymap 7, and F3 is extra. A keymap listed
    // twice keeps both its columns. 256 sorts last, so with "keymaps 254-256" it is F3 that ends
    // up in keymap 0.
    const KeymapsCase cases[] = {
        {"", 2, {{0, 1}, {1, 2}}, {}},
        {"keymaps 0-1,4", 3, {{0, 1}, {1, 2}, {4, 3}}, {}},
        {"keymaps 2,0", 2, {{0, 1}, {2, 2}}, {}},
        {"keymaps -4", 2, {{4, 1}}, {extra}},
        {"keymaps 1,,2", 3, {{0, 1}, {1, 2}, {2, 3}}, {}}, // an empty section is keymap 0
        {"keymaps 0,0", 2, {{0, 2}}, {}}, // both columns use keymap 0; the later one wins
        {"keymaps 0-257", 2, {}, {invalid, extra}},
        {"keymaps 5-3", 2, {}, {invalid, extra}},
        {"keymaps 4-", 2, {}, {invalid, extra}},
        {"keymaps 1-2-3", 2, {}, {invalid, extra}},
        {"keymaps 0-3 extra", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {}},
        {"keymaps 3,x,2", 3, {{0, 1}, {2, 2}, {3, 3}}, {}}, // "x" is not a number: keymap 0
        {"keymaps", 2, {}, {std::string(ReaderWarning::KeymapsWithoutArgument), extra}},
        {"keymaps 7,1", 3, {{1, 1}, {7, 2}}, {extra}},
        {"keymaps 254-256", 3, {{0, 3}, {254, 1}, {255, 2}}, {}}, // 256 is stored as 0
    };
    // Key 2 follows in each text to show that neither a bad directive nor extra symbols stop the
    // reading, and that a single letter fills its 16 states even when the list has no columns at
    // all.
    for (const auto& c : cases) {
        const Read r = readKeymap(std::string(c.keymaps) +
                                  "\nkeycode 1 =" + functionKeys(c.symbols) + "\nkeycode 2 = a\n");
        std::vector<std::pair<int, int>> got = columns(r);
        // The table is sorted by keycode, so the records of key 2 are the last 16. With fewer than
        // 16 records the unsigned size would wrap around and resize would throw.
        got.resize(got.size() - 16); // the single letter of key 2
        EXPECT_EQ(got, c.records) << c.keymaps;
        EXPECT_EQ(r.warnings, c.warnings) << c.keymaps;
    }
}

TEST(KeymapsDirectiveTest, DefaultListHas257Columns) {
    std::string line = "keycode 1 =";
    // 258 symbols are one more than the 257 columns. Only the first is F2, so the record of keymap
    // 0 shows whether column 0 or column 256 was stored last.
    for (int i = 0; i < 258; ++i)
        line += i == 0 ? " F2" : " F1";
    const Read r = readKeymap(line + "\n");
    // Columns 0..255 are keymaps 0..255; column 256 is keymap 256, stored as 0
    // (so F1 replaces the F2 of column 0); the 258th column has no keymap.
    ASSERT_EQ(r.keymap.size(), 256u);
    EXPECT_EQ(r.keymap[0].vyrocode, Vyro::Key_F1);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{std::string(ReaderWarning::MoreSymbolsThanKeymaps)}));
}

TEST(KeyDefinitionTest, RepeatedSymbolsAreResolvedByTheirBytes) {
    // Neighbouring columns often repeat a symbol; whether the bytes come from
    // the line or from joined quoted parts, each column gets its own symbol.
    const Read r =
        readKeymap("keycode 1 = \"F\"1 \"F\"1 \"F\"2 F2 \"F1\" F1 F3 F4 \"F\"4 F4x F5\n");
    // Joined parts make one symbol, so "F"1 is F1 and "F"2 is F2. F4x must not pass for the F4
    // before it. It ends the line, so F5 gets no record although columns are left.
    EXPECT_EQ(columns(r),
              (std::vector<std::pair<int, int>>{
                  {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 1}, {5, 1}, {6, 3}, {7, 4}, {8, 4}}));
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{std::string(ReaderWarning::SymbolNotParsed) + "F4x"}));
}

// Plain words are read on a shorter path than quoted tokens, a path that
// depends on word lengths, on the bytes after each word and on how close the
// line's end is. A quoted word is the same token, so random keymaps written
// both ways must give the same records and the same warnings.
TEST(KeyDefinitionTest, PlainWordsReadLikeQuotedOnes) {
    const std::vector<std::string> words = {
        "a", "Q", "F1", "F12", "nul", "VoidSymbol", "Escape", "Meta_Escape", "Meta_one", "+a", "+Z",
        "U+0041", "u+00e9", "U+20ac", "U+FFFF", "KP_Add", "BackSpace", "dead_grave", "Console_12",
        "Incr_Console",
        // 14 to 17 bytes, around the longest word the short path takes
        "Scroll_Forward", "Scroll_Backward", "Meta_bracketleft", "Control_backslash",
        "Meta_Control_underscore"};
    // Rare: words that do not resolve (each ends its line with a warning), and
    // words with bytes that are not white space but look like it at first.
    const std::vector<std::string> odd = {"U+00zz",
                                          "Hex_A",
                                          "12",
                                          "a#b",
                                          "x\xe9y",
                                          "\xe9",
                                          std::string("a\x01b"),
                                          std::string("F\0"
                                                      "1",
                                                      3)};
    // The plain space is listed four times to make it more frequent than the others. The bytes
    // 0xA0 and 0x85, vertical tab, form feed and carriage return have to separate words just as a
    // space does.
    const std::vector<std::string> spaces = {" ",    " ",    " ",  " ",  "  ", "\t",
                                             "\xa0", "\x85", "\v", "\f", "\r"};
    // Lists of different lengths, one with overlapping ranges. Lines can have up to 300 symbols,
    // so even the longest list, with 257 columns, can run out of columns.
    const std::vector<std::string> keymaps = {"",
                                              "keymaps 0-127\n",
                                              "keymaps 0-255\n",
                                              "keymaps 0-256\n",
                                              "keymaps 0-3,2-5\n",
                                              "keymaps 1,3,5-9,200-255\n",
                                              "keymaps 0-1\n"};
    // A fixed seed repeats the same texts on each run with the same standard library, so the round
    // number in a failure message is enough to find the case again.
    std::mt19937 rng(20261215);
    const auto pick = [&rng](const std::vector<std::string>& v) -> const std::string& {
        // Both bounds are inclusive, hence size() - 1; the list must not be empty.
        return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
    };
    // True in about perMille of 1000 calls: chance(3) is rare, chance(750) is three in four.
    const auto chance = [&rng](int perMille) {
        return std::uniform_int_distribution<int>(0, 999)(rng) < perMille;
    };
    using Record = std::tuple<int, int, std::uint32_t, int, int, int>;
    // Tuples bring their own comparison, so whole tables can be compared field by field with one
    // ASSERT_EQ.
    const auto records = [](const Read& r) {
        std::vector<Record> out;
        for (const Mapping& m : r.keymap)
            out.emplace_back(m.keycode, m.unicode, m.vyrocode, m.modifiers, m.flags, m.special);
        return out;
    };
    for (int round = 0; round < 150; ++round) {
        std::string plain = pick(keymaps);
        std::string quoted = plain;
        int keycode = 1;
        for (int line = 0; line < 6; ++line) {
            // Three times in four the next key, otherwise one from 1 to 9. Keys therefore also
            // come out of order and repeat, and later lines have to replace records of earlier
            // ones.
            keycode = chance(750) ? keycode + 1 : std::uniform_int_distribution<int>(1, 9)(rng);
            const std::string head = "keycode " + std::to_string(keycode) + " =";
            plain += head;
            quoted += head;
            // From a single symbol, where the rule for single letters can apply, to more symbols
            // than any list has columns.
            const int count = std::uniform_int_distribution<int>(1, 300)(rng);
            for (int i = 0; i < count; ++i) {
                // An unresolved word ends its line, so these must stay rare or long lines would
                // hardly be tested. At 3 in 1000, a line of 150 words is free of them about 64
                // times in 100.
                const std::string& word = chance(3) ? pick(odd) : pick(words);
                // Only the plain text varies its white space; the quoted one always has a single
                // space, so any difference in the result comes from reading the plain form.
                plain += pick(spaces) + word;
                quoted += " \"" + word + "\"";
                // The comment holds a valid symbol, U+0041, which would show up as an additional
                // record or warning if the reader went on past the "#".
                if (chance(3)) {
                    plain += " # the rest is a comment U+0041";
                    quoted += " # the rest is a comment U+0041";
                    break;
                }
            }
            // The trailing space changes how far the last word is from the end of the line.
            plain += chance(500) ? " \n" : "\n";
            quoted += "\n";
        }
        // The quoted text is the reference. Both texts have the same line breaks, so the line
        // numbers of the warnings must agree as well.
        const Read want = readKeymap(quoted);
        const Read got = readKeymap(plain);
        ASSERT_EQ(records(got), records(want)) << "round " << round;
        ASSERT_EQ(got.warnings, want.warnings) << "round " << round;
        ASSERT_EQ(got.lines, want.lines) << "round " << round;
    }
}

TEST(KeymapsDirectiveTest, WholeRangeAndSettingsAreReplaced) {
    // The second directive replaces the list instead of adding to it: only keymap 3 is left, so F1
    // goes there and F2 has no column. If the lists were merged, F1 would be in keymap 0.
    const Read r = readKeymap("keymaps 0-256\nkeymaps 3\nkeycode 1 = F1 F2\n");
    EXPECT_EQ(columns(r), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST(KeyDefinitionTest, SingleLetterFillsSixteenStates) {
    struct Case {
        const char* line;
        // Indexed by the modifier bits, where shift is 1. For "a", shift alone gives 'A', but from
        // index 4 on shift no longer changes the letter.
        std::array<std::uint16_t, 16> unicode;
        // The code without modifiers. The letters a, A and +q give the code of the capital letter,
        // while U+0061 keeps 0x61.
        std::uint32_t vyrocode;
        // Only the form with "+" sets IsLetter.
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"keycode 30 = a",
         {'a', 'A', 'a', 'A', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'},
         0x41,
         0},
        {"keycode 30 = A",
         {'A', 'a', 'A', 'a', 'a', 'a', 'a', 'a', 'A', 'A', 'A', 'A', 'a', 'a', 'a', 'a'},
         0x41 + 0,
         0},
        {"keycode 30 = +q",
         {'q', 'Q', 'q', 'Q', 'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q'},
         0x51,
         IsLetter},
        {"keycode 30 = U+0061",
         {'a', 'A', 'a', 'A', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'},
         0x61,
         0},
    };
    for (const auto& c : cases) {
        const Read r = readKeymap(std::string(c.line) + "\n");
        ASSERT_EQ(r.keymap.size(), 16u) << c.line;
        for (int mods = 0; mods < 16; ++mods) {
            // A single letter on a line without prefix gives records for modifiers 0 to 15 in that
            // order, so the index equals the modifiers.
            const Mapping& m = r.keymap[static_cast<std::size_t>(mods)];
            // Control and alt are added to the expected code. Shift is not: with "keycode 30 = a",
            // mods 1 expects 'A' but still code 0x41.
            std::uint32_t code = c.vyrocode;
            if (mods & ModControl)
                code |= Vyro::ControlModifier;
            if (mods & ModAlt)
                code |= Vyro::AltModifier;
            EXPECT_EQ(m.keycode, 30);
            EXPECT_EQ(m.modifiers, mods);
            EXPECT_EQ(m.unicode, c.unicode[static_cast<std::size_t>(mods)]) << c.line << mods;
            EXPECT_EQ(m.vyrocode, code) << c.line << " " << mods;
            EXPECT_EQ(m.flags, c.flags);
            EXPECT_EQ(m.special, 0);
        }
    }
}

struct LineCase {
    const char* text;
    std::vector<std::array<std::uint32_t, 3>> records; // keycode, modifiers, vyrocode
    std::vector<std::string> warnings;
};

TEST(KeyDefinitionTest, Lines) {
    // This one ends the whole file: key 2 on the next line is not read. The number is cut to 16
    // bits before the check, so 65537 becomes 1 and is accepted, while -1 is out of range.
    // Hexadecimal is not understood, and 0x1e is rejected as well.
    const std::string range(ReaderWarning::KeycodeOutOfRange);
    // Given once for each unknown word. The line is still read with the prefixes that are known,
    // so "foo shift bar" counts as shift.
    const std::string unknownPrefix(ReaderWarning::UnknownModifierPrefix);
    // Also ends the file. A prefix names exactly one keymap, so there is no place for a second
    // symbol. With a prefix, even "plain" or an unknown one, a single letter gives one record
    // instead of 16.
    const std::string tooMany(ReaderWarning::ModifiersWithSeveralSymbols);
    // Ends only its own line: in "F1 !! F3" F1 is kept and F3 dropped, and key 2 on the next line
    // is read.
    const std::string notParsed(ReaderWarning::SymbolNotParsed);
    // Escape is not a letter, so a line with it alone gives one record and keeps the expected
    // tables short.
    const std::uint32_t esc = Vyro::Key_Escape;
    const LineCase cases[] = {
        {"keycode 767 = Escape\n", {{767, 0, esc}}, {}},
        {"keymaps 2\nkeycode 30 = Escape\n", {{30, 0, esc}}, {}},
        {"keycode 0 = Escape\nkeycode 2 = Escape\n", {}, {range}},
        {"keycode 768 = Escape\nkeycode 2 = Escape\n", {}, {range}},
        {"keycode 0x1e = Escape\nkeycode 2 = Escape\n", {}, {range}},
        {"keycode -1 = Escape\nkeycode 2 = Escape\n", {}, {range}},
        {"keycode 65537 = Escape\n", {{1, 0, esc}}, {}},
        {"keycode +30 = Escape\n", {{30, 0, esc}}, {}},
        {"plain keycode 30 = a\n", {{30, 0, 0x41}}, {}},
        {"shift keycode 30 = A\n", {{30, 1, 0x41}}, {}},
        {"shift altgr control keycode 30 = Escape\n", {{30, 7, esc}}, {}},
        {"shift meta Alt keycode 30 = Escape\n", {{30, 9, esc}}, {}},
        {"foo keycode 30 = a\n", {{30, 0, 0x41}}, {unknownPrefix}},
        {"foo shift bar keycode 30 = a\n", {{30, 1, 0x41}}, {unknownPrefix, unknownPrefix}},
        {"shift keycode 30 = A B\nkeycode 2 = Escape\n", {}, {tooMany}},
        {"keycode 30 = F1 !! F3\nkeycode 2 = Escape\n",
         {{2, 0, esc}, {30, 0, Vyro::Key_F1}},
         {notParsed + "!!"}},
        {"keycode 30 = VoidSymbol F2\n", {{30, 1, Vyro::Key_F1 + 1}}, {}},
        {"keycode 30 = nul\n", {}, {}},
        // Lines that are no key definition are ignored silently.
        {"keycode 30 =\nkeycode 30 a\nKeycode 30 = a\nkeycode 30 == a\nhello\n"
         "alt_is_meta\nstrings as usual\n= keycode\n",
         {},
         {}},
        // Words that only begin or end like "keycode" or a directive are
        // neither: the line is no key definition, the directive not read.
        {"keycodes 30 = a\nkeycod 30 = a\nkeycode 30 =a b\nincludes \"nosuch\"\n", {}, {}},
        {"keymapsx 2,3\nkeycode 30 = Escape F1\n", {{30, 0, esc}, {30, 1, Vyro::Key_F1}}, {}},
        {"keymaps 2,3\nkeycode 30 = Escape F1\n", {{30, 2, esc}, {30, 3, Vyro::Key_F1}}, {}},
        // "keycode" may stand anywhere; only the first one counts.
        {"shift keycode 30 = keycode\n", {}, {notParsed + "keycode"}},
        {"keycode 30 = Escape # keycode 31 = a\n", {{30, 0, esc}}, {}},
    };
    // VoidSymbol and nul give no record and no warning, but VoidSymbol still takes up its column,
    // which is why the F2 after it lands in keymap 1.
    for (const auto& c : cases) {
        const Read r = readKeymap(c.text);
        std::vector<std::array<std::uint32_t, 3>> got;
        for (const Mapping& m : r.keymap)
            got.push_back({m.keycode, m.modifiers, m.vyrocode});
        EXPECT_EQ(got, c.records) << c.text;
        EXPECT_EQ(r.warnings, c.warnings) << c.text;
        // A warning alone does not make the result false; in these cases it depends only on
        // whether any record was stored.
        EXPECT_EQ(r.result, !c.records.empty()) << c.text;
    }
}

TEST(ReaderTest, WarningTextNamesFileAndLine) {
    TempDir dir;
    LogCapture log;
    KeymapParser p;
    std::string text(11, '\n');
    text += "keycode 0 = a\nkeycode 1 = a\n";
    EXPECT_FALSE(testutil::parseText(p, dir, text));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{testutil::warn(
                               dir.file("test.kmap"), 12, ReaderWarning::KeycodeOutOfRange)}));
    EXPECT_EQ(p.parseWarningCount(), 1);
}

// Every other test names the warnings by their constants, so a slip in a text
// of warnings.h would pass them all. Here each constant stands beside its text
// as users see it, and the list is checked against the names that warnings.h
// declares, so that a new warning cannot be left out.
TEST(ReaderWarnings, TextsAreExact) {
    struct Row {
        std::string name;
        std::string_view constant;
        std::string_view text;
    };
// #name turns the same word into the string that is later looked up in warnings.h, so the name in
// a row cannot differ from the constant it checks.
#define WARNING(name, text)                                                                        \
    { #name, ReaderWarning::name, text }
    const Row rows[] = {
        WARNING(KeymapsWithoutArgument, "keymaps with more than one argument"),
        WARNING(KeymapsInvalidRange, "keymaps has an invalid range"),
        WARNING(KeycodeOutOfRange, "keycode out of range [0..0x2ff]"),
        WARNING(UnknownModifierPrefix, "unknown modifier prefix for keycode"),
        WARNING(ModifiersWithSeveralSymbols, "line has modifiers, but more than one keycode"),
        WARNING(SymbolNotParsed, "symbol could not be parsed: "),
        WARNING(MoreSymbolsThanKeymaps, "more symbols than keymaps, extra symbols ignored"),
        WARNING(CompressedDamaged, "compressed keymap is damaged"),
        WARNING(CharsetArguments, "codec doesn't have exactly one argument"),
        WARNING(CharsetUnknown, "could not parse codec definition"),
        WARNING(ComposeNonStandard, "non-standard compose line"),
        WARNING(ComposeFirst, "could not parse first compose symbol"),
        WARNING(ComposeSecond, "could not parse second compose symbol"),
        WARNING(ComposeResult, "could not parse resulting compose symbol"),
        WARNING(ComposeAsUsualUnknown, "no compose table as usual for this character set"),
        WARNING(IncludeArguments, "include doesn't have exactly one argument"),
        WARNING(IncludeNotParsed, "could not parse keymap include"),
        WARNING(IncludeNotFound, "could not locate keymap include"),
        WARNING(IncludeRecursive, "recursive keymap include ignored"),
        WARNING(IncludeIsOutput, "keymap include is the output file"),
        WARNING(IncludeTooMany, "too many keymap includes, include ignored"),
    };
#undef WARNING
    // A set, so that the order of the rows and the order in the header do not matter; it also
    // drops repeated names, which the size check at the end uses.
    std::set<std::string> listed;
    for (const Row& r : rows) {
        EXPECT_EQ(r.constant, r.text) << "ReaderWarning::" << r.name;
        listed.insert(r.name);
    }
    std::set<std::string> declared;
    // Captures the name between the type and "=". A constant is found only if it is declared with
    // std::string_view written out in front of its name.
    const std::regex declaration(R"(std::string_view\s+(\w+)\s*=)");
    // Reads the header from the source tree while the test runs, so the tree must still be at the
    // path that was compiled in.
    const std::string header = testutil::readFile(MAPSMITH_SOURCE_DIR "/src/mapsmith/warnings.h");
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        declared.insert((*it)[1]);
    EXPECT_EQ(listed, declared) << "each constant of warnings.h needs its row here";
    // A name in two rows is stored once in the set, which then has fewer entries than there are
    // rows.
    EXPECT_EQ(listed.size(), std::size(rows)) << "a constant is listed twice";
}

TEST(ReaderTest, CrLfGivesSameRecordsAndLineNumbers) {
    const std::string lf = "# c\n\nkeymaps 0,1\nkeycode 30 = a b\nkeycode 31 = zzz\n";
    std::string crlf;
    // Replaces each "\n" by "\r\n" and leaves the other bytes as they are.
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Read a = readKeymap(lf);
    const Read b = readKeymap(crlf);
    EXPECT_EQ(columns(a), columns(b));
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(a.lines, (std::vector<int>{5}));
    EXPECT_EQ(a.lines, b.lines);
}

TEST(ReaderTest, LastLineWithoutLfAndOddBytes) {
    // The length 16 is needed because the text contains a zero byte, where a plain C string would
    // end. The very long third line has no "keycode" and is skipped without a warning, and the
    // fourth has no line feed.
    const Read r = readKeymap(std::string("keycode 2 = \xE9\0x\n", 16) + "keycode 30 = a\x01\n" +
                              std::string(100000, 'x') + "\nkeycode 31 = b");
    // All 16 records are from "keycode 31 = b", so the last line is read even without its line
    // feed.
    EXPECT_EQ(r.keymap.size(), 16u);
    ASSERT_EQ(r.warnings.size(), 2u);
    // The message repeats the symbol byte for byte, including the zero byte in the middle.
    EXPECT_EQ(r.warnings[0],
              std::string(ReaderWarning::SymbolNotParsed) + std::string("\xE9\0x", 3));
    EXPECT_EQ(r.warnings[1], std::string(ReaderWarning::SymbolNotParsed) + "a\x01");
    EXPECT_EQ(r.lines, (std::vector<int>{1, 2}));
}

TEST(ReaderTest, EmptyFileResultDependsOnEarlierFiles) {
    TempDir dir;
    KeymapParser p;
    // The parser is still empty here, so the result is false. The last call reads a file just as
    // empty but returns true, because the Escape from a.kmap is still in the table.
    EXPECT_FALSE(testutil::parseText(p, dir, "# nothing\n\n"));
    EXPECT_TRUE(testutil::parseText(p, dir, "keycode 1 = Escape\n", "a.kmap"));
    EXPECT_TRUE(testutil::parseText(p, dir, "# nothing\n", "b.kmap"));
}

TEST(ReaderTest, LaterFilesOverrideAndWarningsAddUp) {
    TempDir dir;
    LogCapture log;
    KeymapParser p;
    // Gives 17 records, 16 from the single letter and one for key 3, whose unknown prefix "x"
    // keeps its letter to one record. The "?" and the "x" are the first two warnings.
    EXPECT_TRUE(
        testutil::parseText(p, dir, "keycode 30 = a\nkeycode 2 = ?\nx keycode 3 = a\n", "a.kmap"));
    EXPECT_TRUE(
        testutil::parseText(p, dir, "shift keycode 30 = Escape\nkeycode 4 = ?\n", "b.kmap"));
    EXPECT_EQ(p.parseWarningCount(), 3);
    // Still 17 after the second file: its Escape replaces the record of key 30 with shift instead
    // of adding one.
    ASSERT_EQ(p.keymap().size(), 17u);
    // Sorted by keycode and then modifiers, index 0 is key 3, index 1 is key 30 alone and index 2
    // is key 30 with shift.
    EXPECT_EQ(p.keymap()[2].modifiers, 1);
    EXPECT_EQ(p.keymap()[2].vyrocode, Vyro::Key_Escape);
    // The character is replaced together with the code; nothing is left of the 'A' that the first
    // file stored here.
    EXPECT_EQ(p.keymap()[2].unicode, 0xFFFF);
}

} // namespace
