// The character names checked against a list we did not write: X11's
// keysymdef.h (Debian's x11proto-dev), where a Latin-1 keysym's value is its
// code point. Most character names of the symbol table are X11's names too,
// so a slip in one of their values shows up here even when every test built
// from our own tables agrees with it. The few names X11 spells differently
// are listed by hand below. The test is skipped where the header is not
// installed.

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapsmith/keymaptables.h"
#include "test_util.h"

namespace {

const char* const KeysymdefPath = "/usr/include/X11/keysymdef.h";

// The Latin-1 keysyms (values 0x20 to 0xFF) by name, without the XK_ prefix.
std::map<std::string, unsigned> latin1Keysyms(const std::string& text) {
    static const std::regex define(R"(#define XK_(\w+)\s+0x([0-9a-fA-F]+)\b.*)");
    std::map<std::string, unsigned> keysyms;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, define))
            continue;
        const unsigned value = std::stoul(m[2], nullptr, 16);
        if (value >= 0x20 && value <= 0xFF)
            keysyms.emplace(m[1], value);
    }
    return keysyms;
}

struct Resolved {
    bool ok = false;
    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
};

Resolved resolve(const std::string& name) {
    KeymapParser p;
    Resolved r;
    r.ok = KeymapParserPeer::parseSymbol(p, name, r.unicode, r.vyrocode, r.flags, r.special);
    return r;
}

// The character rows whose names X11 spells otherwise (XK_0 to XK_9, XK_mu),
// with their characters.
const std::map<std::string, unsigned> NotInX11 = {{"zero", 0x30},  {"one", 0x31},   {"two", 0x32},
                                                  {"three", 0x33}, {"four", 0x34},  {"five", 0x35},
                                                  {"six", 0x36},   {"seven", 0x37}, {"eight", 0x38},
                                                  {"nine", 0x39},  {"micro", 0xB5}};

TEST(X11Keysyms, CharacterNamesHaveX11Values) {
    if (!testutil::fileExists(KeysymdefPath))
        GTEST_SKIP() << KeysymdefPath << " is not installed (Debian package x11proto-dev)";
    const std::map<std::string, unsigned> x11 = latin1Keysyms(testutil::readFile(KeysymdefPath));
    ASSERT_GT(x11.size(), 190u) << "no Latin-1 keysyms read from " << KeysymdefPath;

    // Every character row: X11's value, or the hand-listed one. A key whose
    // character is its Latin-1 value also has that value as key code.
    int shared = 0;
    std::set<std::string> byHand;
    for (int i = 0; i < symbol_map_size; ++i) {
        const std::string name = symbol_map[i].symbol;
        if (symbol_map[i].vyrocode > 0xFF)
            continue;
        unsigned want = 0;
        if (const auto k = x11.find(name); k != x11.end()) {
            want = k->second;
            ++shared;
        } else if (const auto h = NotInX11.find(name); h != NotInX11.end()) {
            want = h->second;
            byHand.insert(name);
        } else {
            ADD_FAILURE() << name << " is a character name of neither X11 nor the hand list";
            continue;
        }
        const Resolved r = resolve(name);
        EXPECT_TRUE(r.ok) << name;
        EXPECT_EQ(r.unicode, want) << name;
        EXPECT_EQ(r.vyrocode, want) << name;
        EXPECT_EQ(r.flags, 0) << name;
    }
    // All 140 character rows, none lost: 129 names shared with X11, 11 by hand.
    EXPECT_EQ(shared, 129);
    EXPECT_EQ(byHand.size(), NotInX11.size());

    // Aliases and single letters that X11 also names give X11's character.
    std::vector<std::string> others;
    for (int i = 0; i < symbol_synonyms_size; ++i)
        others.emplace_back(symbol_synonyms[i].from);
    for (char c = 'a'; c <= 'z'; ++c) {
        others.emplace_back(1, c);
        others.emplace_back(1, static_cast<char>(c - 'a' + 'A'));
    }
    int checked = 0;
    for (const std::string& name : others) {
        const auto k = x11.find(name);
        if (k == x11.end())
            continue;
        ++checked;
        const Resolved r = resolve(name);
        EXPECT_TRUE(r.ok) << name;
        EXPECT_EQ(r.unicode, k->second) << name;
    }
    EXPECT_EQ(checked, 53); // "Oslash" and the 52 letters
}

} // namespace
