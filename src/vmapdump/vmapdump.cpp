// vmapdump: reading and checking a vmap file, its readable listing, and the
// command line.

#include "vmapdump/vmapdump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/bytes.h"
#include "framework/textstream.h"
#include "mapsmith/writers.h"
#include "vmapdump/kmapwriter.h"
#include "vmapdump/svgwriter.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace Vmap {

namespace {

std::string format(const char* fmt, auto... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// "1 mapping", "2 mappings".
std::string count(std::uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string countsPhrase(const Header& h) {
    return "its header counts " + count(h.mappings, "mapping") + " and " +
           count(h.composes, "compose rule") + ", which take " + count(fileSize(h), "byte");
}

} // namespace

std::uint64_t fileSize(const Header& h) {
    return HeaderSize + MappingSize * h.mappings + ComposingSize * h.composes;
}

bool decodeHeader(std::string_view head, Header& h, std::string& problem) {
    if (head.empty()) {
        problem = "it is empty";
        return false;
    }
    constexpr std::string_view Magic = "VMAP";
    const std::string_view start = head.substr(0, Magic.size());
    if (start != Magic.substr(0, start.size())) {
        problem = "it starts with";
        for (const char c : start)
            problem += format(" %02X", static_cast<unsigned char>(c));
        problem += ", not with the magic VMAP (56 4D 41 50)";
        return false;
    }
    if (head.size() < HeaderSize) {
        problem = "it ends after " + count(head.size(), "byte") + ", inside the 16-byte header";
        return false;
    }
    h.magic = getU32(head.data());
    h.version = getU32(head.data() + 4);
    h.mappings = getU32(head.data() + 8);
    h.composes = getU32(head.data() + 12);
    if (h.version != FormatVersion) {
        problem =
            "it has format version " + std::to_string(h.version) + "; only version 1 is known";
        return false;
    }
    return true;
}

bool checkSize(const Header& h, std::uint64_t size, std::string& problem) {
    const std::uint64_t expected = fileSize(h);
    if (size < expected) {
        problem = countsPhrase(h) + ", but the file ends after " + count(size, "byte");
        return false;
    }
    if (size > expected) {
        problem = countsPhrase(h) + ", but the file has " + count(size - expected, "byte") +
                  " more after them";
        return false;
    }
    return true;
}

void decodeRecords(std::string_view file, const Header& h, Tables& tables) {
    std::size_t pos = HeaderSize;
    tables.keymap.resize(h.mappings);
    for (Mapping& m : tables.keymap) {
        m = decodeMapping(file.data() + pos);
        pos += MappingSize;
    }
    tables.keycompose.resize(h.composes);
    for (Composing& c : tables.keycompose) {
        c = decodeComposing(file.data() + pos);
        pos += ComposingSize;
    }
}

namespace {

// The modifier names of the keymap syntax, by bit of the modifier state.
constexpr const char* ModifierNames[8] = {"shift",  "altgr",  "control", "alt",
                                          "shiftl", "shiftr", "ctrll",   "ctrlr"};
constexpr const char* FlagNames[4] = {"dead", "letter", "modifier", "system"};

// Widths of the padded columns. Modifier states 0 to 15, the ones that a
// single letter fills, fit the modifier column; rarer, longer states push
// the rest of their line to the right.
constexpr std::size_t KindWidth = 11; // "keycode" and a key code of three digits
constexpr std::size_t ModifiersWidth = 23;
constexpr std::size_t CharacterWidth = 10; // U+XXXX and the character in quotes
constexpr std::size_t VyrocodeWidth = 10;
constexpr std::size_t FlagsWidth = 8;

constexpr std::uint16_t NoCharacter = 0xFFFF;
constexpr std::uint32_t NoKeyCode = 0x01FFFFFF;

std::string modifierNames(std::uint32_t state) {
    if (state == 0)
        return "plain";
    std::string s;
    for (int bit = 0; bit < 8; ++bit) {
        if (state & (1u << bit)) {
            if (!s.empty())
                s += '+';
            s += ModifierNames[bit];
        }
    }
    return s;
}

std::string flagNames(std::uint8_t flags) {
    if (flags == 0)
        return "-";
    std::string s;
    for (int bit = 0; bit < 4; ++bit) {
        if (flags & (1u << bit)) {
            if (!s.empty())
                s += '+';
            s += FlagNames[bit];
        }
    }
    // Bits that no flag names stay visible as a number.
    if (const unsigned rest = flags & 0xF0u) {
        if (!s.empty())
            s += '+';
        s += format("0x%02x", rest);
    }
    return s;
}

// The keymap symbol that gives a system action code, or "" for a code that
// no symbol gives.
std::string systemName(std::uint16_t code) {
    using namespace VyroKeyboardMap;
    if (code >= SystemConsoleFirst && code <= SystemConsoleLast)
        return "Console_" + std::to_string((code & SystemConsoleMask) + 1);
    switch (code) {
    case SystemConsolePrevious:
        return "Decr_Console";
    case SystemConsoleNext:
        return "Incr_Console";
    case SystemReboot:
        return "Boot";
    case SystemZap:
        return "VyroZap";
    default:
        return "";
    }
}

// The special code in hex, followed by its meaning when exactly one flag
// gives it one; "-" for a 0 that means nothing.
std::string specialText(const Mapping& m) {
    using namespace VyroKeyboardMap;
    const bool modifier = (m.flags & IsModifier) != 0;
    const bool system = (m.flags & IsSystem) != 0;
    std::string meaning;
    if (system && !modifier)
        meaning = systemName(m.special);
    else if (modifier && !system && m.special <= 0xFF)
        meaning = modifierNames(m.special);
    if (m.special == 0 && meaning.empty())
        return "-";
    std::string s = format("0x%04x", static_cast<unsigned>(m.special));
    if (!meaning.empty())
        s += " " + meaning;
    return s;
}

// Whether a character is worth showing as itself: not for controls, white
// space, invisible format characters (the bidirectional ones could reorder
// the line on a terminal), combining marks (they would join the quote),
// surrogates (one unit of a pair is no character), private use and
// noncharacters.
bool isVisible(std::uint16_t u) {
    if (u <= 0x20 || (u >= 0x7F && u <= 0xA0) || u == 0xAD)
        return false;
    if (u >= 0x0300 && u <= 0x036F)
        return false;
    if (u == 0x061C || u == 0x1680 || u == 0x180E || u == 0x3000 || u == 0xFEFF)
        return false;
    if ((u >= 0x2000 && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
        (u >= 0x205F && u <= 0x206F))
        return false;
    if (u >= 0xD800 && u <= 0xF8FF) // surrogates and private use
        return false;
    if ((u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFF9)
        return false;
    return true;
}

// Two words, so that every line has the same number of them: the code
// ("U+00E0", or "-" for no character) and the character itself in quotes
// ("'à'", or "-" when there is nothing visible to show).
std::string characterText(std::uint16_t u) {
    std::string s =
        u == NoCharacter ? std::string("-     ") : format("U+%04X", static_cast<unsigned>(u));
    s += ' ';
    if (isVisible(u)) {
        s += '\'';
        Vyro::appendUtf8(s, u);
        s += '\'';
    } else {
        s += '-';
    }
    return s;
}

// Appends `text` and pads it with spaces to `width` characters (UTF-8
// continuation bytes take no column), then one space to separate it from
// the next column.
void appendColumn(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    std::size_t chars = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    if (chars < width)
        line.append(width - chars, ' ');
    line += ' ';
}

void formatMapping(std::string& line, const Mapping& m) {
    line.clear();
    appendColumn(line, format("keycode %3u", static_cast<unsigned>(m.keycode)), KindWidth);
    appendColumn(line, modifierNames(m.modifiers), ModifiersWidth);
    appendColumn(line, characterText(m.unicode), CharacterWidth);
    appendColumn(line,
                 m.vyrocode == NoKeyCode ? std::string("-")
                                         : format("0x%08x", static_cast<unsigned>(m.vyrocode)),
                 VyrocodeWidth);
    appendColumn(line, flagNames(m.flags), FlagsWidth);
    line += specialText(m);
}

void formatComposing(std::string& line, const Composing& c) {
    line.clear();
    appendColumn(line, "compose", KindWidth);
    appendColumn(line, characterText(c.first), CharacterWidth);
    appendColumn(line, characterText(c.second), CharacterWidth);
    line += characterText(c.result);
}

} // namespace

bool writeListing(Vyro::File& f, const Header& h, const Tables& tables) {
    Vyro::TextStream ts(f);
    std::string line = "# vmap version " + std::to_string(h.version) + ": " +
                       count(h.mappings, "mapping") + ", " + count(h.composes, "compose rule");
    ts << line;
    ts.endl();

    line.clear();
    appendColumn(line, "# keycode", KindWidth);
    appendColumn(line, "modifiers", ModifiersWidth);
    appendColumn(line, "character", CharacterWidth);
    appendColumn(line, "vyrocode", VyrocodeWidth);
    appendColumn(line, "flags", FlagsWidth);
    line += "special";
    ts << line;
    ts.endl();
    for (const Mapping& m : tables.keymap) {
        formatMapping(line, m);
        ts << line << "\n";
    }

    line.clear();
    appendColumn(line, "# compose", KindWidth);
    appendColumn(line, "first", CharacterWidth);
    appendColumn(line, "second", CharacterWidth);
    line += "result";
    ts << line;
    ts.endl();
    for (const Composing& c : tables.keycompose) {
        formatComposing(line, c);
        ts << line << "\n";
    }
    return ts.flush() && ts.ok();
}

} // namespace Vmap

namespace {

enum ExitStatus {
    ExitOk = 0,
    ExitUsage = 1,
    ExitCannotRead = 2,
    ExitInvalid = 3,
    ExitCannotWrite = 4,
    ExitUnwritable = 5,
};

const char* const UsageText = "Usage: vmapdump [--header | --kmap | --svg] <vmap>\n"
                              "       vmapdump -h | --help | --version\n"
                              "  --header   print the tables as the C++ header that "
                              "'mapsmith --header' writes.\n"
                              "  --kmap     print a keymap that mapsmith converts back to the "
                              "same vmap.\n"
                              "  --svg      draw the layout on a keyboard, as an SVG picture.\n";

// Whether `arg` is spelled as an option: a lone "-" is not one.
bool isOptionLike(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0';
}

bool isKnownOption(std::string_view arg) {
    return arg == "--header" || arg == "--kmap" || arg == "--svg" || arg == "--help" ||
           arg == "-h" || arg == "--version";
}

// The argument to name in "unknown option": the first one when it is spelled
// as an option, else, on a command line of the wrong length, any that is
// (an option typed after the file). Null when there is none.
const char* unknownOption(int argc, char** argv, bool wrongLength) {
    for (int i = 1; i < argc && (i == 1 || wrongLength); ++i) {
        if (isOptionLike(argv[i]) && !isKnownOption(argv[i]))
            return argv[i];
    }
    return nullptr;
}

// Reads and checks the whole file. The reading is bounded by the size that
// the header announces (one byte more tells that the file goes on), so a
// header with huge counts costs nothing beyond the bytes that are there.
int readVmap(const char* path, Vmap::Header& h, Vmap::Tables& tables) {
    Vyro::File file(path);
    if (!file.openRead()) {
        std::fprintf(stderr, "Could not read from '%s': %s.\n", path, file.openFailure().c_str());
        return ExitCannotRead;
    }
    const auto readFailed = [&] {
        std::fprintf(stderr, "Could not read from '%s': %s.\n", path, std::strerror(errno));
        return ExitCannotRead;
    };
    const auto invalid = [&](const std::string& problem) {
        std::fprintf(stderr, "'%s' is not a valid vmap file: %s.\n", path, problem.c_str());
        return ExitInvalid;
    };

    std::string data;
    std::string problem;
    if (!file.read(data, Vmap::HeaderSize))
        return readFailed();
    if (!Vmap::decodeHeader(data, h, problem))
        return invalid(problem);

    const std::uint64_t expected = Vmap::fileSize(h);
    if (!file.read(data, expected - Vmap::HeaderSize + 1))
        return readFailed();
    std::uint64_t size = data.size();
    if (size > expected) {
        // Count what follows the records without keeping it.
        constexpr std::size_t Chunk = 64 * 1024;
        std::string rest;
        do {
            rest.clear();
            if (!file.read(rest, Chunk))
                return readFailed();
            size += rest.size();
        } while (rest.size() == Chunk);
    }
    if (!Vmap::checkSize(h, size, problem))
        return invalid(problem);
    Vmap::decodeRecords(data, h, tables);
    return ExitOk;
}

} // namespace

int runVmapdump(int argc, char** argv) {
    // An option counts only as the first argument, spelled exactly so; the
    // argument after it is the file, whatever its name. A first argument
    // spelled as an option is one, known or not ("./-h" names a file -h).
    const bool header = argc > 1 && std::strcmp(argv[1], "--header") == 0;
    const bool kmap = argc > 1 && std::strcmp(argv[1], "--kmap") == 0;
    const bool svg = argc > 1 && std::strcmp(argv[1], "--svg") == 0;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(UsageText, stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitCannotWrite;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("vmapdump " MAPSMITH_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitCannotWrite;
    }
    const bool wrongLength = argc != (header || kmap || svg ? 3 : 2);
    if (const char* unknown = unknownOption(argc, argv, wrongLength)) {
        std::fprintf(stderr, "vmapdump: unknown option '%s'\n", unknown);
        std::fputs(UsageText, stderr);
        return ExitUsage;
    }
    if (wrongLength) {
        std::fputs(UsageText, stderr);
        return ExitUsage;
    }
    const char* path = argv[argc - 1];

    Vmap::Header h;
    Vmap::Tables tables;
    if (const int status = readVmap(path, h, tables); status != ExitOk)
        return status;

    Vyro::File out("standard output");
    std::vector<std::string> unwritable;
    bool written = out.openStandardOutput();
    if (written && header)
        written = writeDefaultHeader(out, tables.keymap, tables.keycompose);
    else if (written && kmap)
        written = Vmap::writeKmap(out, path, tables.keymap, tables.keycompose, unwritable);
    else if (written && svg)
        written = Vmap::writeSvg(out, path, tables.keymap, tables.keycompose);
    else if (written)
        written = Vmap::writeListing(out, h, tables);
    if (!written) {
        std::fprintf(stderr, "Could not write to standard output.\n");
        return ExitCannotWrite;
    }
    out.close();
    // Told after the keymap, which holds them as comments, so that nothing
    // is left out silently.
    for (const std::string& message : unwritable)
        std::fprintf(stderr, "vmapdump: %s\n", message.c_str());
    return unwritable.empty() ? ExitOk : ExitUnwritable;
}
