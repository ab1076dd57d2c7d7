// Stated limits: the largest keymap runs in under 64 MiB, a 100 MiB line
// costs about its own size and not several copies of it, a compressed keymap
// is read as a stream, and an include chain
// holds one open file per level and releases every one of them.
//
// Memory is the child's peak resident set as the system reports it. The
// sanitizers change memory use beyond recognition, so under them the inputs
// still run, at full size and with all their other checks, but the memory
// bounds are not held.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "framework/file.h"
#include "framework/log.h"
#include "gzip_util.h"
#include "hostile_util.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/warnings.h"
#include "test_util.h"

namespace {

using hostile::convert;
using hostile::runGuarded;
using hostile::summary;
using hostile::warn;
using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;

constexpr bool MemoryBoundsHold = !MAPSMITH_UNDER_ASAN;
constexpr long MiB = 1024; // in KiB, the unit of peakRssKiB

std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Writes a file piece by piece, so that this process never holds it whole:
// a forked child is charged with what its parent holds.
class Writer {
public:
    explicit Writer(const std::string& path) : m_out(path, std::ios::binary) {}
    ~Writer() { flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer& operator<<(std::string_view s) {
        m_chunk += s;
        if (m_chunk.size() >= (1 << 20))
            flush();
        return *this;
    }
    // `n` copies of `s`.
    Writer& repeat(std::string_view s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            *this << s;
        return *this;
    }

private:
    void flush() {
        m_out.write(m_chunk.data(), static_cast<std::streamsize>(m_chunk.size()));
        m_chunk.clear();
    }
    std::ofstream m_out;
    std::string m_chunk;
};

// ---------------------------------------------------------------------------
// The largest table the reader can build: 767 key codes in 256 keymaps, each
// of the 196,352 columns a symbol that resolves.

std::string symbolFor(int keycode, int keymap) {
    static const std::vector<std::string> names = {
        "F1",  "Escape", "Meta_a", "Control_b", "KP_Enter",     "Console_5", "dead_acute",
        "one", "exclam", "Shift",  "Delete",    "Incr_Console", "Boot",      "agrave"};
    const int n = keycode * 256 + keymap;
    if (n % 3 != 0)
        return names[static_cast<std::size_t>(n) % names.size()];
    char buf[8];
    std::snprintf(buf, sizeof buf, "U+%04X", 0x4E00 + n % 0x5000);
    return buf;
}

TEST(Limits, LargestKeymapIn64MiB) {
    constexpr std::uint32_t Records = 767 * 256;
    const TempDir dir;
    {
        Writer w(dir.file("full.kmap"));
        w << "keymaps 0-255\n";
        for (int keycode = 1; keycode <= 767; ++keycode) {
            w << "keycode " << std::to_string(keycode) << " =";
            for (int keymap = 0; keymap < 256; ++keymap)
                w << " " << symbolFor(keycode, keymap);
            w << "\n";
        }
    }
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        std::vector<std::string> args;
        if (header)
            args.push_back("--header");
        args.insert(args.end(), {"full.kmap", "out"});
        const RunResult r = runGuarded(dir, args, {"out"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string out = readFile(dir.file("out"));
        if (header) {
            std::size_t rows = 0;
            for (std::size_t pos = out.find("\n    { "); pos != std::string::npos;
                 pos = out.find("\n    { ", pos + 1))
                ++rows;
            EXPECT_EQ(rows, Records);
        } else {
            ASSERT_EQ(out.size(), 16u + Records * 12u);
            EXPECT_EQ(be32(out, 8), Records);
            EXPECT_EQ(be32(out, 12), 0u);
        }
        if (MemoryBoundsHold) {
            EXPECT_LT(r.peakRssKiB, 64 * MiB);
        }
        std::printf("[ measured ] largest keymap (%s): peak %ld KiB\n",
                    header ? "--header" : "vmap", r.peakRssKiB);
    }
}

// ---------------------------------------------------------------------------
// A 100 MiB line, in the shapes that cost the most: one huge symbol (which a
// warning quotes), a line of two-byte tokens, a keymaps argument of commas,
// and an include name. The peak may exceed that of a tiny keymap by at most
// 1.25 times the line: room for the line itself and for the slack of its
// buffer, none for a second copy of the line.

constexpr std::size_t LineBytes = std::size_t{100} << 20;

struct LongLineCase {
    const char* what;
    std::string before; // lines before the long one
    std::string start;  // the long line starts with this, then `fill` to LineBytes
    char fill;
    bool spaced; // the fill alternates with spaces: "x x x ..."
    std::string after;
    std::string reference;
    std::string_view warning; // the message of a warning on the long line, or ""
    bool quotesLine = false;  // the warning ends with the long token
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.what;
}

class LongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, CostsNoCopyOfTheLine) {
    const LongLineCase& c = GetParam();
    const TempDir dir;
    dir.write("tiny.kmap", "keycode 30 = a\n");
    const RunResult tiny = testutil::runProgram({"tiny.kmap", "tiny.vmap"}, dir.path());
    ASSERT_EQ(tiny.status, 0);

