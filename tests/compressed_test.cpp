// gzip-compressed keymaps: reading by content, several members, damaged data,
// the ".gz" try of the include search, and the same output as the
// decompressed files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "framework/file.h"
#include "framework/gzipstream.h"
#include "gzip_util.h"
#include "mapsmith/warnings.h"
#include "test_util.h"

namespace {

using gziputil::flipped;
using gziputil::member;
using gziputil::unfinished;
using testutil::LogCapture;
using testutil::RunResult;
using testutil::TempDir;

const std::string Damaged(ReaderWarning::CompressedDamaged);
const std::string TwoKeys = "keycode 30 = a\nkeycode 48 = b\n";

using testutil::warn;

std::set<int> keycodes(const KeymapParser& p) {
    std::set<int> result;
    for (const auto& m : p.keymap())
        result.insert(m.keycode);
    return result;
}

// Everything a stream gives, read `chunk` compressed bytes at a time.
struct Inflated {
    std::string bytes;
    bool damaged = false;
    bool failed = false;
};

Inflated inflateAll(const std::string& data, std::size_t chunk) {
    std::size_t at = std::min<std::size_t>(2, data.size());
    Vyro::GzipStream stream(std::string_view(data).substr(0, at),
                            [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
                                const std::size_t n = std::min({size, chunk, data.size() - at});
                                data.copy(buffer, n, at);
                                at += n;
                                return static_cast<std::ptrdiff_t>(n);
                            });
    Inflated r;
    char out[7]; // small, so that output fills up in the middle of blocks too
    for (std::size_t n; (n = stream.read(out, sizeof out)) > 0;)
        r.bytes.append(out, n);
    r.damaged = stream.damaged();
    r.failed = stream.failed();
    return r;
}

// ---------------------------------------------------------------------------
// One compressed input, read as a file: its records and its warnings, by the
// number of the last line read.

struct ReadCase {
    const char* name;
    std::string content;        // bytes of the file
    std::set<int> keys;         // key codes defined afterwards
    std::vector<int> damagedAt; // line of the damage warning, if any
    std::vector<std::string> otherWarnings = {};
};

std::vector<ReadCase> readCases() {
    const std::string ab = TwoKeys;
    return {
        {"one member", member(ab), {30, 48}, {}},
        {"several members", member("keycode 30 = a\n") + member("keycode 48 = b\n"), {30, 48}, {}},
        {"a line split between members",
         member("keycode 30 = a\nkeycode 4") + member("8 = b\n"),
         {30, 48},
         {}},
        {"empty members", member("") + member(ab) + member("") + member(""), {30, 48}, {}},
        {"last line without a line feed", member("keycode 30 = a\nkeycode 48 = b"), {30, 48}, {}},
        {"plain text under a .gz name", ab, {30, 48}, {}},
        {"a lone 0x1f byte is plain text", "\x1f", {}, {}},
        // Damage: what came before it is the whole file.
        {"bad checksum", flipped(member(ab), 8), {30, 48}, {2}},
        {"bad length", flipped(member(ab), 1), {30, 48}, {2}},
        {"ends inside the trailer", member(ab).substr(0, member(ab).size() - 3), {30, 48}, {2}},
        {"ends inside the data", unfinished(ab), {30, 48}, {2}},
        {"ends with an unterminated line",
         unfinished("keycode 30 = a\nkeycode 48 = b"),
         {30, 48},
         {2}},
        {"ends inside the header", std::string("\x1f\x8b\x08\0\0", 5), {}, {0}},
        // A reserved block type after the first part: zlib reports an error.
        {"invalid block", unfinished(ab) + "\x07" + std::string(8, 'x'), {30, 48}, {2}},
        {"an invalid block before any data", member(ab).substr(0, 10) + "\x07xxxxxxxx", {}, {0}},
        {"plain bytes after a member", member(ab) + "keycode 31 = c\n", {30, 48}, {2}},
        {"one stray byte after a member", member(ab) + "\x1f", {30, 48}, {2}},
        {"zeros after a member", member(ab) + std::string(4, '\0'), {30, 48}, {2}},
        {"a damaged second member",
         member("keycode 30 = a\n") + unfinished("keycode 48 = b\nkeycode 4"),
         {30, 48},
         {3}},
        // A line that ends the reading comes first: no damage warning.
        {"reading ended by a key code out of range",
         unfinished("keycode 30 = a\nkeycode 0 = b\nkeycode 48 = b\n"),
         {30},
         {},
         {"2:" + std::string(ReaderWarning::KeycodeOutOfRange)}},
    };
}

TEST(Compressed, ReadsTheDecompressedLines) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        KeymapParser p;
        const LogCapture log;
        const bool parsed = testutil::parseText(p, dir, c.content, "in.kmap.gz");
        EXPECT_EQ(parsed, !c.keys.empty());
        EXPECT_EQ(keycodes(p), c.keys);
        std::vector<std::string> expected;
        for (const std::string& w : c.otherWarnings) {
            const std::size_t colon = w.find(':');
            expected.push_back(
                warn(dir.file("in.kmap.gz"), std::stoi(w.substr(0, colon)), w.substr(colon + 1)));
        }
        for (const int line : c.damagedAt)
            expected.push_back(warn(dir.file("in.kmap.gz"), line, Damaged));
        EXPECT_EQ(log.lines(), expected);
    }
}

