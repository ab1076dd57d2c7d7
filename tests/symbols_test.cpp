// Key symbol resolution and modifier names, directly and through the
// reader's cache of resolved symbols.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/keys.h"
#include "mapsmith/keymaptables.h"
#include "test_util.h"

using namespace VyroKeyboardMap;

namespace {

// The four outputs that one symbol lookup fills in, gathered so that a single comparison checks
// them together. The defaulted operator compares the members in order, so a test fails if any one
// of them differs.
struct Resolved {
    std::uint16_t unicode;
    std::uint32_t vyrocode;
    std::uint8_t flags;
    std::uint16_t special;
    bool operator==(const Resolved&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The flags are widened to int
// because a std::uint8_t would be streamed as a character, not as a number.
std::ostream& operator<<(std::ostream& os, const Resolved& r) {
    return os << std::hex << "(0x" << r.unicode << ", 0x" << r.vyrocode << ", 0x" << int{r.flags}
              << ", 0x" << r.special << ")";
}

// Builds a new parser for each call, so no answer can depend on an earlier lookup. That makes it
// the reference against which the cache test below compares a long-lived parser.
bool resolve(std::string_view token, Resolved& r) {
    KeymapParser p;
    return KeymapParserPeer::parseSymbol(p, token, r.unicode, r.vyrocode, r.flags, r.special);
}

struct SymbolCase {
    const char* token;
    Resolved expected;
};

// Expected character of a key that has none, such as F1. The token U+FFFF gives the same value, so
// the character alone cannot tell the two apart.
constexpr std::uint16_t None = 0xFFFF;
constexpr std::uint32_t Unknown = Vyro::Key_unknown;
constexpr std::uint8_t Letter = IsLetter;
constexpr std::uint8_t Modifier = IsModifier;
constexpr std::uint8_t Dead = IsDead;
constexpr std::uint8_t System = IsSystem;

// Each row gives token, character, key code, flags and special value. Modifier prefixes add their
// bits to the key code: Meta_Control_a is 0x08000000 | 0x04000000 | 0x41 = 0x0C000041. Console
// numbers count from 0x100, so Console_64 gives 0x100 + 63 = 0x13F. A leading plus only adds the
// Letter flag. Control_h is a case of its own, a different key code with no modifier bit. The name
// a has the capital's key code 0x41, while U+0061 keeps 0x61.
TEST(ParseSymbolTest, ValidSymbols) {
    const SymbolCase cases[] = {
        {"a", {0x61, 0x41, 0, 0}},
        {"+a", {0x61, 0x41, Letter, 0}},
        {"Z", {0x5A, 0x5A, 0, 0}},
        {"agrave", {0xE0, 0xE0, 0, 0}},
        {"Agrave", {0xC0, 0xC0, 0, 0}},
        {"space", {0x20, 0x20, 0, 0}},
        {"F1", {None, 0x01000030, 0, 0}},
        {"F35", {None, 0x01000052, 0, 0}},
        {"Shift", {None, 0x01000020, Modifier, ModShift}},
        {"AltGr", {None, 0x01001103, Modifier, ModAltGr}},
        {"Shift_L", {None, 0x01000020, Modifier, ModShiftL}},
        {"Alt_R", {None, 0x01001103, Modifier, ModAltGr}},
        {"AltGr_L", {None, 0x01000023, Modifier, ModAlt}},
        {"CtrlR", {None, 0x01000021, Modifier, ModCtrlR}},
        {"KP_Enter", {None, 0x21000005, 0, 0}},
        {"KP_1", {0x31, 0x20000031, 0, 0}},
        {"Meta_a", {0x61, 0x08000041, 0, 0}},
        {"Control_g", {0x67, 0x04000047, 0, 0}},
        {"Meta_Control_a", {0x61, 0x0C000041, 0, 0}},
        {"Shift_F1", {None, 0x03000030, 0, 0}},
        {"Control_h", {None, 0x01000003, 0, 0}},
        {"plain_a", {0x61, 0x41, 0, 0}},
        {"Home", {None, 0x01000010, 0, 0}},
        {"pound", {0xA3, 0xA3, 0, 0}},
        {"dead_ogonek", {0x2C, 0x0100125B, Dead, 0}},
        {"+dead_grave", {0x60, 0x01001250, Dead, 0}},
        {"dead_acute", {0x27, 0x01001251, Dead, 0}},
        {"Console_1", {None, 0x01000000, System, 0x100}},
        {"Console_64", {None, 0x01000000, System, 0x13F}},
        {"Console_128", {None, 0x01000000, System, 0x17F}},
        {"Decr_Console", {None, 0x01000000, System, 0x180}},
        {"Incr_Console", {None, 0x01000000, System, 0x181}},
        {"Boot", {None, 0x01000000, System, 0x200}},
        {"VyroZap", {None, 0x01000000, System, 0x300}},
        {"Alt_Console_2", {None, 0x09000000, System, 0x101}},
        {"U+20AC", {0x20AC, Unknown, 0, 0}},
        {"u+00e9", {0xE9, 0xE9, 0, 0}},
        {"U+0061", {0x61, 0x61, 0, 0}},
        {"U+001B", {0x1B, Unknown, 0, 0}},
        {"U+FFFF", {None, Unknown, 0, 0}},
        {"+U+0041", {0x41, 0x41, Letter, 0}},
        {"VoidSymbol", {None, Unknown, 0, 0}},
        {"nul", {None, Unknown, 0, 0}},
        {"+nul", {None, Unknown, Letter, 0}},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the results of the rows
    // after it.
    for (const auto& c : cases) {
        Resolved r{};
        EXPECT_TRUE(resolve(c.token, r)) << c.token;
        EXPECT_EQ(r, c.expected) << c.token;
    }
}

// Near misses of the accepted forms: a modifier prefix with nothing after it, wrong letter case
// (shift, Nul), code points without exactly four hexadecimal digits, and bare numbers. Meta_nul
// must fail although nul alone resolves, so a prefix is not accepted before every valid name.
TEST(ParseSymbolTest, InvalidSymbols) {
    for (const char* token :
         {"Meta",      "plain",       "shift",      "Control_j", "Linefeed",
          "_a",        "Meta_",       "Shift_Lock", "!",         "é",
          "Console_0", "Console_129", "Console_x",  "Console_",  "Console_-2147483648",
          "U+12G4",    "U+41",        "U+1F600",    "1",         "65",
          "0x41",      "+1",          "void",       "Nul",       "Meta_nul",
          "Break",     "+",           "keycode"}) {
        Resolved r{};
        EXPECT_FALSE(resolve(token, r)) << token;
    }
}

// Every named key resolves to exactly its table value; the character is the
// Latin-1 value where the key code (without the keypad bit) is one.
TEST(ParseSymbolTest, EveryTableRowResolves) {
    // The size is pinned, so adding or removing a table row means changing this number as well.
    ASSERT_EQ(symbol_map_size, 248);
    for (int i = 0; i < symbol_map_size; ++i) {
        const symbol_map_t& row = symbol_map[i];
        Resolved r{};
        const bool ok = resolve(row.symbol, r);
        // A row may hold a name without a usable key code. Such a name must be refused, not
        // resolved to Key_unknown, and there is nothing further to compare for it.
        if (row.vyrocode == Vyro::Key_unknown) {
            EXPECT_FALSE(ok) << row.symbol;
            continue;
        }
        // Must hold before the comparisons below, since the outputs of a failed lookup mean
        // nothing.
        ASSERT_TRUE(ok) << row.symbol;
        EXPECT_EQ(r.vyrocode, row.vyrocode) << row.symbol;
        // Without the keypad bit a keypad digit falls into the Latin-1 range: KP_1 has 0x20000031,
        // which leaves 0x31, its character. KP_Enter leaves 0x01000005, which is above 0xFF, so it
        // has no character.
        const std::uint32_t plain = row.vyrocode & ~Vyro::KeypadModifier;
        // Dead keys have to be looked up first. Their key codes, such as 0x01001250 for
        // dead_grave, lie above 0xFF, so the last branch would wrongly expect no character instead
        // of 0x60.
        if (const symbol_dead_unicode_t* dead = findDeadUnicode(row.vyrocode))
            EXPECT_EQ(r.unicode, dead->unicode) << row.symbol;
        else if (plain <= 0xFF)
            EXPECT_EQ(r.unicode, plain) << row.symbol;
        else
            EXPECT_EQ(r.unicode, 0xFFFF) << row.symbol;
    }
}

TEST(ParseSymbolTest, TablesHaveTheirSizesAndUniqueNames) {
    EXPECT_EQ(modifier_map_size, 10);
    EXPECT_EQ(symbol_synonyms_size, 31);
    EXPECT_EQ(symbol_dead_unicode_size, 6);
    // Comparing addresses, not contents, is what proves the names unique: if two rows shared a
    // name, the lookup could return only one of them and the check would fail for the other.
    for (int i = 0; i < symbol_map_size; ++i)
        EXPECT_EQ(findSymbol(symbol_map[i].symbol), &symbol_map[i]) << symbol_map[i].symbol;
    for (int i = 0; i < symbol_synonyms_size; ++i) {
        EXPECT_EQ(findSynonym(symbol_synonyms[i].from), &symbol_synonyms[i]);
        // A replacement is final: no alias leads to another alias.
        EXPECT_EQ(findSynonym(symbol_synonyms[i].to), nullptr) << symbol_synonyms[i].to;
    }
}

TEST(ParseModifierTest, Names) {
    KeymapParser p;
    const std::pair<const char*, std::uint8_t> valid[] = {
        {"shift", 0x01},   {"Shift", 0x01},   {"SHIFT", 0x01},   {"plain", 0x00}, {"meta", 0x08},
        {"alt", 0x08},     {"AltGr", 0x02},   {"CtrlL", 0x40},   {"ctrlr", 0x80}, {"shiftr", 0x20},
        {"control", 0x04}, {"CONTROL", 0x04}, {"cOnTrOl", 0x04}, {"ALT", 0x08},   {"PlAiN", 0x00},
    };
    for (const auto& [name, bits] : valid) {
        // A start value that no row expects, so a parser that returned true without storing a
        // result would be noticed, even for plain, whose result is 0.
        std::uint8_t mod = 0xAA;
        EXPECT_TRUE(KeymapParserPeer::parseModifier(p, name, mod)) << name;
        EXPECT_EQ(mod, bits) << name;
    }
    for (const std::string& name :
         {std::string(""), std::string("ctrl"), std::string("lshift"), std::string("shift_l"),
          std::string("controls"), std::string("shift\xC9"),
          // Only 'A' to 'Z' fold: not the bytes beside them, nor high bytes
          // whose low seven bits spell a capital, nor a NUL that pads a name.
          std::string("\xD3hift"), std::string("shif\xD4"), std::string("@lt"), std::string("[lt"),
          std::string("`lt"), std::string("alt\0", 4), std::string("\0alt", 4),
          std::string("SHIFT\xA0")}) {
        // On failure the output must keep its old value, which the last check of this loop
        // verifies.
        std::uint8_t mod = 0xAA;
        EXPECT_FALSE(KeymapParserPeer::parseModifier(p, name, mod)) << name;
        EXPECT_EQ(mod, 0xAA) << name;
    }
}

// Several modifier bits share one key code bit, and they are merged, not summed. AltGr (0x02) and
// Alt (0x08) both give 0x08000000, so 0x0F becomes 0x0E000000. The left and right bits count like
// the general ones: 0xC0, both Ctrl sides, gives 0x04000000.
TEST(ParseModifierTest, ToVyroModifiers) {
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0x00, 0},          {0x02, 0x08000000}, {0x08, 0x08000000}, {0x05, 0x06000000},
        {0x10, 0x02000000}, {0x0F, 0x0E000000}, {0xFF, 0x0E000000}, {0xC0, 0x04000000},
    };
    for (const auto& [mods, vyro] : cases)
        EXPECT_EQ(KeymapParserPeer::toVyroModifiers(mods), vyro) << int{mods};
}

} // namespace

namespace {

// The reader resolves symbols through a cache; whatever it holds, every
// answer must be the one parseSymbol() gives, the first time and the next.
TEST(ResolveSymbolTest, ShortNamesHaveOneKeyEach) {
    // Keys are made two ways: from a name inside a line, with bytes after it
    // that must not count, and from a name that must not be read past.
    // Every length, and bytes that zero padding could hide.
    std::vector<std::string> names = {"", std::string(1, '\0'), std::string(2, '\0'), "a",
                                      std::string("a\0", 2)};
    // A fixed seed repeats the same names in each run, so a failure can be reproduced.
    std::mt19937 rng(15);
    for (std::size_t n = 1; n <= 15; ++n) {
        // Odd rounds draw from all byte values. Even rounds keep only the two lowest bits, giving
        // bytes 0 to 3, so that NULs and names differing only in them come up often.
        for (int i = 0; i < 40; ++i) {
            std::string name;
            for (std::size_t k = 0; k < n; ++k)
                name += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng) &
                                          (i % 2 ? 0xFF : 0x03));
            names.push_back(name);
        }
    }
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
    for (const std::string& name : names) {
        const auto [plain, padded] = KeymapParserPeer::symbolKeys(name);
        ASSERT_EQ(plain, padded) << testing::PrintToString(name);
        // Remembers which name first produced a key. The random names can repeat, certainly so at
        // length 1 with 20 draws from four values, so meeting a key again is an error only if the
        // name differs.
        const auto [it, inserted] = seen.emplace(std::make_pair(plain.lo, plain.hi), name);
        EXPECT_TRUE(inserted || it->second == name)
            << testing::PrintToString(name) << " and " << testing::PrintToString(it->second);
    }
}

