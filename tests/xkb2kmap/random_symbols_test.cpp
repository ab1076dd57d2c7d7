// Random symbols files through --include: keysyms of every kind (names,
// dead keys the vocabulary has and has not, modifiers, keypad, code points
// inside and beyond the BMP, controls), random key types, levels and groups.
// Whatever libxkbcommon compiles converts to a keymap that mapsmith reads
// without a warning, and xkb2kmap never crashes. A fixed seed keeps each run
// the same; a failure prints the symbols file.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "xkb2kmap/xkb_test_util.h"

namespace {

// Builds XKB symbols files from three word lists and weighted random draws, then sends them
// through xkb2kmap and mapsmith's reader. randomSymbolsFile strings text together without checking
// it and leaves it to libxkbcommon to accept or refuse the result; the test skips refused files
// and wants no warning from the others. One generator feeds all draws of the run, so a new list
// entry, a changed percentage or an added draw gives different files from that point on.
constexpr const char* KeysymNames[] = {
    "a",
    "Z",
    "eacute",
    "Eacute",
    "ssharp",
    "oe",
    "OE",
    "ydiaeresis",
    "Cyrillic_ef",
    "Greek_alpha",
    "1",
    "exclam",
    "apostrophe",
    "quotedbl",
    "at",
    "backslash",
    "space",
    "nobreakspace",
    "EuroSign",
    "dead_acute",
    "dead_grave",
    "dead_circumflex",
    "dead_tilde",
    "dead_diaeresis",
    "dead_cedilla",
    "dead_ogonek",
    "dead_caron",
    "dead_breve",
    "dead_doubleacute",
    "dead_abovering",
    "dead_macron",
    "dead_belowdot",
    "dead_hook",
    "dead_greek",
    "Shift_L",
    "Shift_R",
    "Control_L",
    "Alt_R",
    "Meta_L",
    "Super_L",
    "ISO_Level3_Shift",
    "ISO_Level5_Shift",
    "ISO_Level3_Latch",
    "Mode_switch",
    "ISO_Next_Group",
    "Caps_Lock",
    "Num_Lock",
    "Shift_Lock",
    "Multi_key",
    "BackSpace",
    "Delete",
    "Tab",
    "ISO_Left_Tab",
    "Return",
    "Linefeed",
    "Clear",
    "Escape",
    "Home",
    "End",
    "Prior",
    "Next",
    "Left",
    "Up",
    "KP_Home",
    "KP_7",
    "KP_Decimal",
    "KP_Separator",
    "KP_Enter",
    "KP_Equal",
    "KP_Space",
    "KP_Tab",
    "KP_F1",
    "F1",
    "F12",
    "F35",
    "Pause",
    "Break",
    "Print",
    "Sys_Req",
    "Find",
    "Select",
    "Help",
    "Menu",
    "XF86AudioPlay",
    "XF86AudioMute",
    "XF86Switch_VT_1",
    "XF86Switch_VT_12",
    "XF86Mail",
    "Terminate_Server",
    "NoSymbol",
    "VoidSymbol",
    "U20AC",
    "U0007",
    "U007F",
    "U0085",
    "UFFFE",
    "U1F600",
    "U10FFFF",
    "0x1000041",
    "plus",
    "minus",
    "numbersign",
};

// The empty entry leaves the type clause out, and libxkbcommon then chooses a type from the
// symbols themselves. The others are drawn without regard to the number of symbols, so a type and
// its level count need not agree.
constexpr const char* KeyTypes[] = {
    "",
    "ONE_LEVEL",
    "TWO_LEVEL",
    "ALPHABETIC",
    "FOUR_LEVEL",
    "FOUR_LEVEL_ALPHABETIC",
    "FOUR_LEVEL_SEMIALPHABETIC",
    "FOUR_LEVEL_KEYPAD",
    "KEYPAD",
    "EIGHT_LEVEL",
    "CTRL+ALT",
    "PC_ALT_LEVEL2",
    "PC_CONTROL_LEVEL2",
    "FOUR_LEVEL_MIXED_KEYPAD",
};

constexpr const char* KeyNames[] = {
    "TLDE", "AE01", "AE02", "AE10", "AE12", "AD01", "AD02", "AD11", "AC01", "AC02",
    "AC10", "AB01", "AB02", "AB10", "LSGT", "SPCE", "CAPS", "LFSH", "RTSH", "LCTL",
    "RALT", "LALT", "KP7",  "KPDL", "KPEN", "FK01", "FK12", "ESC",  "BKSP", "TAB",
    "RTRN", "DELE", "HOME", "MENU", "I120", "I200", "I255",
};

std::string randomSymbolsFile(std::mt19937& rng) {
    auto pick = [&](const auto& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
    };
    auto chance = [&](int percent) {
        // The draw is 0 to 99, so chance(15) holds for the 15 values 0 to 14.
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    std::string s = "default partial alphanumeric_keys\nxkb_symbols \"basic\" {\n";
    if (chance(60))
        s += "    include \"us(basic)\"\n";
    if (chance(40))
        s += "    include \"level3(ralt_switch)\"\n";
    const int keys = std::uniform_int_distribution<int>(1, 25)(rng);
    for (int k = 0; k < keys; ++k) {
        s += "    key <";
        // Names are drawn with repeats, so one file may define the same key twice and leave the
        // merging to libxkbcommon.
        s += pick(KeyNames);
        s += "> { ";
        const std::string type = pick(KeyTypes);
        const int groups = chance(15) ? 2 : 1;
        // Group numbers start at 1 in XKB. Two groups share the key's type but draw their own
        // symbols, as in type[Group1] = "ALPHABETIC", symbols[Group1] = [ a, Z ] and then the same
        // for Group2.
        for (int g = 1; g <= groups; ++g) {
            if (!type.empty())
                s += "type[Group" + std::to_string(g) + "] = \"" + type + "\", ";
            s += "symbols[Group" + std::to_string(g) + "] = [ ";
            const int levels = std::uniform_int_distribution<int>(1, 8)(rng);
            for (int l = 0; l < levels; ++l) {
                if (l > 0)
                    s += ", ";
                if (chance(10)) {
                    // The largest value, 0x2FFF, has four hex digits and %04X pads the smallest to
                    // U0020, so five characters and the terminator have to fit.
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "U%04X",
                                  std::uniform_int_distribution<unsigned>(0x20, 0x2FFF)(rng));
                    s += buf;
                } else {
                    s += pick(KeysymNames);
                }
            }
            s += " ]";
            if (g < groups)
                s += ", ";
        }
        s += " };\n";
    }
    if (chance(20))
        s += "    modifier_map Mod5 { <RALT> };\n";
    s += "};\n";
    return s;
}

TEST(RandomSymbols, EveryCompiledLayoutConvertsWithoutAWarning) {
    testutil::TempDir dir;
    Xkb2kmap::Converter converter;
    Xkb2kmap::Settings settings;
    settings.includes = {dir.path()};
    Xkb2kmap::Failure failure;
    std::string problem;
    ASSERT_TRUE(converter.configure(settings, failure, problem)) << problem;

    // The C++ standard fixes the sequence of mt19937 but not that of uniform_int_distribution, so
    // another standard library may build other files from this seed.
    std::mt19937 rng(20261216);
    int compiled = 0;
    constexpr int Cases = 200;
    for (int i = 0; i < Cases; ++i) {
        const std::string symbols = randomSymbolsFile(rng);
        // A new name each time: libxkbcommon reads the file afresh.
        const std::string name = "random" + std::to_string(i);
        dir.write("symbols/" + name, symbols);
        Xkb2kmap::Rmlvo names;
        names.layout = name;
        const xkbtest::Converted c = xkbtest::convertAndRead(converter, names);
        if (!c.converted)
            continue;
        ++compiled;
        EXPECT_TRUE(c.warnings.empty()) << c.warnings.front() << "\nsymbols file:\n" << symbols;
        // Stops at the first bad file so that only one symbols file is printed; the count below
        // may then fall short and fail as well.
        if (!c.warnings.empty())
            break;
    }
    // Keeps the test from passing on nothing: at least 101 of the 200 files have to convert.
    EXPECT_GT(compiled, Cases / 2);
}

} // namespace
