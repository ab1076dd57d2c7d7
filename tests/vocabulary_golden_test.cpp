// The whole vocabulary of key symbols, pinned by one golden listing.
//
// tests/golden/vocabulary.kmap defines one key per symbol ("plain keycode N
// = symbol"): every named key, every alias, the single letters, each modifier
// name as a prefix and as a whole symbol, the void symbols, the letter mark,
// the ends of the code-point ranges, the system actions and Console_0 to
// Console_129. The program converts it and vmapdump lists the result; the
// listing must equal vocabulary.listing and the warnings vocabulary.warnings.
// Both were checked by hand, line by line, against the symbol tables when
// they were written, so a slip in any value of the tables or of the
// resolution rules fails here and the failure names the symbol.
//
// With MAPSMITH_REGENERATE_GOLDEN=1 in the environment the test rewrites both
// files from the programs' output instead of comparing; check every changed
// line by hand before committing them.

#include <cstdlib>
#include <fstream>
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

const std::string GoldenDir = MAPSMITH_SOURCE_DIR "/tests/golden";
const std::string Kmap = "vocabulary.kmap";
const std::string ListingFile = "vocabulary.listing";
const std::string WarningsFile = "vocabulary.warnings";

bool regenerating() {
    const char* v = std::getenv("MAPSMITH_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The symbol of each key code of the keymap.
std::map<int, std::string> symbolsByKeycode() {
    static const std::regex definition(R"(plain keycode (\d+) = (\S+))");
    std::map<int, std::string> symbols;
    for (const std::string& line : lines(testutil::readFile(GoldenDir + "/" + Kmap))) {
        std::smatch m;
        if (std::regex_match(line, m, definition))
            symbols[std::stoi(m[1])] = m[2];
    }
    return symbols;
}

// The mapping lines of a listing by key code (each key code has one record,
// in state plain); the other lines, in order, under key 0.
std::map<int, std::vector<std::string>> listingByKeycode(const std::string& listing) {
    static const std::regex mapping(R"(keycode +(\d+) .*)");
    std::map<int, std::vector<std::string>> byKeycode;
    for (const std::string& line : lines(listing)) {
        std::smatch m;
        const int keycode = std::regex_match(line, m, mapping) ? std::stoi(m[1]) : 0;
        byKeycode[keycode].push_back(line);
    }
    return byKeycode;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& line : v)
        s += line + "\n";
    return s.empty() ? "(nothing)\n" : s;
}

// What the lines of a key code show, for a failure message.
std::string subject(const std::map<int, std::string>& symbols, int keycode) {
    if (keycode == 0)
        return "the listing's head";
    const auto symbol = symbols.find(keycode);
    return "symbol " + (symbol == symbols.end() ? std::string("(none)") : symbol->second) +
           " at key code " + std::to_string(keycode);
}

TEST(VocabularyGolden, ListingAndWarningsMatch) {
    const testutil::TempDir out;
    const std::string vmap = out.file("vocabulary.vmap");
    const testutil::RunResult converted = testutil::runProgram({Kmap, vmap}, GoldenDir);
    ASSERT_EQ(converted.status, 0) << converted.err;
    const testutil::RunResult dumped = testutil::runVmapdump({vmap});
    ASSERT_EQ(dumped.status, 0) << dumped.err;

    if (regenerating()) {
        std::ofstream(GoldenDir + "/" + ListingFile, std::ios::binary | std::ios::trunc)
            << dumped.out;
        std::ofstream(GoldenDir + "/" + WarningsFile, std::ios::binary | std::ios::trunc)
            << converted.err;
        GTEST_SKIP() << "MAPSMITH_REGENERATE_GOLDEN=1: rewrote " << ListingFile << " and "
                     << WarningsFile << " instead of comparing";
    }

    const std::string expected = testutil::readFile(GoldenDir + "/" + ListingFile);
    ASSERT_FALSE(expected.empty()) << ListingFile;
    const std::map<int, std::string> symbols = symbolsByKeycode();
    const auto want = listingByKeycode(expected);
    const auto got = listingByKeycode(dumped.out);
    std::set<int> keycodes;
    for (const auto& [keycode, _] : want)
        keycodes.insert(keycode);
    for (const auto& [keycode, _] : got)
        keycodes.insert(keycode);
    const std::vector<std::string> none;
    for (const int keycode : keycodes) {
        const auto w = want.find(keycode);
        const auto g = got.find(keycode);
        const auto& wantLines = w == want.end() ? none : w->second;
        const auto& gotLines = g == got.end() ? none : g->second;
        EXPECT_EQ(joined(gotLines), joined(wantLines)) << subject(symbols, keycode);
    }

    EXPECT_EQ(converted.err, testutil::readFile(GoldenDir + "/" + WarningsFile))
        << "the symbols that must not resolve";
}

// A name added to a table must be added to the keymap too, or the golden
// would not pin its value.
TEST(VocabularyGolden, KeymapUsesEveryName) {
    std::set<std::string> used;
    for (const auto& [keycode, symbol] : symbolsByKeycode())
        used.insert(symbol);
    for (int i = 0; i < symbol_map_size; ++i)
        EXPECT_TRUE(used.count(symbol_map[i].symbol)) << symbol_map[i].symbol;
    for (int i = 0; i < symbol_synonyms_size; ++i)
        EXPECT_TRUE(used.count(symbol_synonyms[i].from)) << symbol_synonyms[i].from;
    for (int i = 0; i < modifier_map_size; ++i) {
        const std::string prefixed = std::string(modifier_map[i].symbol) + "_a";
        EXPECT_TRUE(used.count(prefixed)) << prefixed;
    }
    for (int n = 0; n <= 129; ++n)
        EXPECT_TRUE(used.count("Console_" + std::to_string(n))) << n;
}

} // namespace
