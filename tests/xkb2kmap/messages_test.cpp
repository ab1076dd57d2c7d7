// What xkb2kmap says on standard error: every line names the layout it is
// about; by default only what the layout's user loses (a character or a
// dead key of states 0 to 3, a layout of a list, an option that the rules
// do not know), with --verbose also the keys that no console keymap carries
// and the compose rules left out. And which options the rules file knows.

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "xkb2kmap/xkb_test_util.h"

namespace {

// One layout of a device maker's own, in variants that lose nothing that
// it types (only VoidSymbol and a key without a console meaning on AltGr)
// and that lose dead keys and a character.
constexpr const char* LossySymbols = R"xkb(default partial alphanumeric_keys
xkb_symbols "quiet" {
    include "us(basic)"
    name[Group1] = "Lossy";
    key <AC01> { type[Group1] = "FOUR_LEVEL_SEMIALPHABETIC", [ a, A, VoidSymbol, VoidSymbol ] };
    key <AB01> { type[Group1] = "FOUR_LEVEL", [ z, Z, Katakana, VoidSymbol ] };
    include "level3(ralt_switch)"
};
partial alphanumeric_keys
xkb_symbols "lost" {
    include "us(basic)"
    name[Group1] = "Lossy (lost)";
    key <AB01> { type[Group1] = "FOUR_LEVEL", [ z, Z, dead_abovedot, dead_belowdot ] };
    key <AB02> { type[Group1] = "FOUR_LEVEL", [ x, X, U1F600, Katakana ] };
    include "level3(ralt_switch)"
};
)xkb";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

struct StderrCase {
    const char* name;
    std::vector<std::string> args;    // "@DIR" stands for the fixture's folder
    std::size_t lines;                // lines on standard error
    std::vector<std::string> said;    // each on some line
    std::vector<std::string> notSaid; // on none
};

// 12,000 unknown options (short: one argument holds at most 128 KiB).
const std::string ManyOptions = [] {
    std::string options = "ctrl:nocaps";
    for (int i = 0; i < 12000; ++i)
        options += ",o" + std::to_string(i);
    return options;
}();

const StderrCase StderrCases[] = {
    // Nothing that the layout types is lost: not a word.
    {"us", {"us"}, 0, {}, {}},
    {"us_verbose",
     {"--verbose", "us"},
     1,
     {"xkb2kmap: layout \"us\": left out ",
      " key symbols that no console keymap carries: ", " Katakana ", " Hiragana "},
     {"other names"}},
    {"void_and_katakana", {"--include", "@DIR", "lossy", "quiet"}, 0, {}, {}},
    {"void_and_katakana_verbose",
     {"--include", "@DIR", "--verbose", "lossy", "quiet"},
     1,
     {"xkb2kmap: layout \"lossy\", variant \"quiet\": left out ", " Katakana "},
     {"VoidSymbol"}},
    // Dead keys and a character above U+FFFF are lost, and said so; the key
    // without a console meaning stays for --verbose.
    {"dead_keys_and_a_character",
     {"--include", "@DIR", "lossy", "lost"},
     1,
     {"xkb2kmap: layout \"lossy\", variant \"lost\": left out 2 dead keys and 1 character "
      "that a console keymap cannot carry: dead_abovedot dead_belowdot U0001F600 (see the "
      "keymap's comments)"},
     {"Katakana"}},
    {"dead_keys_and_a_character_verbose",
     {"--include", "@DIR", "--verbose", "lossy", "lost"},
     2,
     {"left out 2 dead keys and 1 character", " Katakana "},
     {}},
    // Layout lists: the layouts given, and those that libxkbcommon keeps.
    {"two_layouts",
     {"us,ru"},
     1,
     {"xkb2kmap: layout \"us,ru\": only the first of the 2 layouts is converted: a console "
      "keymap has one group"},
     {"libxkbcommon compiles"}},
    {"five_layouts",
     {"us,de,fr,ru,gr"},
     1,
     {"xkb2kmap: layout \"us,de,fr,ru,gr\": only the first of the 5 layouts is converted: a "
      "console keymap has one group (libxkbcommon compiles only the first 4)"},
     {}},
    // Options: one that evdev.lst lists but no rule of evdev applies, and
    // thousands of unknown ones on one line.
    {"listed_but_without_a_rule",
     {"us", "", "lv5:menu_switch,compose:ralt"},
     1,
     {"xkb2kmap: layout \"us\": the rules \"evdev\" have no option \"lv5:menu_switch\": "
      "libxkbcommon left it out"},
     {"compose:ralt"}},
    {"many_unknown_options",
     {"us", "", ManyOptions},
     1,
     {"xkb2kmap: layout \"us\": the rules \"evdev\" have no options \"o0\", \"o1\", ",
      "\"o9\" and 11990 others: libxkbcommon left them out"},
     {"ctrl:nocaps", "\"o10\""}},
};

