#pragma once

// KeymapParser: reads console keymaps into one keyboard-map table and one
// compose table, and writes them out. Its operations live in one file per
// stage: reader.cpp (the line loop, "keymaps", key definition lines),
// tokenizer.cpp, symbols.cpp and symbolcache.cpp, records.cpp (the table),
// compose.cpp, includes.cpp and writers.cpp.

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/decoder.h"
#include "framework/file.h"
#include "mapsmith/keyboardmap.h"
#include "mapsmith/records.h"

// Reads console keymaps into one keyboard-map table and one compose table,
// and writes them out as a binary vmap file or as a default-table header.
// One parser serves a whole run: every input adds to the same tables.
class KeymapParser {
public:
    KeymapParser();
    ~KeymapParser();
    KeymapParser(const KeymapParser&) = delete;
    KeymapParser& operator=(const KeymapParser&) = delete;

    // Reads `f` (open for reading, owned by the caller) to its end. True when
    // the keyboard-map table holds at least one record afterwards.
    bool parseKmap(Vyro::File& f);
    // Writes the tables to `f` (open for writing, owned by the caller).
    bool generateVmap(Vyro::File& f) const;
    bool generateHeader(Vyro::File& f) const;

    int parseWarningCount() const { return m_warning_count; }

    // Reads the keymaps that follow as kbd's loadkeys reads them (loadkeys.cpp):
    // every name it knows, backslash continuations, "compose as usual", key
    // codes in octal and hexadecimal, a single symbol for every state, and
    // what a vmap cannot hold left out and summed up. Set before the first
    // parseKmap(); finishReading() ends the run's reading.
    void setLikeLoadkeys(bool on);
    bool likeLoadkeys() const { return m_loadkeys != nullptr; }
    // After the last input: under setLikeLoadkeys() fills in the states of
    // keys given one symbol, adds the console's default accent table to a
    // keymap with dead keys and no compose rules, and reports the console
    // actions left out, each on one line of the log. Nothing otherwise.
    void finishReading();

    // What one key symbol token of a keycode line resolves to; false when
    // the reader would warn that it cannot be parsed. For programs that
    // write keymaps for this reader (xkb2kmap) and take their names from it.
    bool resolveKeySymbol(std::string_view token, std::uint16_t& unicode, std::uint32_t& vyrocode,
                          std::uint8_t& flags, std::uint16_t& special) const {
        return parseSymbol(token, unicode, vyrocode, flags, special);
    }

    // The file that the run is going to write. An include that names it is
    // not read, and readsOutput() tells that one did: writing the output
    // would destroy a file that is an input of the run.
    void setOutput(const Vyro::FileId& id) { m_output = id; }
    bool readsOutput() const { return m_reads_output; }

    // The included files that were read, each under the path it was opened
    // by, once, in the order first read.
    const std::vector<std::string>& includesRead() const { return m_includes_read; }

    const std::vector<VyroKeyboardMap::Mapping>& keymap() const { return m_keymap.records(); }
    const std::vector<VyroKeyboardMap::Composing>& keycompose() const { return m_keycompose; }

    // Bound on the include candidates that one input may look up (read,
    // refused as a cycle, or missing); candidates past it are not read.
    static constexpr int MaxIncludeReads = 4096;

    // Key codes and states that the bookkeeping of setLikeLoadkeys() covers.
    static constexpr std::size_t LoadkeysKeycodes = 0x300;
    static constexpr std::size_t LoadkeysStates = 256;

private:
    friend struct KeymapParserPeer; // white-box access: tests, benchmarks, fuzz targets

    class KeymapColumns;
    // The state of one parseKmap() call: an included file starts afresh.
    struct FileState {
        Vyro::File& file;
        int lineno = 0;
        // The keymap numbers of the symbol columns (reader.cpp).
        std::unique_ptr<KeymapColumns> keymaps;
        // The decoder of compose characters; "charset" lines change it.
        Vyro::Decoder codec;
    };
    class SymbolCache;
    struct LoadkeysKey;
    struct LoadkeysState;
    struct SymbolKey;
    struct SymbolValues;
    class TokenScanner;
    // The first tokens of a directive line.
    using Tokens = std::vector<std::string_view>;

    bool parseSymbol(std::string_view str, std::uint16_t& unicode, std::uint32_t& vyrocode,
                     std::uint8_t& flags, std::uint16_t& special) const;
    bool parseCompose(std::string_view str, Vyro::Decoder& codec, std::uint16_t& unicode) const;
    bool parseModifier(std::string_view str, std::uint8_t& modifier) const;
    void updateMapping(std::uint16_t keycode, std::uint8_t modifiers, std::uint16_t unicode,
                       std::uint32_t vyrocode, std::uint8_t flags, std::uint16_t special) {
        m_keymap.define(
            VyroKeyboardMap::Mapping{keycode, unicode, vyrocode, modifiers, flags, special});
    }
    static std::uint32_t toVyroModifiers(std::uint8_t modifiers);
    static std::vector<std::string> tokenize(std::string_view line);