    const std::size_t fillBytes = LineBytes - c.start.size();
    {
        Writer w(dir.file("long.kmap"));
        w << c.before << c.start;
        if (c.spaced) {
            const std::string pair{c.fill, ' '};
            w.repeat(pair, fillBytes / 2);
        } else {
            w.repeat(std::string(1 << 16, c.fill), fillBytes >> 16);
            w << std::string(fillBytes % (1 << 16), c.fill);
        }
        w << "\n" << c.after;
    }
    const int longLine = 1 + static_cast<int>(std::count(c.before.begin(), c.before.end(), '\n'));

    const RunResult r = runGuarded(dir, {"long.kmap", "out.vmap"}, {"out.vmap"});
    EXPECT_EQ(r.status, 0);
    if (c.warning.empty()) {
        EXPECT_EQ(r.err, "");
    } else if (!c.quotesLine) {
        EXPECT_EQ(r.err, warn("long.kmap", longLine, c.warning) + summary(1));
    } else {
        // The warning quotes the whole symbol.
        const std::string head = warn("long.kmap", longLine, c.warning);
        const std::string tail = "\n" + summary(1);
        ASSERT_EQ(r.err.size(), head.size() - 1 + fillBytes + tail.size());
        EXPECT_EQ(r.err.substr(0, head.size() - 1), head.substr(0, head.size() - 1));
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
        EXPECT_TRUE(std::all_of(r.err.begin() + static_cast<std::ptrdiff_t>(head.size() - 1),
                                r.err.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                [&c](char b) { return b == c.fill; }));
    }
    EXPECT_EQ(readFile(dir.file("out.vmap")), convert(c.reference));

