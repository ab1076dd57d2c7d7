// xkb2kmap against libxkbcommon, state by state: a table of layouts that
// together cover letters, dead keys, AltGr levels, Caps Lock on keys that
// are no letters, the keypad, a layout list, options and a symbols file of
// one's own. Each is converted, read back by mapsmith's reader and compared
// with what libxkbcommon types.

#include <gtest/gtest.h>

#include <memory>

#include "framework/keys.h"
#include "mapsmith/keyboardmap.h"
#include "xkb2kmap/xkb_test_util.h"

using VyroKeyboardMap::IsDead;
using VyroKeyboardMap::IsLetter;
using VyroKeyboardMap::IsModifier;
using VyroKeyboardMap::IsSystem;
using VyroKeyboardMap::Mapping;

namespace {

// A symbols file of a device maker's own, found through --include.
constexpr const char* CustomSymbols = R"xkb(default partial alphanumeric_keys
xkb_symbols "basic" {
    include "us(basic)"
    name[Group1] = "My company";
    key <AC01> { type[Group1] = "FOUR_LEVEL_SEMIALPHABETIC", [ a, A, aring, Aring ] };
    key <AB01> { type[Group1] = "FOUR_LEVEL", [ z, Z, dead_caron, dead_ogonek ] };
    key <AB02> { type[Group1] = "FOUR_LEVEL", [ x, X, U1F600, ISO_Level5_Shift ] };
    include "level3(ralt_switch)"
};
)xkb";

struct LayoutCase {
    const char* name;
    Xkb2kmap::Rmlvo names;
    bool custom = false;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
    return os << c.name;
}

Xkb2kmap::Rmlvo rmlvo(const char* layout, const char* variant = "", const char* options = "") {
    Xkb2kmap::Rmlvo n;
    n.layout = layout;
    n.variant = variant;
    n.options = options;
    return n;
}

const LayoutCase LayoutCases[] = {
    {"us", rmlvo("us")},
    {"de", rmlvo("de")},
    {"fr", rmlvo("fr")},
    {"us_intl", rmlvo("us", "intl")},
    {"ru", rmlvo("ru")},
    {"cz", rmlvo("cz")}, // Caps Lock on the digit row's letters
    {"us_ru_list", rmlvo("us,ru")},
    {"ctrl_nocaps", rmlvo("us", "", "ctrl:nocaps")},
    {"compose_ralt", rmlvo("us", "", "compose:ralt")},
    {"custom_include", rmlvo("mycompany"), true},
};

// A layout converted with the Converter it needs (the custom one finds its
// folder first).
struct Fixture {
    std::unique_ptr<testutil::TempDir> dir;
    std::unique_ptr<Xkb2kmap::Converter> own;
    std::vector<std::string> includes;
    xkbtest::Converted converted;

    explicit Fixture(const LayoutCase& c) {
        Xkb2kmap::Converter* converter = &xkbtest::systemConverter();
        if (c.custom) {
            dir = std::make_unique<testutil::TempDir>();
            dir->write("symbols/mycompany", CustomSymbols);
            includes = {dir->path()};
            own = std::make_unique<Xkb2kmap::Converter>();
            Xkb2kmap::Settings settings;
            settings.includes = includes;
            Xkb2kmap::Failure failure;
            std::string problem;
            EXPECT_TRUE(own->configure(settings, failure, problem)) << problem;
            converter = own.get();
        }
        converted = xkbtest::convertAndRead(*converter, c.names);
    }
};

class XkbStates : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(XkbStates, StatesZeroToThreeAreWhatXkbTypes) {
    Fixture f(GetParam());
    const xkbtest::Converted& c = f.converted;
    ASSERT_TRUE(c.converted);
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
    xkbtest::XkbReference ref(GetParam().names, f.includes);
    ASSERT_TRUE(ref.ok());

    std::vector<std::string> differences;
    int compared = 0;
    xkbtest::compareStates(c.keymap, ref, differences, compared);
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, the first: " << differences.front();
    EXPECT_GT(compared, 150);
}

