// The reading under --like-loadkeys: each construct on a small keymap, pinned
// to what `loadkeys -u --mktable` loads for the same text (the values in the
// comments), and Debian's keymaps typing what the console types.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/file.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeystables.h"
#include "mapsmith/warnings.h"
#include "test_util.h"
#include "testing/keymapparser_peer.h"

using namespace testutil;
using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

struct Expect {
    int keycode;
    int state;
    int unicode; // -1: no record in this state
    int flags;
};

struct Reading {
    std::string file; // the keymap's path, as warnings name it
    std::vector<Mapping> keymap;
    std::vector<Composing> compose;
    std::vector<std::string> log;
    bool parsed = false;
};

// `included`, when not empty, is the file "frag.inc" beside the keymap.
Reading readLikeLoadkeys(const std::string& text, const std::string& included = "") {
    const TempDir dir;
    if (!included.empty())
        dir.write("frag.inc", included);
    Reading r;
    const LogCapture log;
    KeymapParser p;
    p.setLikeLoadkeys(true);
    r.parsed = parseText(p, dir, text);
    r.file = dir.file("test.kmap");
    p.finishReading();
    r.keymap = p.keymap();
    r.compose = p.keycompose();
    r.log = log.lines();
    return r;
}

const Mapping* find(const std::vector<Mapping>& keymap, int keycode, int state) {
    for (const Mapping& m : keymap) {
        if (m.keycode == keycode && m.modifiers == state)
            return &m;
    }
    return nullptr;
}

bool hasRule(const std::vector<Composing>& compose, Composing c) {
    return std::any_of(compose.begin(), compose.end(), [&](const Composing& x) {
        return x.first == c.first && x.second == c.second && x.result == c.result;
    });
}

} // namespace

