// xkb2kmap's compose rules against libxkbcommon's Compose support: for the
// dead keys of de, fr and us(intl), and the Compose key of compose:ralt,
// the vmap composes what libxkbcommon composes; and the part of a Compose
// file that xkb2kmap compiles answers as the whole file.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "framework/keys.h"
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
    // state), and the characters it types, with their keysyms: a keypad
    // keysym (KP_7 rather than KP_Home: the keymap writes the keypad as Num
    // Lock has it) only for a character that no other key types.
    std::vector<std::pair<xkb_keysym_t, std::uint16_t>> deadKeys;
    std::map<std::uint16_t, xkb_keysym_t> characters;
    for (const bool keypad : {false, true}) {
        for (const Mapping& m : c.keymap) {
            if (m.modifiers > 3 || ((m.vyrocode & Vyro::KeypadModifier) != 0) != keypad)
                continue;
            xkb_keysym_t keysym = ref.keysym(m.keycode, m.modifiers);
            if (keysym >= XKB_KEY_KP_Home && keysym <= XKB_KEY_KP_Delete)
                keysym = ref.keysym(m.keycode, m.modifiers & 2, false, true);
            if (m.flags == IsDead) {
                bool seen = false;
                for (const auto& d : deadKeys)
                    seen = seen || d.first == keysym;
                if (!seen)
                    deadKeys.emplace_back(keysym, m.unicode);
            } else if (m.unicode != 0xFFFF) {
                characters.try_emplace(m.unicode, keysym);
            }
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
                         // cm(azerty) types its digits with Shift as keypad keysyms.
                         ::testing::Values(std::make_pair("de", ""), std::make_pair("fr", ""),
                                           std::make_pair("us", "intl"),
                                           std::make_pair("cm", "azerty")),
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

TEST(ComposeKey, KeypadKeysymsOnTheMainKeysCompose) {
    // cm(azerty) has KP_1 on Shift+& and dead_circumflex: the Compose table
    // gives <dead_circumflex> <KP_1> superscript one.
    Xkb2kmap::Rmlvo names;
    names.layout = "cm";
    names.variant = "azerty";
    const xkbtest::Converted c = xkbtest::convertAndRead(xkbtest::systemConverter(), names);
    ASSERT_TRUE(c.converted);
    const Mapping* one = xkbtest::findRecord(c.keymap, 2, 1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->unicode, '1');
    ASSERT_NE(one->vyrocode & Vyro::KeypadModifier, 0u);
    const auto rules = firstRules(c.keycompose);
    ASSERT_TRUE(rules.count({'^', '1'}));
    EXPECT_EQ(rules.at({'^', '1'}), 0xB9);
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

// The table that a layout's rules are asked of is made of a few lines of the
// Compose file; for every sequence a layout asks of it (a first keysym, then
// one that the layout types) it must answer what the whole file answers,
// conflicts between lines included.
struct FilterCase {
    const char* name;
    const char* compose;
};

const FilterCase FilterCases[] = {
    // A one-keysym sequence stays one only while no longer sequence begins
    // with it: here it does not, although the longer one goes on with a
    // character the layout does not type.
    {"OneKeysymLineBeforeALongerOne", "<dead_acute> : \"X\"\n<dead_acute> <Greek_alpha> : \"Y\"\n"},
    {"OneKeysymLineAfterALongerOne", "<dead_acute> <Greek_alpha> : \"Y\"\n<dead_acute> : \"X\"\n"},
    {"OneKeysymLineAlone", "<dead_acute> : \"X\"\n<dead_grave> <Greek_alpha> : \"Y\"\n"},
    // Of two lines for one sequence the later counts; a sequence that
    // another continues is cut off by it.
    {"RedefinedSequence", "<dead_acute> <a> : \"1\"\n<dead_acute> <a> : \"2\"\n"},
    {"LongerSequenceAfterAShorter",
     "<dead_acute> <a> : \"1\"\n<dead_acute> <a> <b> : \"2\"\n<dead_acute> <b> : \"3\"\n"},
    {"ShorterSequenceAfterALonger", "<dead_acute> <a> <b> : \"2\"\n<dead_acute> <a> : \"1\"\n"},
    // Spacing, comments, and names of one keysym spelt two ways.
    {"Spelling", "# comment\n\t<dead_acute>   <U0061> : \"1\"\n  <dead_acute> <b>:\"2\"\n"},
    {"ModifierLinesAndOtherFirsts",
     "!Ctrl <dead_acute> <a> : \"1\"\n<Multi_key> <a> <b> : \"2\"\n<dead_acute> <b> : \"3\"\n"},
};

class ComposeFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ComposeFilter, AnswersWhatTheWholeFileAnswers) {
    testutil::TempDir dir;
    dir.write("compose.dir", "xx/Compose: xx_XX.UTF-8\n");
    dir.write("xx/Compose", GetParam().compose);
    Xkb2kmap::ComposeSource source;
    std::string problem;
    ASSERT_TRUE(source.load("xx_XX.UTF-8", dir.path(), problem)) << problem;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    const std::vector<xkb_keysym_t> firsts{XKB_KEY_dead_acute, XKB_KEY_Multi_key};
    const std::vector<xkb_keysym_t> seconds{XKB_KEY_a, XKB_KEY_b};
    const Xkb2kmap::ComposeTable part = source.tableFor(context, firsts, seconds, problem);
    ASSERT_NE(part, nullptr) << problem;
    const std::string text = GetParam().compose;
    const Xkb2kmap::ComposeTable whole(xkb_compose_table_new_from_buffer(
        context, text.data(), text.size(), "xx_XX.UTF-8", XKB_COMPOSE_FORMAT_TEXT_V1,
        XKB_COMPOSE_COMPILE_NO_FLAGS));
    ASSERT_NE(whole, nullptr);

    auto answer = [](xkb_compose_table* table, std::initializer_list<xkb_keysym_t> keysyms) {
        xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        for (const xkb_keysym_t k : keysyms)
            xkb_compose_state_feed(state, k);
        char utf8[16] = "";
        xkb_compose_state_get_utf8(state, utf8, sizeof utf8);
        const std::string result = std::to_string(xkb_compose_state_get_status(state)) + ":" + utf8;
        xkb_compose_state_unref(state);
        return result;
    };
    for (const xkb_keysym_t first : firsts) {
        for (const xkb_keysym_t second : seconds) {
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
            EXPECT_EQ(answer(part.get(), {first}), answer(whole.get(), {first}));
            EXPECT_EQ(answer(part.get(), {first, second}), answer(whole.get(), {first, second}));
            for (const xkb_keysym_t third : seconds)
                EXPECT_EQ(answer(part.get(), {first, second, third}),
                          answer(whole.get(), {first, second, third}));
        }
    }
    xkb_context_unref(context);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposeFilter, ::testing::ValuesIn(FilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeSource, IncludedFilesAreReadInTheirPlace) {
    testutil::TempDir dir;
    dir.write("compose.dir", "xx/Compose: xx_XX.UTF-8\n");
    dir.write("common", "<dead_acute> <a> : \"1\"\n<dead_acute> <b> : \"2\"");
    // The included file's rule for <dead_acute> <a> comes before this
    // file's own, which then counts; its rule for <b> counts alone.
    dir.write("xx/Compose", "include \"" + dir.path() + "/common\"\n<dead_acute> <a> : \"3\"\n");
    Xkb2kmap::ComposeSource source;
    std::string problem;
    ASSERT_TRUE(source.load("xx_XX.UTF-8", dir.path(), problem)) << problem;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    const Xkb2kmap::ComposeTable table =
        source.tableFor(context, {XKB_KEY_dead_acute}, {XKB_KEY_a, XKB_KEY_b}, problem);
    ASSERT_NE(table, nullptr) << problem;
    std::vector<Xkb2kmap::ComposeRule> rules;
    Xkb2kmap::composeRules(table.get(), {{XKB_KEY_dead_acute, '\''}},
                           {{'a', XKB_KEY_a}, {'b', XKB_KEY_b}}, false, rules);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].result, '3');
    EXPECT_EQ(rules[1].result, '2');
    xkb_context_unref(context);

    // An include that cannot be read fails the table, with the file named.
    dir.write("xx/Compose", "<dead_acute> <b> : \"5\"\ninclude \"" + dir.path() + "/missing\"\n");
    Xkb2kmap::ComposeSource broken;
    ASSERT_TRUE(broken.load("xx_XX.UTF-8", dir.path(), problem));
    context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    EXPECT_EQ(broken.tableFor(context, {XKB_KEY_dead_acute}, {XKB_KEY_a}, problem), nullptr);
    EXPECT_NE(problem.find("xx/Compose"), std::string::npos) << problem;
    // Once the file is there, the next layout reads it from the start.
    dir.write("missing", "<dead_acute> <a> : \"4\"\n");
    const Xkb2kmap::ComposeTable mended =
        broken.tableFor(context, {XKB_KEY_dead_acute}, {XKB_KEY_a}, problem);
    ASSERT_NE(mended, nullptr) << problem;
    Xkb2kmap::composeRules(mended.get(), {{XKB_KEY_dead_acute, '\''}}, {{'a', XKB_KEY_a}}, false,
                           rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].result, '4');
    xkb_context_unref(context);
}

} // namespace
