#pragma once

#include <cstdint>
#include <cstdlib>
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

namespace VyroKeyboardMap {
// Orders records by key code, then by modifier state.
bool operator<(const Mapping& m1, const Mapping& m2);
} // namespace VyroKeyboardMap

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

    // The file that the run is going to write. An include that names it is
    // not read, and readsOutput() tells that one did: writing the output
    // would destroy a file that is an input of the run.
    void setOutput(const Vyro::FileId& id) { m_output = id; }
    bool readsOutput() const { return m_reads_output; }

    // The included files that were read, each under the path it was opened
    // by, once, in the order first read.
    const std::vector<std::string>& includesRead() const { return m_includes_read; }

    const std::vector<VyroKeyboardMap::Mapping>& keymap() const { return m_keymap; }
    const std::vector<VyroKeyboardMap::Composing>& keycompose() const { return m_keycompose; }

    // Bound on the include candidates that one input may look up (read,
    // refused as a cycle, or missing); candidates past it are not read.
    static constexpr int MaxIncludeReads = 4096;

private:
    friend struct KeymapParserPeer; // white-box access: tests, benchmarks, fuzz targets

    struct FileState;
    class KeymapColumns;
    class SymbolCache;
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
                       std::uint32_t vyrocode, std::uint8_t flags, std::uint16_t special);
    // The index entry of (keycode, modifiers) for a key code past the flat
    // index, created when missing.
    std::int32_t* indexSlot(std::uint16_t keycode, std::uint8_t modifiers);
    // Makes room for every record the reader can store, once.
    void reserveRecords();
    // Reserves, and maps the pages of the next records in advance.
    void prefaultRecords();
    // updateMapping() of a record that is neither a redefinition found in
    // the index nor one that comes after every record so far.
    void defineElsewhere(const VyroKeyboardMap::Mapping& record);
    // Redefines the stored records from the guess on with `records`, as long
    // as their pairs match one for one; returns how many it took.
    std::size_t redefineInPlace(const VyroKeyboardMap::Mapping* records, std::size_t count);
    // The position of the first record whose pair is not below `slot`, in a
    // table whose records are in order.
    std::size_t sortedPosition(std::uint32_t slot) const;
    // Once a definition does not come after every record so far.
    void breakOrder();
    // Marks the pairs that hold a record, from now on kept up to date.
    void markAllDefined();
    bool isDefined(std::uint32_t slot) const {
        return ((m_defined[slot >> 6] >> (slot & 63)) & 1) != 0;
    }
    void markDefined(std::uint32_t slot) {
        m_defined[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    }
    // Indexes every record by its position, kept up to date until a sort
    // moves records.
    void buildIndex();
    static std::uint32_t toVyroModifiers(std::uint8_t modifiers);
    static std::vector<std::string> tokenize(std::string_view line);

    // Per-line handlers; false from parseKeyDefinition ends the file's reading.
    // A key definition is read from `scan`, just past its "keycode" token,
    // after `prefixes` tokens before it, of which `unknownPrefixes` named no
    // modifier; the others gave `modifiers`.
    void dispatchDirective(FileState& st, const Tokens& tokens);
    void parseKeymapsLine(FileState& st, const Tokens& tokens);
    bool parseKeyDefinition(FileState& st, TokenScanner& scan, std::size_t prefixes,
                            std::uint8_t modifiers, std::size_t unknownPrefixes);
    // The plain words of a key line whose columns are distinct states, from
    // `column` on, into `batch`; returns the next column.
    std::uint64_t plainWords(TokenScanner& scan, const std::uint16_t* order, std::uint64_t column,
                             std::uint64_t columns, std::uint16_t keycode,
                             VyroKeyboardMap::Mapping* batch, std::size_t& pending,
                             std::string_view& last, std::uint16_t& unicode,
                             std::uint32_t& vyrocode, std::uint8_t& flags, std::uint16_t& special);
    // parseSymbol() through the cache of symbols already resolved.
    bool resolveSymbol(std::string_view str, std::uint16_t& unicode, std::uint32_t& vyrocode,
                       std::uint8_t& flags, std::uint16_t& special);
    // resolveSymbol() of a name of at most 15 bytes, whose key is known.
    bool resolveShort(std::string_view str, const SymbolKey& key, std::uint16_t& unicode,
                      std::uint32_t& vyrocode, std::uint8_t& flags, std::uint16_t& special);
    // A name not in the cache yet: parseSymbol(), and the answer kept. (The
    // answer comes back by reference, so that the caller's values stay in
    // registers.)
    const SymbolValues& addSymbol(std::string_view str, SymbolKey key);
    // parseSymbol()'s answer for `str`, in the form the cache keeps.
    SymbolValues parsedSymbol(std::string_view str) const;
    // Appends records known to come after every record in the table.
    void appendRecords(const VyroKeyboardMap::Mapping* records, std::size_t count);
    void storeSingleSymbol(std::uint16_t keycode, std::uint16_t unicode, std::uint32_t vyrocode,
                           std::uint8_t flags, std::uint16_t special);
    void parseCharsetLine(FileState& st, const Tokens& tokens);
    void parseComposeLine(FileState& st, const Tokens& tokens);
    void parseIncludeLine(FileState& st, const Tokens& tokens);
    void readInclude(FileState& st, const std::string& path, bool& found);

    // Logs "Warning: keymap file '<name>', line <n>: <message><detail>".
    void warning(const FileState& st, std::string_view message, std::string_view detail = {});
    void sortKeymap();

    std::vector<VyroKeyboardMap::Mapping> m_keymap;
    std::vector<VyroKeyboardMap::Composing> m_keycompose;
    int m_warning_count = 0;

    // Whether a new pair has come that does not go after all records before
    // it. Until then the records are in order (a redefinition replaces a
    // payload in place), and none of the structures below is used.
    bool m_indexed = false;
    // The record tried first for the next definition out of order: the one
    // after the record redefined last.
    std::size_t m_guess = 0;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    // A bit per (key code, modifiers) pair of the key codes the reader
    // accepts: whether a record holds it. A new definition, the usual case
    // even out of order, is then appended without an index, and the bits
    // stay true however records move. 24 KiB, where the index below takes
    // 768 KiB, of which it touches a page per four key codes defined.
    std::unique_ptr<std::uint64_t[], FreeDeleter> m_defined;
    // Position + 1 of each pair in m_keymap (0: none), so that a redefinition
    // costs O(1): a flat array for the key codes the reader accepts, a hash
    // map for any other. Built when the first redefinition comes, or a key
    // code past the flat range; built again on the next one after a sort has
    // moved records.
    std::unique_ptr<std::int32_t[], FreeDeleter> m_index;
    std::unordered_map<std::uint32_t, std::int32_t> m_index_other;
    // m_index while it is up to date, null when it is to be built again.
    std::int32_t* m_live_index = nullptr;
    // Records up to here have their pages mapped already (prefaultRecords).
    std::size_t m_prefaulted = 0;
    // How many records at the start of m_keymap are known to be in order.
    std::size_t m_sorted_count = 0;

    // Files being read by the current chain of nested calls, outermost first,
    // and the number of include candidates (read, refused or missing) looked
    // up for the current input.
    std::vector<Vyro::FileId> m_reading;
    int m_include_reads = 0;
    std::vector<std::string> m_includes_read;
    std::unordered_set<std::string> m_includes_seen;
    int m_depth = 0;

    std::unique_ptr<SymbolCache> m_symbol_cache;
    std::optional<Vyro::FileId> m_output;
    bool m_reads_output = false;
};
