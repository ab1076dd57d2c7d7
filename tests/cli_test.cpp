// End-to-end tests of the mapsmith program: arguments, exit statuses, messages
// on stderr, and what happens to the output file in each case.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mapsmith/warnings.h"
#include "test_util.h"

using testutil::bytes;
using testutil::fileExists;
using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;
using testutil::warn;

namespace {

// The usage text on a too-short command line stays exactly these two lines,
// which scripts may match; --help tells of --like-loadkeys.
const std::string Usage = "Usage: mapsmith [--header] <kmap> [<additional kmaps> ...] <vmap>\n"
                          "  --header   can be used to generate Vyro's default compiled in vmap.\n";

const std::string Summary5 = "\nParsing the specified keymap(s) produced 5 warning(s).\n"
                             "Your generated vmap might not be complete.\n";

// One letter on the plain keymap, and what the two outputs make of it.
const std::string OneLetterKmap = "plain keycode 30 = +a\n";
const std::string OneLetterVmap =
    bytes({0x56, 0x4D, 0x41, 0x50, 0, 0,    0, 1, 0, 0,    0, 1, 0, 0,
           0,    0,    0,    0x1E, 0, 0x61, 0, 0, 0, 0x41, 0, 2, 0, 0});
const std::string OneLetterHeader =
    "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n"
    "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n"
    "\n"
    "const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] = {\n"
    "    {  30, 0x0061, 0x00000041, 0x00, 0x02, 0x0000 },\n"
    "};\n"
    "\n"
    "const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] = {\n"
    "};\n"
    "\n"
    "#endif\n";

// Three warnings (lines 2, 5 and 6) and one good record.
const std::string ThreeWarningsKmap = "plain keycode 30 = +a\n"
                                      "frob keycode 31 = +s\n"
                                      "# comment\n"
                                      "\n"
                                      "frob keycode 32 = +d\n"
                                      "keycode 0 = a\n";
// Two warnings (lines 1 and 2).
const std::string TwoWarningsKmap = "frob keycode 33 = +f\n"
                                    "keycode 0 = a\n";
const std::string FiveWarnings = warn("w3.kmap", 2, ReaderWarning::UnknownModifierPrefix) + "\n" +
                                 warn("w3.kmap", 5, ReaderWarning::UnknownModifierPrefix) + "\n" +
                                 warn("w3.kmap", 6, ReaderWarning::KeycodeOutOfRange) + "\n" +
                                 warn("w2.kmap", 1, ReaderWarning::UnknownModifierPrefix) + "\n" +
                                 warn("w2.kmap", 2, ReaderWarning::KeycodeOutOfRange) + "\n";

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args)
        s += " '" + a + "'";
    return s;
}

