/*
 * Three entry points, keymapInput(), tokenInput() and includeTreeInput(), each turn one block of
 * bytes into work for the parser and test the result against rules that must hold for any input.
 * They return true when the checks pass and false once fail() has printed the first broken one.
 * Where possible a check compares two independent ways to the same answer: printf against the
 * header writer, one-shot inflation against the compressed reader, a written keymap against the
 * tables it came from. The runs share one scratch directory and change the process's working
 * directory, so they must not overlap within a process.
 */
#include "fuzz_entries.h"
#include "testing/keymapparser_peer.h"
#include "testing/reference_tokenizer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "framework/decoder.h"
#include "framework/file.h"
#include "framework/gzipstream.h"
#include "mapsmith/keyboardmap.h"
#include "mapsmith/keymapparser.h"
#include "vmapdump/kmapwriter.h"
#include "vmapdump/svgwriter.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace mapsmith_fuzz {

namespace {

using Peer = KeymapParserPeer;

// The result is false in every case, so that a check can print its reason and give up in one
// return statement.
bool fail(const char* what) {
    std::fprintf(stderr, "mapsmith fuzz check failed: %s\n", what);
    return false;
}

// ---------------------------------------------------------------------------
// Files. Every process gets one private directory under $TMPDIR (or
// /dev/shm, or /tmp), made on first use and removed at exit; runs rewrite files
// in it but never make or remove folders.

class Scratch {
public:
    // The static is built on the first call and destroyed at normal exit. A failed set-up is not
    // tried again: ok() then stays false for the whole process.
    static const Scratch& get() {
        static const Scratch scratch;
        return scratch;
    }
    ~Scratch() {
        if (m_root.empty())
            return;
        if (m_memfd >= 0)
            ::close(m_memfd);
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !m_root.empty(); }
    // The folder of the single-file target.
    std::string single() const { return m_root + "/single"; }
    // The top of the include tree: the root keymap lies in kmap/ below it.
    std::string tree() const { return m_root + "/tree"; }
    // A file name the writers can open, truncate and fill; in memory when the
    // system allows.
    const std::string& output() const { return m_output; }

private:
    Scratch() {
        // Every run rewrites files here: memory beats a disk when it is there.
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR set to an empty string still counts as set: it gives /tmp, and only a missing
        // TMPDIR lets /dev/shm take over.
        std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        if (tmp == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0)
            base = "/dev/shm";
        std::string path = base + "/mapsmith-fuzz-XXXXXX";
        // mkdtemp() writes the unique name over the six X's in place, so from here on path holds
        // the real directory.
        if (::mkdtemp(path.data()) == nullptr)
            return;
        // Parents stand before their children, since mkdir() makes one level at a time.
        for (const char* sub :
             {"/single", "/tree", "/tree/kmap", "/tree/kmap/include", "/tree/include"}) {
            if (::mkdir((path + sub).c_str(), 0700) != 0) {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
                return;
            }
        }
        // Set only now that every folder exists, so a non-empty m_root vouches for the whole tree,
        // and the destructor has nothing to remove after a failure above.
        m_root = path;
        // The memory file has no name in any folder. It is reached through /proc/self/fd for as
        // long as the descriptor is open, which is why m_memfd is kept until exit.
        m_memfd = ::memfd_create("mapsmith-fuzz-output", MFD_CLOEXEC);
        m_output = m_memfd >= 0 ? "/proc/self/fd/" + std::to_string(m_memfd) : m_root + "/output";
    }