TEST(Xkb2kmapMessages, StandardErrorSaysWhatIsLostAndNamesTheLayout) {
    testutil::TempDir dir;
    dir.write("symbols/lossy", LossySymbols);
    for (const StderrCase& c : StderrCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{XKB2KMAP_BINARY};
        for (const std::string& a : c.args)
            argv.push_back(a == "@DIR" ? dir.path() : a);
        const testutil::RunResult r = testutil::runBuiltProgram(argv);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        const std::vector<std::string> said = lines(r.err);
        EXPECT_EQ(said.size(), c.lines) << r.err.substr(0, 2000);
        for (const std::string& line : said)
            EXPECT_EQ(line.rfind("xkb2kmap: layout \"", 0), 0u) << line;
        for (const std::string& part : c.said)
            EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
        for (const std::string& part : c.notSaid)
            EXPECT_EQ(r.err.find(part), std::string::npos) << part << "\n" << r.err;
        // VoidSymbol is XKB's "nothing", not a loss.
        EXPECT_EQ(r.out.find("left out VoidSymbol"), std::string::npos);
    }
}

// The lines on their own, from reports made up to show each rule.
struct ReportCase {
    const char* name;
    Xkb2kmap::Report report;
    bool verbose;
    std::vector<std::string> expected;
};

Xkb2kmap::Report report(int characters, int deadKeys, std::vector<std::string> lost,
                        std::vector<std::string> others, int compose = 0) {
    Xkb2kmap::Report r;
    r.lostCharacters = characters;
    r.lostDeadKeys = deadKeys;
    r.lostNames = lost;
    r.otherNames = others;
    r.leftOutNames = lost;
    r.leftOutNames.insert(r.leftOutNames.end(), others.begin(), others.end());
    r.leftOutSymbols = characters + deadKeys + static_cast<int>(others.size());
    r.leftOutComposeRules = compose;
    return r;
}

Xkb2kmap::Report layouts(int given, int compiled, std::vector<std::string> options = {}) {
    Xkb2kmap::Report r;
    r.layoutsGiven = given;
    r.groups = compiled;
    r.unknownOptions = std::move(options);
    return r;
}

std::vector<std::string> numbered(const char* stem, int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) {
        // Appended, not "literal" + temporary: GCC 12 warns falsely about that
        // at -O3 (-Wrestrict).
        std::string name(stem);
        name += std::to_string(i);
        v.push_back(std::move(name));
    }
    return v;
}

const std::string Label = "layout \"de\", variant \"nodeadkeys\": ";