    const long lineKiB = static_cast<long>(LineBytes / 1024);
    std::printf("[ measured ] %s: peak %ld KiB, tiny keymap %ld KiB, line %ld KiB\n", c.what,
                r.peakRssKiB, tiny.peakRssKiB, lineKiB);
    if (MemoryBoundsHold) {
        EXPECT_LT(r.peakRssKiB, tiny.peakRssKiB + lineKiB * 5 / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LongLine,
    ::testing::Values(LongLineCase{"HugeSymbol", "keycode 30 = a\n", "keycode 31 = ", 'x', false,
                                   "keycode 32 = c\n", "keycode 30 = a\nkeycode 32 = c\n",
                                   ReaderWarning::SymbolNotParsed, true},
                      LongLineCase{"ShortTokens", "keycode 30 = a\n", "", 'a', true,
                                   "keycode 32 = c\n", "keycode 30 = a\nkeycode 32 = c\n", ""},
                      // Every empty section is keymap 0: both symbols land there, the
                      // second one last.
                      LongLineCase{"KeymapsOfCommas", "", "keymaps ", ',', false,
                                   "keycode 30 = a b\n", "plain keycode 30 = b\n", ""},
                      LongLineCase{"IncludeName", "keycode 30 = a\n", "include ", 'n', false, "",
                                   "keycode 30 = a\n", ReaderWarning::IncludeNotFound}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) { return info.param.what; });

// ---------------------------------------------------------------------------
// A compressed keymap is read as a stream, through buffers of a fixed size:
// 64 MiB of short lines cost no more than 1 MiB of the same lines, give or
// take a few MiB, and so would any size (tools/check_gzip_memory.py runs
// 1 GiB). The stream is written a block at a time and never compressed
// whole. The baseline runs the same code as the big keymap (inflating,
// reading, the warning) on less data: under an emulator such as qemu the
// peak also holds the emulator's translated code, which a tiny keymap that
// reaches less of the program would leave out (it came to 4.1 MiB on s390x).

TEST(Limits, CompressedKeymapIsStreamed) {
    const TempDir dir;
    std::string chunk;
    while (chunk.size() < (std::size_t{1} << 20))
        chunk += "keycode 30 = a\n# a comment\n";
    const auto linesOf = [&chunk](std::uint64_t count) {
        return static_cast<int>(
            std::count(chunk.begin(), chunk.end(), '\n') * static_cast<std::ptrdiff_t>(count) + 2);
    };
    const auto writeKeymap = [&dir, &chunk](const std::string& name, std::uint64_t count) {
        const gziputil::RepeatedMember body(chunk, count);
        Writer w(dir.file(name));
        w << body.header();
        for (std::uint64_t i = 0; i < body.count(); ++i)
            w << body.block();
        // A second member whose last line warns: every line was read and
        // counted.
        w << body.trailer() << gziputil::member("keycode 31 = b\nkeycode 0 = c\n");
    };
    writeKeymap("small.kmap.gz", 1);
    writeKeymap("big.kmap.gz", 64);

    const RunResult small = runGuarded(dir, {"small.kmap.gz", "small.vmap"}, {"small.vmap"});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.err,
              warn("small.kmap.gz", linesOf(1), ReaderWarning::KeycodeOutOfRange) + summary(1));
    const RunResult r = runGuarded(dir, {"big.kmap.gz", "out.vmap"}, {"out.vmap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              warn("big.kmap.gz", linesOf(64), ReaderWarning::KeycodeOutOfRange) + summary(1));
    EXPECT_EQ(readFile(dir.file("out.vmap")), convert("keycode 30 = a\nkeycode 31 = b\n"));
    std::printf("[ measured ] 64 MiB compressed keymap: peak %ld KiB, 1 MiB one %ld KiB\n",
                r.peakRssKiB, small.peakRssKiB);
    if (MemoryBoundsHold) {
        EXPECT_LT(r.peakRssKiB, small.peakRssKiB + 4 * MiB);
    }
}

// ---------------------------------------------------------------------------
// Open files: each level of an include chain holds the one file it reads,
// candidates are closed after their turn, and nothing stays open afterwards.

constexpr int ChainDepth = 500;

std::string level(int k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "l%03d", k);
    return buf;
}

int openFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// In the process: every file of the chain warns on its first line, and at
// that moment exactly one file per level is open.
TEST(Limits, IncludeChainHoldsOneFilePerLevel) {
    const TempDir dir;
    dir.write("chain/top.kmap", "keycode 30 = a\ninclude " + level(1) + "\n");
    for (int k = 1; k <= ChainDepth; ++k) {
        dir.write("chain/" + level(k) + ".inc",
                  "charset\n" + (k < ChainDepth ? "include " + level(k + 1) + "\n" : ""));
    }
    // A second candidate for the first level, in the include folder beside
    // the chain's folder: it is read after the whole chain, and by then the
    // chain's files must all be closed again.
    dir.write("include/" + level(1) + ".inc", "charset\n");

    const int before = openFiles();
    std::vector<int> atWarning;
    Vyro::LogSink previous =
        Vyro::setLogSink([&atWarning](std::string_view) { atWarning.push_back(openFiles()); });
    {
        KeymapParser p;
        Vyro::File top(dir.file("chain/top.kmap"));
        ASSERT_TRUE(top.openRead());
        EXPECT_TRUE(p.parseKmap(top));
        EXPECT_EQ(openFiles(), before + 1);
    }
    Vyro::setLogSink(std::move(previous));
    EXPECT_EQ(openFiles(), before);

    // Levels 1 to 500 along the chain, then the second candidate of level 1.
    ASSERT_EQ(atWarning.size(), static_cast<std::size_t>(ChainDepth + 1));
    for (int k = 1; k <= ChainDepth; ++k) {
        ASSERT_EQ(atWarning[static_cast<std::size_t>(k - 1)], before + 1 + k) << "level " << k;
    }
    EXPECT_EQ(atWarning.back(), before + 2);
}

// Lowers this process's limit of open files while it lives; children started
// meanwhile inherit it.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_ok = soft <= m_saved.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// The program under a lowered limit: with the three standard streams, the
// input and the output open, a limit of 5 + n files lets exactly n levels of
// includes be read. One file less, and the deepest level is out of reach; a
// hundred less, and a hundred levels are.
TEST(Limits, IncludeDepthFollowsTheFileLimit) {
    const TempDir dir;
    dir.write("chain/top.kmap", "keycode 31 = b\ninclude " + level(1) + "\n");
    for (int k = 1; k < ChainDepth; ++k)
        dir.write("chain/" + level(k) + ".inc", "include " + level(k + 1) + "\n");
    dir.write("chain/" + level(ChainDepth) + ".inc", "keycode 30 = a\n");

    struct Case {
        int limit;
        std::string err;
        std::string reference;
    };
    const std::string locate(ReaderWarning::IncludeNotFound);
    const std::vector<Case> cases = {
        {5 + ChainDepth, "", "keycode 30 = a\nkeycode 31 = b\n"},
        {4 + ChainDepth, warn("chain/" + level(ChainDepth - 1) + ".inc", 1, locate) + summary(1),
         "keycode 31 = b\n"},
        {5 + ChainDepth - 100,
         warn("chain/" + level(ChainDepth - 100) + ".inc", 1, locate) + summary(1),
         "keycode 31 = b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        RunResult r;
        {
            const FileLimit limit(static_cast<rlim_t>(c.limit));
            ASSERT_TRUE(limit.ok());
            r = runGuarded(dir, {"chain/top.kmap", "out.vmap"}, {"out.vmap"});
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(dir.file("out.vmap")), convert(c.reference));
    }
}

} // namespace