    std::string m_root;
    std::string m_output;
    int m_memfd = -1;
};

// write() may take fewer bytes than asked, so the loop drops what was written and goes on with the
// rest. The result of close() counts too, because some file systems report a write error only
// there. Empty data leaves an empty file.
bool writeWhole(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0;
}

// Replaces what data held. On a read error it returns false with the bytes read so far still in
// data.
bool readWhole(const std::string& path, std::string& data) {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            // A count of 0 is the end of the file and a negative one an error, so this tells a
            // complete read from a broken one.
            return n == 0;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs a parse with `dir` as the working directory, the last entry of the
// include search path, and goes back afterwards.
class WorkingDirectory {
public:
    // The old directory is held as a descriptor rather than a path, so the way back does not
    // depend on its name. If only the chdir() fails, ok() is false and the destructor still does
    // its fchdir(), which then changes nothing.
    explicit WorkingDirectory(const std::string& dir)
        : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        m_ok = m_previous >= 0 && ::chdir(dir.c_str()) == 0;
    }
    ~WorkingDirectory() {
        if (m_previous < 0)
            return;
        if (::fchdir(m_previous) != 0)
            std::abort(); // every later relative path would be wrong
        ::close(m_previous);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_previous;
    bool m_ok = false;
};

// ---------------------------------------------------------------------------
// What the tables and the outputs must look like after any input.

bool checkTables(const KeymapParser& p, bool parsed) {
    // The parse result must be true exactly when the keyboard map has records; compose rules alone
    // do not make it true.
    const std::vector<Mapping>& keymap = p.keymap();
    if (parsed != !keymap.empty())
        return fail("parseKmap's result does not say whether the keyboard map has records");
    for (std::size_t i = 0; i < keymap.size(); ++i) {
        const Mapping& m = keymap[i];
        if (m.keycode == 0 || m.keycode > 0x2FF)
            return fail("a stored key code is outside 1..0x2ff");
        if (i > 0) {
            const Mapping& prev = keymap[i - 1];
            // Pairs must rise strictly, so one test covers both order and duplicates: (30,0),
            // (30,1), (31,0) passes, while (30,1) followed by (30,1) or by (30,0) fails.
            if (prev.keycode > m.keycode ||
                (prev.keycode == m.keycode && prev.modifiers >= m.modifiers))
                return fail("the keyboard map is not sorted by key code and modifiers, or holds "
                            "one pair twice");
        }
    }
    for (const Composing& c : p.keycompose()) {
        if (c.first == 0xFFFF || c.second == 0xFFFF || c.result == 0xFFFF)
            return fail("a compose rule without one of its characters was stored");
    }
    return true;
}

// Reads width bytes, highest first: 02 FF gives 2 * 256 + 255 = 767. There is no bounds check, so
// the caller must know that pos + width lies within s; a width above 4 would push the first bytes
// out of the result.
std::uint32_t be(const std::string& s, std::size_t pos, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    return value;
}

bool checkVmap(const std::string& v, const KeymapParser& p) {
    const std::vector<Mapping>& keymap = p.keymap();
    const std::vector<Composing>& compose = p.keycompose();
    // This has to come first, because the be() calls below rely on the size. Two mappings and one
    // compose rule make 16 + 24 + 6 = 46 bytes.
    if (v.size() != 16 + 12 * keymap.size() + 6 * compose.size())
        return fail("the vmap's size does not match the tables");
    // The 16 header bytes are the four letters, then three big-endian 32-bit numbers: the constant
    // 1, the count of mappings and the count of compose rules.
    if (v.compare(0, 4, "VMAP") != 0 || be(v, 4, 4) != 1 || be(v, 8, 4) != keymap.size() ||
        be(v, 12, 4) != compose.size())
        return fail("the vmap's header does not match the tables");
    std::size_t pos = 16;
    // Field widths of 2, 2, 4, 1, 1 and 2 bytes add up to the 12 of a record, with no padding.
    // Records must stand in table order, since each is compared with the mapping at the same
    // position.
    for (const Mapping& m : keymap) {
        if (be(v, pos, 2) != m.keycode || be(v, pos + 2, 2) != m.unicode ||
            be(v, pos + 4, 4) != m.vyrocode || be(v, pos + 8, 1) != m.modifiers ||
            be(v, pos + 9, 1) != m.flags || be(v, pos + 10, 2) != m.special)
            return fail("a vmap mapping record differs from the table");
        pos += 12;
    }
    for (const Composing& c : compose) {
        if (be(v, pos, 2) != c.first || be(v, pos + 2, 2) != c.second ||
            be(v, pos + 4, 2) != c.result)
            return fail("a vmap compose record differs from the table");
        pos += 6;
    }
    return true;
}

// The header as printf's formats make it: the writer formats rows by hand
// for speed, and must give the same bytes.
std::string expectedHeader(const KeymapParser& p) {
    std::string h = "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n"
                    "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H\n\n"
                    "const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] "
                    "= {\n";
    // Large enough for any values: six full 32-bit numbers would make a mapping row of 80
    // characters and the terminator, so snprintf() cannot cut one short.
    char row[96];
    for (const Mapping& m : p.keymap()) {
        // The braces in unsigned{...} refuse a narrowing conversion at compile time, and give the
        // variadic call the type that %u and %x expect.
        std::snprintf(row, sizeof row, "    { %3u, 0x%04x, 0x%08x, 0x%02x, 0x%02x, 0x%04x },\n",
                      unsigned{m.keycode}, unsigned{m.unicode}, unsigned{m.vyrocode},
                      unsigned{m.modifiers}, unsigned{m.flags}, unsigned{m.special});
        h += row;
    }
    h += "};\n\nconst VyroKeyboardMap::Composing "
         "VyroEvdevKeyboardHandler::s_keycompose_default[] = {\n";
    for (const Composing& c : p.keycompose()) {
        std::snprintf(row, sizeof row, "    { 0x%04x, 0x%04x, 0x%04x },\n", unsigned{c.first},
                      unsigned{c.second}, unsigned{c.result});
        h += row;
    }
    h += "};\n\n#endif\n";
    return h;
}

bool checkOutputs(const KeymapParser& p) {
    // Both writers go to the same scratch file in turn, so the header must fully replace the vmap.
    // Any bytes left over from it would show up in the comparison.
    const Scratch& scratch = Scratch::get();
    std::string written;
    {
        // The block ends the life of out before the file is read back, so that everything its
        // destructor does has been done by then. The header below and the keymap and picture
        // checks use the same pattern.
        Vyro::File out(scratch.output());
        if (!out.openWrite() || !p.generateVmap(out))
            return fail("writing the vmap failed");
    }
    if (!readWhole(scratch.output(), written))
        return fail("reading the vmap back failed");
    if (!checkVmap(written, p))
        return false;
    {
        Vyro::File out(scratch.output());
        if (!out.openWrite() || !p.generateHeader(out))
            return fail("writing the header failed");
    }
    if (!readWhole(scratch.output(), written))
        return fail("reading the header back failed");
    if (written != expectedHeader(p))
        return fail("the header differs from the printf formatting of the tables");
    return true;
}

// The tables written as a keymap by vmapdump --kmap and read back by a fresh
// parser: the same mappings, without a warning, and the same compose rules
// but those that no character set holds in single bytes, which only a
// keymap with warnings can make (bytes left pending by a failed symbol).
bool checkKmapRoundTrip(const KeymapParser& p) {
    const std::string path = Scratch::get().single() + "/roundtrip.kmap";
    std::vector<std::string> unwritable;
    {
        Vyro::File out(path);
        if (!out.openWrite() ||
            !Vmap::writeKmap(out, "input.vmap", p.keymap(), p.keycompose(), unwritable))
            return fail("writing the tables as a keymap failed");
    }
    // Messages about compose rules are tolerated here and judged next. A message of any other kind
    // means a mapping was lost, which no input excuses.
    for (const std::string& message : unwritable)
        if (!message.starts_with("record compose "))
            return fail("a mapping cannot be written as a keymap line");
    if (!unwritable.empty() && p.parseWarningCount() == 0)
        return fail("a compose rule of a keymap without warnings cannot be written");

    KeymapParser back;
    Vyro::File in(path);
    if (!in.openRead() || !back.parseKmap(in))
        return fail("reading the written keymap failed");
    if (back.parseWarningCount() != 0)
        return fail("the written keymap gives warnings");
    const std::vector<Mapping>& a = p.keymap();
    const std::vector<Mapping>& b = back.keymap();
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past it if b were shorter.
    if (a.size() != b.size() ||
        !std::equal(a.begin(), a.end(), b.begin(), [](const Mapping& x, const Mapping& y) {
            return x.keycode == y.keycode && x.unicode == y.unicode && x.vyrocode == y.vyrocode &&
                   x.modifiers == y.modifiers && x.flags == y.flags && x.special == y.special;
        }))
        return fail("the written keymap gives other mappings");
    // The compose rules read back are the original ones in order, less the
    // unwritable ones.
    const std::vector<Composing>& c = p.keycompose();
    const std::vector<Composing>& d = back.keycompose();
    // Each message stands for one rule left out: with five rules and one message, four must come
    // back.
    if (d.size() + unwritable.size() != c.size())
        return fail("the written keymap gives another number of compose rules");
    // Tests that d is a subsequence of c: j moves on only at a match. For c = A, B, C and d = A, C
    // it ends at 2 and passes; for d = C, A it finds only C, ends at 1 and fails.
    std::size_t j = 0;
    for (std::size_t i = 0; i < c.size() && j < d.size(); ++i)
        if (c[i].first == d[j].first && c[i].second == d[j].second && c[i].result == d[j].result)
            ++j;
    if (j != d.size())
        return fail("the written keymap gives other compose rules");
    return true;
}

// The tables drawn by vmapdump --svg: markup only where the writer puts it.
// Escaped text holds no '<' or '>', so every '<' opens one of the picture's
// own tags and has its '>'; and no control character but the line feed
// reaches the file.
bool checkSvg(const KeymapParser& p) {
    const std::string path = Scratch::get().single() + "/picture.svg";
    {
        Vyro::File out(path);
        // The name carries a control character and markup characters of its own, so the escaping
        // is put to work even when the tables are empty. The \x01 escape ends at '<', which is not
        // a hexadecimal digit.
        if (!out.openWrite() ||
            !Vmap::writeSvg(out, "input\x01<&>.vmap", p.keymap(), p.keycompose()))
            return fail("drawing the tables failed");
    }
    std::string svg;
    if (!readWhole(path, svg))
        return fail("reading the picture back failed");
    // The entries are what may follow a '<'. A trailing space stands for a tag that goes on with
    // attributes, and it also stops longer names from matching: "g " does not accept "<glyph".
    constexpr std::array<std::string_view, 11> Tags = {"?xml ",   "svg ",   "/svg>",   "title>",
                                                       "/title>", "style ", "/style>", "rect ",
                                                       "path ",   "g ",     "/g>"};
    constexpr std::array<std::string_view, 4> TextTags = {"text ", "/text>", "tspan ", "/tspan>"};
    std::size_t open = 0, close = 0;
    for (std::size_t i = 0; i < svg.size(); ++i) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
        // signed and would be taken for control characters.
        const auto c = static_cast<unsigned char>(svg[i]);
        if (c < 0x20 && c != '\n')
            return fail("a control character in the picture");
        if (c == '>')
            ++close;
        if (c != '<')
            continue;
        ++open;
        // i + 1 is at most the size, so substr() cannot throw. A '<' as the last byte leaves an
        // empty rest, which matches no tag and fails.
        const std::string_view rest = std::string_view(svg).substr(i + 1);
        const auto starts = [&](std::string_view tag) { return rest.starts_with(tag); };
        if (std::none_of(Tags.begin(), Tags.end(), starts) &&
            std::none_of(TextTags.begin(), TextTags.end(), starts))
            return fail("markup in the picture that its writer does not make");
    }
    // Only the totals are compared. Every '<' is known to open one of the listed tags by now, so a
    // '>' too many points to one that was not escaped.
    if (open != close)
        return fail("a '<' or '>' of the picture outside a tag");
    return true;
}

// ---------------------------------------------------------------------------
// Tokens.

// The character sets the token target decodes compose symbols with: the
// default, the one multi-byte set, 8-bit tables, and a name no decoder has.
constexpr std::array<const char*, 6> Charsets = {"latin1",    "utf-8", "koi8-r",
                                                 "iso8859-7", "cp437", "no-such-charset"};

// The index must be below Charsets.size(); tokenInput() ensures this with a remainder.
Vyro::Decoder decoderFor(std::size_t index) {
    return index == 0 ? Vyro::Decoder::latin1() : Vyro::Decoder::byName(Charsets[index]);
}

// Under Latin-1 the value of a compose symbol follows from its bytes alone.
bool latin1Compose(std::string_view str, std::uint16_t& unicode) {
    // An escaped quote is four characters long, so the three-character form below would miss it.
    // That form takes any single byte between quotes, so 'A' gives 0x41. What remains must be a
    // decimal number from 1 to 255: 65 and 065 both give 65, while 0 and 256 are refused.
    if (str == "'\\''") {
        unicode = 0x27;
        return true;
    }
    if (str.size() == 3 && str.front() == '\'' && str.back() == '\'') {
        unicode = static_cast<unsigned char>(str[1]);
        return true;
    }
    if (str.empty())
        return false;
    std::uint64_t value = 0;
    for (const char c : str) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after every digit, so that the 64-bit value cannot wrap. Without it
        // 18446744073709551681, which is 2^64 + 65, would come out as 65 and be accepted.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    if (value == 0 || value > 255)
        return false;
    unicode = static_cast<std::uint16_t>(value);
    return true;
}

// A high surrogate must be followed at once by a low one, and a low one may not stand alone: D83D
// DE00 passes, while D83D at the end or DE00 at the start fails. The extra ++i steps over the low
// half, which would otherwise be refused as a lone one.
bool isWellFormedUtf16(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// A decoder keeps incomplete sequences between calls, so decoding bytes one
// call at a time must give what one call over all of them gives.
bool checkDecoder(std::size_t charset, std::string_view bytes) {
    // Two decoders are needed because each carries its own pending bytes. Only the output is
    // compared, not what either still holds at the end.
    Vyro::Decoder whole = decoderFor(charset);
    Vyro::Decoder piecewise = decoderFor(charset);
    std::u16string a;
    std::u16string b;
    whole.decode(bytes, a);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        piecewise.decode(bytes.substr(i, 1), b);
    if (a != b)
        return fail("decoding byte by byte differs from decoding all at once");
    if (!isWellFormedUtf16(a))
        return fail("a decoder gave ill-formed UTF-16");
    return true;
}

bool checkModifier(const KeymapParser& p, const std::string& token) {
    // A marker to show whether the output was written. It is looked at only after a failure, so a
    // successful parse may give this very value.
    constexpr std::uint8_t Untouched = 0xEE;
    std::uint8_t mod = Untouched;
    const bool ok = Peer::parseModifier(p, token, mod);
    if (!ok && mod != Untouched)
        return fail("parseModifier wrote its output on failure");
    std::string lower = token;
    for (char& c : lower) {
        // Folded by hand so that only A to Z change, whatever the locale; bytes above 0x7F stay as
        // they are.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::uint8_t lowerMod = Untouched;
    // Both outputs start from the same marker, so the comparison also holds when both calls fail
    // and leave it in place.
    if (Peer::parseModifier(p, lower, lowerMod) != ok || lowerMod != mod)
        return fail("parseModifier depends on the case of ASCII letters");
    return true;
}

// A leading "+" marks a symbol as a letter and changes nothing else, except
// that a dead key drops the mark.
bool checkSymbol(const KeymapParser& p, const std::string& token) {
    // A token that already has the mark would be tried with two of them, which is outside the rule
    // tested here.
    if (!token.empty() && token.front() == '+')
        return true;
    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    const bool ok = Peer::parseSymbol(p, token, unicode, vyrocode, flags, special);
    std::uint16_t markedUnicode = 0;
    std::uint32_t markedVyrocode = 0;
    std::uint8_t markedFlags = 0;
    std::uint16_t markedSpecial = 0;
    const bool markedOk = Peer::parseSymbol(p, "+" + token, markedUnicode, markedVyrocode,
                                            markedFlags, markedSpecial);
    if (ok != markedOk)
        return fail("a \"+\" in front of a symbol changes whether it resolves");
    if (!ok)
        return true;
    // The exception applies only when IsDead is the whole flag value. Flags of 0 must become
    // IsLetter, and IsDead must stay as it is.
    const std::uint8_t expectedFlags =
        flags == VyroKeyboardMap::IsDead
            ? flags
            : static_cast<std::uint8_t>(flags | VyroKeyboardMap::IsLetter);
    if (markedUnicode != unicode || markedVyrocode != vyrocode || markedSpecial != special ||
        markedFlags != expectedFlags)
        return fail("a \"+\" in front of a symbol changes more than the letter flag");
    return true;
}

// The reader resolves through a cache of earlier answers: each answer, the
// first time and again, must be parseSymbol()'s.
bool checkCachedSymbol(const KeymapParser& p, KeymapParser& cached, const std::string& token) {
    // The uncached answer is the reference. The caller keeps the same cached parser for all tokens
    // of an input, so a mix-up with an entry from an earlier token shows here as well.
    std::uint16_t unicode = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    std::uint16_t special = 0;
    const bool ok = Peer::parseSymbol(p, token, unicode, vyrocode, flags, special);
    for (int round = 0; round < 2; ++round) {
        std::uint16_t u = 0;
        std::uint32_t v = 0;
        std::uint8_t f = 0;
        std::uint16_t s = 0;
        // After a failure only the result is compared, not the four outputs.
        if (Peer::resolveSymbol(cached, token, u, v, f, s) != ok ||
            (ok && (u != unicode || v != vyrocode || f != flags || s != special)))
            return fail("the symbol cache differs from parseSymbol");
    }
    return true;
}

bool checkCompose(const KeymapParser& p, const std::string& token, std::size_t charset,
                  Vyro::Decoder& codec) {
    // The codec is shared by all tokens of an input, so in a multi-byte set the result may depend
    // on bytes pending from earlier ones. The value is therefore checked only under Latin-1, where
    // every byte is a character by itself; the other sets get just the test for an untouched
    // output.
    constexpr std::uint16_t Untouched = 0xBEEF;
    std::uint16_t unicode = Untouched;
    const bool ok = Peer::parseCompose(p, token, codec, unicode);
    if (!ok && unicode != Untouched)
        return fail("parseCompose wrote its output on failure");
    if (charset == 0) {
        std::uint16_t expected = Untouched;
        if (latin1Compose(token, expected) != ok || (ok && unicode != expected))
            return fail("parseCompose under Latin-1 gives another character than the bytes say");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Include trees.

// Below Scratch::tree(), in the order of the parts of an input.
constexpr std::array<const char*, 5> TreeFiles = {
    "/kmap/root.kmap", "/kmap/a.inc", "/kmap/include/b.inc", "/include/c.inc", "/d.inc"};

// ---------------------------------------------------------------------------
// Compressed keymaps.

// What the members in `data` decompress to, inflated from one buffer in one
// go rather than as a stream, up to any damage; `damaged` tells whether
// there was some.
std::string referenceInflate(std::string_view data, bool& damaged) {
    std::string out;
    // Assumed until shown otherwise: every way out of the loop except the end of the input leaves
    // it true.
    damaged = true;
    z_stream z{};
    // 15 is zlib's largest window, and the added 16 makes it accept only the gzip format, with its
    // header and checksum.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // True before the first member and after each finished one. Input that ends at such a point is
    // whole; input that ends inside a member is damaged.
    bool between = true;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        if (z.avail_in == 0) {
            damaged = !between;
            break;
        }
        // A gzip file may hold several members in a row. The reset readies the stream for the next
        // header and leaves the input position alone.
        if (between && inflateReset(&z) != Z_OK)
            break;
        between = false;
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // Appended before rc is looked at, so that what was inflated ahead of the damage is kept,
        // as the reader's tables are compared on that basis.
        out.append(buffer.data(), buffer.size() - z.avail_out);
        if (rc == Z_STREAM_END)
            between = true;
        else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0))
            break;
    }
    inflateEnd(&z);
    return out;
}

// The form of std::equal with both ends also fails when the lengths differ, so no separate size
// check is needed.
bool sameRecords(const std::vector<Mapping>& a, const std::vector<Mapping>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const Mapping& x, const Mapping& y) {
            return x.keycode == y.keycode && x.unicode == y.unicode && x.vyrocode == y.vyrocode &&
                   x.modifiers == y.modifiers && x.flags == y.flags && x.special == y.special;
        });
}

