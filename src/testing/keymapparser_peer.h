#pragma once

// White-box access to KeymapParser's private operations, shared by the unit
// tests, the micro benchmarks and the fuzz targets.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/decoder.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/symbolcache.h"
#include "mapsmith/tokenizer.h"

// White-box access to KeymapParser's private operations.
struct KeymapParserPeer {
    static bool parseSymbol(const KeymapParser& p, std::string_view str, std::uint16_t& unicode,
                            std::uint32_t& vyrocode, std::uint8_t& flags, std::uint16_t& special) {
        return p.parseSymbol(str, unicode, vyrocode, flags, special);
    }
    static bool parseModifier(const KeymapParser& p, std::string_view str, std::uint8_t& mod) {
        return p.parseModifier(str, mod);
    }
    static bool parseCompose(const KeymapParser& p, std::string_view str, Vyro::Decoder& codec,
                             std::uint16_t& unicode) {
        return p.parseCompose(str, codec, unicode);
    }
    static std::uint32_t toVyroModifiers(std::uint8_t m) {
        return KeymapParser::toVyroModifiers(m);
    }
    static std::vector<std::string> tokenize(std::string_view line) {
        return KeymapParser::tokenize(line);
    }
    // parseSymbol() through the parser's cache of resolved symbols.
    static bool resolveSymbol(KeymapParser& p, std::string_view str, std::uint16_t& unicode,
                              std::uint32_t& vyrocode, std::uint8_t& flags,
                              std::uint16_t& special) {
        const KeymapParser::SymbolValues r = p.resolveSymbol(str);
        unicode = r.record.unicode;
        vyrocode = r.record.vyrocode;
        flags = r.record.flags;
        special = r.record.special;
        return r.ok;
    }
    // The symbol cache's key of a name of at most 15 bytes, made without
    // reading past its end, and made from a copy with bytes after it.
    static std::pair<KeymapParser::SymbolKey, KeymapParser::SymbolKey>
    symbolKeys(std::string_view name) {
        std::string padded(name);
        padded.append(16, '\xff');
        return {KeymapParser::SymbolCache::keyOf(name),
                KeymapParser::SymbolCache::keyOf(std::string_view(padded.data(), name.size()))};
    }
    // The tokens of `line` as the reader walks them, one at a time.
    static void scanTokens(std::string_view line, std::vector<std::string>& result) {
        result.clear();
        KeymapParser::TokenScanner scan(line);
        for (std::string_view token; scan.next(token);)
            result.emplace_back(token);
    }
    // Counts the tokens of `line` the way the reader walks them, one at a
    // time without storing them.
    static std::size_t scanTokens(std::string_view line) {
        KeymapParser::TokenScanner scan(line);
        std::size_t count = 0;
        for (std::string_view token; scan.next(token);)
            ++count;
        return count;
    }
    static void updateMapping(KeymapParser& p, std::uint16_t keycode, std::uint8_t modifiers,
                              std::uint16_t unicode, std::uint32_t vyrocode, std::uint8_t flags,
                              std::uint16_t special) {
        p.updateMapping(keycode, modifiers, unicode, vyrocode, flags, special);
    }
    // The records of a key line, handed to the table together.
    static void defineRun(KeymapParser& p, const std::vector<VyroKeyboardMap::Mapping>& run) {
        p.m_keymap.defineRun(run.data(), run.size());
    }
    // A key code (or a number) as --like-loadkeys reads it.
    static std::uint16_t loadkeysKeycode(std::string_view number) {
        return KeymapParser::loadkeysKeycode(number);
    }
    // What the reader does at the end of each file.
    static void sortKeymap(KeymapParser& p) { p.m_keymap.finishFile(); }
    static void appendCompose(KeymapParser& p, VyroKeyboardMap::Composing c) {
        p.m_keycompose.push_back(c);
    }
};
