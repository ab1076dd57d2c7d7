// xkb2kmap's command line: bad input gets one clear message and its exit
// status, never a crash and never a half-written output; the environment
// does not change the result; the keymap converts without a warning.

#include <gtest/gtest.h>

#include <cstdlib>

#include "xkb2kmap/keyboardfile.h"
#include "xkb2kmap/xkb_test_util.h"

namespace {

testutil::RunResult runXkb2kmap(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv{XKB2KMAP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::runBuiltProgram(argv, cwd);
}

struct BadInputCase {
    const char* name;
    std::vector<std::string> args; // "@DIR" stands for the test's folder
    // 1 is for a command line that is wrong in itself, 2 for input that cannot be read or
    // compiled, 3 for output that cannot be written. The test relies on 1 meaning that the usage
    // text follows the message.
    int status;
    const char* message; // a part of standard error
};

// The positional arguments are layout, variant and options, so in too_many_arguments the empty
// string fills the options and "extra" is the one too many. A new row needs only a file written at
// the start of the test if it names one under @DIR.
const BadInputCase BadInputCases[] = {
    {"unknown_layout",
     {"xx"},
     2,
     "cannot compile the layout: rules \"evdev\", model \"pc105\", "
     "layout \"xx\", variant \"\", options \"\""},
    {"unknown_variant", {"us", "nosuchvariant"}, 2, "variant \"nosuchvariant\""},
    {"from_missing",
     {"--from", "@DIR/missing"},
     2,
     "cannot read '@DIR/missing': No such file or directory\n"},
    {"from_folder", {"--from", "@DIR"}, 2, "cannot read '@DIR': it is a directory\n"},
    {"from_empty_name", {"--from", ""}, 2, "cannot read '': No such file or directory\n"},
    {"from_malformed", {"--from", "@DIR/malformed"}, 2, "'@DIR/malformed', line 2:"},
    {"from_expansion", {"--from", "@DIR/expansion"}, 2, "shell expansion"},
    {"from_without_layout", {"--from", "@DIR/nolayout"}, 2, "sets no XKBLAYOUT"},
    {"include_missing",
     {"--include", "@DIR/nofolder", "us"},
     2,
     "the include folder '@DIR/nofolder' cannot be read"},
    {"output_unwritable",
     {"us", "-o", "@DIR/nofolder/out.kmap"},
     3,
     "could not write to '@DIR/nofolder/out.kmap'"},
    {"output_is_a_folder", {"us", "-o", "@DIR"}, 3, "could not write to '@DIR'"},
    {"locale_without_compose",
     {"--compose-locale", "xx_XX.UTF-8", "de"},
     2,
     "the locale 'xx_XX.UTF-8'"},
    {"unknown_flag", {"--layuot", "de"}, 1, "unknown option '--layuot'"},
    {"unknown_short_flag", {"-x", "de"}, 1, "unknown option '-x'"},
    {"help_with_a_layout", {"de", "--help"}, 1, "'--help' stands alone"},
    {"short_help_with_a_layout", {"-h", "de"}, 1, "'-h' stands alone"},
    {"version_with_a_layout", {"--version", "de"}, 1, "'--version' stands alone"},
    {"missing_value", {"--layout"}, 1, "the option '--layout' needs a value"},
    {"too_many_arguments", {"us", "intl", "", "extra"}, 1, "too many arguments"},
    {"layout_twice", {"de", "--layout", "fr"}, 1, "the layout is given twice"},
    {"compose_both_ways", {"--no-compose", "--compose-locale", "C"}, 1, "exclude each other"},
    {"empty_output_name", {"-o", ""}, 1, "the output name is empty"},
};

// Works on its own copy, so the shared table keeps its placeholders. Each search starts again at
// the front, so dir must not itself contain "@DIR", or the loop would not end.
std::string replaceDir(std::string s, const std::string& dir) {
    for (std::size_t at; (at = s.find("@DIR")) != std::string::npos;)
        s.replace(at, 4, dir);
    return s;
}

TEST(Xkb2kmapCli, BadInputGetsAMessageAndItsStatus) {
    testutil::TempDir dir;
    dir.write("malformed", "# keyboard\nXKBLAYOUT = de\n");
    dir.write("expansion", "XKBLAYOUT=\"$(reboot)\"\n");
    // A well-formed file that lacks only the layout, so the run must fail for the missing name and
    // not for the syntax.
    dir.write("nolayout", "XKBMODEL=pc105\n");
    for (const BadInputCase& c : BadInputCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(replaceDir(a, dir.path()));
        const testutil::RunResult r = runXkb2kmap(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(replaceDir(c.message, dir.path())), std::string::npos) << r.err;
        // rfind with position 0 can match only at the very start, which makes this a test for the
        // prefix.
        EXPECT_EQ(r.err.rfind("xkb2kmap: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
        // A usage error names the problem on one line, then the usage.
        if (c.status == 1) {
            // The leading line break in the searched text makes sure that the usage starts a line
            // of its own below the message.
            EXPECT_NE(r.err.find("\nUsage: xkb2kmap"), std::string::npos);
        }
    }
    // The Compose problem tells how to go without.
    const testutil::RunResult r = runXkb2kmap({"--compose-locale", "xx_XX.UTF-8", "de"});
    EXPECT_NE(r.err.find("--no-compose leaves the compose rules out"), std::string::npos);
}

TEST(Xkb2kmapCli, AFailedRunLeavesTheOutputAsItWas) {
    testutil::TempDir dir;
    const std::string out = dir.write("out.kmap", "old keymap\n");
    // The layout does not compile, so the run fails although its output path could be written. An
    // output opened and emptied before compiling would lose the old text.
    const testutil::RunResult r = runXkb2kmap({"xx", "-o", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(testutil::readFile(out), "old keymap\n");
    // Nothing else is left in the folder: no temporary file.
    const testutil::RunResult ls = testutil::runCommand({"ls", "-A", dir.path()});
    // The option -A lists names that start with a dot as well, so a hidden temporary file would
    // also show up here.
    EXPECT_EQ(ls.out, "out.kmap\n");
}

TEST(Xkb2kmapCli, OutputFileConvertsWithoutAWarning) {
    testutil::TempDir dir;
    const std::string kmap = dir.file("de.kmap");
    const testutil::RunResult r = runXkb2kmap({"de", "nodeadkeys", "-o", kmap});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const testutil::RunResult m = testutil::runProgram({kmap, dir.file("de.vmap")});
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.err, "");
    // The same bytes as on standard output.
    const testutil::RunResult s = runXkb2kmap({"de", "nodeadkeys"});
    EXPECT_EQ(s.out, testutil::readFile(kmap));
}

TEST(Xkb2kmapCli, SpellingsOfOneLayoutGiveTheSameBytes) {
    testutil::TempDir dir;
    // The file mixes double and single quotes, an empty value and BACKSPACE, a setting that has no
    // part in the layout; none of these may change the result or stop the reader.
    dir.write("keyboard", "# KEYBOARD CONFIGURATION FILE\n\n"
                          "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT='nodeadkeys'\n"
                          "XKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n");
    const testutil::RunResult positional = runXkb2kmap({"de", "nodeadkeys"});
    ASSERT_EQ(positional.status, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--layout", "de", "--variant", "nodeadkeys"},
             {"--layout=de", "--variant=nodeadkeys", "--rules", "evdev", "--model", "pc105"},
             {"--from", dir.file("keyboard")},
             // Options given override the file.
             {"--from", dir.file("keyboard"), "--layout", "de"},
         }) {
        const testutil::RunResult r = runXkb2kmap(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, positional.out) << args[0];
    }
    // An empty variant on the command line counts as given: it replaces the file's nodeadkeys, so
    // the output must equal that of plain de.
    const testutil::RunResult overridden =
        runXkb2kmap({"--from", dir.file("keyboard"), "--variant", ""});
    EXPECT_EQ(overridden.out, runXkb2kmap({"de"}).out);
}

TEST(Xkb2kmapCli, TheEnvironmentDoesNotChangeTheResult) {
    // No layout is given on purpose: libxkbcommon fills in missing names from the XKB_DEFAULT_
    // variables, and an explicit layout would hide such an influence in the second run.
    const testutil::RunResult plain = runXkb2kmap({});
    ASSERT_EQ(plain.status, 0);
    testutil::TempDir home;
    // If this file were read, the rule for dead_acute and e would yield X and the output would
    // differ from the plain run.
    home.write(".XCompose", "<dead_acute> <e> : \"X\"\n");
    // env is the build machine's program; the emulator, if any, comes after.
    std::vector<std::string> argv{"env",
                                  "XKB_DEFAULT_LAYOUT=de",
                                  "XKB_DEFAULT_OPTIONS=ctrl:nocaps",
                                  "XKB_CONFIG_ROOT=/nonexistent",
                                  "HOME=" + home.path(),
                                  "XCOMPOSEFILE=" + home.file(".XCompose"),
                                  "XLOCALEDIR=/nonexistent",
                                  MAPSMITH_EMULATOR};
    // The binary is added after the list because MAPSMITH_EMULATOR may expand to nothing; the
    // program must come last, behind the emulator if there is one.
    argv.push_back(XKB2KMAP_BINARY);
    const testutil::RunResult r = testutil::runCommand(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
}

TEST(Xkb2kmapCli, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const testutil::RunResult help = runXkb2kmap({option});
        EXPECT_EQ(help.status, 0);
        // Help that was asked for goes to standard output with status 0, whereas the usage shown
        // after a mistake goes to standard error with status 1.
        EXPECT_EQ(help.out.rfind("Usage: xkb2kmap", 0), 0u);
        EXPECT_EQ(help.err, "");
    }
    const testutil::RunResult version = runXkb2kmap({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "xkb2kmap " MAPSMITH_VERSION "\n");
}

TEST(Xkb2kmapCli, AnOptionTheRulesDoNotListIsNamed) {
    // libxkbcommon compiles the layout without it and says nothing.
    const testutil::RunResult r = runXkb2kmap({"us", "", "ctrl:nocap,compose:ralt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("xkb2kmap: layout \"us\": the rules \"evdev\" have no option "
                         "\"ctrl:nocap\""),
              std::string::npos)
        << r.err;
    // The valid option must not be reported along with the misspelt one. The run with ctrl:nocaps
    // below shows that a correct name alone brings no such message.
    EXPECT_EQ(r.err.find("compose:ralt\""), std::string::npos) << r.err;
    const testutil::RunResult listed = runXkb2kmap({"us", "", "ctrl:nocaps"});
    EXPECT_EQ(listed.err.find("have no option"), std::string::npos) << listed.err;
}

// A list of layouts is not an error: the first one is converted with status 0, and the message
// tells the user that the rest was dropped.
TEST(Xkb2kmapCli, LayoutListIsSaidOnStandardError) {
    const testutil::RunResult r = runXkb2kmap({"us,ru"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("layout \"us,ru\": only the first of the 2 layouts is converted"),
              std::string::npos)
        << r.err;
}

// The /etc/default/keyboard reader on its own.
struct KeyboardFileCase {
    const char* text;
    bool ok;
    // The field ok decides how this is read: as the exact layout when parsing succeeds, or as the
    // start of the problem text when it fails.
    const char* layout; // expected XKBLAYOUT, or the problem's text
};

// The accepted rows also fix that a later assignment replaces an earlier one, that export and a
// trailing comment are allowed, and that a carriage return does not end up in the value.
const KeyboardFileCase KeyboardFileCases[] = {
    {"XKBLAYOUT=de\n", true, "de"},
    {"XKBLAYOUT=\"de\"\n", true, "de"},
    {"XKBLAYOUT='de'\n", true, "de"},
    {"export XKBLAYOUT=\"us,ru\"  # two layouts\n", true, "us,ru"},
    {"  # comment\n\nXKBLAYOUT=fr\r\n", true, "fr"},
    {"XKBLAYOUT=de\nXKBLAYOUT=fr\n", true, "fr"},
    {"XKBLAYOUT=\"$HOME\"\n", false, "line 1: the value asks for shell expansion"},
    {"XKBLAYOUT=`id`\n", false, "line 1: the character '`' needs quoting"},
    {"XKBLAYOUT=de; reboot\n", false, "line 1: the character ';' needs quoting"},
    {"XKBLAYOUT=\"de\n", false, "line 1: a double quote is not closed"},
    {"\nXKBLAYOUT de\n", false, "line 2: it is not of the form NAME=VALUE"},
    {"XKBLAYOUT=de fr\n", false, "line 1: something follows the value"},
};

TEST(KeyboardFile, ParsesAssignmentsAndRefusesTheRest) {
    for (const KeyboardFileCase& c : KeyboardFileCases) {
        SCOPED_TRACE(c.text);
        Xkb2kmap::KeyboardFile file;
        std::string problem;
        EXPECT_EQ(Xkb2kmap::parseKeyboardFile(c.text, file, problem), c.ok);
        if (c.ok) {
            // This has to stop the test when no layout was set, because the next line dereferences
            // the value.
            ASSERT_TRUE(file.layout);
            EXPECT_EQ(*file.layout, c.layout);
        } else {
            // Only the beginning is compared, so a message may go on after the expected text, but
            // its line number and reason must match.
            EXPECT_EQ(problem.rfind(c.layout, 0), 0u) << problem;
        }
    }
}

} // namespace
