// Compose tables by locale, and the compose rules of a layout as
// libxkbcommon's Compose support answers them.

#include "xkb2kmap/composerules.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framework/file.h"
#include "framework/mappedfile.h"

namespace Xkb2kmap {

namespace {

// The first two words of a line of compose.dir or locale.alias, without
// comments; false for a line without two.
bool twoWords(std::string_view line, std::string_view& a, std::string_view& b) {
    auto skip = [&](std::size_t i) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        return i;
    };
    auto word = [&](std::size_t i) {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n' &&
               line[i] != '\r')
            ++i;
        return i;
    };
    std::size_t i = skip(0);
    if (i >= line.size() || line[i] == '#')
        return false;
    std::size_t end = word(i);
    a = line.substr(i, end - i);
    i = skip(end);
    end = word(i);
    b = line.substr(i, end - i);
    return !a.empty() && !b.empty();
}

// compose.dir: "FILE LOCALE" (FILE may end in ':'); locale.alias: "ALIAS
// LOCALE" (ALIAS may end in ':'). Finds the first line whose `key` column
// matches `name`, and gives its other column.
bool lookUp(const std::string& path, const std::string& name, bool keyIsSecond,
            std::string& found) {
    Vyro::File file(path);
    if (!file.openRead())
        return false;
    std::string line;
    while (file.readLine(line)) {
        std::string_view a, b;
        if (!twoWords(line, a, b))
            continue;
        if (a.back() == ':')
            a.remove_suffix(1);
        const std::string_view key = keyIsSecond ? b : a;
        if (key == name) {
            found = std::string(keyIsSecond ? a : b);
            return true;
        }
    }
    return false;
}

// The character of a UTF-8 string of exactly one code point below U+FFFF.
bool singleCharacter(const char* utf8, int size, std::uint16_t& unicode) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    std::uint32_t cp = 0;
    int length = 0;
    if (size >= 1 && s[0] < 0x80) {
        cp = s[0];
        length = 1;
    } else if (size >= 2 && (s[0] & 0xE0) == 0xC0) {
        cp = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
        length = 2;
    } else if (size >= 3 && (s[0] & 0xF0) == 0xE0) {
        cp = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
        length = 3;
    }
    if (length == 0 || length != size || cp == 0 || cp >= 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    unicode = static_cast<std::uint16_t>(cp);
    return true;
}

// Feeds `keysyms` to a fresh sequence; the status after the last one.
xkb_compose_status feed(xkb_compose_state* state, std::initializer_list<xkb_keysym_t> keysyms) {
    xkb_compose_state_reset(state);
    for (const xkb_keysym_t keysym : keysyms) {
        xkb_compose_state_feed(state, keysym);
        if (xkb_compose_state_get_status(state) != XKB_COMPOSE_COMPOSING)
            break;
    }
    return xkb_compose_state_get_status(state);
}

bool composed(xkb_compose_state* state, std::uint16_t& result) {
    char utf8[16];
    const int size = xkb_compose_state_get_utf8(state, utf8, sizeof utf8);
    return size > 0 && size < static_cast<int>(sizeof utf8) && singleCharacter(utf8, size, result);
}

// The next line of `rest`, with its LF if it has one, taken off `rest`.
std::string_view nextLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line =
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    return line;
}

// The file that an include line names by absolute path, as the system's
// Compose files do; empty for any other line. Includes with % substitutions
// are left to libxkbcommon.
std::string_view includedPath(std::string_view line) {
    const std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line.compare(i, 7, "include") != 0)
        return {};
    const std::size_t open = line.find('"', i + 7);
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos)
        return {};
    const std::string_view path = line.substr(open + 1, close - open - 1);
    if (path.empty() || path.front() != '/' || path.find('%') != std::string_view::npos)
        return {};
    return path;
}

// Which lines of a Compose file can change what a layout's sequences
// give: libxkbcommon then compiles a few hundred sequences instead of the
// file's thousands (for de, 1.5 M instructions instead of 3.4 M for the
// lines of its dead keys, and 17.6 M for the whole file).
//
// A sequence is only ever asked of as its first keysym, one of `firsts`,
// followed by a second, one of `seconds` (and, after the Compose key, a
// third). What such a sequence gives depends on the lines that begin with
// those two keysyms, which are all kept, in their order, so that their
// conflicts resolve as in the whole file; and on whether a one-keysym line
// of the first keysym stays a sequence of its own, which it does only when
// no longer sequence begins with that keysym: the first longer one is kept
// too, whatever its second keysym. Lines that begin otherwise than with a
// keysym (modifiers, includes left to libxkbcommon) are kept as they are.
class SequenceFilter {
public:
    SequenceFilter(const std::vector<xkb_keysym_t>& firsts,
                   const std::vector<xkb_keysym_t>& seconds)
        : m_firsts(firsts), m_seconds(seconds.begin(), seconds.end()) {}

    bool keeps(std::string_view line) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string_view::npos || line[i] == '#' || line[i] == '\n')
            return false;
        if (line[i] != '<')
            return true;
        xkb_keysym_t first = 0;
        if (!nextKeysym(line, i, first) ||
            std::find(m_firsts.begin(), m_firsts.end(), first) == m_firsts.end())
            return false;
        xkb_keysym_t second = 0;
        if (!nextKeysym(line, i, second))
            return true;
        return m_seconds.count(second) != 0 || m_longerSeen.insert(first).second;
    }