// The content decides: gzip bytes under a plain name are decompressed too.
TEST(Compressed, GzipUnderAPlainName) {
    const TempDir dir;
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(testutil::parseText(p, dir, member(TwoKeys), "in.kmap"));
    EXPECT_EQ(keycodes(p), (std::set<int>{30, 48}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// However the compressed bytes arrive, and however little room the output
// has, a stream gives the same bytes and stops at the same damage.
TEST(Compressed, ChunkSizesDoNotMatter) {
    for (const ReadCase& c : readCases()) {
        if (!Vyro::GzipStream::hasMagic(c.content))
            continue;
        SCOPED_TRACE(c.name);
        const Inflated whole = inflateAll(c.content, 1 << 16);
        const Inflated bytewise = inflateAll(c.content, 1);
        EXPECT_EQ(bytewise.bytes, whole.bytes);
        EXPECT_EQ(bytewise.damaged, whole.damaged);
        // (The one case with other warnings is a damaged stream whose reading
        // ends before the damage.)
        EXPECT_EQ(whole.damaged, !c.damagedAt.empty() || !c.otherWarnings.empty());
        EXPECT_FALSE(whole.failed);
    }
}

TEST(Compressed, FailingSourceIsAReadErrorNotDamage) {
    const std::string data = member(TwoKeys);
    Vyro::GzipStream stream(std::string_view(data).substr(0, 12),
                            [](char*, std::size_t) -> std::ptrdiff_t { return -1; });
    char out[64];
    while (stream.read(out, sizeof out) > 0) {
    }
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.damaged());
}

// ---------------------------------------------------------------------------
// The include search: a candidate that does not open is tried once more with
// ".gz" appended, in its place.

// A line that makes any file warn, so that the warnings show which files were
// read and under which names.
const std::string MarkerLine = "charset\n";
const std::string Marker(ReaderWarning::CharsetArguments);

struct IncludeCase {
    const char* name;
    std::string input;                                      // the including file, in the tree
    std::string include;                                    // argument of its include line
    std::vector<std::pair<std::string, std::string>> files; // the tree besides the input
    std::vector<std::string> read;                          // the files read, as opened
};

TEST(Compressed, IncludeSearchTriesGz) {
    const std::string frag = MarkerLine + "keycode 30 = a\n";
    const std::string gz = member(frag);
    const std::vector<IncludeCase> cases = {
        {"beside the including file",
         "kb/us.kmap",
         "frag",
         {{"kb/frag.inc.gz", gz}},
         {"kb/frag.inc.gz"}},
        {"in ../include",
         "kb/qwerty/us.kmap",
         "frag",
         {{"kb/include/frag.inc.gz", gz}},
         {"kb/include/frag.inc.gz"}},
        {"in both places, in search order",
         "kb/qwerty/us.kmap",
         "frag",
         {{"kb/include/frag.inc.gz", gz}, {"kb/qwerty/frag.inc.gz", gz}},
         {"kb/qwerty/frag.inc.gz", "kb/include/frag.inc.gz"}},
        {"the plain file wins in the same place",
         "kb/us.kmap",
         "frag",
         {{"kb/frag.inc", frag}, {"kb/frag.inc.gz", gz}},
         {"kb/frag.inc"}},
        {"a plain file in one place, .gz in the next",
         "kb/qwerty/us.kmap",
         "frag",
         {{"kb/qwerty/frag.inc", frag}, {"kb/include/frag.inc.gz", gz}},
         {"kb/qwerty/frag.inc", "kb/include/frag.inc.gz"}},
        {"a .kmap name",
         "kb/us.kmap",
         "other.kmap",
         {{"kb/other.kmap.gz", gz}},
         {"kb/other.kmap.gz"}},
        {"gzip content under the plain name",
         "kb/us.kmap",
         "frag",
         {{"kb/frag.inc", gz}},
         {"kb/frag.inc"}},
        {"plain content under the .gz name",
         "kb/us.kmap",
         "frag",
         {{"kb/frag.inc.gz", frag}},
         {"kb/frag.inc.gz"}},
        {"a folder in the plain file's place",
         "kb/us.kmap",
         "frag",
         {{"kb/frag.inc/x", frag}, {"kb/frag.inc.gz", gz}},
         {"kb/frag.inc.gz"}},
        {"no .gz of the completed name's stem", "kb/us.kmap", "frag", {{"kb/frag.gz", gz}}, {}},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        for (const auto& [path, content] : c.files)
            dir.write(path, content);
        KeymapParser p;
        const LogCapture log;
        testutil::parseText(p, dir, "include \"" + c.include + "\"\n", c.input);
        std::vector<std::string> expected;
        for (const std::string& path : c.read)
            expected.push_back(warn(dir.file(path), 1, Marker));
        if (c.read.empty())
            expected.push_back(warn(dir.file(c.input), 1, ReaderWarning::IncludeNotFound));
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(keycodes(p), c.read.empty() ? std::set<int>{} : std::set<int>{30});
    }
}

// A damaged fragment ends where the damage is, with its own warning; the
// including file goes on. The cycle check knows a compressed file by itself
// (found twice: beside itself, and in the "include" folder of its parent,
// which is its own folder).
TEST(Compressed, DamagedAndRecursiveCompressedIncludes) {
    const TempDir dir;
    dir.write("kb/include/bad.inc.gz", unfinished("keycode 31 = c\nkeycode 32"));
    dir.write("kb/include/self.inc.gz", member("include \"self\"\nkeycode 33 = d\n"));
    KeymapParser p;
    const LogCapture log;
    EXPECT_TRUE(testutil::parseText(p, dir, "include \"bad\"\ninclude \"self\"\nkeycode 30 = a\n",
                                    "kb/qwerty/us.kmap"));
    EXPECT_EQ(keycodes(p), (std::set<int>{30, 31, 33}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  warn(dir.file("kb/include/bad.inc.gz"), 2, Damaged),
                  warn(dir.file("kb/include/self.inc.gz"), 1, ReaderWarning::IncludeRecursive),
                  warn(dir.file("kb/include/self.inc.gz"), 1, ReaderWarning::IncludeRecursive),
              }));
}

// The ".gz" try is part of its candidate: 4096 includes, each found only
// with ".gz", are all read, and the one after them is past the bound.
TEST(Compressed, GzTryDoesNotCountAgainstTheBound) {
    const TempDir dir;
    const std::string input = dir.file("kb/us.kmap");
    const std::string frag = dir.file("kb/frag.inc");
    dir.write("kb/frag.inc.gz", member("keycode 31 = b\n"));
    std::string text = "keycode 30 = a\n";
    for (int i = 0; i < KeymapParser::MaxIncludeReads; ++i)
        text += "include " + frag + "\n"; // absolute: one candidate per line
    text += "include " + frag + "\n";
    dir.write("kb/us.kmap", text);
    KeymapParser p;
    const LogCapture log;
    Vyro::File f(input);
    ASSERT_TRUE(f.openRead());
    EXPECT_TRUE(p.parseKmap(f));
    EXPECT_EQ(log.lines(), std::vector<std::string>{warn(input, KeymapParser::MaxIncludeReads + 2,
                                                         ReaderWarning::IncludeTooMany)});
}

// ---------------------------------------------------------------------------
// The program: the same bytes from the compressed input as from the plain one,
// in both modes, and a damaged input that defines nothing fails as usual.

TEST(CompressedCli, SameOutputAsTheDecompressedFiles) {
    const TempDir dir;
    const std::string examples = MAPSMITH_SOURCE_DIR "/examples";
    const std::string kmap = testutil::readFile(examples + "/us.kmap");
    const std::string inc = testutil::readFile(examples + "/us-functions.inc");
    ASSERT_NE(kmap.find("include"), std::string::npos);
    dir.write("plain/us.kmap", kmap);
    dir.write("plain/us-functions.inc", inc);
    dir.write("gz/us.kmap.gz", member(kmap));
    dir.write("gz/us-functions.inc.gz", member(inc));
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        std::vector<RunResult> runs;
        for (const std::string input : {"plain/us.kmap", "gz/us.kmap.gz"}) {
            std::vector<std::string> args;
            if (header)
                args.push_back("--header");
            args.insert(args.end(), {dir.file(input), dir.file("out")});
            runs.push_back(testutil::runProgram(args));
            runs.back().out = testutil::readFile(dir.file("out"));
        }
        EXPECT_EQ(runs[0].status, 0);
        EXPECT_EQ(runs[0].err, "");
        EXPECT_EQ(runs[1].status, 0);
        EXPECT_EQ(runs[1].err, "");
        EXPECT_FALSE(runs[0].out.empty());
        EXPECT_EQ(runs[1].out, runs[0].out);
    }
}

TEST(CompressedCli, DamagedInputThatDefinesNothing) {
    const TempDir dir;
    dir.write("in.kmap.gz", unfinished("# nothing yet\nkeycode 30"));
    const RunResult r = testutil::runProgram({"in.kmap.gz", "out.vmap"}, dir.path());
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, warn("in.kmap.gz", 2, Damaged) + "\nParsing kmap 'in.kmap.gz' failed.\n");
}

} // namespace