// Runs the program; nothing may ever appear on stdout.
RunResult mapsmith(const std::vector<std::string>& args, const std::string& cwd) {
    RunResult r = testutil::runProgram(args, cwd);
    EXPECT_EQ(r.out, "") << "stdout of mapsmith" << joined(args);
    return r;
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A working directory with a good keymap, two with warnings, some that define
// nothing, a sub-directory and a good keymap literally named "--HEADER".
struct Fixture {
    TempDir dir;
    Fixture() {
        dir.write("a.kmap", OneLetterKmap);
        dir.write("--HEADER", OneLetterKmap);
        dir.write("w3.kmap", ThreeWarningsKmap);
        dir.write("w2.kmap", TwoWarningsKmap);
        dir.write("comments.kmap", "# nothing but a comment\n\n");
        dir.write("empty.kmap", "");
        dir.write("bad.kmap", "# defines nothing\nkeycode 0 = a\n");
        dir.mkdir("sub");
    }
};

// ---------------------------------------------------------------------------
// Arguments: the usage text, and "--header" as option or as file name.

struct ArgsCase {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string output;  // file expected to be created, "" for none
    std::string content; // its expected content
};

TEST(CliArguments, UsageAndHeaderOption) {
    const std::vector<ArgsCase> cases = {
        {{}, 1, Usage, "", ""},
        {{"a.kmap"}, 1, Usage, "", ""},
        {{"--header"}, 1, Usage, "", ""},
        {{"--header", "a.kmap"}, 1, Usage, "", ""},
        {{"a.kmap", "out.vmap"}, 0, "", "out.vmap", OneLetterVmap},
        {{"a.kmap", "a.kmap", "out.vmap"}, 0, "", "out.vmap", OneLetterVmap},
        {{"--header", "a.kmap", "out.h"}, 0, "", "out.h", OneLetterHeader},
        // Not first, or not spelled exactly so: a file name.
        {{"--HEADER", "out.vmap"}, 0, "", "out.vmap", OneLetterVmap},
        {{"--HEADER", "a.kmap", "out.vmap"}, 0, "", "out.vmap", OneLetterVmap},
        {{"a.kmap", "--header"}, 0, "", "--header", OneLetterVmap},
        {{"a.kmap", "--header", "out.vmap"}, 2, "Could not read from '--header'.\n", "", ""},
        {{"--header", "--header", "out.h"}, 2, "Could not read from '--header'.\n", "", ""},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE("mapsmith" + joined(c.args));
        const Fixture f;
        std::set<std::string> expected = entries(f.dir.path());
        const RunResult r = mapsmith(c.args, f.dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (!c.output.empty()) {
            expected.insert(c.output);
            EXPECT_EQ(readFile(f.dir.file(c.output)), c.content);
        }
        EXPECT_EQ(entries(f.dir.path()), expected);
    }
}

// --help, -h and --version answer on standard output, each only as the one
// argument; anywhere else they are file names like any other.
TEST(CliArguments, HelpAndVersionAloneGoToStdout) {
    const std::string help =
        "Usage: mapsmith [--header] [--like-loadkeys] <kmap> [<additional kmaps> ...] <vmap>\n"
        "       mapsmith -h | --help | --version\n"
        "  --header   can be used to generate Vyro's default compiled in vmap.\n"
        "  --like-loadkeys   reads the keymaps as kbd's loadkeys does.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, help, ""},
        {{"-h"}, 0, help, ""},
        {{"--version"}, 0, "mapsmith " MAPSMITH_VERSION "\n", ""},
        {{"--HELP"}, 1, "", Usage},
        {{"-help"}, 1, "", Usage},
        {{"--header", "--help"}, 1, "", Usage},
        {{"--help", "out.vmap"}, 2, "", "Could not read from '--help'.\n"},
        {{"--version", "a.kmap", "out.vmap"}, 2, "", "Could not read from '--version'.\n"},
        {{"a.kmap", "-h"}, 0, "", ""}, // writes the file -h
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mapsmith" + joined(c.args));
        const Fixture f;
        const RunResult r = testutil::runProgram(c.args, f.dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CliArguments, HelpToAFullStdoutFails) {
    if (!fileExists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"};
        for (const std::string& word : std::vector<std::string>{MAPSMITH_EMULATOR})
            argv.push_back(word);
        argv.insert(argv.end(), {MAPSMITH_BINARY, option});
        const RunResult r = testutil::runCommand(argv);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "Could not write to standard output.\n");
    }
}

// ---------------------------------------------------------------------------
// Status 2: an input cannot be read. Inputs are opened in order up to the
// first failure, nothing is parsed, and the output is neither created nor
// changed.

TEST(CliErrors, UnreadableInputLeavesOutputAlone) {
    struct Case {
        std::vector<std::string> inputs;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"missing.kmap"}, "Could not read from 'missing.kmap'.\n"},
        {{"w3.kmap", "missing.kmap"}, "Could not read from 'missing.kmap'.\n"},
        {{"w3.kmap", "missing.kmap", "gone.kmap"}, "Could not read from 'missing.kmap'.\n"},
        {{"./sub/../missing.kmap", "w3.kmap"}, "Could not read from './sub/../missing.kmap'.\n"},
        {{"sub"}, "Could not read from 'sub'.\n"},
        {{"w3.kmap", "sub/"}, "Could not read from 'sub/'.\n"},
    };
    for (const Case& c : cases) {
        for (const bool header : {false, true}) {
            for (const bool outputExists : {false, true}) {
                std::vector<std::string> args;
                if (header)
                    args.push_back("--header");
                args.insert(args.end(), c.inputs.begin(), c.inputs.end());
                args.push_back("out.vmap");
                SCOPED_TRACE("mapsmith" + joined(args) +
                             (outputExists ? " (output exists)" : " (no output yet)"));
                const Fixture f;
                if (outputExists)
                    f.dir.write("out.vmap", "old content");
                const RunResult r = mapsmith(args, f.dir.path());
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, c.err);
                if (outputExists)
                    EXPECT_EQ(readFile(f.dir.file("out.vmap")), "old content");
                else
                    EXPECT_FALSE(fileExists(f.dir.file("out.vmap")));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Status 3: the output cannot be opened for writing. No input is parsed, so
// the warnings of w3.kmap never show.

TEST(CliErrors, UnwritableOutput) {
    const Fixture f;
    for (const std::string output : {"nodir/out.vmap", "sub", "sub/"}) {
        for (const bool header : {false, true}) {
            std::vector<std::string> args;
            if (header)
                args.push_back("--header");
            args.insert(args.end(), {"w3.kmap", output});
            SCOPED_TRACE("mapsmith" + joined(args));
            const RunResult r = mapsmith(args, f.dir.path());
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err, "Could not write to '" + output + "'.\n");
        }
    }
    EXPECT_FALSE(fileExists(f.dir.file("nodir")));
    EXPECT_TRUE(entries(f.dir.file("sub")).empty());
}

// Writing the output would truncate an input before it is read; the same file
// is recognised under any spelling, through links too.
TEST(CliErrors, OutputIsAlsoAnInput) {
    const std::vector<std::vector<std::string>> cases = {
        {"a.kmap", "a.kmap"},
        {"a.kmap", "./a.kmap"},
        {"./a.kmap", "a.kmap"},
        {"a.kmap", "sub/../a.kmap"},
        {"w3.kmap", "a.kmap", "./a.kmap"},
        {"a.kmap", "w3.kmap", "a.kmap"},
        {"a.kmap", "symlink.kmap"},
        {"a.kmap", "hardlink.kmap"},
        {"--header", "a.kmap", "./a.kmap"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE("mapsmith" + joined(args));
        const Fixture f;
        ASSERT_EQ(::symlink("a.kmap", f.dir.file("symlink.kmap").c_str()), 0);
        ASSERT_EQ(::link(f.dir.file("a.kmap").c_str(), f.dir.file("hardlink.kmap").c_str()), 0);
        const RunResult r = mapsmith(args, f.dir.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "Could not write to '" + args.back() + "': it is also an input.\n");
        EXPECT_EQ(readFile(f.dir.file("a.kmap")), OneLetterKmap);
    }
}

// The absolute path of an input, given as output, is the same file as well.
TEST(CliErrors, OutputIsAnInputByAbsolutePath) {
    const Fixture f;
    const std::string absolute = f.dir.file("a.kmap");
    const RunResult r = mapsmith({"a.kmap", absolute}, f.dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Could not write to '" + absolute + "': it is also an input.\n");
    EXPECT_EQ(readFile(absolute), OneLetterKmap);
}

// ---------------------------------------------------------------------------
// An existing output is written over only when it is empty or mapsmith wrote
// it (a vmap or a default-table header, in either mode). Anything else, such
// as the keymap that `mapsmith a.kmap b.kmap` names last, is refused with
// status 3 before any input is parsed, and left as it was.

std::string notOurs(const std::string& output) {
    return "Could not write to '" + output +
           "': it is neither a vmap nor a header that mapsmith wrote, so it is left as it is.\n";
}

TEST(CliExistingOutput, ReplacedOnlyWhenMapsmithWroteIt) {
    const std::string guard = "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n"
                              "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n";
    const std::string otherVmap =
        bytes({0x56, 0x4D, 0x41, 0x50, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string bigVmap = OneLetterVmap + std::string(4096, '\x01');
    struct Case {
        const char* name;
        std::string old;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"a vmap", otherVmap, true},
        {"a vmap longer than the bytes looked at", bigVmap, true},
        {"a vmap cut after its version", otherVmap.substr(0, 8), true},
        {"a header", OneLetterHeader, true},
        {"a header edited below its guard", guard + "\n// local rows\n", true},
        {"a keymap", OneLetterKmap, false},
        {"a single line feed", "\n", false},
        {"the magic cut short", "VMA", false},
        {"the magic without a binary version", "VMAP files are big-endian\n", false},
        {"another format version", otherVmap.substr(0, 7) + '\x02', false},
        {"the magic after a byte", std::string(1, '\0') + otherVmap, false},
        {"a gzip-compressed vmap", bytes({0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}), false},
        {"another header", "#ifndef US_H\n#define US_H\n#endif\n", false},
        {"half of the guard", guard.substr(0, 46) + "#define OTHER_H\n", false},
        {"the guard's first line alone", guard.substr(0, 46), false},
        {"the guard with CR LF",
         guard.substr(0, 45) + "\r" + guard.substr(45, 46) + "\r" + guard.substr(91), false},
        {"the guard indented", " " + guard, false},
    };
    for (const bool header : {false, true}) {
        std::vector<std::string> args;
        if (header)
            args.push_back("--header");
        // w3.kmap warns: a refusal comes before any input is read.
        args.insert(args.end(), {"w3.kmap", "w2.kmap", "out"});
        std::string written;
        {
            const Fixture f;
            ASSERT_EQ(mapsmith(args, f.dir.path()).status, 0);
            written = readFile(f.dir.file("out"));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (header ? ", --header" : ""));
            const Fixture f;
            f.dir.write("out", c.old);
            const RunResult r = mapsmith(args, f.dir.path());
            if (c.replaced) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, FiveWarnings + Summary5);
                EXPECT_EQ(readFile(f.dir.file("out")), written);
            } else {
                EXPECT_EQ(r.status, 3);
                EXPECT_EQ(r.err, notOurs("out"));
                EXPECT_EQ(readFile(f.dir.file("out")), c.old);
            }
        }
    }
}

// The forgotten output: the last keymap is taken as the output and kept.
// Whatever mapsmith writes, it replaces on the next run.
TEST(CliExistingOutput, ForgottenOutputKeepsTheKeymapAndOwnOutputsAreReplaced) {
    const Fixture f;
    const RunResult forgotten = mapsmith({"w3.kmap", "a.kmap"}, f.dir.path());
    EXPECT_EQ(forgotten.status, 3);
    EXPECT_EQ(forgotten.err, notOurs("a.kmap"));
    EXPECT_EQ(readFile(f.dir.file("a.kmap")), OneLetterKmap);

    // Each run writes over the one before, in whichever mode.
    for (const bool header : {false, true, true, false}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        std::vector<std::string> args;
        if (header)
            args.push_back("--header");
        args.insert(args.end(), {"a.kmap", "out"});
        const RunResult r = mapsmith(args, f.dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(f.dir.file("out")), header ? OneLetterHeader : OneLetterVmap);
    }

    // Through a link the file linked to decides.
    ASSERT_EQ(::symlink("w2.kmap", f.dir.file("link.vmap").c_str()), 0);
    const RunResult link = mapsmith({"a.kmap", "link.vmap"}, f.dir.path());
    EXPECT_EQ(link.status, 3);
    EXPECT_EQ(link.err, notOurs("link.vmap"));
    EXPECT_EQ(readFile(f.dir.file("w2.kmap")), TwoWarningsKmap);
}

// A file that cannot be read cannot be told apart: it is kept. (Root reads
// it all the same, so there the case cannot be made.)
TEST(CliExistingOutput, UnreadableOutputIsKept) {
    const Fixture f;
    const std::string out = f.dir.write("out.vmap", OneLetterVmap);
    ASSERT_EQ(::chmod(out.c_str(), 0200), 0);
    if (::access(out.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files without read permission";
    const RunResult r = mapsmith({"a.kmap", "out.vmap"}, f.dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Could not write to 'out.vmap': it cannot be read to tell whether mapsmith "
                     "wrote it, so it is left as it is.\n");
    ::chmod(out.c_str(), 0600);
    EXPECT_EQ(readFile(out), OneLetterVmap);
}

// Devices and pipes hold no bytes to look at; they stay outputs. The shell
// empties a file that it redirects standard output to, but appending keeps
// what is there, and that is refused like any other file.
TEST(CliExistingOutput, SpecialFilesStayOutputs) {
    const Fixture f;
    const RunResult null = mapsmith({"a.kmap", "/dev/null"}, f.dir.path());
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");

    const std::string run = "\"$0\" \"$@\"";
    std::vector<std::string> program{MAPSMITH_EMULATOR};
    program.push_back(MAPSMITH_BINARY);
    struct Case {
        const char* name;
        std::string script; // runs the program with the arguments a.kmap and the output
        std::string output;
        int status;
        std::string piped; // what reaches the file piped
    };
    const std::string kept = notOurs("/dev/stdout");
    const std::vector<Case> cases = {
        {"stdout to a pipe", run + " /dev/stdout | cat > piped", "/dev/stdout", 0, OneLetterVmap},
        {"stdout to a file", run + " /dev/stdout > piped", "/dev/stdout", 0, OneLetterVmap},
        {"stdout appended to a keymap", "cp a.kmap piped && " + run + " /dev/stdout >> piped",
         "/dev/stdout", 3, OneLetterKmap},
        {"a named pipe", "mkfifo fifo && { cat fifo > piped & " + run + " fifo; }; wait", "fifo", 0,
         OneLetterVmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("a.kmap", OneLetterKmap);
        std::vector<std::string> argv = {"sh", "-c", "set -e; " + c.script};
        argv.insert(argv.end(), program.begin(), program.end());
        argv.push_back("a.kmap");
        const RunResult r = testutil::runCommand(argv, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.status == 0 ? "" : notOurs(c.output));
        EXPECT_EQ(readFile(dir.file("piped")), c.piped);
    }
}

// ---------------------------------------------------------------------------
// Status 4: the keyboard-map table is still empty after reading an input.
// The output has been opened (so it is now empty), no summary is printed and
// later inputs are not read (their warnings would show).

TEST(CliErrors, NothingDefinedFailsAndEmptiesTheOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"comments.kmap", "out.vmap"}, "Parsing kmap 'comments.kmap' failed.\n"},
        {{"empty.kmap", "out.vmap"}, "Parsing kmap 'empty.kmap' failed.\n"},
        {{"comments.kmap", "w3.kmap", "out.vmap"}, "Parsing kmap 'comments.kmap' failed.\n"},
        {{"--header", "./comments.kmap", "w3.kmap", "out.vmap"},
         "Parsing kmap './comments.kmap' failed.\n"},
        // Warnings of the failing input itself show, but no summary.
        {{"bad.kmap", "w3.kmap", "out.vmap"},
         warn("bad.kmap", 2, ReaderWarning::KeycodeOutOfRange) + "\n" +
             "Parsing kmap 'bad.kmap' failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mapsmith" + joined(c.args));
        const Fixture f;
        // A vmap of an earlier run, which may be written over.
        f.dir.write("out.vmap", OneLetterVmap);
        const RunResult r = mapsmith(c.args, f.dir.path());
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fileExists(f.dir.file("out.vmap")));
        EXPECT_EQ(readFile(f.dir.file("out.vmap")), "");
    }
}

// Only an empty table fails: a later input that adds nothing is fine.
TEST(CliErrors, LaterInputDefiningNothingIsAccepted) {
    const Fixture f;
    const RunResult r = mapsmith({"a.kmap", "comments.kmap", "out.vmap"}, f.dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(f.dir.file("out.vmap")), OneLetterVmap);
}

// ---------------------------------------------------------------------------
// Status 5: the write itself fails.

TEST(CliErrors, WriteFailure) {
    if (!fileExists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    const Fixture f;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"a.kmap", "/dev/full"}, "Generating the vmap failed.\n"},
        {{"--header", "a.kmap", "/dev/full"}, "Generating the vmap failed.\n"},
        // After warnings: the summary comes first.
        {{"w3.kmap", "w2.kmap", "/dev/full"},
         FiveWarnings + Summary5 + "Generating the vmap failed.\n"},
        {{"--header", "w3.kmap", "w2.kmap", "/dev/full"},
         FiveWarnings + Summary5 + "Generating the vmap failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mapsmith" + joined(c.args));
        const RunResult r = mapsmith(c.args, f.dir.path());
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---------------------------------------------------------------------------
// Warnings: each names the input as typed and its line; one summary counts
// the warnings of all inputs, after the last of them.

TEST(CliWarnings, SummaryCountsAllInputs) {
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        const Fixture f;
        std::vector<std::string> args;
        if (header)
            args.push_back("--header");
        args.insert(args.end(), {"w3.kmap", "w2.kmap", "out"});
        const RunResult r = mapsmith(args, f.dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, FiveWarnings + Summary5);
        // The records that could be read are still written.
        EXPECT_FALSE(readFile(f.dir.file("out")).empty());
    }
}

