// The "include" directive: name completion, the search path, the fresh state
// of each included file, cycles and the bound on the number of reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/file.h"
#include "mapsmith/warnings.h"
#include "test_util.h"

namespace {

using testutil::LogCapture;
using testutil::TempDir;

const std::string DQ = "\"";

using testutil::warn;

// A line that makes any file warn, so that the warnings show which candidate
// files were read and by which name they were opened.
const std::string MarkerLine = "charset\n";
const std::string Marker(ReaderWarning::CharsetArguments);

bool parseFile(KeymapParser& p, const std::string& path) {
    Vyro::File f(path);
    if (!f.openRead())
        return false;
    return p.parseKmap(f);
}

std::set<int> keycodes(const KeymapParser& p) {
    std::set<int> result;
    for (const auto& m : p.keymap())
        result.insert(m.keycode);
    return result;
}

// (modifiers, unicode) of every record of one key code.
std::vector<std::pair<int, int>> recordsOf(const KeymapParser& p, int keycode) {
    std::vector<std::pair<int, int>> result;
    for (const auto& m : p.keymap()) {
        if (m.keycode == keycode)
            result.emplace_back(m.modifiers, m.unicode);
    }
    return result;
}

using Rule = std::tuple<int, int, int>;

std::vector<Rule> rules(const KeymapParser& p) {
    std::vector<Rule> result;
    for (const auto& c : p.keycompose())
        result.emplace_back(c.first, c.second, c.result);
    return result;
}

std::vector<std::string> warningLines(const std::string& err) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("Warning: ", 0) == 0)
            result.push_back(line);
        start = end + 1;
    }
    return result;
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

// The absolute path of a directory as the system's getcwd() reports it.
std::string physical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