bool sameRules(const std::vector<Composing>& a, const std::vector<Composing>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Composing& x, const Composing& y) {
                          return x.first == y.first && x.second == y.second && x.result == y.result;
                      });
}

// A compressed keymap gives the tables of its decompressed bytes, and at most
// the one damage warning more.
bool checkCompressed(std::string_view data, const KeymapParser& p) {
    bool damaged = false;
    const std::string plain = referenceInflate(data, damaged);
    // Skipped: bytes that are compressed once more, and includes, which may
    // name the input file itself.
    if (Vyro::GzipStream::hasMagic(plain) || plain.find("include") != std::string::npos)
        return true;
    const std::string path = Scratch::get().single() + "/plain.kmap";
    if (!writeWhole(path, plain))
        return fail("writing the decompressed input failed");
    KeymapParser q;
    Vyro::File in(path);
    if (!in.openRead())
        return fail("opening the decompressed input failed");
    // The result is not needed: the tables are compared below, and checkTables() ties the result
    // of the compressed parse to its own table.
    q.parseKmap(in);
    if (!sameRecords(p.keymap(), q.keymap()) || !sameRules(p.keycompose(), q.keycompose()))
        return fail("a compressed keymap gives other tables than its decompressed bytes");
    // Warnings of the plain text appear on both sides and cancel out. With 3 in q, p may have 3,
    // or 4 if the data is damaged.
    const int extra = p.parseWarningCount() - q.parseWarningCount();
    if (extra != 0 && !(damaged && extra == 1))
        return fail("a compressed keymap gives other warnings than its decompressed bytes");
    return true;
}

} // namespace