const ReportCase ReportCases[] = {
    {"nothing", report(0, 0, {}, {}), true, {}},
    {"other_keys_quiet", report(0, 0, {}, {"Katakana", "Print"}, 5), false, {}},
    {"other_keys_and_compose_rules_verbose",
     report(0, 0, {}, {"Katakana", "Print"}, 5),
     true,
     {Label + "left out 2 key symbols that no console keymap carries: Katakana Print (see the "
              "keymap's comments)",
      Label + "left out 5 compose rules whose characters share no single-byte character set"}},
    {"one_character",
     report(1, 0, {"U0001F600"}, {}),
     false,
     {Label + "left out 1 character that a console keymap cannot carry: U0001F600 (see the "
              "keymap's comments)"}},
    {"a_dead_key_and_characters",
     report(2, 1, {"dead_macron", "U0001F600", "U0001F601"}, {"Katakana"}),
     false,
     {Label + "left out 1 dead key and 2 characters that a console keymap cannot carry: "
              "dead_macron U0001F600 U0001F601 (see the keymap's comments)"}},
    {"ten_names_then_a_count",
     report(12, 0, numbered("c", 12), {}),
     false,
     {Label + "left out 12 characters that a console keymap cannot carry: c1 c2 c3 c4 c5 c6 c7 "
              "c8 c9 c10 and 2 other names (see the keymap's comments)"}},
    {"options_and_a_list",
     layouts(3, 3, {"a:b", "c:d", "e:f"}),
     false,
     {Label + "the rules \"evdev\" have no options \"a:b\", \"c:d\" and \"e:f\": libxkbcommon "
              "left them out",
      Label + "only the first of the 3 layouts is converted: a console keymap has one group"}},
    {"more_layouts_than_libxkbcommon_keeps",
     layouts(6, 4),
     false,
     {Label + "only the first of the 6 layouts is converted: a console keymap has one group "
              "(libxkbcommon compiles only the first 4)"}},
    {"every_name_when_verbose",
     report(12, 0, numbered("c", 12), {}),
     true,
     {Label + "left out 12 characters that a console keymap cannot carry: c1 c2 c3 c4 c5 c6 c7 "
              "c8 c9 c10 c11 c12 (see the keymap's comments)"}},
};

TEST(Xkb2kmapMessages, ReportLines) {
    Xkb2kmap::Rmlvo names;
    names.layout = "de";
    names.variant = "nodeadkeys";
    for (const ReportCase& c : ReportCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.report.messages(names, c.verbose), c.expected);
    }
}

// Which options a rules file knows: those in an option column of a rule,
// directly or through a group; not those only a .lst file lists.
constexpr const char* Rules = R"rules(// A rules file of one's own.
! $switches = grp:one grp:two \
              grp:three
! model = keycodes
  *     = evdev
! option = symbols
  ctrl:nocaps   = +ctrl(nocaps)
  $switches     = +group(%o)   // a group of options
! layout option = symbols
  de     misc:typo = +typo(base)
)rules";

constexpr const char* RulesList = R"lst(! option
  ctrl                 Ctrl position
  ctrl:nocaps          Caps Lock as Ctrl
  lv5:menu_switch      Menu chooses 5th level
)lst";

struct OptionsCase {
    const char* options;
    std::vector<std::string> unknown;
};

const OptionsCase OptionsCases[] = {
    {"", {}},
    {"ctrl:nocaps", {}},
    {"grp:one,grp:three,misc:typo", {}},
    {"lv5:menu_switch", {"lv5:menu_switch"}}, // listed, but no rule applies it
    {"ctrl", {"ctrl"}},                       // a group heading of the list
    {"ctrl:nocap,ctrl:nocaps,,ctrl:nocap,grp:four", {"ctrl:nocap", "grp:four"}},
};

TEST(Xkb2kmapMessages, UnknownOptionsAreThoseNoRuleNames) {
    testutil::TempDir own, other;
    own.write("rules/mine", Rules);
    own.write("rules/mine.lst", RulesList);
    // A later folder's rules file of the same name is not read.
    other.write("rules/mine", "! option = symbols\n  lv5:menu_switch = +level5(menu)\n");
    for (const OptionsCase& c : OptionsCases) {
        SCOPED_TRACE(c.options);
        Xkb2kmap::Rmlvo names;
        names.rules = "mine";
        names.options = c.options;
        EXPECT_EQ(Xkb2kmap::unknownOptions(names, {own.path(), other.path()}), c.unknown);
    }
    // Nothing can be told without the rules file, or where a rule takes
    // any option or another file would be read.
    Xkb2kmap::Rmlvo names;
    names.rules = "mine";
    names.options = "nosuch:option";
    EXPECT_EQ(Xkb2kmap::unknownOptions(names, {own.path()}),
              std::vector<std::string>{"nosuch:option"});
    for (const char* text : {"! option = symbols\n  * = +nothing\n",
                             "! include %S/evdev\n! option = symbols\n  a:b = +c\n"}) {
        testutil::TempDir dir;
        dir.write("rules/mine", text);
        EXPECT_TRUE(Xkb2kmap::unknownOptions(names, {dir.path()}).empty()) << text;
    }
    names.rules = "nosuchrules";
    EXPECT_TRUE(Xkb2kmap::unknownOptions(names, {own.path()}).empty());
}

} // namespace