TEST(ResolveSymbolTest, CacheGivesTheSameAnswersAsParseSymbol) {
    std::vector<std::string> tokens{
        "VoidSymbol",   "nul",        "+a",        "+U+0041", "U+0041",     "u+00e9",
        "U+20AC",       "U+zzzz",     "U+004",     "U+00411", "Control_a",  "Meta_Control_b",
        "AltGr_Escape", "Console_12", "Console_0", "Boot",    "dead_grave", "Shift",
        "shift",        "nosuchname", "+",         "1",       "x",          "X",
        "Meta_nul",     "Linefeed",   "Control_j"};
    for (int i = 0; i < symbol_map_size; ++i) {
        tokens.emplace_back(symbol_map[i].symbol);
        // Appending, rather than "+" + std::string(...), sidesteps a false
        // -Wrestrict warning of g++ 12 in optimised builds.
        tokens.push_back(std::string("Meta_").append(symbol_map[i].symbol));
        tokens.push_back(std::string("+").append(symbol_map[i].symbol));
    }
    for (int i = 0; i < symbol_synonyms_size; ++i)
        tokens.emplace_back(symbol_synonyms[i].from);
    // More distinct names than the cache keeps, long and short.
    for (int i = 0; i < 20000; ++i)
        tokens.push_back((i % 2 ? "Meta_Control_unknown_" : "u") + std::to_string(i));
    tokens.push_back(std::string(200, 'F'));

    // One parser serves both passes, so its cache carries over from token to token, while
    // resolve() starts afresh each time.
    KeymapParser cached;
    // The second pass asks for every token again, after the first has sent more names through the
    // cache than it can keep.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& token : tokens) {
            Resolved want{};
            Resolved got{};
            const bool wantOk = resolve(token, want);
            const bool gotOk = KeymapParserPeer::resolveSymbol(
                cached, token, got.unicode, got.vyrocode, got.flags, got.special);
            ASSERT_EQ(gotOk, wantOk) << token;
            // The outputs are compared only for accepted tokens; for a refused one just the return
            // value has to agree.
            if (wantOk) {
                ASSERT_EQ(got, want) << token;
            }
        }
    }
}

} // namespace