bool keymapInput(std::string_view data) {
    const Scratch& scratch = Scratch::get();
    if (!scratch.ok())
        return fail("no scratch directory");
    const std::string input = scratch.single() + "/input.kmap";
    if (!writeWhole(input, data))
        return fail("writing the input file failed");

    // Declared before the parser and the file, so it is destroyed after them and the old directory
    // comes back last. It is in force for the parses in checkCompressed() and checkKmapRoundTrip()
    // as well.
    const WorkingDirectory cwd(scratch.single());
    if (!cwd.ok())
        return fail("entering the scratch directory failed");
    KeymapParser p;
    Vyro::File in(input);
    if (!in.openRead())
        return fail("opening the input file failed");
    const bool parsed = p.parseKmap(in);
    if (Vyro::GzipStream::hasMagic(data) && !checkCompressed(data, p))
        return false;
    // The chain stops at the first failure, so one reason is printed. The round trip is left out
    // for an empty keyboard map, because reading back a keymap without mappings returns false and
    // would count as a failure there.
    return checkTables(p, parsed) && checkOutputs(p) && checkSvg(p) &&
           (!parsed || checkKmapRoundTrip(p));
}

bool tokenInput(std::string_view data) {
    if (data.empty())
        return true;
    // The first byte picks the character set by its remainder, so every byte value is usable: 8 %
    // 6 = 2 gives koi8-r. The rest is the text.
    const std::size_t charset = static_cast<unsigned char>(data.front()) % Charsets.size();
    const std::string_view text = data.substr(1);
    if (!checkDecoder(charset, text))
        return false;

    const KeymapParser p;
    KeymapParser cached;
    Vyro::Decoder codec = decoderFor(charset);
    std::vector<std::string> tokens; // reused from line to line, as the reader does
    std::size_t start = 0;
    while (start < text.size()) {
        // A line keeps its line feed, and the last one may lack it: "a\nb" gives "a\n" and "b".
        // Stepping past the line feed also makes start grow each time, so the loop ends.
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;

        // Since the vector is reused, tokens left from a longer line before this one would show up
        // as a difference from the reference.
        Peer::scanTokens(line, tokens);
        if (tokens != mapsmith_testing::referenceTokenize(line) || Peer::tokenize(line) != tokens)
            return fail("the tokenizer differs from its rules");
        for (const std::string& token : tokens) {
            if (!checkModifier(p, token) || !checkSymbol(p, token) ||
                !checkCachedSymbol(p, cached, token) || !checkCompose(p, token, charset, codec))
                return false;
        }
    }
    return true;
}