TEST(CliWarnings, WarningNamesTheFileAsTypedAndItsLine) {
    TempDir dir;
    std::string text;
    for (int line = 1; line <= 11; ++line)
        text += line == 4 ? OneLetterKmap : "# line " + std::to_string(line) + "\n";
    text += "keycode 0 = a\n";
    dir.write("us.kmap", text);
    dir.mkdir("sub");
    const std::string summary1 = "\nParsing the specified keymap(s) produced 1 warning(s).\n"
                                 "Your generated vmap might not be complete.\n";
    for (const std::string name : {"us.kmap", "./us.kmap", "sub/../us.kmap"}) {
        SCOPED_TRACE(name);
        const RunResult r = mapsmith({name, "out.vmap"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warn(name, 12, ReaderWarning::KeycodeOutOfRange) + "\n" + summary1);
        EXPECT_EQ(readFile(dir.file("out.vmap")), OneLetterVmap);
    }
}

// ---------------------------------------------------------------------------
// Several inputs make one table: later files override earlier ones for the
// same (keycode, modifiers), and the records come out sorted by keycode, then
// modifiers.

std::uint32_t be(const std::string& s, std::size_t pos, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    return v;
}

TEST(CliOutput, LaterInputsOverrideAndRecordsAreSorted) {
    TempDir dir;
    dir.write("first.kmap", "plain keycode 31 = +s\nkeycode 30 = a\n");
    dir.write("second.kmap", "plain keycode 30 = +b\n");
    const RunResult r = mapsmith({"first.kmap", "second.kmap", "out.vmap"}, dir.path());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string v = readFile(dir.file("out.vmap"));
    // 16 records for keycode 30 (modifiers 0..15), one for keycode 31.
    ASSERT_EQ(v.size(), 16u + 17u * 12u);
    EXPECT_EQ(v.substr(0, 16),
              bytes({0x56, 0x4D, 0x41, 0x50, 0, 0, 0, 1, 0, 0, 0, 17, 0, 0, 0, 0}));
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(be(v, 16 + i * 12, 2), 30u);
        EXPECT_EQ(be(v, 16 + i * 12 + 8, 1), i);
    }
    EXPECT_EQ(v.substr(16, 12), bytes({0, 0x1E, 0, 0x62, 0, 0, 0, 0x42, 0, 2, 0, 0}));
    EXPECT_EQ(v.substr(16 + 16 * 12), bytes({0, 0x1F, 0, 0x73, 0, 0, 0, 0x53, 0, 2, 0, 0}));
}

// ---------------------------------------------------------------------------
// The example keymap of the repository converts cleanly in both modes.

TEST(CliOutput, ExampleKeymapConvertsWithoutWarnings) {
    const std::string examples = MAPSMITH_SOURCE_DIR "/examples";
    const TempDir out;
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        const std::string output = out.file(header ? "us.h" : "us.vmap");
        std::vector<std::string> args;
        if (header)
            args.push_back("--header");
        args.insert(args.end(), {"us.kmap", output});
        const RunResult r = mapsmith(args, examples);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string content = readFile(output);
        if (header) {
            EXPECT_EQ(content.rfind("#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n", 0), 0u);
        } else {
            ASSERT_GE(content.size(), 16u);
            EXPECT_EQ(content.substr(0, 8), bytes({0x56, 0x4D, 0x41, 0x50, 0, 0, 0, 1}));
            const std::uint32_t n = be(content, 8, 4);
            const std::uint32_t m = be(content, 12, 4);
            EXPECT_GT(n, 0u);
            EXPECT_EQ(m, 4u); // the four compose lines of us.kmap
            EXPECT_EQ(content.size(), 16u + n * 12u + m * 6u);
        }
    }
}

} // namespace