private:
    // The keysym of the <name> at `i` (after blanks), moving `i` past it.
    bool nextKeysym(std::string_view line, std::size_t& i, xkb_keysym_t& keysym) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string_view::npos || line[i] != '<')
            return false;
        const std::size_t close = line.find('>', i);
        if (close == std::string_view::npos)
            return false;
        const std::string_view name = line.substr(i + 1, close - i - 1);
        i = close + 1;
        // Each name is looked up once: the file repeats a few hundred names.
        auto [it, added] = m_keysyms.try_emplace(name, XKB_KEY_NoSymbol);
        if (added)
            it->second = xkb_keysym_from_name(std::string(name).c_str(), XKB_KEYSYM_NO_FLAGS);
        keysym = it->second;
        return true;
    }

    const std::vector<xkb_keysym_t>& m_firsts;
    std::unordered_set<xkb_keysym_t> m_seconds;
    std::unordered_set<xkb_keysym_t> m_longerSeen;
    std::unordered_map<std::string_view, xkb_keysym_t> m_keysyms;
};

} // namespace

bool ComposeSource::load(const std::string& locale, const std::string& root, std::string& problem) {
    std::string file;
    if (!lookUp(root + "/compose.dir", locale, true, file)) {
        std::string alias;
        if (!lookUp(root + "/locale.alias", locale, false, alias) ||
            !lookUp(root + "/compose.dir", alias, true, file)) {
            problem = "there is no Compose table for the locale '" + locale + "' in '" + root + "'";
            return false;
        }
    }
    m_locale = locale;
    m_path = file.front() == '/' ? file : root + "/" + file;
    m_read = false;
    m_files.clear();
    m_pieces.clear();
    if (!Vyro::File(m_path).openRead()) {
        problem =
            "the Compose table of the locale '" + locale + "', '" + m_path + "', cannot be read";
        return false;
    }
    return true;
}

bool ComposeSource::read(const std::string& path, int depth) {
    Vyro::MappedFile file;
    if (depth > 8 || !file.map(path))
        return false;
    std::string_view rest = file.bytes();
    std::string_view piece = rest;
    while (!rest.empty()) {
        const char* lineStart = rest.data();
        const std::string_view included = includedPath(nextLine(rest));
        if (included.empty())
            continue;
        m_pieces.push_back(piece.substr(0, static_cast<std::size_t>(lineStart - piece.data())));
        if (!read(std::string(included), depth + 1))
            return false;
        piece = rest;
    }
    m_pieces.push_back(piece);
    // The mapping moves into the list; the views into it stay valid.
    m_files.push_back(std::move(file));
    return true;
}

ComposeTable ComposeSource::tableFor(xkb_context* context, const std::vector<xkb_keysym_t>& firsts,
                                     const std::vector<xkb_keysym_t>& seconds,
                                     std::string& problem) {
    if (!m_read) {
        if (!read(m_path, 0)) {
            // Pieces of a file whose include failed point into a mapping
            // already gone; the next layout reads again from the start.
            m_pieces.clear();
            m_files.clear();
            problem = "the Compose table of the locale '" + m_locale + "', '" + m_path +
                      "', cannot be read";
            return nullptr;
        }
        m_read = true;
    }
    std::string text;
    SequenceFilter filter(firsts, seconds);
    for (const std::string_view piece : m_pieces) {
        std::string_view rest = piece;
        while (!rest.empty()) {
            const std::string_view line = nextLine(rest);
            if (!filter.keeps(line))
                continue;
            text += line;
            if (text.back() != '\n')
                text += '\n';
        }
    }
    ComposeTable table(xkb_compose_table_new_from_buffer(
        context, text.data(), text.size(), m_locale.c_str(), XKB_COMPOSE_FORMAT_TEXT_V1,
        XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (!table)
        problem = "libxkbcommon cannot compile the Compose table of the locale '" + m_locale + "'";
    return table;
}

void composeRules(xkb_compose_table* table, const std::vector<DeadKey>& deadKeys,
                  const std::vector<TypedCharacter>& characters, bool multiKey,
                  std::vector<ComposeRule>& rules) {
    rules.clear();
    xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    if (state == nullptr)
        return;
    std::uint16_t result = 0;
    for (const DeadKey& dead : deadKeys) {
        for (const TypedCharacter& c : characters) {
            if (feed(state, {dead.keysym, c.keysym}) == XKB_COMPOSE_COMPOSED &&
                composed(state, result))
                rules.push_back(ComposeRule{dead.unicode, c.unicode, result});
        }
    }
    if (multiKey) {
        for (const TypedCharacter& a : characters) {
            // Most characters begin no sequence: they are tried once, not
            // with every second character.
            if (feed(state, {XKB_KEY_Multi_key, a.keysym}) != XKB_COMPOSE_COMPOSING)
                continue;
            for (const TypedCharacter& b : characters) {
                if (feed(state, {XKB_KEY_Multi_key, a.keysym, b.keysym}) == XKB_COMPOSE_COMPOSED &&
                    composed(state, result))
                    rules.push_back(ComposeRule{a.unicode, b.unicode, result});
            }
        }
    }
    xkb_compose_state_unref(state);
}

} // namespace Xkb2kmap
