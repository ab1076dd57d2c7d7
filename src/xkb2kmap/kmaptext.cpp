// Writing the console keymap: header, key lines, and compose lines under
// the single-byte character sets that carry their characters.

#include "xkb2kmap/kmaptext.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/bytes.h"
#include "framework/charsets.h"

namespace Xkb2kmap {

namespace {

// The single-byte sets that a compose line can be written in, tried in this
// order: Latin-1 first (the reader's default), then the sets of Europe's
// other scripts, then the rest the reader knows.
constexpr const char* CharsetNames[] = {
    "iso-8859-1", "iso-8859-15", "iso-8859-2",  "iso-8859-3",  "iso-8859-4",  "iso-8859-5",
    "iso-8859-7", "iso-8859-9",  "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-16",
    "koi8-r",     "koi8-u",      "cp1250",      "cp1251",      "cp1252",      "cp1253",
    "cp1254",     "cp1257",      "cp1258",      "iso-8859-6",  "iso-8859-8",  "cp1255",
    "cp1256",     "iso-8859-11", "tis-620",     "cp437",       "cp850",       "cp852",
    "cp866",
};

struct Charset {
    const char* name = nullptr;
    // (character, its byte), sorted by character: a lookup table made once
    // from the reader's own tables, 255 entries a set.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> bytes;

    bool byteOf(std::uint16_t u, std::uint8_t& byte) const {
        const auto it =
            std::lower_bound(bytes.begin(), bytes.end(), std::make_pair(u, std::uint8_t{0}));
        if (it == bytes.end() || it->first != u)
            return false;
        byte = it->second;
        return true;
    }
};

std::string normalised(std::string_view name) {
    std::string s;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ')
            s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return s;
}

const std::vector<Charset>& charsets() {
    static const std::vector<Charset> sets = [] {
        std::vector<Charset> v;
        for (const char* name : CharsetNames) {
            const Vyro::charsets::CharsetEntry* entry =
                Vyro::charsets::findCharset(normalised(name));
            if (entry == nullptr)
                continue;
            Charset set;
            set.name = name;
            // Byte 0 cannot be written: a compose number must be 1 to 255.
            for (unsigned byte = 1; byte < 256; ++byte) {
                const std::uint16_t u =
                    entry->table == nullptr ? static_cast<std::uint16_t>(byte) : entry->table[byte];
                if (u != 0xFFFD)
                    set.bytes.emplace_back(u, static_cast<std::uint8_t>(byte));
            }
            // A character at two bytes is written as the lower one.
            std::sort(set.bytes.begin(), set.bytes.end());
            set.bytes.erase(
                std::unique(set.bytes.begin(), set.bytes.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                set.bytes.end());
            v.push_back(std::move(set));
        }
        return v;
    }();
    return sets;
}

bool fits(const Charset& set, const ComposeRule& rule) {
    std::uint8_t byte = 0;
    return set.byteOf(rule.first, byte) && set.byteOf(rule.second, byte) &&
           set.byteOf(rule.result, byte);
}

std::uint8_t byteOf(const Charset& set, std::uint16_t u) {
    std::uint8_t byte = 0;
    set.byteOf(u, byte);
    return byte;
}

// A compose symbol: a letter or digit quoted, any other byte as its number.
void appendByte(std::string& text, std::uint8_t byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
        text += '\'';
        text += static_cast<char>(byte);
        text += '\'';
    } else {
        text += std::to_string(byte);
    }
}

// The character in UTF-8 for the comment beside a compose line; control
// characters by number, so that a comment never breaks its line.
void appendShown(std::string& text, std::uint16_t u) {
    char buf[8];
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
        std::snprintf(buf, sizeof buf, "U+%04X", u);
        text += buf;
    } else {
        Vyro::appendUtf8(text, u);
    }
}

void appendQuoted(std::string& text, const std::string& value) {
    text += '"';
    for (const char c : value) {
        // A name with a line break would end the comment line early.
        text += (c == '\n' || c == '\r') ? ' ' : c;
    }
    text += '"';
}

} // namespace

void writeKeymapText(const Rmlvo& names, const std::vector<KeyLine>& lines,
                     const std::vector<ComposeRule>& rules, std::string& text,
                     int& composeLeftOut) {
    text.clear();
    text.reserve(64 * 1024);
    text += "# Console keymap written by xkb2kmap " MAPSMITH_VERSION " from the XKB layout\n#  ";
    const std::pair<const char*, const std::string*> fields[] = {{" rules ", &names.rules},
                                                                 {", model ", &names.model},
                                                                 {", layout ", &names.layout},
                                                                 {", variant ", &names.variant},
                                                                 {", options ", &names.options}};
    for (const auto& [label, value] : fields) {
        text += label;
        appendQuoted(text, *value);
    }
    text += "\n# States: plain, shift, altgr, control and alt, and their combinations.\n";
    text += "keymaps 0-15\n";
    for (const KeyLine& line : lines) {
        if (!line.leftOut.empty()) {
            text += "# keycode ";
            text += std::to_string(line.keycode);
            text += ": left out";
            for (const std::string& name : line.leftOut) {
                text += ' ';
                text += name;
            }
            text += '\n';
        }
        std::size_t used = line.tokens.size();
        while (used > 0 && line.tokens[used - 1].empty())
            --used;
        if (used == 0)
            continue;
        text += "keycode ";
        text += std::to_string(line.keycode);
        text += " =";
        for (std::size_t i = 0; i < used; ++i) {
            text += ' ';
            text += line.tokens[i].empty() ? "VoidSymbol" : line.tokens[i];
        }
        text += '\n';
    }

    composeLeftOut = 0;
    if (rules.empty())
        return;
    text += "\n# Compose rules: each dead key (by the character it gives), then the\n"
            "# Compose key's sequences; of two rules for one pair the first counts.\n";
    const std::vector<Charset>& sets = charsets();
    const Charset* current = nullptr;
    // The handler takes the first rule of a pair. A pair whose first rule
    // cannot be written is left out with all its later rules, or the pair
    // would compose what another dead key gives (ę for the cedilla's ȩ).
    std::set<std::pair<std::uint16_t, std::uint16_t>> lostPairs;
    for (const ComposeRule& rule : rules) {
        const Charset* set = current != nullptr && fits(*current, rule) ? current : nullptr;
        for (std::size_t i = 0; set == nullptr && i < sets.size(); ++i) {
            if (fits(sets[i], rule))
                set = &sets[i];
        }
        const std::pair<std::uint16_t, std::uint16_t> pair{rule.first, rule.second};
        if (set == nullptr || lostPairs.count(pair) != 0) {
            lostPairs.insert(pair);
            ++composeLeftOut;
            continue;
        }
        if (set != current) {
            text += "charset \"";
            text += set->name;
            text += "\"\n";
            current = set;
        }
        text += "compose ";
        appendByte(text, byteOf(*set, rule.first));
        text += ' ';
        appendByte(text, byteOf(*set, rule.second));
        text += " to ";
        appendByte(text, byteOf(*set, rule.result));
        text += " # ";
        appendShown(text, rule.first);
        text += ' ';
        appendShown(text, rule.second);
        text += " -> ";
        appendShown(text, rule.result);
        text += '\n';
    }
    if (composeLeftOut > 0)
        text += "# Left out: " + std::to_string(composeLeftOut) + " compose rule" +
                (composeLeftOut == 1 ? "" : "s") +
                " whose characters share no single-byte character set.\n";
}

} // namespace Xkb2kmap