    // Per-line handlers; false from parseKeyDefinition ends the file's reading.
    // A key definition is read from `scan`, just past its "keycode" token,
    // after `prefixes` tokens before it, of which `unknownPrefixes` named no
    // modifier; the others gave `modifiers`.
    // `tokens` are the first tokens of `line`, which --like-loadkeys splits
    // again for a compose line.
    void dispatchDirective(FileState& st, const Tokens& tokens, std::string_view line);
    void parseKeymapsLine(FileState& st, const Tokens& tokens);
    bool parseKeyDefinition(FileState& st, TokenScanner& scan, std::size_t prefixes,
                            std::uint8_t modifiers, std::size_t unknownPrefixes);
    // parseSymbol()'s answer for `str` through the cache of symbols already
    // resolved (symbolcache.h); resolveUncached() when the cache lacks it.
    // The answer is valid until the next lookup.
    const SymbolValues& resolveSymbol(std::string_view str);
    const SymbolValues& resolveUncached(std::string_view str);
    // parseSymbol()'s answer for `str`, in the form the cache keeps.
    SymbolValues parsedSymbol(std::string_view str) const;
    // parseSymbol()'s answer for a code point, `str` being "U+" or "u+" and
    // four bytes, after a '+' prefix that gave `flags` (symbolcache.h).
    static SymbolValues codePointSymbol(std::string_view str, std::uint8_t flags);
    void storeSingleSymbol(std::uint16_t keycode, std::uint16_t unicode, std::uint32_t vyrocode,
                           std::uint8_t flags, std::uint16_t special);
    void parseCharsetLine(FileState& st, const Tokens& tokens);
    void parseComposeLine(FileState& st, const Tokens& tokens);
    void parseIncludeLine(FileState& st, const Tokens& tokens);
    void readInclude(FileState& st, const std::string& path, bool& found);

    // Under setLikeLoadkeys() (loadkeys.cpp): what loadkeys makes of `str`,
    // over the answer `r` of parseSymbol(); a line continued with a
    // backslash joined to `line`; "compose as usual"; the key code of a key
    // line; the bookkeeping of each state a key line defines.
    void loadkeysSymbol(std::string_view str, SymbolValues& r) const;
    static void classifyLoadkeysValue(std::uint16_t value, bool plus, SymbolValues& r);
    void joinContinuations(FileState& st, std::string& line);
    bool parseComposeAsUsual(FileState& st, const Tokens& tokens);
    static std::uint16_t loadkeysKeycode(std::string_view number);
    void loadkeysDefined(std::uint16_t keycode, int state, bool consoleOnly);
    void loadkeysConsoleOnlyState(LoadkeysKey& key, unsigned state, bool consoleOnly);
    void loadkeysSingle(std::uint16_t keycode);
    void loadkeysDeclared(int start, int end);
    void loadkeysColumns(FileState& st);
    void loadkeysAltIsMeta();
    void loadkeysCharset(const Vyro::Decoder& codec, std::string_view name);
    bool loadkeysUnderCharset(std::string_view token, const SymbolValues& in,
                              SymbolValues& out) const;
    void loadkeysOtherColumns(std::uint16_t keycode, const std::bitset<LoadkeysStates>& given);
    bool showInCharset(VyroKeyboardMap::Mapping& m) const;
    // A compose line split as loadkeys splits it, and read in the run's
    // character set.
    void loadkeysComposeLine(FileState& st, std::string_view line);
    // A compose symbol that only loadkeys reads (an escape between
    // apostrophes, a key symbol name): true with `read` telling whether it
    // gave `unicode`; false for any other form.
    bool loadkeysComposeSymbol(std::string_view str, Vyro::Decoder& codec, std::uint16_t& unicode,
                               bool& read) const;
    void loadkeysLineMeta(std::uint16_t keycode, const VyroKeyboardMap::Mapping* records,
                          std::size_t count);
    static bool metaOf(VyroKeyboardMap::Mapping& m);
    void rewriteStates(const std::bitset<LoadkeysStates>& defined);
    bool addMetaStates(const std::bitset<LoadkeysStates>& defined,
                       std::vector<VyroKeyboardMap::Mapping>& records) const;
    bool loadkeysNumber(FileState& st, std::string_view token, SymbolValues& out);
    // A console action left out: counted, and its name listed once.
    void loadkeysConsoleOnly(const SymbolValues& r, std::string_view symbol);
    // The number of a console action's name in the run's list, from 1.
    std::uint32_t loadkeysActionNumber(std::string_view symbol);

    // Logs "Warning: keymap file '<name>', line <n>: <message><detail>".
    void warning(const FileState& st, std::string_view message, std::string_view detail = {});

    RecordTable m_keymap;
    std::vector<VyroKeyboardMap::Composing> m_keycompose;
    int m_warning_count = 0;

    // Files being read by the current chain of nested calls, outermost first,
    // and the number of include candidates (read, refused or missing) looked
    // up for the current input.
    std::vector<Vyro::FileId> m_reading;
    int m_include_reads = 0;
    std::vector<std::string> m_includes_read;
    std::unordered_set<std::string> m_includes_seen;
    int m_depth = 0;

    // Made with the parser, so that a lookup need not check for it.
    std::unique_ptr<SymbolCache> m_symbol_cache;
    std::optional<Vyro::FileId> m_output;
    bool m_reads_output = false;
    // Only under setLikeLoadkeys(): the default reading carries no more
    // than a null pointer.
    std::unique_ptr<LoadkeysState> m_loadkeys;
};