bool includeTreeInput(std::string_view data) {
    const Scratch& scratch = Scratch::get();
    if (!scratch.ok())
        return fail("no scratch directory");
    // Turns false at the part that has no separator after it. An input with one separator fills
    // root.kmap and a.inc, and the other three files are removed.
    bool more = true;
    for (std::size_t i = 0; i < TreeFiles.size(); ++i) {
        const std::string path = scratch.tree() + TreeFiles[i];
        if (!more) {
            // A file left by an earlier run could still be included, and the result would then
            // depend on more than this input. ENOENT is fine, as the file may never have been
            // written.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return fail("removing a tree file failed");
            continue;
        }
        // The last part runs to the end of the input, separators included.
        const std::size_t sep =
            i + 1 == TreeFiles.size() ? std::string_view::npos : data.find(TreeSeparator);
        // Without a separator sep is npos, and substr() takes all that is left. Even an empty
        // input therefore writes an empty root keymap.
        if (!writeWhole(path, data.substr(0, sep)))
            return fail("writing a tree file failed");
        more = sep != std::string_view::npos;
        if (more)
            data.remove_prefix(sep + TreeSeparator.size());
    }

    // The root is opened by its bare name below, so the change of directory has to come first.
    const WorkingDirectory cwd(scratch.tree() + "/kmap");
    if (!cwd.ok())
        return fail("entering the tree failed");
    KeymapParser p;
    Vyro::File in("root.kmap");
    if (!in.openRead())
        return fail("opening the root keymap failed");
    const bool parsed = p.parseKmap(in);
    // A false parse result is no failure in itself; checkTables() only requires it to agree with
    // the table.
    return checkTables(p, parsed) && checkOutputs(p);
}

} // namespace mapsmith_fuzz
