// Hostile inputs and outputs, end to end: whatever the files hold or name, the
// program ends with the right status and message, writes the output that the
// readable part of the input defines, and touches no file but its output.
// Every run goes through hostile::runGuarded, which checks the bytes and the
// modification time of every other file in the test's directory.

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "hostile_util.h"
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

// The option goes before the file names; without it the program writes a vmap.
std::vector<std::string> argsFor(bool header, const std::vector<std::string>& files) {
    std::vector<std::string> args;
    if (header)
        args.push_back("--header");
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// Bytes from a generator whose sequence the C++ standard fixes, so the same
// seed gives the same bytes everywhere.
std::string randomBytes(std::uint32_t seed, std::size_t n) {
    // The bytes are taken straight from the generator, because the results of the standard
    // distributions may differ between libraries.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// One case: input files (the first is given on the command line), what the
// run must print, and the clean keymap whose output it must write.
struct Case {
    const char* what;
    // The files after the first are there to be included, or to show that they are not.
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;       // exact stderr
    std::string reference; // clean keymap with the same output; unused unless status is 0
    int status = 0;
};

// Runs every case in both output modes, from the temporary directory, with
// the first file as the input.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Status and messages must be the same for both kinds of output, so a case states them
        // once.
        for (const bool header : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (header ? " (--header)" : ""));
            // Each run gets a directory of its own, so no output of an earlier run can hide a
            // missing one.
            const TempDir dir;
            for (const auto& [name, content] : c.files)
                dir.write(name, content);
            const RunResult r =
                runGuarded(dir, argsFor(header, {c.files.front().first, "out"}), {"out"});
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            // On success the output must equal that of the clean reference keymap in the same
            // mode. With status 4 the output exists but is empty, since the program opens it
            // before it finds that nothing is defined.
            if (c.status == 0) {
                EXPECT_EQ(readFile(dir.file("out")), convert(c.reference, header));
            } else if (c.status == 4) {
                EXPECT_EQ(readFile(dir.file("out")), "");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Random bytes: a megabyte of them defines nothing and warns of nothing (no
// line holds a "keycode" token); between two good lines they change nothing.

TEST(HostileInput, RandomBytes) {
    // The seed is part of the test: the expected results hold only if no line of these 1,048,576
    // bytes happens to form a definition or to cause a warning. In the second case the line feeds
    // around the junk keep it from running into the good lines.
    const std::string junk = randomBytes(20240601, 1 << 20);
    runCases({
        {"random bytes alone",
         {{"random.kmap", junk}},
         "Parsing kmap 'random.kmap' failed.\n",
         "",
         4},
        {"random bytes between good lines",
         {{"random.kmap", "keycode 30 = a\n" + junk + "\nkeycode 31 = b\n"}},
         "",
         "keycode 30 = a\nkeycode 31 = b\n"},
    });
}

// Random lines of every kind, with quotes, comment signs, NUL and control
// bytes, and bytes that are white space only in Latin-1 thrown in: the
// warnings are well formed and counted, the whole file is read, and both
// outputs describe the same tables.
std::string randomKeymapLines(std::uint32_t seed, int lines) {
    // The number and order of the draws decide the whole text. Adding a word to a list or a draw
    // to a branch changes every line after it, though the same seed still gives the same text on
    // each run.
    std::mt19937 gen(seed);
    // Returns a reference into the list, so the list must outlive its use; a temporary vector
    // passed here would leave it dangling.
    auto pick = [&gen](const std::vector<std::string>& from) -> const std::string& {
        return from[gen() % from.size()];
    };
    // The NUL is built with a length, because the literal "\0" would convert to an empty string.
    const std::vector<std::string> noise = {"\"",
                                            "#",
                                            "'",
                                            ",",
                                            "-",
                                            "to",
                                            "x",
                                            "0",
                                            "-1",
                                            "nothere",
                                            "alt_is_meta",
                                            "strings",
                                            std::string(1, '\0'),
                                            "\x1C",
                                            "\xC3",
                                            "\xE9\xFF",
                                            "a#b",
                                            "\"\"",
                                            "Control_",
                                            "U+",
                                            "U+12G4"};
    const std::vector<std::string> symbols = {
        "a",          "+b",     "Z",         "U+20AC",       "u+00e9",      "F1",
        "F35",        "Meta_a", "Control_c", "Console_3",    "Console_200", "dead_grave",
        "VoidSymbol", "nul",    "Boot",      "Shift",        "KP_Enter",    "Escape",
        "one",        "exclam", "BackSpace", "Incr_Console", "VyroZap",     "AltGr_Delete"};
    const std::vector<std::string> modifiers = {"shift", "altgr",  "Control", "alt",
                                                "plain", "shiftl", "ctrlr",   "frob"};
    const std::vector<std::string> keymaps = {"0-2", "1,,3", "-4",  "0-256", "5-3", "0-257",
                                              "2",   ",",    "0,0", "4-",    "2,0"};
    const std::vector<std::string> compose = {"'a'", "'\\''", "'`'",  "97",
                                              "300", "0",     "'ab'", "to"};
    const std::vector<std::string> charsets = {"utf-8", "iso-8859-15",    "koi8-r",
                                               "bogus", "\"iso-8859-1\"", "UTF8"};
    // The plain space stands three times, so it is drawn for three gaps in eight on average. The
    // other separators share the rest.
    const std::vector<std::string> spaces = {" ", " ", " ", "\t", "  ", "\v", "\xA0", "\x85"};

    std::string text = "keycode 1 = Escape\n"; // so that the table is never empty
    std::vector<std::string> words;
    for (int line = 2; line < lines; ++line) {
        words.clear();
        // n is between 1 and 4, and the branches below derive their word counts from it.
        const int n = 1 + static_cast<int>(gen() % 4);
        switch (gen() % 8) {
        case 0:
            for (int i = 0; i < n + 2; ++i)
                words.push_back(gen() % 2 ? pick(noise) : pick(symbols));
            break;
        case 1:
        case 2: { // a key definition; prefixes with more symbols would end the reading
            const bool prefixed = gen() % 3 == 0;
            if (prefixed)
                words.push_back(pick(modifiers));
            // The key code is always in range, 1 to 767, so that these lines can get as far as
            // their symbols.
            words.insert(words.end(), {"keycode", std::to_string(1 + gen() % 767), "="});
            // A line with a prefix gets exactly one symbol, the others one to four. About one
            // symbol in eight is noise.
            for (int i = 0; i < (prefixed ? 1 : n); ++i)
                words.push_back(gen() % 8 ? pick(symbols) : pick(noise));
            break;
        }
        case 3:
            words.push_back("keymaps");
            // Draws none to three arguments, so a bare "keymaps" occurs as well.
            for (int i = 0; i < n - 1; ++i)
                words.push_back(pick(keymaps));
            break;
        case 4:
            words.push_back("compose");
            // The shape aimed at is "compose X Y to Z", where the third argument is "to". In about
            // one line of four that place is drawn from the list instead, which mostly gives a
            // broken rule.
            for (int i = 0; i < 4; ++i)
                words.push_back(i == 2 && gen() % 4 ? std::string("to") : pick(compose));
            break;
        case 5:
            words.push_back("charset");
            // For n from 1 to 4 this gives 1, 2, 0 and 1 arguments: half of the lines have the
            // single argument that is expected, and the rest have none or two.
            for (int i = 0; i < n % 3; ++i)
                words.push_back(pick(charsets));
            break;
        case 6:
            words.push_back("include");
            // "frag" names the file that the test puts beside the keymap; the noise words give
            // names to look up in vain or lines that are cut short.
            for (int i = 0; i < n % 3; ++i)
                words.push_back(gen() % 2 ? "frag" : pick(noise));
            break;
        default:
            // An empty word leaves an empty line, which still counts in the line numbers.
            words.push_back(gen() % 2 ? "# a comment" : "");
            break;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0)
                text += pick(spaces);
            // Quoted words keep their white space and comment signs.
            if (gen() % 16 == 0)
                text += "\"" + words[i] + "\"";
            else
                text += words[i];
        }
        // About one line in four ends in CR LF, so both line ends are mixed in one file.
        text += gen() % 4 ? "\n" : "\r\n";
    }
    // The last line warns, so the warnings show that the file was read to its end.
    return text + "keycode 0 = a\n";
}

// Checks the program against itself, as no expected table exists for random lines. The warnings
// are walked one by one and compared with the summary, then the vmap's records are printed in the
// header's format and compared with the header.
TEST(HostileInput, RandomKeymapLines) {
    constexpr int Lines = 20000;
    const std::string text = randomKeymapLines(7, Lines);
    const TempDir dir;
    dir.write("words.kmap", text);
    dir.write("frag.inc", "keycode 40 = +q\ncompose 'q' 'q' to 'Q'\nkeymaps 7\n");
    const RunResult vmap = runGuarded(dir, {"words.kmap", "out.vmap"}, {"out.vmap"});
    const RunResult header = runGuarded(dir, {"--header", "words.kmap", "out.h"}, {"out.h"});
    ASSERT_EQ(vmap.status, 0);
    ASSERT_EQ(header.status, 0);
    EXPECT_EQ(vmap.err, header.err);

    // Every warning names the file and a line at or after the previous
    // one's; the summary counts them.
    const std::string prefix = "Warning: keymap file 'words.kmap', line ";
    int count = 0;
    long lastLine = 0;
    std::size_t pos = 0;
    while (vmap.err.compare(pos, prefix.size(), prefix) == 0) {
        // stol stops at the first character that is not a digit, so it reads just the line number
        // after the prefix.
        const long line = std::stol(vmap.err.substr(pos + prefix.size()));
        // Equal numbers are allowed, since one line can cause several warnings.
        EXPECT_GE(line, lastLine);
        lastLine = line;
        ++count;
        // A warning ends at the next one, or at the summary; a token with an
        // unclosed quote may hold a line feed itself.
        std::size_t next = vmap.err.find("\n" + prefix, pos);
        // After the last warning no further prefix follows, so its end is found by the blank line
        // before the summary.
        if (next == std::string::npos)
            next = vmap.err.find("\n\nParsing the specified", pos);
        ASSERT_NE(next, std::string::npos);
        // next is the line feed that ends the warning. The step past it leads to the next prefix,
        // or to the empty line with which the summary begins, so that the remaining text can be
        // compared with summary(count) as a whole.
        pos = next + 1;
    }
    // Keeps the loop from passing on little or nothing: with 20,000 lines, more than 1,000
    // warnings are required.
    ASSERT_GT(count, Lines / 20);
    EXPECT_EQ(lastLine, Lines);
    EXPECT_EQ(vmap.err.substr(pos), summary(count));

    // The vmap and the header hold the same records.
    const std::string v = readFile(dir.file("out.vmap"));
    ASSERT_GE(v.size(), 16u);
    // Reads n bytes at a fixed place, highest byte first, without a range check. The size
    // assertions must therefore come first: 16 bytes for the counts, and the full length before
    // any record is read.
    auto be = [&v](std::size_t at, int n) {
        std::uint32_t x = 0;
        for (int i = 0; i < n; ++i)
            x = (x << 8) | static_cast<unsigned char>(v[at + static_cast<std::size_t>(i)]);
        return x;
    };
    const std::uint32_t mappings = be(8, 4);
    const std::uint32_t rules = be(12, 4);
    // The length must follow from the counts: 16 bytes, then 12 for each mapping and 6 for each
    // rule. One mapping and one rule make 34 bytes.
    ASSERT_EQ(v.size(), 16u + mappings * 12u + rules * 6u);
    std::string rows;
    char row[96];
    for (std::uint32_t i = 0; i < mappings; ++i) {
        const std::size_t at = 16 + i * 12;
        // The format must match the program's header output to the last space, as in
        // tests/golden/default_header.h, where key 16 is padded to three places. A row takes at
        // most 55 characters, so the buffer holds it.
        std::snprintf(row, sizeof row, "    { %3u, 0x%04x, 0x%08x, 0x%02x, 0x%02x, 0x%04x },\n",
                      be(at, 2), be(at + 2, 2), be(at + 4, 4), be(at + 8, 1), be(at + 9, 1),
                      be(at + 10, 2));
        rows += row;
    }
    // The text between the tables is added as well, so that a single comparison covers both tables
    // and everything in between.
    rows +=
        "};\n\nconst VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] "
        "= {\n";
    for (std::uint32_t i = 0; i < rules; ++i) {
        const std::size_t at = 16 + mappings * 12 + i * 6;
        std::snprintf(row, sizeof row, "    { 0x%04x, 0x%04x, 0x%04x },\n", be(at, 2),
                      be(at + 2, 2), be(at + 4, 2));
        rows += row;
    }
    const std::string h = readFile(dir.file("out.h"));
    const std::string opener = "VyroEvdevKeyboardHandler::s_keymap_default[] = {\n";
    const std::size_t begin = h.find(opener);
    ASSERT_NE(begin, std::string::npos);
    // Compares everything from the first row to the end of the file, so extra rows or trailing
    // text fail too.
    EXPECT_EQ(h.substr(begin + opener.size()), rows + "};\n\n#endif\n");
}

// ---------------------------------------------------------------------------
// NUL bytes are ordinary bytes: they stay in tokens and warnings, never cut a
// token, a line or a file name short.

TEST(HostileInput, NulBytes) {
    // A length is given because a literal "\0" would make an empty string and no case would
    // contain a NUL.
    const std::string nul(1, '\0');
    const std::string good = "keycode 31 = b\n";
    // Cutting a token at the NUL would show in the output: the first case would map key 30 to a,
    // the third would define key 3, and the include would find fr.inc and define key 32. The
    // references hold none of these.
    runCases({
        {"inside a symbol",
         {{"n.kmap", "keycode 30 = a" + nul + "b\n" + good}},
         warn("n.kmap", 1, std::string(ReaderWarning::SymbolNotParsed) + "a" + nul + "b") +
             summary(1),
         good},
        {"inside the keyword", {{"n.kmap", "key" + nul + "code 30 = a\n" + good}}, "", good},
        {"inside the key code: out of range, the file's reading ends",
         {{"n.kmap", good + "keycode 3" + nul + " = a\nkeycode 32 = c\n"}},
         warn("n.kmap", 2, ReaderWarning::KeycodeOutOfRange) + summary(1),
         good},
        {"as a modifier prefix: unknown, one record at plain",
         {{"n.kmap", nul + " keycode 30 = a\n"}},
         warn("n.kmap", 1, ReaderWarning::UnknownModifierPrefix) + summary(1),
         "plain keycode 30 = a\n"},
        {"a line of nothing else", {{"n.kmap", nul + nul + nul + "\n" + good}}, "", good},
        {"after a comment sign", {{"n.kmap", "#" + nul + "keycode 30 = a\n" + good}}, "", good},
        {"a file of nothing else, without a line feed",
         {{"n.kmap", std::string(1 << 16, '\0')}},
         "Parsing kmap 'n.kmap' failed.\n",
         "",
         4},
        // The name is not cut at the NUL: "fr.inc" exists and is not read.
        {"inside an include name",
         {{"n.kmap", good + "include \"fr" + nul + "ag\"\n"}, {"fr.inc", "keycode 32 = c\n"}},
         warn("n.kmap", 2, ReaderWarning::IncludeNotFound) + summary(1),
         good},
        {"inside a charset name",
         {{"n.kmap", good + "charset \"iso-8859-1" + nul + "\"\n"}},
         warn("n.kmap", 2, ReaderWarning::CharsetUnknown) + summary(1),
         good},
    });
}

// A quoted NUL is a compose character like any other: U+0000.
TEST(HostileInput, NulComposeCharacter) {
    const TempDir dir;
    dir.write("n.kmap", "keycode 31 = b\ncompose '" + std::string(1, '\0') + "' 'a' to 'b'\n");
    const RunResult r = runGuarded(dir, {"n.kmap", "out.vmap"}, {"out.vmap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string expected = convert("keycode 31 = b\n");
    // Guards the access to byte 15 below.
    ASSERT_GE(expected.size(), 16u);
    // Bytes 12 to 15 hold the number of rules, highest byte first, and the keymap converted above
    // has none. Setting the last byte turns 0 into 1.
    expected[15] = 1; // one compose rule
    // A rule is three two-byte values, here U+0000, U+0061 and U+0062, placed after the last
    // mapping.
    expected += testutil::bytes({0, 0, 0, 0x61, 0, 0x62});
    EXPECT_EQ(readFile(dir.file("out.vmap")), expected);
}

// ---------------------------------------------------------------------------
// Line ends: CR LF reads as LF, a lone CR separates tokens but not lines, and
// the last line needs no line feed.

TEST(HostileInput, LineEnds) {
    // Where a faulty line still yields a record, the reference says "plain": an unknown prefix or
    // a symbol list that breaks off gives the plain record only. With the lone CR the next
    // "keycode" is read as a second symbol of the same line, and the "a" before it is kept.
    runCases({
        {"CR LF, with a warning on line 3",
         {{"crlf.kmap", "keycode 30 = a\r\n\r\nfrob keycode 31 = b\r\n"}},
         warn("crlf.kmap", 3, ReaderWarning::UnknownModifierPrefix) + summary(1),
         "keycode 30 = a\nplain keycode 31 = b\n"},
        {"CR LF in an include line and in the included file",
         {{"crlf.kmap", "include frag\r\n"}, {"frag.inc", "keycode 30 = a\r\n"}},
         "",
         "keycode 30 = a\n"},
        {"lone CR: one line of two definitions",
         {{"cr.kmap", "keycode 30 = a\rkeycode 31 = b\r"}},
         warn("cr.kmap", 1, std::string(ReaderWarning::SymbolNotParsed) + "keycode") + summary(1),
         "plain keycode 30 = a\n"},
        {"no line feed at the end", {{"eof.kmap", "keycode 30 = a"}}, "", "keycode 30 = a\n"},
        {"no line feed after a warning",
         {{"eof.kmap", "keycode 30 = a\nkeycode 0 = b"}},
         warn("eof.kmap", 2, ReaderWarning::KeycodeOutOfRange) + summary(1),
         "keycode 30 = a\n"},
        {"no line feed after an include",
         {{"eof.kmap", "include frag"}, {"frag.inc", "keycode 30 = a"}},
         "",
         "keycode 30 = a\n"},
        // An unclosed quote takes the line feed into the name, but there is
        // none on the last line.
        {"unclosed quote on the last line",
         {{"eof.kmap", "keycode 31 = b\ninclude \"frag"}, {"frag.inc", "keycode 30 = a\n"}},
         "",
         "keycode 30 = a\nkeycode 31 = b\n"},
        {"unclosed quote before a line feed",
         {{"eof.kmap", "keycode 31 = b\ninclude \"frag\n"}, {"frag.inc", "keycode 30 = a\n"}},
         warn("eof.kmap", 2, ReaderWarning::IncludeNotFound) + summary(1),
         "keycode 31 = b\n"},
        {"nothing but line feeds",
         {{"lf.kmap", "\n\n\n"}},
         "Parsing kmap 'lf.kmap' failed.\n",
         "",
         4},
    });
}

// The example keymap and its include, converted to CR LF, give the same
// outputs as the originals.
TEST(HostileInput, ExampleWithCrLf) {
    const TempDir dir;
    for (const std::string name : {"us.kmap", "us-functions.inc"}) {
        std::string text;
        // Puts a CR before each LF and copies every other byte as it is.
        for (const char c : readFile(MAPSMITH_SOURCE_DIR "/examples/" + name))
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        dir.write(name, text);
    }
    const std::string examples = MAPSMITH_SOURCE_DIR "/examples";
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        // Both rounds write to the same name, so the second replaces the vmap of the first with a
        // header. The program allows this because it recognises its own output.
        const RunResult r = runGuarded(dir, argsFor(header, {"us.kmap", "out"}), {"out"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The reference goes to another directory, so the tree that runGuarded watches in the next
        // round gains no file from it.
        const TempDir ref;
        // Runs among the original files, so that the include is taken from there and not from the
        // converted copy.
        const RunResult rr =
            testutil::runProgram(argsFor(header, {"us.kmap", ref.file("out")}), examples);
        ASSERT_EQ(rr.status, 0);
        EXPECT_EQ(readFile(dir.file("out")), readFile(ref.file("out")));
    }
}

// ---------------------------------------------------------------------------
// Size: two million short lines, and
// one key code line of 100,000 symbols.

TEST(HostileInput, TwoMillionShortLines) {
    const std::vector<std::string> symbols = {"F1",     "one",        "Escape",
                                              "U+20AC", "dead_grave", "KP_1"};
    constexpr int Lines = 2000000;
    const TempDir dir;
    // Indexed by key code, so entry 0 stays unused and 767 is the highest.
    std::vector<std::string> last(768);
    {
        // The inner block closes the stream, and so flushes the last chunk, before the program
        // reads the file.
        std::ofstream out(dir.file("lines.kmap"), std::ios::binary);
        std::string chunk;
        for (int i = 0; i < Lines - 1; ++i) {
            const int keycode = 1 + i % 767;
            const std::string& symbol = symbols[static_cast<std::size_t>(i / 767) % symbols.size()];
            last[static_cast<std::size_t>(keycode)] = symbol;
            chunk += "keycode " + std::to_string(keycode) + " = " + symbol + "\n";
            // Writing in pieces of about 64 KiB keeps the whole text out of memory.
            if (chunk.size() > (1 << 16)) {
                out << chunk;
                chunk.clear();
            }
        }
        out << chunk << "keycode 0 = a\n"; // the last line, number `Lines`
    }
    // A later definition of a key replaces the earlier one, so 767 lines with the last symbols
    // must give the same output as the two million.
    std::string reference;
    for (int keycode = 1; keycode <= 767; ++keycode)
        reference += "keycode " + std::to_string(keycode) + " = " +
                     last[static_cast<std::size_t>(keycode)] + "\n";
    const RunResult r = runGuarded(dir, {"lines.kmap", "out.vmap"}, {"out.vmap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warn("lines.kmap", Lines, ReaderWarning::KeycodeOutOfRange) + summary(1));
    EXPECT_EQ(readFile(dir.file("out.vmap")), convert(reference));
}

TEST(HostileInput, KeycodeLineOfManySymbols) {
    // Symbols that resolve, none of them a letter, so every column counts.
    std::string symbols;
    std::string first257;
    std::string first256;
    for (int i = 0; i < 100000; ++i) {
        // The decimal digits also read as hexadecimal ones, so each symbol is a four-digit code
        // point: i = 0 gives U+4100 and i = 5 gives U+5105. The pattern repeats only after 900
        // symbols, so the columns that are kept all differ and a lost or shifted one would show.
        const std::string s = "U+" + std::string(1, "4567"[i % 4]) + std::to_string(100 + i % 900);
        symbols += " " + s;
        if (i < 257)
            first257 += " " + s;
        if (i < 256)
            first256 += " " + s;
    }
    // The surplus symbols cause one warning in total, and reading goes on with the next line.
    // After a modifier prefix, several symbols end the reading instead, so that reference has
    // neither key 30 nor key 32.
    const std::string tooMany(ReaderWarning::MoreSymbolsThanKeymaps);
    runCases({
        {"257 default columns, then a warning",
         {{"many.kmap", "keycode 30 =" + symbols + "\nkeycode 31 = b\n"}},
         warn("many.kmap", 1, tooMany) + summary(1),
         "keycode 30 =" + first257 + "\nkeycode 31 = b\n"},
        {"256 columns after keymaps 0-255",
         {{"many.kmap", "keymaps 0-255\nkeycode 30 =" + symbols + "\nkeycode 31 = b\n"}},
         warn("many.kmap", 2, tooMany) + summary(1),
         "keymaps 0-255\nkeycode 30 =" + first256 + "\nkeycode 31 = b\n"},
        {"a prefix with many symbols ends the file's reading",
         {{"many.kmap", "keycode 31 = b\nshift keycode 30 =" + symbols + "\nkeycode 32 = c\n"}},
         warn("many.kmap", 2, ReaderWarning::ModifiersWithSeveralSymbols) + summary(1),
         "keycode 31 = b\n"},
    });
}

// ---------------------------------------------------------------------------
// Includes: a deep chain, cycles of every kind, and names of things that are
// no keymap.

TEST(HostileInput, IncludeChainOf500) {
    // The files are l001.inc to l500.inc, each including the next. Only the deepest defines
    // anything, so an output that holds key 30 proves that the whole chain was followed.
    constexpr int Depth = 500;
    auto name = [](int level) {
        char buf[16];
        // Three digits are enough for 500 levels; a larger depth would still give distinct names,
        // as %03d only sets a minimum width.
        std::snprintf(buf, sizeof buf, "l%03d", level);
        return std::string(buf);
    };
    const TempDir dir;
    dir.write("chain/top.kmap", "include " + name(1) + "\n");
    for (int level = 1; level < Depth; ++level)
        dir.write("chain/" + name(level) + ".inc", "include " + name(level + 1) + "\n");
    dir.write("chain/" + name(Depth) + ".inc", "keycode 30 = a\ncharset\n");
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--header" : "vmap");
        // The program runs one level above chain/, so the includes can only be found relative to
        // the file that names them.
        const RunResult r = runGuarded(dir, argsFor(header, {"chain/top.kmap", "out"}), {"out"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warn("chain/" + name(Depth) + ".inc", 2, ReaderWarning::CharsetArguments) +
                             summary(1));
        EXPECT_EQ(readFile(dir.file("out")), convert("keycode 30 = a\n", header));
    }
}

TEST(HostileInput, IncludeCycles) {
    const std::string rec(ReaderWarning::IncludeRecursive);
    struct CycleCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // The target is stored in the link as it stands and is resolved from the directory of the
        // link, not from the working directory: "us.kmap" in kb/link.inc means kb/us.kmap.
        std::vector<std::pair<std::string, std::string>> links; // name, target
        std::string err;
        std::string reference;
    };
    // In each real cycle the warning belongs to the include line that closes it, and definitions
    // read until then are kept. A file is recognised however it is reached, by a link or by a
    // detour such as up/up/up/us.kmap. The link to itself is no cycle of keymaps, as there is no
    // file behind it to open.
    const std::vector<CycleCase> cases = {
        {"includes itself",
         {{"kb/us.kmap", "keycode 30 = a\ninclude us.kmap\n"}},
         {},
         warn("kb/us.kmap", 2, rec) + summary(1),
         "keycode 30 = a\n"},
        {"two files include each other",
         {{"kb/us.kmap", "keycode 30 = a\ninclude b\n"},
          {"kb/b.inc", "keycode 31 = b\ninclude us.kmap\n"}},
         {},
         warn("kb/b.inc", 2, rec) + summary(1),
         "keycode 30 = a\nkeycode 31 = b\n"},
        {"a link to the including file",
         {{"kb/us.kmap", "keycode 30 = a\ninclude link\n"}},
         {{"kb/link.inc", "us.kmap"}},
         warn("kb/us.kmap", 2, rec) + summary(1),
         "keycode 30 = a\n"},
        // The fragment lives elsewhere; by its link's name it sits beside
        // us.kmap, and finds it there.
        {"back through a link to a file elsewhere",
         {{"kb/us.kmap", "keycode 30 = a\ninclude b\n"}, {"shared/b.inc", "include us.kmap\n"}},
         {{"kb/b.inc", "../shared/b.inc"}},
         warn("kb/b.inc", 1, rec) + summary(1),
         "keycode 30 = a\n"},
        {"a directory link to its own directory",
         {{"kb/us.kmap", "keycode 30 = a\ninclude up/up/up/us.kmap\n"}},
         {{"kb/up", "."}},
         warn("kb/us.kmap", 2, rec) + summary(1),
         "keycode 30 = a\n"},
        {"a link to itself opens nothing",
         {{"kb/us.kmap", "keycode 30 = a\ninclude loop\n"}},
         {{"kb/loop.inc", "loop.inc"}},
         warn("kb/us.kmap", 2, ReaderWarning::IncludeNotFound) + summary(1),
         "keycode 30 = a\n"},
    };
    for (const CycleCase& c : cases) {
        for (const bool header : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (header ? " (--header)" : ""));
            const TempDir dir;
            for (const auto& [name, content] : c.files)
                dir.write(name, content);
            // The links come after the files because symlink does not create the directory kb.
            for (const auto& [name, target] : c.links)
                ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
            const RunResult r = runGuarded(dir, argsFor(header, {"kb/us.kmap", "out"}), {"out"});
            // A cycle is only warned about, so the run still succeeds.
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(readFile(dir.file("out")), convert(c.reference, header));
        }
    }
}

TEST(HostileInput, IncludesOfNoKeymap) {
    const std::string locate(ReaderWarning::IncludeNotFound);
    // The path "sub.inc/x" makes sub.inc a directory, so the first case finds the name but no
    // file. The cases with an empty file differ in whether something is already defined: after a
    // definition the empty file passes silently, before any it is warned about.
    runCases({
        {"a directory",
         {{"us.kmap", "keycode 30 = a\ninclude sub\n"}, {"sub.inc/x", "keycode 31 = b\n"}},
         warn("us.kmap", 2, locate) + summary(1),
         "keycode 30 = a\n"},
        {"a missing file",
         {{"us.kmap", "keycode 30 = a\ninclude nothere\n"}},
         warn("us.kmap", 2, locate) + summary(1),
         "keycode 30 = a\n"},
        {"an empty file after a definition",
         {{"us.kmap", "keycode 30 = a\ninclude empty\n"}, {"empty.inc", ""}},
         "",
         "keycode 30 = a\n"},
        // Found twice: beside the input and in the current directory.
        {"an empty file before any definition",
         {{"us.kmap", "include empty\nkeycode 30 = a\n"}, {"empty.inc", ""}},
         warn("us.kmap", 1, ReaderWarning::IncludeNotParsed) +
             warn("us.kmap", 1, ReaderWarning::IncludeNotParsed) + summary(2),
         "keycode 30 = a\n"},
        {"a name longer than any path",
         {{"us.kmap", "keycode 30 = a\ninclude " + std::string(100000, 'n') + "\n"}},
         warn("us.kmap", 2, locate) + summary(1),
         "keycode 30 = a\n"},
    });
}

// ---------------------------------------------------------------------------
// Nothing lost: on every failure path the inputs, the files they include and
// an output that the run must not write keep their bytes and their times.
// runGuarded checks every file of the tree but the one output the case allows
// to change.

enum class Output {
    Kept,    // not created, or left as it was
    Emptied, // exists and is empty
    Written, // holds the conversion of the case's reference keymap
    // The case names an output other than out.vmap. Only status, message and the guarded tree are
    // checked, and the round with an existing out.vmap is skipped.
    Elsewhere,
};

struct LossCase {
    const char* what;
    std::vector<std::string> args; // "OUT" stands for out.vmap
    int status;
    // The exact stderr, the same for both kinds of output.
    std::string err;
    Output output;
    // Needed only with Output::Written; the default lets the other cases leave it out.
    std::string reference = {};
};

// Runs each case in both output modes, and where the output is out.vmap, also with and without an
// older one in place. The full tree is built anew for each run, so what one run does to it cannot
// affect the next.
TEST(NothingLost, AcrossFailurePaths) {
    // Because of this include, kb/frag.inc is an input of the run although it is not on the
    // command line.
    const std::string usKmap = "keycode 30 = a\ninclude frag\n";
    const std::string fragInc = "keycode 31 = b\n";
    const std::string warnKmap = "frob keycode 32 = c\n";
    // This ending and the next start with the quote that closes the output's name in the message.
    const std::string alsoInput = "': it is also an input.\n";
    const std::string notOurs =
        "': it is neither a vmap nor a header that mapsmith wrote, so it is left as it is.\n";
    // Status 2 is an unreadable input, 3 an output that cannot be opened or is refused, 4 a keymap
    // that defines nothing, and 5 a failed write; warnings alone leave 0. Inputs are checked
    // before the output is touched, so status 2 keeps an old output, whereas status 4 comes after
    // it was emptied. The device /dev/full can be opened but fails writes for lack of space, which
    // leads to status 5.
    const std::vector<LossCase> cases = {
        {"missing input",
         {"kb/missing.kmap", "OUT"},
         2,
         "Could not read from 'kb/missing.kmap'.\n",
         Output::Kept},
        {"missing second input",
         {"kb/us.kmap", "kb/missing.kmap", "OUT"},
         2,
         "Could not read from 'kb/missing.kmap'.\n",
         Output::Kept},
        {"input is a directory", {"kb", "OUT"}, 2, "Could not read from 'kb'.\n", Output::Kept},
        {"input is a dangling link",
         {"kb/dangling.kmap", "OUT"},
         2,
         "Could not read from 'kb/dangling.kmap'.\n",
         Output::Kept},
        {"input is a file used as a directory",
         {"kb/us.kmap/", "OUT"},
         2,
         "Could not read from 'kb/us.kmap/'.\n",
         Output::Kept},
        {"output in a missing directory",
         {"kb/us.kmap", "nodir/out.vmap"},
         3,
         "Could not write to 'nodir/out.vmap'.\n",
         Output::Elsewhere},
        {"output is a directory",
         {"kb/us.kmap", "sub"},
         3,
         "Could not write to 'sub'.\n",
         Output::Elsewhere},
        {"output is the input",
         {"kb/us.kmap", "kb/us.kmap"},
         3,
         "Could not write to 'kb/us.kmap" + alsoInput,
         Output::Elsewhere},
        {"output is the input spelled ./",
         {"kb/us.kmap", "./kb/us.kmap"},
         3,
         "Could not write to './kb/us.kmap" + alsoInput,
         Output::Elsewhere},
        {"output is the input through ..",
         {"kb/us.kmap", "sub/../kb/us.kmap"},
         3,
         "Could not write to 'sub/../kb/us.kmap" + alsoInput,
         Output::Elsewhere},
        {"output is a link to the input",
         {"kb/us.kmap", "kb/link.kmap"},
         3,
         "Could not write to 'kb/link.kmap" + alsoInput,
         Output::Elsewhere},
        {"output is a hard link of the input",
         {"kb/us.kmap", "kb/hard.kmap"},
         3,
         "Could not write to 'kb/hard.kmap" + alsoInput,
         Output::Elsewhere},
        {"output is the second input",
         {"kb/warn.kmap", "kb/us.kmap", "kb/us.kmap"},
         3,
         "Could not write to 'kb/us.kmap" + alsoInput,
         Output::Elsewhere},
        // A keymap that mapsmith did not write is refused before any input
        // is read; an empty file is found out when an input includes it.
        {"output is a file the input includes",
         {"kb/us.kmap", "kb/frag.inc"},
         3,
         "Could not write to 'kb/frag.inc" + notOurs,
         Output::Elsewhere},
        {"output is a link to a file the input includes",
         {"kb/us.kmap", "fraglink.inc"},
         3,
         "Could not write to 'fraglink.inc" + notOurs,
         Output::Elsewhere},
        {"output is an empty file the input includes",
         {"kb/blank.kmap", "kb/blank.inc"},
         3,
         warn("kb/blank.kmap", 2, ReaderWarning::IncludeIsOutput) +
             "Could not write to 'kb/blank.inc" + alsoInput,
         Output::Elsewhere},
        {"output is a link to an empty file the input includes",
         {"kb/blank.kmap", "blanklink.inc"},
         3,
         warn("kb/blank.kmap", 2, ReaderWarning::IncludeIsOutput) +
             "Could not write to 'blanklink.inc" + alsoInput,
         Output::Elsewhere},
        {"output is included by the first of two inputs",
         {"kb/blank.kmap", "kb/warn.kmap", "kb/blank.inc"},
         3,
         warn("kb/blank.kmap", 2, ReaderWarning::IncludeIsOutput) +
             "Could not write to 'kb/blank.inc" + alsoInput,
         Output::Elsewhere},
        {"nothing defined",
         {"kb/empty.kmap", "kb/us.kmap", "OUT"},
         4,
         "Parsing kmap 'kb/empty.kmap' failed.\n",
         Output::Emptied},
        {"output is a full device",
         {"kb/warn.kmap", "kb/us.kmap", "/dev/full"},
         5,
         warn("kb/warn.kmap", 1, ReaderWarning::UnknownModifierPrefix) + summary(1) +
             "Generating the vmap failed.\n",
         Output::Elsewhere},
        {"success with warnings and an include",
         {"kb/warn.kmap", "kb/us.kmap", "OUT"},
         0,
         warn("kb/warn.kmap", 1, ReaderWarning::UnknownModifierPrefix) + summary(1),
         Output::Written,
         "plain keycode 32 = c\nkeycode 30 = a\nkeycode 31 = b\n"},
    };
    for (const LossCase& c : cases) {
        for (const bool header : {false, true}) {
            // The existing output starts like a vmap, so the program agrees to replace it. It is
            // 65,544 bytes long, so a run that wrote over it without truncating would leave old
            // bytes behind the new ones.
            for (const bool outputExists : {false, true}) {
                if (outputExists && c.output == Output::Elsewhere)
                    continue;
                // A copy, since the placeholder is replaced and the case is used again in the next
                // round.
                std::vector<std::string> args = c.args;
                for (std::string& a : args) {
                    if (a == "OUT")
                        a = "out.vmap";
                }
                args = argsFor(header, args);
                SCOPED_TRACE(std::string(c.what) + (header ? " (--header)" : "") +
                             (outputExists ? " (output exists)" : ""));
                const TempDir dir;
                dir.write("kb/us.kmap", usKmap);
                dir.write("kb/frag.inc", fragInc);
                dir.write("kb/warn.kmap", warnKmap);
                dir.write("kb/empty.kmap", "# nothing\n");
                // The definition comes first so that the empty include causes no warning of its
                // own, only the one for being the output.
                dir.write("kb/blank.kmap", "keycode 30 = a\ninclude blank\n");
                dir.write("kb/blank.inc", "");
                // This link lies at the top of the tree, so its target needs the kb/ that the
                // links inside kb leave out.
                ASSERT_EQ(::symlink("kb/blank.inc", dir.file("blanklink.inc").c_str()), 0);
                dir.mkdir("sub");
                ASSERT_EQ(::symlink("us.kmap", dir.file("kb/link.kmap").c_str()), 0);
                // The target does not exist, so the link itself is there but opening it fails.
                ASSERT_EQ(::symlink("nothere", dir.file("kb/dangling.kmap").c_str()), 0);
                ASSERT_EQ(::symlink("kb/frag.inc", dir.file("fraglink.inc").c_str()), 0);
                // Unlike a symbolic link, a hard link is a second equal name of the same file.
                // Resolving paths does not reveal it; the two names have only the file's identity
                // in common.
                ASSERT_EQ(::link(dir.file("kb/us.kmap").c_str(), dir.file("kb/hard.kmap").c_str()),
                          0);
                // A vmap of an earlier run, longer than any output.
                if (outputExists)
                    dir.write("out.vmap",
                              std::string("VMAP\0\0\0\1", 8) + std::string(1 << 16, 'o'));

                // In all other cases the set is empty, so runGuarded watches out.vmap like any
                // other file.
                const bool mayWrite = c.output == Output::Emptied || c.output == Output::Written;
                const RunResult r = runGuarded(dir, args,
                                               mayWrite ? std::set<std::string>{"out.vmap"}
                                                        : std::set<std::string>{});
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(r.err, c.err);
                // This also holds when an older output was there: its bytes must be gone although
                // the run failed.
                if (c.output == Output::Emptied) {
                    EXPECT_EQ(readFile(dir.file("out.vmap")), "");
                } else if (c.output == Output::Written) {
                    EXPECT_EQ(readFile(dir.file("out.vmap")), convert(c.reference, header));
                }
            }
        }
    }
}

} // namespace
