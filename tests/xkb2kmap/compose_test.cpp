// xkb2kmap's compose rules against libxkbcommon's Compose support: for the
// dead keys of de, fr and us(intl), and the Compose key of compose:ralt,
// the vmap composes what libxkbcommon composes.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "mapsmith/keyboardmap.h"
#include "xkb2kmap/xkb_test_util.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::IsDead;
using VyroKeyboardMap::Mapping;

namespace {

// What libxkbcommon gives for `keysyms` in a row; 0 when no single
// character of the BMP.
std::uint32_t xkbCompose(std::initializer_list<xkb_keysym_t> keysyms) {
    xkb_compose_state* state =
        xkb_compose_state_new(xkbtest::systemComposeTable(), XKB_COMPOSE_STATE_NO_FLAGS);
    for (const xkb_keysym_t k : keysyms)
        xkb_compose_state_feed(state, k);
    std::uint32_t result = 0;
    if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
        char utf8[16];
        const int n = xkb_compose_state_get_utf8(state, utf8, sizeof utf8);
        const xkb_keysym_t one = xkb_compose_state_get_one_sym(state);
        const std::uint32_t cp = xkb_keysym_to_utf32(one);
        // One character: its UTF-8 form is the whole result.
        if (cp != 0 && cp < 0xFFFF && n > 0 && n <= 3)
            result = cp;
    }
    xkb_compose_state_unref(state);
    return result;
}

// The first rule of the table for each pair: the one the handler uses.
std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t>
firstRules(const std::vector<Composing>& table) {
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> rules;
    for (const Composing& c : table)
        rules.try_emplace({c.first, c.second}, c.result);
    return rules;
}

class DeadKeyCompose : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(DeadKeyCompose, RulesAreLibxkbcommonsResults) {
    Xkb2kmap::Rmlvo names;
    names.layout = GetParam().first;
    names.variant = GetParam().second;
    const xkbtest::Converted c = xkbtest::convertAndRead(xkbtest::systemConverter(), names);
    ASSERT_TRUE(c.converted);
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
    ASSERT_NE(xkbtest::systemComposeTable(), nullptr);
    xkbtest::XkbReference ref(names);

    // The dead keys in the order the layout reaches them (key code, then
    // state), and the characters it types, with their keysyms.
    std::vector<std::pair<xkb_keysym_t, std::uint16_t>> deadKeys;
    std::map<std::uint16_t, xkb_keysym_t> characters;
    for (const Mapping& m : c.keymap) {
        if (m.modifiers > 3)
            continue;
        const xkb_keysym_t keysym = ref.keysym(m.keycode, m.modifiers);
        if (m.flags == IsDead) {
            bool seen = false;
            for (const auto& d : deadKeys)
                seen = seen || d.first == keysym;
            if (!seen)
                deadKeys.emplace_back(keysym, m.unicode);
        } else if (m.unicode != 0xFFFF && (m.vyrocode & 0x20000000) == 0) {
            characters.try_emplace(m.unicode, keysym);
        }
    }
    ASSERT_FALSE(deadKeys.empty());

