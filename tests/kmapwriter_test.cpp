// The library's inverse of key symbol resolution, which vmapdump --kmap and
// xkb2kmap write with: for every symbol of the vocabulary, the token chosen
// for its values resolves back to exactly those values, and is a name
// wherever the input was one.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapsmith/keymaptables.h"
#include "mapsmith/symbolnames.h"
#include "testing/keymapparser_peer.h"

namespace {

struct Resolved {
    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    bool operator==(const Resolved&) const = default;
};

::testing::AssertionResult resolve(const KeymapParser& p, const std::string& token, Resolved& r) {
    if (!KeymapParserPeer::parseSymbol(p, token, r.unicode, r.vyrocode, r.flags, r.special))
        return ::testing::AssertionFailure() << token << " does not resolve";
    return ::testing::AssertionSuccess();
}

std::string show(const Resolved& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(U+%04X, 0x%08x, 0x%02x, 0x%04x)", r.unicode, r.vyrocode,
                  r.flags, r.special);
    return buf;
}

// Every token of the vocabulary: the names of every table, the single
// letters, the console and system actions, each with modifier prefixes, and
// every code point; all of them with and without the letter mark.
std::vector<std::string> vocabulary() {
    std::vector<std::string> names;
    for (int i = 0; i < symbol_map_size; ++i)
        names.push_back(symbol_map[i].symbol);
    for (int i = 0; i < symbol_synonyms_size; ++i)
        names.push_back(symbol_synonyms[i].from);
    for (int i = 0; i < modifier_map_size; ++i)
        names.push_back(modifier_map[i].symbol);
    for (char c = 'a'; c <= 'z'; ++c) {
        names.push_back(std::string(1, c));
        names.push_back(std::string(1, static_cast<char>(c - 0x20)));
    }
    for (int n = 0; n <= 129; ++n)
        names.push_back("Console_" + std::to_string(n));
    for (const char* name : {"Decr_Console", "Incr_Console", "Boot", "VyroZap", "VoidSymbol"})
        names.push_back(name);

    std::vector<std::string> tokens;
    for (const char* prefix : {"", "Shift_", "Control_", "Meta_", "Alt_", "AltGr_", "plain_",
                               "shiftl_", "CtrlR_", "Control_Meta_", "Shift_Control_Alt_"})
        for (const std::string& name : names)
            tokens.push_back(prefix + name);
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "U+%04X", u);
        tokens.push_back(buf);
    }
    const std::size_t unmarked = tokens.size();
    for (std::size_t i = 0; i < unmarked; ++i)
        tokens.push_back("+" + tokens[i]);
    return tokens;
}

TEST(KmapSymbols, EveryResolvedSymbolIsWrittenAsOneThatResolvesTheSame) {
    const KeymapParser p;
    const Vmap::SymbolNames names;
    std::size_t checked = 0;
    for (const std::string& token : vocabulary()) {
        Resolved r;
        if (!KeymapParserPeer::parseSymbol(p, token, r.unicode, r.vyrocode, r.flags, r.special))
            continue;
        if (r.unicode == 0xFFFF && r.vyrocode == 0x01FFFFFF)
            continue; // stored nowhere
        ++checked;
        std::string chosen;
        ASSERT_TRUE(names.symbolFor(r.unicode, r.vyrocode, r.flags, r.special, chosen))
            << token << " " << show(r);
        Resolved back;
        ASSERT_TRUE(resolve(p, chosen, back));
        ASSERT_EQ(back, r) << token << " was written as " << chosen << ": " << show(r)
                           << " came back as " << show(back);
        // A name gives these values, so a name is written.
        const bool codePoint = token.find("U+") != std::string::npos;
        if (!codePoint) {
            EXPECT_EQ(chosen.find("U+"), std::string::npos) << token << " -> " << chosen;
        }
    }
    // All 65535 code points but U+FFFF, twice, and the names.
    EXPECT_GT(checked, 2u * 65535u + 2000u);
}

TEST(KmapSymbols, ValuesThatNoSymbolGivesAreRefused) {
    const Vmap::SymbolNames names;
    struct Case {
        const char* what;
        Resolved values;
    };
    const Case cases[] = {
        {"a dead key with the letter flag", {0x0060, 0x01001250, 0x03, 0}},
        {"a letter with a special code", {0x0061, 0x00000041, 0, 1}},
        {"a character above U+00FF with a key code", {0x20AC, 0x000020AC, 0, 0}},
        {"a system action without its flag", {0xFFFF, 0x01000000, 0, 0x0200}},
        {"a system code that no action has", {0xFFFF, 0x01000000, 0x08, 0x0201}},
        {"the Meta modifier bit", {0x0061, 0x10000041, 0, 0}},
        {"no character and no key code", {0xFFFF, 0x01FFFFFF, 0, 0}},
        {"an unknown flag", {0x0061, 0x00000061, 0x10, 0}},
    };
    for (const Case& c : cases) {
        std::string token;
        EXPECT_FALSE(names.symbolFor(c.values.unicode, c.values.vyrocode, c.values.flags,
                                     c.values.special, token))
            << c.what << ": " << token;
    }
}

} // namespace