TEST(IncludeTest, NameCompletion) {
    struct Case {
        std::string name;    // argument of the include line
        std::string read;    // file that must be read
        std::string ignored; // file that must not be read
    };
    const std::vector<Case> cases = {
        {"frag", "frag.inc", "frag"},
        {"frag.inc", "frag.inc", "frag.inc.inc"},
        {"frag.kmap", "frag.kmap", "frag.kmap.inc"},
        {"frag.KMAP", "frag.KMAP.inc", "frag.KMAP"},
        {"frag.Inc", "frag.Inc.inc", "frag.Inc"},
        {"frag.map", "frag.map.inc", "frag.map"},
        {"frag.kmap.gz", "frag.kmap.gz.inc", "frag.kmap.gz"},
        {"my frag", "my frag.inc", "my frag"},
        {"sub/frag", "sub/frag.inc", "sub/frag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("kb/" + c.read, "keycode 30 = a\n");
        dir.write("kb/" + c.ignored, "keycode 31 = b\n");
        KeymapParser p;
        const LogCapture log;
        EXPECT_TRUE(
            testutil::parseText(p, dir, "include " + DQ + c.name + DQ + "\n", "kb/us.kmap"));
        EXPECT_EQ(keycodes(p), std::set<int>{30});
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
    }
}

TEST(IncludeTest, WrongArgumentCount) {
    for (const std::string line : {"include", "include a b", "include a # b"}) {
        SCOPED_TRACE(line);
        const TempDir dir;
        dir.write("kb/a.inc", "keycode 31 = b\n");
        KeymapParser p;
        const LogCapture log;
        testutil::parseText(p, dir, "keycode 30 = a\n" + line + "\n", "kb/us.kmap");
        const bool oneArgument = line == "include a # b";
        EXPECT_EQ(log.lines(),
                  oneArgument ? std::vector<std::string>{}
                              : std::vector<std::string>{warn(dir.file("kb/us.kmap"), 2,
                                                              ReaderWarning::IncludeArguments)});
        EXPECT_EQ(keycodes(p), oneArgument ? (std::set<int>{30, 31}) : (std::set<int>{30}));
    }
}

// The includer's directory, then the "include" folder beside it; each
// candidate that opens is read, under the name it was opened with.
TEST(IncludeTest, CandidatePathsFollowTheIncludersSpelling) {
    struct Case {
        std::string input;                   // path of the includer, as opened
        std::vector<std::string> candidates; // the files read, in order, as opened
    };
    const std::vector<Case> cases = {
        {"kb/qwerty/us.kmap", {"kb/qwerty/layout.inc", "kb/include/layout.inc"}},
        {"kb/./qwerty/us.kmap", {"kb/./qwerty/layout.inc", "kb/include/layout.inc"}},
        {"kb/qwerty/./us.kmap", {"kb/qwerty/./layout.inc", "kb/include/layout.inc"}},
        {"kb//qwerty/us.kmap", {"kb//qwerty/layout.inc", "kb/include/layout.inc"}},
        {"kb/qwerty/../qwerty/us.kmap",
         {"kb/qwerty/../qwerty/layout.inc", "kb/include/layout.inc"}},
        {"kb/qwerty/deep/../us.kmap", {"kb/qwerty/deep/../layout.inc", "kb/include/layout.inc"}},
        // The parent is taken lexically: "link/.." is the temporary directory
        // itself, not the physical parent "kb" of the link's target.
        {"link/us.kmap", {"link/layout.inc", "include/layout.inc"}},
        {"kb/us.kmap", {"kb/layout.inc", "include/layout.inc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const TempDir dir;
        const std::string fragment = MarkerLine + "keycode 30 = a\n";
        dir.write("kb/qwerty/us.kmap", "include " + DQ + "layout" + DQ + "\n");
        dir.write("kb/us.kmap", "include " + DQ + "layout" + DQ + "\n");
        dir.mkdir("kb/qwerty/deep");
        dir.write("kb/qwerty/layout.inc", fragment);
        dir.write("kb/include/layout.inc", fragment);
        dir.write("kb/layout.inc", fragment);
        dir.write("include/layout.inc", fragment);
        std::filesystem::create_directory_symlink("kb/qwerty", dir.file("link"));

        KeymapParser p;
        const LogCapture log;
        EXPECT_TRUE(parseFile(p, dir.file(c.input)));
        std::vector<std::string> expected;
        for (const std::string& candidate : c.candidates)
            expected.push_back(warn(dir.file(candidate), 1, Marker));
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST(IncludeTest, ParentWithoutIncludeFolderIsNotSearched) {
    const TempDir dir;
    dir.write("kb/qwerty/us.kmap", "keycode 30 = a\ninclude layout\n");
    dir.write("kb/layout.inc", "keycode 31 = b\n"); // in the parent itself
    dir.write("kb/include", "keycode 32 = c\n");    // a file, not a folder
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(parseFile(p, dir.file("kb/qwerty/us.kmap")));
    EXPECT_EQ(keycodes(p), std::set<int>{30});
    EXPECT_EQ(log.lines(), std::vector<std::string>{warn(dir.file("kb/qwerty/us.kmap"), 2,
                                                         ReaderWarning::IncludeNotFound)});
}

// Relative inputs: the search path depends on the current directory, so these
// run the program in a chosen one.
TEST(IncludeTest, SearchPathOfRelativeInputs) {
    struct Case {
        std::string input;                   // relative to work/ unless absolute
        std::vector<std::string> candidates; // as opened; "@" stands for the absolute temp dir
    };
    const std::vector<Case> cases = {
        {"us.kmap", {"./layout.inc", "../include/layout.inc", "@/work/layout.inc"}},
        {"./us.kmap", {"./layout.inc", "../include/layout.inc", "@/work/layout.inc"}},
        {"sub/us.kmap", {"sub/layout.inc", "./include/layout.inc", "@/work/layout.inc"}},
        {"../work/us.kmap", {"../work/layout.inc", "../include/layout.inc", "@/work/layout.inc"}},
        {"@/work/us.kmap", {"@/work/layout.inc", "@/include/layout.inc", "@/work/layout.inc"}},
    };
    const TempDir dir;
    const std::string abs = physical(dir.path());
    const std::string includer = "keycode 30 = a\ninclude " + DQ + "layout" + DQ + "\n";
    dir.write("work/us.kmap", includer);
    dir.write("work/sub/us.kmap", includer);
    for (const std::string f : {"work/layout.inc", "include/layout.inc", "work/include/layout.inc",
                                "work/sub/layout.inc"})
        dir.write(f, MarkerLine);
    const auto expand = [&](const std::string& s) { return s[0] == '@' ? abs + s.substr(1) : s; };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const testutil::RunResult r =
            testutil::runProgram({expand(c.input), dir.file("out.vmap")}, dir.file("work"));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected;
        for (const std::string& candidate : c.candidates)
            expected.push_back(warn(expand(candidate), 1, Marker));
        EXPECT_EQ(warningLines(r.err), expected);
    }
}

// An include file in a folder that is also the current directory is read
// twice, with all it adds and all its warnings.
TEST(IncludeTest, FileFoundTwiceIsReadTwice) {
    const TempDir dir;
    dir.write("work/us.kmap", "keycode 30 = a\ninclude frag\n");
    dir.write("work/frag.inc", MarkerLine + "keycode 30 = a\ncompose 'a' 'b' to 'c'\n");
    const testutil::RunResult r =
        testutil::runProgram({"--header", "us.kmap", dir.file("out.h")}, dir.file("work"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(warningLines(r.err), (std::vector<std::string>{
                                       warn("./frag.inc", 1, Marker),
                                       warn(physical(dir.file("work")) + "/frag.inc", 1, Marker)}));
    const std::string header = testutil::readFile(dir.file("out.h"));
    EXPECT_EQ(countOf(header, "    { 0x0061, 0x0062, 0x0063 },\n"), 2U);
    EXPECT_EQ(countOf(header, "    {  30, "), 16U); // records are not doubled
}

// Each included file starts from the defaults (line 1, all keymap columns,
// Latin-1) and nothing it sets reaches the includer.
TEST(IncludeTest, IncludedFileHasItsOwnState) {
    const TempDir dir;
    dir.write("kb/frag.inc", "keycode 30 = a b\n"            // 1: default columns 0, 1
                             "compose '\xA4' 'a' to 'b'\n"   // 2: Latin-1
                             "charset koi8-r\n"              // 3
                             "keymaps 0,4\n"                 // 4
                             "compose '\xA4' 'a' to 'b'\n" + // 5: KOI8-R
                                 MarkerLine);                // 6
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(testutil::parseText(p, dir,
                                    "keymaps 0,2\n"
                                    "charset iso-8859-15\n"
                                    "include frag\n"
                                    "keycode 31 = a b\n"
                                    "compose '\xA4' 'a' to 'b'\n" +
                                        MarkerLine,
                                    "kb/us.kmap"));
    EXPECT_EQ(recordsOf(p, 30), (std::vector<std::pair<int, int>>{{0, 'a'}, {1, 'b'}}));
    EXPECT_EQ(recordsOf(p, 31), (std::vector<std::pair<int, int>>{{0, 'a'}, {2, 'b'}}));
    EXPECT_EQ(rules(p),
              (std::vector<Rule>{{0xA4, 'a', 'b'}, {0x2553, 'a', 'b'}, {0x20AC, 'a', 'b'}}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{warn(dir.file("kb/frag.inc"), 6, Marker),
                                                     warn(dir.file("kb/us.kmap"), 6, Marker)}));
}

// A UTF-8 includer: the included file still reads single bytes as Latin-1, and
// an incomplete UTF-8 sequence left pending in the includer is still there
// after the include.
TEST(IncludeTest, IncludedFileIgnoresIncludersUtf8) {
    const TempDir dir;
    dir.write("kb/frag.inc", "compose '\xE9' '\xA9' to 'b'\n");
    KeymapParser p;
    const LogCapture log;
    testutil::parseText(p, dir,
                        "keycode 30 = a\n"
                        "charset utf-8\n"
                        "compose 'a' 'b' to '\xC3'\n" // C3 stays pending
                        "include frag\n"
                        "compose '\xA9' 'b' to 'c'\n", // C3 A9
                        "kb/us.kmap");
    EXPECT_EQ(rules(p), (std::vector<Rule>{{0xE9, 0xA9, 'b'}, {0xE9, 'b', 'c'}}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               warn(dir.file("kb/us.kmap"), 3, ReaderWarning::ComposeResult)}));
}

TEST(IncludeTest, WarningsOfTheIncludeLine) {
    struct Case {
        const char* what;
        std::string includer;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::pair<int, std::string>> warnings; // on the includer
        std::set<int> keycodes;
    };
    const std::string located(ReaderWarning::IncludeNotFound);
    const std::string parsed(ReaderWarning::IncludeNotParsed);
    const std::vector<Case> cases = {
        {"missing", "keycode 30 = a\n\ninclude frag\n", {}, {{3, located}}, {30}},
        {"folder", "keycode 30 = a\ninclude frag\n", {{"kb/frag.inc/x", ""}}, {{2, located}}, {30}},
        {"empty table after comments-only include",
         "# nothing yet\ninclude frag\n",
         {{"kb/frag.inc", "# only a comment\n"}},
         {{2, parsed}},
         {}},
        {"comments-only include when the table has records",
         "keycode 30 = a\ninclude frag\n",
         {{"kb/frag.inc", "# only a comment\n"}},
         {},
         {30}},
        {"comments-only first, keys in the second candidate",
         "include frag\n",
         {{"kb/frag.inc", "# only a comment\n"}, {"include/frag.inc", "keycode 31 = b\n"}},
         {{1, parsed}},
         {31}},
        {"folder first, file second",
         "keycode 30 = a\ninclude frag\n",
         {{"kb/frag.inc/x", ""}, {"include/frag.inc", "keycode 31 = b\n"}},
         {},
         {30, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        for (const auto& [name, content] : c.files)
            dir.write(name, content);
        KeymapParser p;
        const LogCapture log;
        testutil::parseText(p, dir, c.includer, "kb/us.kmap");
        std::vector<std::string> expected;
        for (const auto& [line, message] : c.warnings)
            expected.push_back(warn(dir.file("kb/us.kmap"), line, message));
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(keycodes(p), c.keycodes);
    }
}

// An absolute name is one file: read once, not once per search folder.
TEST(IncludeTest, AbsoluteName) {
    const TempDir dir;
    const std::string frag = dir.write("abs/frag.inc", MarkerLine + "keycode 30 = a\n");
    dir.write("kb/frag.inc", "keycode 31 = b\n");
    dir.write("include/frag.inc", "keycode 32 = c\n");
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(testutil::parseText(
        p, dir, "include " + dir.file("abs/frag") + "\ninclude " + dir.file("abs/none") + "\n",
        "kb/us.kmap"));
    EXPECT_EQ(keycodes(p), std::set<int>{30});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               warn(frag, 1, Marker),
                               warn(dir.file("kb/us.kmap"), 2, ReaderWarning::IncludeNotFound)}));
}

TEST(IncludeTest, Cycles) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // the first is the input
        std::vector<std::tuple<std::string, int, std::string>> warnings;
    };
    const std::string rec(ReaderWarning::IncludeRecursive);
    const std::string key = "keycode 30 = a\n";
    const std::vector<Case> cases = {
        {"self", {{"kb/us.kmap", key + "include us.kmap\n"}}, {{"kb/us.kmap", 2, rec}}},
        {"self under another spelling",
         {{"kb/us.kmap", key + "include ../kb/./us.kmap\n"}},
         {{"kb/us.kmap", 2, rec}}},
        {"back to the input",
         {{"kb/us.kmap", key + "include b\n"}, {"kb/b.inc", "\ninclude us.kmap\n"}},
         {{"kb/b.inc", 2, rec}}},
        {"back to a file in the middle",
         {{"kb/us.kmap", key + "include b\n"},
          {"kb/b.inc", "include c\n"},
          {"kb/c.inc", "include b\n"}},
         {{"kb/c.inc", 1, rec}}},
        {"same fragment twice in a row",
         {{"kb/us.kmap", key + "include b\ninclude b\n"}, {"kb/b.inc", MarkerLine}},
         {{"kb/b.inc", 1, Marker}, {"kb/b.inc", 1, Marker}}},
        {"fragment included again by a sibling",
         {{"kb/us.kmap", key + "include b\ninclude c\n"},
          {"kb/b.inc", MarkerLine},
          {"kb/c.inc", "include b\n"}},
         {{"kb/b.inc", 1, Marker}, {"kb/b.inc", 1, Marker}}},
        // kb/b.inc meets itself in its own folder; the search goes on to the
        // other candidate, which is no cycle.
        {"cycle in one search folder only",
         {{"kb/us.kmap", key + "include b\n"},
          {"kb/b.inc", "include b\n"},
          {"include/b.inc", MarkerLine}},
         {{"kb/b.inc", 1, rec}, {"include/b.inc", 1, Marker}, {"include/b.inc", 1, Marker}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        for (const auto& [name, content] : c.files)
            dir.write(name, content);
        KeymapParser p;
        const LogCapture log;
        EXPECT_TRUE(parseFile(p, dir.file(c.files.front().first)));
        std::vector<std::string> expected;
        for (const auto& [file, line, message] : c.warnings)
            expected.push_back(warn(dir.file(file), line, message));
        EXPECT_EQ(log.lines(), expected);
    }
}

// The chain of files being read belongs to one input: an earlier input is no
// longer being read when a later one includes it.
TEST(IncludeTest, EarlierInputIsNoCycle) {
    const TempDir dir;
    dir.write("kb/a.kmap", MarkerLine + "keycode 30 = a\n");
    dir.write("kb/b.kmap", "include a.kmap\n");
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(parseFile(p, dir.file("kb/a.kmap")));
    EXPECT_TRUE(parseFile(p, dir.file("kb/b.kmap")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{warn(dir.file("kb/a.kmap"), 1, Marker),
                                                     warn(dir.file("kb/a.kmap"), 1, Marker)}));
}

// Every fragment is found twice (in "." and in the current directory), so a
// chain of k fragments costs 2 + 4 + ... + 2^k reads. A chain of 11 (4094
// reads) and one more fragment found twice reach exactly 4096; the next
// include of that input is refused in both places. The count starts again for
// the second input.
TEST(IncludeTest, ReadsPerInputAreBounded) {
    const TempDir dir;
    const std::string work = dir.mkdir("work");
    for (int k = 1; k <= 11; ++k) {
        dir.write("work/f" + std::to_string(k) + ".inc",
                  k < 11 ? "include f" + std::to_string(k + 1) + "\n" : std::string("\n"));
    }
    dir.write("work/z.inc", "\n");
    dir.write("work/us.kmap", "keycode 30 = a\ninclude f1\ninclude z\ninclude z\n");
    const testutil::RunResult r =
        testutil::runProgram({"us.kmap", "us.kmap", dir.file("out.vmap")}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string tooMany = warn("us.kmap", 4, ReaderWarning::IncludeTooMany);
    EXPECT_EQ(warningLines(r.err), (std::vector<std::string>(4, tooMany)));
}

} // namespace

namespace {

// Candidates refused as cycles and candidates that are missing count against
// the same bound as those read: they cost file-system calls too, and a small
// input could otherwise repeat them millions of times. Past the bound, the
// next include that exists is not read.
TEST(IncludeTest, RefusedAndMissingCandidatesCountAgainstTheBound) {
    const TempDir dir;
    const std::string input = dir.file("kb/us.kmap");
    const std::string z = dir.write("kb/z.inc", MarkerLine);
    const struct {
        const char* what;
        std::string target;
        std::string_view message;
    } cases[] = {
        {"refused as a cycle", input, ReaderWarning::IncludeRecursive},
        {"missing", dir.file("kb/missing.inc"), ReaderWarning::IncludeNotFound},
    };
    constexpr int Bound = KeymapParser::MaxIncludeReads;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Absolute names give one candidate per line, whatever the current
        // directory is.
        std::string text = "keycode 30 = a\n";
        for (int i = 0; i < Bound; ++i)
            text += "include " + c.target + "\n";
        text += "include " + z + "\n";
        dir.write("kb/us.kmap", text);

        KeymapParser p;
        const LogCapture log;
        EXPECT_TRUE(parseFile(p, input));
        std::vector<std::string> expected;
        for (int line = 2; line <= Bound + 1; ++line)
            expected.push_back(warn(input, line, c.message));
        expected.push_back(warn(input, Bound + 2, ReaderWarning::IncludeTooMany));
        EXPECT_TRUE(log.lines() == expected)
            << log.lines().size()
            << " warnings, the last: " << (log.lines().empty() ? "" : log.lines().back());
    }
}

} // namespace