TEST_P(XkbStates, ControlAndAltGoIntoTheKeyCode) {
    Fixture f(GetParam());
    const xkbtest::Converted& c = f.converted;
    ASSERT_TRUE(c.converted);
    xkbtest::XkbReference ref(GetParam().names, f.includes);
    int compared = 0;
    for (const Mapping& base : c.keymap) {
        if (base.modifiers > 3 || base.vyrocode == Vyro::Key_unknown ||
            (base.flags & (IsDead | IsModifier | IsSystem)) != 0)
            continue;
        for (std::uint8_t state = base.modifiers | 4; state < 16; state += 4) {
            SCOPED_TRACE("keycode " + std::to_string(base.keycode) + ", state " +
                         std::to_string(state));
            const Mapping* m = xkbtest::findRecord(c.keymap, base.keycode, state);
            ASSERT_NE(m, nullptr);
            const xkb_keysym_t own = ref.keysym(base.keycode, state);
            if (own >= XKB_KEY_XF86Switch_VT_1 && own <= XKB_KEY_XF86Switch_VT_12) {
                // XKB's own symbol for the state wins: Ctrl+Alt+Fn switches.
                EXPECT_EQ(m->flags, IsSystem);
                EXPECT_EQ(m->special,
                          VyroKeyboardMap::SystemConsoleFirst + own - XKB_KEY_XF86Switch_VT_1);
                continue;
            }
            EXPECT_EQ((m->vyrocode & Vyro::ControlModifier) != 0, (state & 4) != 0);
            EXPECT_EQ((m->vyrocode & Vyro::AltModifier) != 0, (state & 8) != 0);
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(Layouts, XkbStates, ::testing::ValuesIn(LayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Single records that show one rule each.
struct SpotCase {
    const char* layout; // a LayoutCases name
    std::uint16_t keycode;
    std::uint8_t state;
    std::uint16_t unicode;
    std::uint32_t vyrocode;
    std::uint8_t flags;
    std::uint16_t special;
};

constexpr std::uint16_t None = 0xFFFF;

const SpotCase SpotCases[] = {
    // A letter, and the console's Control and Alt states of it.
    {"us", 30, 0, 'a', Vyro::Key_A, IsLetter, 0},
    {"us", 30, 1, 'A', Vyro::Key_A, IsLetter, 0},
    {"us", 30, 5, 'a', Vyro::Key_A | Vyro::ControlModifier, IsLetter, 0},
    {"us", 30, 9, 'a', Vyro::Key_A | Vyro::AltModifier, IsLetter, 0},
    // A digit key: Shift level kept, no letter mark.
    {"us", 2, 9, '!', '!' | Vyro::AltModifier, 0, 0},
    // Ctrl+Alt+F1 is XKB's XF86Switch_VT_1: the first console.
    {"us", 59, 12, None, Vyro::Key_Escape, IsSystem, VyroKeyboardMap::SystemConsoleFirst},
    {"us", 59, 4, None, Vyro::Key_F1 | Vyro::ControlModifier, 0, 0},
    // Keypad: the Num Lock symbols.
    {"us", 71, 0, '7', Vyro::KeypadModifier | '7', 0, 0},
    {"us", 71, 1, '7', Vyro::KeypadModifier | '7', 0, 0},
    {"us", 83, 0, '.', Vyro::KeypadModifier | '.', 0, 0},
    {"de", 83, 0, ',', Vyro::KeypadModifier | ',', 0, 0},
    // XKB's Delete deletes forward.
    {"us", 111, 0, None, Vyro::Key_Delete, 0, 0},
    // AltGr levels and dead keys.
    {"de", 16, 2, '@', '@', 0, 0},
    {"de", 13, 0, '\'', Vyro::Key_Dead_Acute, IsDead, 0},
    {"de", 13, 4, '\'', Vyro::Key_Dead_Acute, IsDead, 0},
    {"de", 21, 0, 'z', Vyro::Key_Z, IsLetter, 0},
    {"fr", 16, 0, 'a', Vyro::Key_A, IsLetter, 0},
    {"fr", 26, 0, '^', Vyro::Key_Dead_Circumflex, IsDead, 0},
    // A character without a key code of its own repeats in states 4 to 15.
    {"ru", 30, 0, 0x0444, Vyro::Key_unknown, IsLetter, 0},
    {"ru", 30, 4, 0x0444, Vyro::Key_unknown, IsLetter, 0},
    // Caps Lock on the digit row's letters.
    {"cz", 3, 0, 0x011B, Vyro::Key_unknown, IsLetter, 0},
    {"cz", 3, 1, '2', '2', 0, 0},
    // A layout list: only its first group.
    {"us_ru_list", 30, 0, 'a', Vyro::Key_A, IsLetter, 0},
    // Options.
    {"ctrl_nocaps", 58, 0, None, Vyro::Key_Control, IsModifier, VyroKeyboardMap::ModControl},
    {"compose_ralt", 100, 0, None, Vyro::Key_Multi_key, 0, 0},
    // The symbols file under --include: its AltGr levels and dead keys.
    {"custom_include", 30, 2, 0x00E5, 0xE5, IsLetter, 0},
    {"custom_include", 44, 2, '^', Vyro::Key_Dead_Circumflex, IsDead, 0},
    {"custom_include", 44, 3, ',', Vyro::Key_Dead_Cedilla, IsDead, 0},
};

TEST(XkbStateSpots, RecordsShowEachRule) {
    for (const SpotCase& spot : SpotCases) {
        SCOPED_TRACE(std::string(spot.layout) + " keycode " + std::to_string(spot.keycode) +
                     " state " + std::to_string(spot.state));
        const LayoutCase* layout = nullptr;
        for (const LayoutCase& c : LayoutCases) {
            if (std::string(c.name) == spot.layout)
                layout = &c;
        }
        ASSERT_NE(layout, nullptr);
        Fixture f(*layout);
        const Mapping* m = xkbtest::findRecord(f.converted.keymap, spot.keycode, spot.state);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->unicode, spot.unicode);
        EXPECT_EQ(m->vyrocode, spot.vyrocode);
        EXPECT_EQ(m->flags, spot.flags);
        EXPECT_EQ(m->special, spot.special);
    }
}

TEST(XkbStateSpots, LeftOutSymbolsAreCountedAndNamed) {
    Fixture custom(LayoutCases[9]);
    const Xkb2kmap::Report& r = custom.converted.report;
    // U1F600 (above the BMP) and ISO_Level5_Shift on the x key.
    EXPECT_EQ(xkbtest::findRecord(custom.converted.keymap, 45, 2), nullptr);
    EXPECT_EQ(xkbtest::findRecord(custom.converted.keymap, 45, 3), nullptr);
    EXPECT_NE(std::find(r.leftOutNames.begin(), r.leftOutNames.end(), "ISO_Level5_Shift"),
              r.leftOutNames.end());
    EXPECT_NE(custom.converted.text.find("# keycode 45: left out U0001F600 ISO_Level5_Shift"),
              std::string::npos);
    // The character is a loss to the layout's user; the level five key is
    // one that no console keymap has.
    EXPECT_EQ(r.lostNames, std::vector<std::string>{"U0001F600"});
    EXPECT_NE(std::find(r.otherNames.begin(), r.otherNames.end(), "ISO_Level5_Shift"),
              r.otherNames.end());
    const std::vector<std::string> lines = r.messages(rmlvo("mycompany"), false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("left out 1 character"), std::string::npos) << lines[0];

    Fixture list(LayoutCases[6]);
    EXPECT_EQ(list.converted.report.groups, 2);
}

TEST(XkbStateSpots, SameLayoutGivesSameBytes) {
    Fixture a(LayoutCases[1]);
    Fixture b(LayoutCases[1]);
    EXPECT_EQ(a.converted.text, b.converted.text);
}

} // namespace