    // What the handler will find first for each pair, as libxkbcommon says.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> expected;
    for (const auto& [deadKeysym, first] : deadKeys) {
        for (const auto& [unicode, keysym] : characters) {
            const std::uint32_t result = xkbCompose({deadKeysym, keysym});
            if (result != 0)
                expected.try_emplace({first, unicode}, static_cast<std::uint16_t>(result));
        }
    }
    const auto rules = firstRules(c.keycompose);
    int latin1 = 0;
    for (const auto& [pair, result] : rules) {
        SCOPED_TRACE("compose " + std::to_string(pair.first) + " " + std::to_string(pair.second));
        const auto it = expected.find(pair);
        ASSERT_NE(it, expected.end()) << "a rule that libxkbcommon does not have";
        EXPECT_EQ(result, it->second);
    }
    // Every result that Latin-1 carries is there; the others only where a
    // single-byte set carries all three characters, or they are counted.
    for (const auto& [pair, result] : expected) {
        if (pair.second > 0xFF || result > 0xFF)
            continue;
        ++latin1;
        EXPECT_TRUE(rules.count(pair)) << pair.first << " " << pair.second << " -> " << result;
    }
    EXPECT_GT(latin1, 20);
    EXPECT_EQ(rules.size() < expected.size(), c.report.leftOutComposeRules > 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeadKeyCompose,
                         ::testing::Values(std::make_pair("de", ""), std::make_pair("fr", ""),
                                           std::make_pair("us", "intl")),
                         [](const auto& info) {
                             return std::string(info.param.first) +
                                    (*info.param.second ? "_" : "") + info.param.second;
                         });

TEST(ComposeKey, TwoCharacterSequencesFollowTheDeadKeyRules) {
    Xkb2kmap::Rmlvo names;
    names.layout = "de";
    names.options = "compose:ralt";
    const xkbtest::Converted c = xkbtest::convertAndRead(xkbtest::systemConverter(), names);
    ASSERT_TRUE(c.converted);
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
    // <Multi_key> <quotedbl> <o> gives ö; <Multi_key> <o> <c> gives ©.
    const auto rules = firstRules(c.keycompose);
    ASSERT_TRUE(rules.count({'"', 'o'}));
    EXPECT_EQ(rules.at({'"', 'o'}), 0xF6);
    ASSERT_TRUE(rules.count({'o', 'c'}));
    EXPECT_EQ(rules.at({'o', 'c'}), 0xA9);
    // The dead keys' rules come first: the first rule is that of dead_acute,
    // on the lowest key code.
    ASSERT_FALSE(c.keycompose.empty());
    EXPECT_EQ(c.keycompose.front().first, '\'');
    EXPECT_LT(c.text.find("compose 39 "), c.text.find("compose 34 'o' to 246"));
}

TEST(ComposeKey, SharedDeadCharacterPutsTheFirstReachedDeadKeyFirst) {
    // The custom layout puts dead_caron (which the reader gives '^', the
    // character of dead_circumflex) on a lower key code (2) than
    // dead_circumflex (41).
    testutil::TempDir dir;
    dir.write("symbols/carons", R"xkb(default partial alphanumeric_keys
xkb_symbols "basic" {
    include "us(basic)"
    key <AE01> { [ 1, dead_caron ] };
    key <TLDE> { [ dead_circumflex, asciitilde ] };
};
)xkb");
    Xkb2kmap::Converter converter;
    Xkb2kmap::Settings settings;
    settings.includes = {dir.path()};
    Xkb2kmap::Failure failure;
    std::string problem;
    ASSERT_TRUE(converter.configure(settings, failure, problem)) << problem;
    Xkb2kmap::Rmlvo names;
    names.layout = "carons";
    const xkbtest::Converted c = xkbtest::convertAndRead(converter, names);
    ASSERT_TRUE(c.converted);
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
    const auto rules = firstRules(c.keycompose);
    // dead_caron + c is č (U+010D), dead_circumflex + c is ĉ (U+0109).
    ASSERT_TRUE(rules.count({'^', 'c'}));
    EXPECT_EQ(rules.at({'^', 'c'}), 0x010D);
    bool circumflexToo = false;
    for (const Composing& rule : c.keycompose)
        circumflexToo =
            circumflexToo || (rule.first == '^' && rule.second == 'c' && rule.result == 0x0109);
    EXPECT_TRUE(circumflexToo);
}

TEST(ComposeKey, NoComposeWritesNoRules) {
    Xkb2kmap::Converter converter;
    Xkb2kmap::Settings settings;
    settings.compose = false;
    Xkb2kmap::Failure failure;
    std::string problem;
    ASSERT_TRUE(converter.configure(settings, failure, problem));
    Xkb2kmap::Rmlvo names;
    names.layout = "de";
    const xkbtest::Converted c = xkbtest::convertAndRead(converter, names);
    EXPECT_TRUE(c.keycompose.empty());
    EXPECT_EQ(c.text.find("compose"), std::string::npos);
}

} // namespace