TEST(LikeLoadkeys, ConstructsTypeWhatLoadkeysLoads) {
    const int L = VyroKeyboardMap::IsLetter;
    const int D = VyroKeyboardMap::IsDead;
    struct Case {
        std::string name;
        std::string text;
        std::vector<Expect> expect;
    };
    const std::vector<Case> cases = {
        // euro and names beyond Latin-1: 0x20ac, 0x0161, 0x0153.
        {"euro", "keycode 18 = +e +E euro\n", {{18, 2, 0x20AC, 0}, {18, 0, 'e', L}}},
        {"names beyond Latin-1",
         "keycode 30 = scaron\nkeycode 31 = +oe\n",
         {{30, 0, 0x0161, 0}, {31, 0, 0x0153, L}}},
        // Names read under a charset: loadkeys gives the same characters.
        {"charset names",
         "charset \"koi8-r\"\nkeycode 30 = cyrillic_small_letter_a\nkeycode 31 = onehalf\n",
         {{30, 0, 0x0430, 0}, {31, 0, 0x00BD, 0}}},
        // A letter of the 8-bit range is loaded as its byte, which the
        // console shows in the keymap's charset: 0xfbbd 0xfbbc under
        // iso-8859-15 (oe, OE), 0x00bd for a name without "+"; 0xfbbb under
        // iso-8859-2 (t with caron).
        {"letters as bytes of the charset",
         "charset \"iso-8859-15\"\nkeycode 41 = +onehalf +onequarter\nkeycode 42 = onehalf\n",
         {{41, 0, 0x0153, L}, {41, 1, 0x0152, L}, {42, 0, 0x00BD, 0}}},
        // Under "iso-8859-1", a name beyond Latin-1 is the byte another
        // character set holds it at: 0xf0a4 0xf0bd 0xfba8.
        {"names beyond Latin-1 under iso-8859-1",
         "charset \"iso-8859-1\"\nkeycode 18 = euro oe +scaron\n",
         {{18, 0, 0xA4, 0}, {18, 1, 0xBD, 0}, {18, 2, 0xA8, L}}},
        // loadkeys matches the name in any case: the same values.
        {"names beyond Latin-1 under ISO-8859-1",
         "charset \"ISO-8859-1\"\nkeycode 18 = euro oe +scaron\n",
         {{18, 0, 0xA4, 0}, {18, 1, 0xBD, 0}, {18, 2, 0xA8, L}}},
        // A charset's own name wins over the Latin-1 one: under iso-8859-7
        // mu is the Greek letter (0x03bc, with or without '+'); without a
        // charset line the micro sign, a letter (0xfbb5) or not (0x00b5).
        {"mu under iso-8859-7",
         "charset \"iso-8859-7\"\nkeycode 50 = +mu mu\n",
         {{50, 0, 0x03BC, L}, {50, 1, 0x03BC, 0}}},
        {"mu without a charset line",
         "keycode 50 = +mu mu\n",
         {{50, 0, 0xB5, L}, {50, 1, 0xB5, 0}}},
        {"letter as a byte of iso-8859-2",
         "charset \"iso-8859-2\"\nkeycode 43 = +U+00bb\n",
         {{43, 0, 0x0165, L}}},
        // "one \" then "two three": 0xf031 0xf032 0xf033 in states 0-2.
        {"continuation",
         "keycode 37 = one \\\n two three\nkeycode 38 = four\\\nfive\n",
         {{37, 0, '1', 0}, {37, 1, '2', 0}, {37, 2, '3', 0}, {38, 0, '4', 0}, {38, 1, '5', 0}}},
        // A backslash in a comment continues nothing.
        {"comment backslash", "# a comment \\\nkeycode 33 = x\n", {{33, 0, 'x', L}}},
        // 0x28 is key 40, 041 is key 33.
        {"key codes in any base",
         "keycode 0x28 = q\nkeycode 041 = r\n",
         {{40, 0, 'q', L}, {33, 0, 'r', L}}},
        // A single symbol stands for every defined state; a letter takes its
        // case there: 0xfb61 0xfb41 ctrl 0xf001 alt 0xf861, eacute 0xe9 in all.
        {"single symbol",
         "keymaps 0-15\nkeycode 30 = a\nkeycode 32 = eacute\n",
         {{30, 0, 'a', L},
          {30, 1, 'A', L},
          {30, 3, 'A', L},
          {30, 4, 'a', 0},
          {30, 8, 'a', 0},
          {30, 9, 'A', 0},
          {32, 0, 0xE9, 0},
          {32, 13, 0xE9, 0}}},
        // Without a keymaps line the states are those lines use; a single
        // symbol undoes the key's earlier states (exclam in alt, not y).
        {"single symbol after others",
         "alt keycode 34 = y\nkeycode 34 = exclam\nkeycode 35 = a b c\nkeycode 35 = e\n",
         {{34, 8, '!', 0}, {34, 2, '!', 0}, {35, 1, 'E', L}, {35, 2, 'e', L}}},
        // Dead keys beyond the six: ogonek is cedilla's (0xf405), abovering
        // the console's ring (0xf409).
        {"dead keys",
         "keycode 34 = dead_ogonek dead_abovering\n",
         {{34, 0, ',', D}, {34, 1, '*', D}}},
        // After a keymaps line, a key line defines every declared state:
        // those it has no symbols for are emptied (0xf071 0xf072, then
        // 0xf200), by "keycode 41 =" all of them.
        {"short lines after keymaps",
         "keymaps 0-1,8-9\nkeycode 40 = x y z w\nkeycode 40 = q r\n"
         "keycode 41 = a b\nkeycode 41 =\n",
         {{40, 0, 'q', 0}, {40, 1, 'r', 0}, {40, 8, -1, 0}, {40, 9, -1, 0}, {41, 0, -1, 0}}},
        // Without one, the states a line does not reach keep what they had
        // (0xf07a 0xf077 0xf061); VoidSymbol empties its state (0xf200).
        {"short lines without keymaps",
         "keycode 30 = a b c d\nshift keycode 30 = VoidSymbol\n"
         "keycode 40 = x y z w\nkeycode 40 = q r\nkeycode 41 = a b\nkeycode 41 =\n",
         {{30, 0, 'a', 0},
          {30, 1, -1, 0},
          {30, 2, 'c', 0},
          {40, 2, 'z', 0},
          {40, 3, 'w', 0},
          {41, 0, 'a', 0}}},
        // Console actions leave their state without a record: 0xf203 in
        // state 1, and the key's other states keep their characters.
        {"console action",
         "keycode 50 = m Show_Memory M\n",
         {{50, 0, 'm', 0}, {50, 1, -1, 0}, {50, 2, 'M', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readLikeLoadkeys(c.text);
        EXPECT_TRUE(r.parsed);
        for (const Expect& e : c.expect) {
            SCOPED_TRACE("key " + std::to_string(e.keycode) + " state " + std::to_string(e.state));
            const Mapping* m = find(r.keymap, e.keycode, e.state);
            if (e.unicode < 0) {
                EXPECT_EQ(m, nullptr);
                continue;
            }
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->unicode, e.unicode);
            EXPECT_EQ(m->flags, e.flags);
        }
    }
}

TEST(LikeLoadkeys, ControlAndAltStatesOfALetterCarryTheirModifiers) {
    const Reading r = readLikeLoadkeys("keymaps 0-15\nkeycode 30 = a\n");
    const Mapping* control = find(r.keymap, 30, VyroKeyboardMap::ModControl);
    const Mapping* alt = find(r.keymap, 30, VyroKeyboardMap::ModAlt | VyroKeyboardMap::ModShift);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(alt, nullptr);
    EXPECT_NE(control->vyrocode & Vyro::ControlModifier, 0U);
    EXPECT_NE(alt->vyrocode & Vyro::AltModifier, 0U);
    EXPECT_EQ(alt->unicode, 'A'); // Meta_A: 0xf841
    EXPECT_EQ(r.keymap.size(), 16U);
}

TEST(LikeLoadkeys, AltIsMetaAsLoadkeysGivesIt) {
    // Each row: a state and the character it types, as Meta (the character
    // with Alt) or plain; the value loadkeys loads in the comment.
    struct State {
        int keycode;
        int state;
        int unicode; // -1: no record in this state
        bool meta;
    };
    struct Case {
        std::string name;
        std::string text;
        std::vector<State> expect;
    };
    const std::vector<Case> cases = {
        // An Alt state set by an earlier line keeps it: alt 0xf82b, shift
        // alt 0xf862.
        {"set before",
         "keymaps 0-1,8-9\nalt_is_meta\nalt keycode 16 = Meta_plus\nkeycode 16 = a b\n",
         {{16, 8, '+', true}, {16, 9, 'b', true}}},
        // A later line leaves the Meta form of the first: 0xf063, alt 0xf861.
        {"changed later",
         "keymaps 0-1,8-9\nalt_is_meta\nkeycode 16 = a b\nkeycode 16 = c d\n",
         {{16, 0, 'c', false}, {16, 8, 'a', true}, {16, 9, 'b', true}}},
        // A line with a modifier gives it too: alt 0xf863.
        {"modifier line",
         "keymaps 0-1,8-9\nalt_is_meta\nplain keycode 16 = c\nkeycode 16 = a b\n",
         {{16, 8, 'c', true}}},
        // Lines before alt_is_meta give nothing: alt 0xf200, then 0xf863.
        {"read before",
         "keymaps 0-1,8-9\nkeycode 16 = a b\nalt_is_meta\nkeycode 17 = c d\n",
         {{16, 8, -1, false}, {17, 8, 'c', true}}},
        // A single symbol undoes what an earlier one gave: alt 0xf82c,
        // control alt 0xf82c, control 0xf02c.
        {"single symbol again",
         "keymaps 0-2,4-6,8,12\nalt_is_meta\nkeycode 83 = KP_Period\nkeycode 83 = comma\n",
         {{83, 8, ',', true}, {83, 12, ',', true}, {83, 4, ',', false}}},
        // Single symbols with every state declared: shift alt 0xf82d; altgr
        // alt from the later altgr line, 0xf865.
        {"single symbol, declared",
         "keymaps 0-2,8-10\nalt_is_meta\nkeycode 16 = minus\naltgr keycode 16 = e\n",
         {{16, 8, '-', true}, {16, 9, '-', true}, {16, 10, 'e', true}}},
        // Without a keymaps line: an Alt state first used after a single
        // symbol takes the symbol where a line set the state without Alt
        // (alt 0xf02d), its Meta form where that took the symbol too (shift
        // alt 0xf82d); a letter takes its own (altgr alt 0xf871).
        {"single symbol, states used later",
         "alt_is_meta\nkeycode 16 = minus\nalt keycode 17 = x\nshift alt keycode 17 = y\n"
         "shift keycode 17 = z\nkeycode 18 = q\naltgr keycode 18 = e\naltgr alt keycode 19 = y\n",
         {{16, 8, '-', false},
          {16, 9, '-', true},
          {16, 1, '-', false},
          {18, 10, 'q', true},
          {18, 2, 'e', false}}},
        // After a keymaps line, under alt_is_meta a short key line leaves
        // the states it has no symbols for as they were (altgr 0xf07a, alt
        // 0xf061) or empty, and a later line gives them no Meta form
        // (0xf200); "keycode 42 =" empties them the same way.
        {"short lines after keymaps",
         "keymaps 0-2,8-10\nalt_is_meta\nkeycode 40 = x y z a b c\nkeycode 40 = q r\n"
         "keycode 41 = +adiaeresis +Adiaeresis\nkeycode 41 = a b c\n"
         "keycode 42 =\nkeycode 42 = a b c\n",
         {{40, 2, 'z', false},
          {40, 8, 'a', false},
          {40, 10, 'c', false},
          {41, 8, -1, false},
          {41, 10, -1, false},
          {42, 8, -1, false},
          {42, 9, -1, false}}},
        // Only ASCII has a Meta form: the letters of the upper half give
        // their Alt states nothing, and a later line gives them its own
        // (alt 0xf87e, shift alt 0xf85e); a single +adiaeresis types itself
        // with Alt (0xfbe4); ssharp +eacute leave Alt empty (0xf200).
        {"upper half of the 8-bit range",
         "alt_is_meta\nalt keycode 59 = a\nshift alt keycode 59 = b\n"
         "keycode 40 = +adiaeresis +Adiaeresis\nkeycode 40 = asciitilde asciicircum\n"
         "keycode 41 = +adiaeresis\nkeycode 42 = ssharp +eacute\n",
         {{40, 8, '~', true},
          {40, 9, '^', true},
          {41, 8, 0xE4, false},
          {41, 9, 0xE4, false},
          {42, 8, -1, false},
          {42, 9, -1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readLikeLoadkeys(c.text);
        EXPECT_TRUE(r.parsed);
        for (const State& e : c.expect) {
            SCOPED_TRACE("key " + std::to_string(e.keycode) + " state " + std::to_string(e.state));
            const Mapping* m = find(r.keymap, e.keycode, e.state);
            if (e.unicode < 0) {
                EXPECT_EQ(m, nullptr);
                continue;
            }
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->unicode, e.unicode);
            EXPECT_EQ((m->vyrocode & Vyro::AltModifier) != 0, e.meta);
        }
    }
}

TEST(LikeLoadkeys, IncludesAreReadFromTheFirstPlaceLoadkeysLooks) {
    // A keymap at root/a/b/ includes "frag": loadkeys reads the first of
    // root/a/b/, root/a/include/, root/include/ that holds frag.inc, once
    // (key 30 types the letter of that one; 0xfb63, 0xfb64, 0xfb65).
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> fragments; // where, key 30 =
        int letter;
    };
    const std::vector<Case> cases = {
        {"two levels up", {{"include", "c"}}, 'c'},
        {"one level up first", {{"include", "c"}, {"a/include", "d"}}, 'd'},
        {"next to the keymap first", {{"include", "c"}, {"a/include", "d"}, {"a/b", "e"}}, 'e'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.mkdir("a/b");
        dir.mkdir("a/include");
        dir.mkdir("include");
        for (const auto& [where, letter] : c.fragments)
            dir.write(where + "/frag.inc", "keycode 30 = " + letter + "\n");
        const std::string kmap = dir.write("a/b/t.kmap", "include \"frag\"\n");
        for (const bool like : {true, false}) {
            const LogCapture log;
            KeymapParser p;
            p.setLikeLoadkeys(like);
            Vyro::File f(kmap);
            ASSERT_TRUE(f.openRead());
            const bool parsed = p.parseKmap(f);
            p.finishReading();
            // Without the flag, root/include/ is not searched.
            if (!like && c.fragments.size() == 1) {
                EXPECT_FALSE(parsed);
                continue;
            }
            const Mapping* m = find(p.keymap(), 30, 0);
            ASSERT_NE(m, nullptr);
            if (like) {
                EXPECT_EQ(m->unicode, c.letter);
                EXPECT_EQ(p.includesRead().size(), 1U);
            }
        }
    }
}

TEST(LikeLoadkeys, ComposeTables) {
    struct Case {
        std::string name;
        std::string text;
        std::string included; // frag.inc, when not empty
        std::size_t rules;
        std::vector<Composing> expect; // among the rules
        bool note;                     // the default accent table was added, and said so
    };
    const std::vector<Case> cases = {
        {"as usual", "keycode 30 = a\ncompose as usual\n", "", 68, {{'`', 'a', 0xE0}}, false},
        {"as usual for latin-1",
         "keycode 30 = a\ncompose as usual for \"iso-8859-1\"\n",
         "",
         68,
         {{'"', 'y', 0xFF}},
         false},
        {"dead keys, no compose line",
         "keycode 40 = dead_acute\nkeycode 18 = e\n",
         "",
         68,
         {{'\'', 'e', 0xE9}},
         true},
        {"dead keys and own rules",
         "keycode 40 = dead_acute\ncompose '\\'' 'e' to 'x'\n",
         "",
         1,
         {{'\'', 'e', 'x'}},
         false},
        {"no dead keys", "keycode 18 = e\n", "", 0, {}, false},
        // A space or a no-break space between apostrophes is a character:
        // {'\'', '\040', 0x0027}, {'"', '\240', 0x00e4}.
        {"quoted space and no-break space",
         "keycode 40 = dead_acute\ncompose '\\'' ' ' to '\\''\ncompose '\"' '\xA0' to '\xE4'\n",
         "",
         2,
         {{'\'', ' ', '\''}, {'"', 0xA0, 0xE4}},
         false},
        // A backslash and a byte or octal digits; a token right after a
        // quoted one; '!' begins a comment: {'\\', 'A', 0x0078}.
        {"escapes, adjacent tokens, comment",
         "keycode 40 = dead_acute\ncompose '\\\\' '\\101' to'x' ! a comment\n",
         "",
         1,
         {{'\\', 'A', 'x'}},
         false},
        // The run's last charset line, in whichever file, reads the bytes
        // of later compose lines: {'-', 'E', 0x20ac}, {'"', 'Y', 0x0178}
        // under iso-8859-15 from the including file ...
        {"charset of the including file",
         "charset \"iso-8859-15\"\nkeycode 40 = dead_acute\ninclude \"frag\"\n",
         "compose '-' 'E' to '\xA4'\ncompose '\"' 'Y' to '\xBE'\n",
         2,
         {{'-', 'E', 0x20AC}, {'"', 'Y', 0x0178}},
         false},
        // ... and under iso-8859-7 from an included one, the names too:
        // {'m', 'u', 0x03bc}, {'\'', '\1661', 0x03ac}.
        {"charset of an included file",
         "keycode 40 = dead_acute\ninclude \"frag\"\ncompose 'm' 'u' to mu\n"
         "compose '\\'' '\xE1' to '\xDC'\n",
         "charset \"iso-8859-7\"\n",
         2,
         {{'m', 'u', 0x03BC}, {'\'', 0x03B1, 0x03AC}},
         false},
        // Under iso-8859-1 euro is the byte 0xa4: {'-', 'E', '\244'}.
        {"name under iso-8859-1",
         "charset \"iso-8859-1\"\nkeycode 30 = a\ncompose '-' 'E' to euro\n",
         "",
         1,
         {{'-', 'E', 0xA4}},
         false},
        // "compose as usual" is read in the charset in force at its line:
        // {'\'', 'Y', 0x0130}, {'-', 'D', 0x011e} under iso-8859-9, and
        // {'\'', 'Y', 0x00dd} before the charset line.
        {"as usual under iso-8859-9",
         "charset \"iso-8859-9\"\nkeycode 30 = a\ncompose as usual for \"iso-8859-1\"\n",
         "",
         68,
         {{'\'', 'Y', 0x0130}, {'\'', 'y', 0x0131}, {'-', 'D', 0x011E}, {'`', 'a', 0xE0}},
         false},
        {"as usual before the charset line",
         "keycode 30 = a\ncompose as usual\ncharset \"iso-8859-9\"\n",
         "",
         68,
         {{'\'', 'Y', 0xDD}, {'-', 'D', 0xD0}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readLikeLoadkeys(c.text, c.included);
        EXPECT_EQ(r.compose.size(), c.rules);
        for (const Composing& rule : c.expect) {
            EXPECT_TRUE(hasRule(r.compose, rule))
                << std::hex << rule.first << " " << rule.second << " " << rule.result;
        }
        const bool noted = std::any_of(r.log.begin(), r.log.end(), [](const std::string& l) {
            return l.find("default accent table") != std::string::npos;
        });
        EXPECT_EQ(noted, c.note);
        EXPECT_EQ(std::count_if(r.log.begin(), r.log.end(),
                                [](const std::string& l) { return l.rfind("Warning", 0) == 0; }),
                  0);
    }
}

TEST(LikeLoadkeys, MessagesSumUpConsoleActionsAndNameEveryLoss) {
    const Reading r = readLikeLoadkeys("keymaps 0-2\n"
                                       "keycode 50 = m Show_Memory Ascii_5\n"
                                       "keycode 51 = Show_Memory\n"
                                       "keycode 52 = nosuchname\n"
                                       "compose as usual for \"iso-8859-2\"\n");
    const std::vector<std::string> expected = {
        warn(r.file, 4, std::string(ReaderWarning::SymbolNotParsed) + "nosuchname"),
        warn(r.file, 5, ReaderWarning::ComposeAsUsualUnknown),
        "Note: 3 console-only action(s) left out, a vmap has no place for them: Show_Memory, "
        "Ascii_5",
    };
    EXPECT_EQ(r.log, expected);
}

TEST(LikeLoadkeys, ConsoleActionsAreCountedEachTimeAndNamedOnceInTheOrderMet) {
    // A name met again is counted by the number it got when first resolved;
    // one that the symbol cache does not hold (a number, or any name once
    // the cache is full) by its bytes. Both must give the same line.
    std::string full;
    for (int i = 0; i < 8300; ++i)
        full += "keycode 30 = zz" + std::to_string(i) + "\n";
    const std::string repeated = "keycode 50 = Show_Memory m Show_Memory\n"
                                 "keycode 51 = Show_Memory\n"
                                 "keycode 52 = Ascii_5 a\n";
    const std::string repeatedNote = "Note: 4 console-only action(s) left out, a vmap has no "
                                     "place for them: Show_Memory, Ascii_5";
    struct Case {
        std::string name;
        std::string text;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"names met again", repeated, repeatedNote},
        {"names met again after the symbol cache is full", full + repeated, repeatedNote},
        // 0x203 and 515 are the same action (Show_Memory), each listed as
        // it is written.
        {"numbers", "keycode 50 = 0x203 Show_Memory 0x203 515 m\nkeycode 51 = Show_Memory\n",
         "Note: 5 console-only action(s) left out, a vmap has no place for them: 0x203, "
         "Show_Memory, 515"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readLikeLoadkeys(c.text);
        EXPECT_TRUE(r.parsed);
        const auto notes = std::count_if(r.log.begin(), r.log.end(), [](const std::string& l) {
            return l.rfind("Note: ", 0) == 0 && l.find("console-only") != std::string::npos;
        });
        EXPECT_EQ(notes, 1);
        EXPECT_NE(std::find(r.log.begin(), r.log.end(), c.note), r.log.end());
    }
}

TEST(LikeLoadkeys, KeyCodesAreReadAsCReadsNumbers) {
    // Key codes (and numbers) are read as strtoul() with base 0 reads them,
    // the whole token or nothing; most are read without it, and both ways
    // must agree on every token: here each of up to five bytes from a set
    // that reaches every branch, and the edges named below.
    const auto c = [](const std::string& token) -> std::uint16_t {
        char* end = nullptr;
        const unsigned long value = std::strtoul(token.c_str(), &end, 0);
        if (token.empty() || *end != '\0' || value >= 0xFFFF)
            return 0xFFFF;
        return static_cast<std::uint16_t>(value);
    };
    std::vector<std::string> tokens = {
        "30", "767", "65534", "65535", "65536", "99999", "100000", "0x1e",       "0X1E", "036",
        "08", "+30", "-0",    "-1",    " 30",   "30 ",   "1e2",    "4294967296", "0x",   "00030"};
    const std::string alphabet = "01789x+-a";
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : shorter) {
            for (const char ch : alphabet)
                longer.push_back(t + ch);
        }
        tokens.insert(tokens.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    tokens.emplace_back("");
    int differing = 0;
    for (const std::string& t : tokens) {
        if (KeymapParserPeer::loadkeysKeycode(t) != c(t) && ++differing <= 10)
            ADD_FAILURE() << "'" << t << "': " << KeymapParserPeer::loadkeysKeycode(t)
                          << ", strtoul " << c(t);
    }
    EXPECT_EQ(differing, 0);
}

TEST(LikeLoadkeys, NamesAreFoundInLoadkeysTablesAsByLinearSearch) {
    // The search compares the rows' C strings byte by byte: held against a
    // plain search of the whole table, for every name, the names one byte
    // shorter or longer, one with a zero byte after it, and its last byte
    // changed by one either way.
    struct Table {
        std::string name;
        const loadkeys_symbol_t* rows;
        int size;
        const loadkeys_symbol_t* (*find)(std::string_view);
    };
    const std::vector<Table> tables = {
        {"names", loadkeys_symbols, loadkeys_symbols_size, findLoadkeysSymbol},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const loadkeys_symbol_t* end = t.rows + t.size;
        const auto linear = [&](std::string_view name) -> const loadkeys_symbol_t* {
            const loadkeys_symbol_t* row = std::find_if(
                t.rows, end, [&](const loadkeys_symbol_t& r) { return name == r.name(); });
            return row == end ? nullptr : row;
        };
        for (int i = 0; i < t.size; ++i) {
            const std::string name = t.rows[i].name();
            // The search needs the rows in ascending order; and loadkeys
            // reads "U+0071" as a code point, never as a name in these
            // tables, which the reader counts on.
            if (i > 0) {
                ASSERT_LT(std::string_view(t.rows[i - 1].name()), std::string_view(name));
            }
            EXPECT_FALSE(name.size() == 6 && name[1] == '+' && (name[0] == 'U' || name[0] == 'u'))
                << name;
            std::vector<std::string> probes = {name, name + "x", name + std::string(1, '\0')};
            if (!name.empty()) {
                probes.push_back(name.substr(0, name.size() - 1));
                for (const int step : {-1, 1}) {
                    std::string changed = name;
                    changed.back() = static_cast<char>(changed.back() + step);
                    probes.push_back(changed);
                }
            }
            for (const std::string& p : probes)
                EXPECT_EQ(t.find(p), linear(p)) << "'" << p << "'";
        }
        EXPECT_EQ(t.find(""), linear(""));
        EXPECT_EQ(t.find("\xff\xff"), nullptr);
    }
}

TEST(LikeLoadkeys, WithoutTheFlagTheReadingIsUnchanged) {
    // The same text read both ways: the default keeps its own rules (one
    // state for a non-letter, sixteen for a letter, no continuation).
    // (A key code in hexadecimal is out of range there and ends the reading.)
    const std::string text = "keycode 32 = eacute\nkeycode 37 = one \\\n two\nkeycode 0x28 = q\n";
    const TempDir dir;
    KeymapParser p;
    const LogCapture log;
    ASSERT_TRUE(parseText(p, dir, text));
    p.finishReading();
    EXPECT_EQ(find(p.keymap(), 40, 0), nullptr);
    EXPECT_NE(find(p.keymap(), 32, 0), nullptr);
    EXPECT_EQ(find(p.keymap(), 32, 1), nullptr);
    EXPECT_EQ(find(p.keymap(), 37, 1), nullptr);
    EXPECT_TRUE(p.keycompose().empty());
}

// ---------------------------------------------------------------------------
// Through the program, on Debian's keymaps (console-data).

namespace {

const std::string KeymapRoot = "/usr/share/keymaps/i386";

std::map<std::pair<int, int>, Mapping> readVmap(const std::string& bytes,
                                                std::vector<Composing>& compose) {
    const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto u16 = [&](std::size_t i) { return (u8(i) << 8) | u8(i + 1); };
    const auto u32 = [&](std::size_t i) {
        return (std::uint32_t(u16(i)) << 16) | std::uint32_t(u16(i + 2));
    };
    std::map<std::pair<int, int>, Mapping> records;
    const std::uint32_t n = u32(8);
    const std::uint32_t c = u32(12);
    std::size_t pos = 16;
    for (std::uint32_t i = 0; i < n; ++i, pos += 12) {
        const Mapping m{static_cast<std::uint16_t>(u16(pos)),
                        static_cast<std::uint16_t>(u16(pos + 2)),
                        u32(pos + 4),
                        u8(pos + 8),
                        u8(pos + 9),
                        static_cast<std::uint16_t>(u16(pos + 10))};
        records[{m.keycode, m.modifiers}] = m;
    }
    for (std::uint32_t i = 0; i < c; ++i, pos += 6) {
        compose.push_back(Composing{static_cast<std::uint16_t>(u16(pos)),
                                    static_cast<std::uint16_t>(u16(pos + 2)),
                                    static_cast<std::uint16_t>(u16(pos + 4))});
    }
    return records;
}

} // namespace

TEST(LikeLoadkeysDebian, FrLatin9GivesEuroOnAltGrE) {
    const std::string dir = KeymapRoot + "/azerty";
    if (!fileExists(dir + "/fr-latin9.kmap.gz"))
        GTEST_SKIP() << "console-data is not installed";
    const TempDir out;
    const RunResult r =
        runProgram({"--like-loadkeys", "fr-latin9.kmap.gz", out.file("fr.vmap")}, dir);
    EXPECT_EQ(r.status, 0);
    std::vector<Composing> compose;
    const auto records = readVmap(readFile(out.file("fr.vmap")), compose);
    ASSERT_TRUE(records.count({18, VyroKeyboardMap::ModAltGr}));
    EXPECT_EQ(records.at({18, VyroKeyboardMap::ModAltGr}).unicode, 0x20AC);

    // Without the flag: the plain e of the included fragment, as before.
    const RunResult d = runProgram({"fr-latin9.kmap.gz", out.file("plain.vmap")}, dir);
    std::vector<Composing> none;
    const auto plain = readVmap(readFile(out.file("plain.vmap")), none);
    EXPECT_NE(plain.at({18, VyroKeyboardMap::ModAltGr}).unicode, 0x20AC);
}

TEST(LikeLoadkeysDebian, DeLatin1DeadKeysCompose) {
    const std::string dir = KeymapRoot + "/qwertz";
    if (!fileExists(dir + "/de-latin1.kmap.gz"))
        GTEST_SKIP() << "console-data is not installed";
    const TempDir out;
    const RunResult r =
        runProgram({"--like-loadkeys", "de-latin1.kmap.gz", out.file("de.vmap")}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("default accent table"), std::string::npos);
    std::vector<Composing> compose;
    const auto records = readVmap(readFile(out.file("de.vmap")), compose);
    // The acute dead key (key 13) and then e give é.
    ASSERT_TRUE(records.count({13, 0}));
    const Mapping& dead = records.at({13, 0});
    EXPECT_EQ(dead.flags, VyroKeyboardMap::IsDead);
    EXPECT_TRUE(hasRule(compose, Composing{dead.unicode, 'e', 0xE9}));
}

TEST(LikeLoadkeysDebian, MacDvorakFindsItsIncludeWhereLoadkeysDoes) {
    // mac/mac-dvorak includes mac-linux-keys-bare.inc, which only
    // i386/include/ holds: loadkeys finds it in its own data directory.
    const std::string dir = "/usr/share/keymaps/mac";
    if (!fileExists(dir + "/mac-dvorak.kmap.gz") ||
        !fileExists("/usr/share/keymaps/i386/include/mac-linux-keys-bare.inc.gz"))
        GTEST_SKIP() << "console-data is not installed";
    const TempDir out;
    const RunResult r =
        runProgram({"--like-loadkeys", "mac-dvorak.kmap.gz", out.file("dvorak.vmap")}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("could not locate"), std::string::npos) << r.err;
    std::vector<Composing> compose;
    const auto records = readVmap(readFile(out.file("dvorak.vmap")), compose);
    // Space and the keypad's equals sign come from the include; so does the
    // single symbol (Shift) on key 42, whose filled AltGr state takes the
    // key's last plain symbol, backslash (0xf020, 0xf03d, 0xf05c).
    const std::vector<Expect> expect = {
        {57, 0, ' ', 0}, {57, 1, ' ', 0}, {117, 0, '=', 0}, {42, 2, '\\', 0}};
    for (const Expect& e : expect) {
        SCOPED_TRACE("key " + std::to_string(e.keycode) + " state " + std::to_string(e.state));
        ASSERT_TRUE(records.count({e.keycode, e.state}));
        EXPECT_EQ(records.at({e.keycode, e.state}).unicode, e.unicode);
    }
}

TEST(LikeLoadkeysCli, BadInputGivesTheSameMessagesAndStatus) {
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing defined", "# only a comment\n"},
        {"key code out of range", "keycode 1000 = a\n"},
        {"unknown symbol", "keycode 30 = nosuchname\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("in.kmap", c.text);
        const RunResult plain = runProgram({"in.kmap", "plain.vmap"}, dir.path());
        const RunResult like = runProgram({"--like-loadkeys", "in.kmap", "like.vmap"}, dir.path());
        EXPECT_EQ(like.status, plain.status);
        EXPECT_EQ(like.err, plain.err);
        EXPECT_EQ(readFile(dir.file("like.vmap")), readFile(dir.file("plain.vmap")));
    }
    const TempDir dir;
    const RunResult missing =
        runProgram({"--like-loadkeys", "missing.kmap", "out.vmap"}, dir.path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Could not read from 'missing.kmap'.\n");
    EXPECT_FALSE(fileExists(dir.file("out.vmap")));
}
