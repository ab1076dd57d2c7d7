// The keyboard-map table: one record per (key code, modifiers) pair, the
// last definition wins, and every file ends with the table in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "framework/keys.h"
#include "test_util.h"

using namespace VyroKeyboardMap;
using testutil::TempDir;

namespace {

std::vector<std::pair<int, int>> keys(const KeymapParser& p) {
    std::vector<std::pair<int, int>> out;
    for (const Mapping& m : p.keymap())
        out.emplace_back(m.keycode, m.modifiers);
    return out;
}

TEST(RecordsTest, FreshParserIsEmpty) {
    const KeymapParser p;
    EXPECT_EQ(p.parseWarningCount(), 0);
    EXPECT_TRUE(p.keymap().empty());
    EXPECT_TRUE(p.keycompose().empty());
}

TEST(RecordsTest, OrderingComparesKeycodeThenModifiers) {
    const Mapping a{30, 0, 0, 255, 0, 0};
    const Mapping b{31, 0, 0, 0, 0, 0};
    const Mapping c{30, 0, 0, ModShiftL, 0, 0};
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(c < a);
    EXPECT_FALSE(a < a);
}

TEST(RecordsTest, RedefinitionReplacesWholePayloadInPlace) {
    KeymapParser p;
    KeymapParserPeer::updateMapping(p, 30, 0, 'a', 0x41, IsLetter, 0);
    KeymapParserPeer::updateMapping(p, 20, 0, 't', 0x54, 0, 0);
    KeymapParserPeer::updateMapping(p, 30, 0, 0xFFFF, 0x01000000, IsSystem, 0x200);
    KeymapParserPeer::updateMapping(p, 30, 0, 'b', 0x42, 0, 0);
    // The record keeps its place until a sort; new records are appended.
    KeymapParserPeer::updateMapping(p, 30, ModShift, 'B', 0x42, 0, 0);
    KeymapParserPeer::updateMapping(p, 30, ModShiftL, 'C', 0x43, 0, 0);
    EXPECT_EQ(keys(p), (std::vector<std::pair<int, int>>{{30, 0}, {20, 0}, {30, 1}, {30, 16}}));
    const Mapping& m = p.keymap()[0];
    EXPECT_EQ(m.unicode, 'b');
    EXPECT_EQ(m.vyrocode, 0x42u);
    EXPECT_EQ(m.flags, 0); // neither IsLetter nor IsSystem survives
    EXPECT_EQ(m.special, 0);
}

// A run of records, as the reader hands over a key line, leaves the table as
// the same records defined one after another do: whether the run goes on in
// order after the table, steps back, redefines pairs, repeats a pair, comes
// after the table has left its order, or crosses the pages mapped ahead.
TEST(RecordsTest, RunDefinesAsDefinitionsOneAfterAnother) {
    using Records = std::vector<Mapping>;
    const auto ascending = [](int keycode, int first, int count, std::uint16_t unicode) {
        Records run;
        for (int k = 0; k < count; ++k) {
            const int slot = first + k;
            run.push_back(Mapping{static_cast<std::uint16_t>(keycode + slot / 256), unicode, 0x41,
                                  static_cast<std::uint8_t>(slot % 256), 0, 0});
        }
        return run;
    };
    const Mapping a{10, 'a', 0x41, 0, 0, 0};
    const Mapping b{10, 'b', 0x42, 1, 0, 0};
    const Mapping c{12, 'c', 0x43, 0, 0, 0};
    const Mapping far{0x400, 'f', 0x46, 0, 0, 0};
    struct Case {
        const char* name;
        Records before; // defined one by one first
        Records run;
    };
    const std::vector<Case> cases = {
        {"empty run", {a}, {}},
        {"into an empty table", {}, {a, b, c}},
        {"in order after the table", {a}, {b, c}},
        {"steps back inside the run", {a}, {b, c, Mapping{11, 'x', 0x58, 0, 0, 0}, far}},
        {"starts before the last record", {c}, {a, b}},
        {"redefines a pair", {a, b}, {Mapping{10, 'z', 0x5A, 1, 0, 0}, c}},
        {"repeats a pair", {}, {a, b, Mapping{10, 'y', 0x59, 1, 0, 0}}},
        {"after the order was broken", {c, a}, {Mapping{13, 'd', 0x44, 0, 0, 0}, b}},
        {"key codes past the reader's range", {a}, {c, far, Mapping{0x401, 'g', 0x47, 0, 0, 0}}},
        {"across the pages mapped ahead", ascending(1, 0, 100, 'p'), ascending(1, 100, 5000, 'q')},
    };
    const auto same = [](const Records& x, const Records& y) {
        return std::equal(
            x.begin(), x.end(), y.begin(), y.end(), [](const Mapping& m, const Mapping& n) {
                return std::tie(m.keycode, m.unicode, m.vyrocode, m.modifiers, m.flags,
                                m.special) ==
                       std::tie(n.keycode, n.unicode, n.vyrocode, n.modifiers, n.flags, n.special);
            });
    };
    for (const Case& c : cases) {
        KeymapParser byRun;
        KeymapParser oneByOne;
        for (const Mapping& m : c.before) {
            for (KeymapParser* p : {&byRun, &oneByOne})
                KeymapParserPeer::updateMapping(*p, m.keycode, m.modifiers, m.unicode, m.vyrocode,
                                                m.flags, m.special);
        }
        KeymapParserPeer::defineRun(byRun, c.run);
        for (const Mapping& m : c.run)
            KeymapParserPeer::updateMapping(oneByOne, m.keycode, m.modifiers, m.unicode, m.vyrocode,
                                            m.flags, m.special);
        EXPECT_TRUE(same(byRun.keymap(), oneByOne.keymap())) << c.name;
        // And the table goes on alike: the run's pairs defined again, which
        // finds them wherever the table keeps them, and the sort.
        for (KeymapParser* p : {&byRun, &oneByOne}) {
            for (const Mapping& m : c.run)
                KeymapParserPeer::updateMapping(*p, m.keycode, m.modifiers, 'w', 0x57, 0, 0);
            KeymapParserPeer::sortKeymap(*p);
        }
        EXPECT_TRUE(same(byRun.keymap(), oneByOne.keymap())) << c.name << ", then sorted";
    }
}

TEST(RecordsTest, ParseSortsAndIndexFollowsTheSort) {
    TempDir dir;
    KeymapParser p;
    ASSERT_TRUE(testutil::parseText(p, dir,
                                    "keycode 31 = b\n"
                                    "shiftl keycode 30 = C\n"
                                    "shift keycode 30 = B\n"
                                    "plain keycode 30 = a\n"
                                    "control keycode 30 = U+0001\n"));
    std::vector<std::pair<int, int>> expected{{30, 0}, {30, 1}, {30, 4}, {30, 16}};
    for (int mods = 0; mods < 16; ++mods)
        expected.emplace_back(31, mods);
    EXPECT_EQ(keys(p), expected);

    // After the sort, redefinitions must still find their (moved) records.
    ASSERT_TRUE(testutil::parseText(p, dir, "shift keycode 30 = X\nkeycode 31 = +z\n", "b.kmap"));
    EXPECT_EQ(keys(p), expected);
    EXPECT_EQ(p.keymap()[1].unicode, 'X');
    EXPECT_EQ(p.keymap()[4].unicode, 'z');
    EXPECT_EQ(p.keymap()[4].flags, IsLetter);

    // New records that fall between the sorted ones are merged into place, and
    // the index follows them there.
    ASSERT_TRUE(testutil::parseText(p, dir, "keycode 2 = F1\nshift keycode 30 = F2\n", "c.kmap"));
    expected.insert(expected.begin(), {2, 0});
    EXPECT_EQ(keys(p), expected);
    ASSERT_TRUE(testutil::parseText(p, dir, "keycode 2 = F3\nshift keycode 30 = F4\n", "d.kmap"));
    EXPECT_EQ(keys(p), expected);
    EXPECT_EQ(p.keymap()[0].vyrocode, Vyro::Key_F1 + 2);
    EXPECT_EQ(p.keymap()[2].vyrocode, Vyro::Key_F1 + 3);
}

TEST(RecordsTest, KeycodesBeyondTheReaderRangeAreStillUnique) {
    KeymapParser p;
    KeymapParserPeer::updateMapping(p, 0x1234, 7, 'a', 0x41, 0, 0);
    KeymapParserPeer::updateMapping(p, 0x1234, 7, 'b', 0x42, 0, 0);
    KeymapParserPeer::updateMapping(p, 0, 0, 'c', 0x43, 0, 0);
    ASSERT_EQ(p.keymap().size(), 2u);
    EXPECT_EQ(p.keymap()[0].unicode, 'b');
}

// Definitions come in order, out of order, as redefinitions, and for key
// codes past the reader's range, over several files: after each file's sort
// the table must hold one record per pair, in order, with the last payload
// given for it. (Out of order, a new pair is told from a redefinition by
// other means than a redefinition's position, which is looked up only when
// needed and again after a sort has moved records.)
TEST(RecordsTest, DefinitionsInAnyOrderKeepOneRecordPerPair) {
    std::mt19937 rng(20261215);
    const auto draw = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    using Payload = std::tuple<int, std::uint32_t, int, int>;
    for (int round = 0; round < 60; ++round) {
        KeymapParser p;
        std::map<std::pair<int, int>, Payload> model;
        int ascending = 0;
        int keycode_last = 0;
        int modifiers_last = 0;
        for (int file = 0; file < 4; ++file) {
            const int count = draw(0, 300);
            for (int i = 0; i < count; ++i) {
                int keycode = 0;
                int modifiers = 0;
                const int kind = draw(0, 9);
                if (kind < 5) {
                    // The next pair after the last ascending one.
                    ascending = std::min(ascending + draw(1, 40), 0x2FF * 256 + 255);
                    keycode = ascending >> 8;
                    modifiers = ascending & 0xFF;
                } else if (kind == 5 && !model.empty()) {
                    // The pair after the one defined last, in the table's
                    // order, as a layout given again redefines them.
                    auto it = model.upper_bound({keycode_last, modifiers_last});
                    if (it == model.end())
                        it = model.begin();
                    std::tie(keycode, modifiers) = it->first;
                } else if (kind < 8 && !model.empty()) {
                    // A pair defined before.
                    auto it = model.begin();
                    std::advance(it, draw(0, static_cast<int>(model.size()) - 1));
                    std::tie(keycode, modifiers) = it->first;
                } else if (kind == 8) {
                    keycode = draw(0, 0x2FF);
                    modifiers = draw(0, 255);
                } else {
                    keycode = draw(0x300, 0x310);
                    modifiers = draw(0, 3);
                }
                const Payload payload{draw(0, 0xFFFF), static_cast<std::uint32_t>(draw(0, 1 << 30)),
                                      draw(0, 255), draw(0, 0xFFFF)};
                KeymapParserPeer::updateMapping(
                    p, static_cast<std::uint16_t>(keycode), static_cast<std::uint8_t>(modifiers),
                    static_cast<std::uint16_t>(std::get<0>(payload)), std::get<1>(payload),
                    static_cast<std::uint8_t>(std::get<2>(payload)),
                    static_cast<std::uint16_t>(std::get<3>(payload)));
                model[{keycode, modifiers}] = payload;
                keycode_last = keycode;
                modifiers_last = modifiers;
            }
            KeymapParserPeer::sortKeymap(p);
            std::vector<std::pair<std::pair<int, int>, Payload>> got;
            for (const Mapping& m : p.keymap())
                got.push_back(
                    {{m.keycode, m.modifiers}, {m.unicode, m.vyrocode, m.flags, m.special}});
            const std::vector<std::pair<std::pair<int, int>, Payload>> want(model.begin(),
                                                                            model.end());
            ASSERT_EQ(got, want) << "round " << round << ", file " << file;
        }
    }
}

// A layout given twice, or a base redefined by a fuller one: the second
// part redefines the first's records in their stored order, all of them or
// some, with new keys among them, or in another order. The table must hold
// what the last definition of each pair gave, as a model computes it.
TEST(RecordsTest, LayoutDefinedAgainKeepsTheLastDefinitions) {
    const std::vector<std::string> symbols = {"a",      "B",      "F1",    "U+00e9", "Escape",
                                              "Meta_a", "KP_Add", "Shift", "nul",    "U+20ac"};
    std::mt19937 rng(20261216);
    const auto draw = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    KeymapParser resolver;
    using Values = std::tuple<int, std::uint32_t, int, int>;
    const auto valuesOf = [&resolver](const std::string& symbol) {
        std::uint16_t unicode = 0;
        std::uint32_t vyrocode = 0;
        std::uint8_t flags = 0;
        std::uint16_t special = 0;
        EXPECT_TRUE(
            KeymapParserPeer::resolveSymbol(resolver, symbol, unicode, vyrocode, flags, special));
        return Values{unicode, vyrocode, flags, special};
    };
    for (int round = 0; round < 40; ++round) {
        const int states = std::vector<int>{2, 4, 16, 128}[static_cast<std::size_t>(draw(0, 3))];
        std::string text = "keymaps 0-" + std::to_string(states - 1) + "\n";
        std::map<std::pair<int, int>, Values> model;
        const auto line = [&](int keycode) {
            text += "keycode " + std::to_string(keycode) + " =";
            for (int state = 0; state < states; ++state) {
                const std::string& symbol = symbols[static_cast<std::size_t>(draw(0, 9))];
                text += " " + symbol;
                // A symbol with neither character nor code makes no record
                // and leaves the pair as it was.
                const Values v = valuesOf(symbol);
                if (std::get<0>(v) != 0xFFFF || std::get<1>(v) != Vyro::Key_unknown)
                    model[{keycode, state}] = v;
            }
            text += "\n";
        };
        std::vector<int> keys;
        for (int keycode = draw(1, 5); keycode < 120; keycode += draw(1, 6))
            keys.push_back(keycode);
        for (const int keycode : keys)
            line(keycode);
        // The second part: the same keys, some of them, with new ones among
        // them, or shuffled.
        const int how = draw(0, 3);
        std::vector<int> again;
        for (const int keycode : keys) {
            if (how == 1 && draw(0, 2) == 0)
                continue;
            if (how == 2 && draw(0, 3) == 0)
                again.push_back(keycode + 200);
            again.push_back(keycode);
        }
        if (how == 3)
            std::shuffle(again.begin(), again.end(), rng);
        for (const int keycode : again)
            line(keycode);
        TempDir dir;
        KeymapParser p;
        ASSERT_TRUE(testutil::parseText(p, dir, text));
        ASSERT_EQ(p.parseWarningCount(), 0);
        std::vector<std::pair<std::pair<int, int>, Values>> got;
        for (const Mapping& m : p.keymap())
            got.push_back({{m.keycode, m.modifiers}, {m.unicode, m.vyrocode, m.flags, m.special}});
        const std::vector<std::pair<std::pair<int, int>, Values>> want(model.begin(), model.end());
        ASSERT_EQ(got, want) << "round " << round << ", second part " << how;
    }
}

// Keymaps whose lines are out of key-code order, in a few long runs and in
// many short ones: both end sorted, with every record's payload intact.
TEST(RecordsTest, LinesInAnyOrderEndSorted) {
    struct Case {
        const char* name;
        std::vector<int> keycodes;
    };
    std::vector<int> blocks;
    for (int block : {5, 1, 4, 2, 3})
        for (int k = 0; k < 40; ++k)
            blocks.push_back(block * 40 + k);
    std::vector<int> descending;
    for (int k = 300; k >= 1; --k)
        descending.push_back(k);
    const Case cases[] = {{"FewRuns", blocks}, {"ManyRuns", descending}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "keymaps 0-1\n";
        for (int k : c.keycodes)
            text += "keycode " + std::to_string(k) + " = U+" + std::to_string(1000 + k) + " U+" +
                    std::to_string(5000 + k) + "\n";
        TempDir dir;
        KeymapParser p;
        ASSERT_TRUE(testutil::parseText(p, dir, text));
        const auto& records = p.keymap();
        ASSERT_EQ(records.size(), 2 * c.keycodes.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& m = records[i];
            if (i > 0) {
                ASSERT_TRUE(records[i - 1] < m) << i;
            }
            const int base = m.modifiers == 0 ? 1000 : 5000;
            EXPECT_EQ(m.unicode, std::stoi(std::to_string(base + m.keycode), nullptr, 16));
        }
    }
}

} // namespace
