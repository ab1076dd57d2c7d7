#pragma once

// Internals shared by the source files of KeymapParser.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/bytes.h"
#include "framework/decoder.h"
#include "framework/file.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"

// The keymap numbers of the symbol columns: an ascending list of numbers 0 to
// 256, duplicates allowed. It is kept as a count per number, so that a
// "keymaps" line of any length needs constant memory.
class KeymapParser::KeymapColumns {
public:
    static constexpr int Count = 257;

    void setDefault() {
        m_count.fill(1);
        m_total = Count;
        m_order_ready = false;
    }
    void clear() {
        m_count.fill(0);
        m_total = 0;
        m_order_ready = false;
    }
    void addRange(int start, int end) {
        for (int k = start; k <= end; ++k)
            ++m_count[static_cast<std::size_t>(k)];
        m_total += static_cast<std::uint64_t>(end - start + 1);
        m_order_ready = false;
    }
    std::uint64_t size() const { return m_total; }
    // Whether the columns are strictly ascending states below 256, each a
    // distinct modifier set: so a line's records come in ascending order.
    // Valid after order().
    bool ascending() const { return m_ascending; }

    // The keymap number of each column, listed once, so that a key line's
    // symbols take their numbers by index; null when there are more columns
    // than keymaps (a "keymaps" line that repeats numbers), which only the
    // Cursor walks.
    const std::uint16_t* order() {
        if (!m_order_ready)
            buildOrder();
        return m_total <= Count ? m_order.data() : nullptr;
    }

    // Walks the columns in order: column 0, 1, 2, ... of one line.
    class Cursor {
    public:
        explicit Cursor(const KeymapColumns& c) : m_c(c) {}
        // The keymap number of the next column; false when there is none.
        bool next(int& keymap) {
            while (m_value < Count && m_used == m_c.m_count[static_cast<std::size_t>(m_value)]) {
                ++m_value;
                m_used = 0;
            }
            if (m_value >= Count)
                return false;
            ++m_used;
            keymap = m_value;
            return true;
        }

    private:
        const KeymapColumns& m_c;
        int m_value = 0;
        std::uint64_t m_used = 0;
    };

private:
    void buildOrder() {
        m_order_ready = true;
        m_ascending = false;
        if (m_total > Count)
            return;
        std::size_t column = 0;
        bool ascending = m_count[Count - 1] == 0;
        for (int k = 0; k < Count; ++k) {
            const std::uint64_t n = m_count[static_cast<std::size_t>(k)];
            ascending = ascending && n <= 1;
            for (std::uint64_t i = 0; i < n; ++i)
                m_order[column++] = static_cast<std::uint16_t>(k);
        }
        m_ascending = ascending;
    }

    std::array<std::uint64_t, Count> m_count{};
    std::uint64_t m_total = 0;
    std::array<std::uint16_t, Count> m_order{};
    bool m_order_ready = false; // m_order is built for the current counts
    bool m_ascending = false;
};

struct KeymapParser::FileState {
    explicit FileState(Vyro::File& f) : file(f), codec(Vyro::Decoder::latin1()) {
        keymaps.setDefault();
    }
    Vyro::File& file;
    int lineno = 0;
    KeymapColumns keymaps;
    Vyro::Decoder codec;
};

// The reader stores key codes 1 to 0x2FF; those get a slot in the flat index.
inline constexpr std::uint32_t IndexedKeycodes = 0x300;
inline constexpr std::size_t MaxIndexedRecords = std::size_t{IndexedKeycodes} << 8;

// Whether a symbol's values make a record: all but the "no symbol" value,
// which leaves a pair as it was.
inline bool makesRecord(std::uint16_t unicode, std::uint32_t vyrocode) {
    return vyrocode != Vyro::Key_unknown || unicode != 0xFFFF;
}

inline std::uint32_t slotOf(std::uint16_t keycode, std::uint8_t modifiers) {
    return (std::uint32_t{keycode} << 8) | modifiers;
}

// Defined here, not with the other record operations, so that the reader's
// per-symbol path can inline it; indexSlot() holds the rare cases.
[[gnu::always_inline]] inline void
KeymapParser::updateMapping(std::uint16_t keycode, std::uint8_t modifiers, std::uint16_t unicode,
                            std::uint32_t vyrocode, std::uint8_t flags, std::uint16_t special) {
    const std::uint32_t slot = slotOf(keycode, modifiers);
    if (m_live_index != nullptr && keycode < IndexedKeycodes) {
        // Indexed, the usual case once the order has been broken.
        std::int32_t& pos = m_live_index[slot];
        if (pos > 0) {
            // A redefinition replaces the whole payload and keeps the
            // record's place.
            VyroKeyboardMap::Mapping& m = m_keymap[static_cast<std::size_t>(pos - 1)];
            m.unicode = unicode;
            m.vyrocode = vyrocode;
            m.flags = flags;
            m.special = special;
            return;
        }
    } else if (!m_indexed && (m_keymap.empty() ||
                              slotOf(m_keymap.back().keycode, m_keymap.back().modifiers) < slot)) {
        // While the definitions come in ascending order, as generated layouts
        // list them, each one is new and goes at the end: nothing needs
        // looking up until the first that does not.
        if (m_keymap.size() >= m_prefaulted)
            prefaultRecords();
        m_keymap.push_back(
            VyroKeyboardMap::Mapping{keycode, unicode, vyrocode, modifiers, flags, special});
        return;
    }
    defineElsewhere(
        VyroKeyboardMap::Mapping{keycode, unicode, vyrocode, modifiers, flags, special});
}

// Byte classes and word tests of the tokenizer.
namespace keymapscan {

// The white-space bytes of the Latin-1 range: tab, LF, VT, FF, CR, space, NEL
// and no-break space.
inline constexpr bool isSpaceByte(unsigned c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

inline constexpr auto SpaceTable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = isSpaceByte(c);
    return table;
}();

// Whether `token` is exactly the word `w`; spelled out so that the
// comparison compiles to a length test and a fixed-size compare.
template <std::size_t N> inline bool is(std::string_view token, const char (&w)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), w, N - 1) == 0;
}

inline bool isSpace(char c) {
    return SpaceTable[static_cast<unsigned char>(c)];
}

// The bytes that start a word which the plain-word run can read: printable
// ASCII but for the '#' of a comment and the '"' of a quote.
inline constexpr auto PlainStartTable = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x21; c < 0x7F; ++c)
        table[c] = c != '#' && c != '"';
    return table;
}();

inline bool isPlainStart(char c) {
    return PlainStartTable[static_cast<unsigned char>(c)];
}

inline std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the `n` bytes at `a` and `b` are equal. Symbols are short: two
// loads that may overlap compare four to sixteen bytes without a loop.
[[gnu::always_inline]] inline bool equalBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (load64(a + i) != load64(b + i))
                return false;
        }
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4)
        return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equalBytes(a.data(), b.data(), a.size());
}

// The value of each hexadecimal digit, 0xFF for any other byte: a table, as
// a code point's digits vary too much for tests by range to predict well.
inline constexpr auto HexValue = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        table[c] = c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                          : 0xFF;
    }
    return table;
}();

// The value of the four hexadecimal digits at `p`, or a value above 0xFFFF
// when any byte is no digit.
[[gnu::always_inline]] inline std::uint32_t hex4(const char* p) {
    const auto at = [p](int i) {
        return std::uint32_t{HexValue[static_cast<unsigned char>(p[i])]};
    };
    const std::uint32_t a = at(0), b = at(1), c = at(2), d = at(3);
    const std::uint32_t value = (a << 12) | (b << 8) | (c << 4) | d;
    // A non-digit has its top bits set, and nothing else can set them.
    return ((a | b | c | d) & 0xF0) != 0 ? 0x10000 : value;
}

// Of the eight bytes of `x` (the first in the low byte), flags the top bit
// of every byte above 0x7F and of the lowest byte below 0x21, the only bytes
// that can be white space. Flags above the lowest one may be false (from the
// subtraction's borrow), so only the lowest is a real candidate.
inline constexpr std::uint64_t spaceCandidates(std::uint64_t x) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t High = 0x8080808080808080ULL;
    return ((x - 0x21 * Ones) & ~x & High) | (x & High);
}

// The end of the run of non-space bytes that starts at `i`: the position of
// the next white-space byte, or `n`. Eight bytes are tested at a time for a
// byte below 0x21 or above 0x7F, the only ones that can be white space; the
// first such byte is then looked up.
[[gnu::always_inline]] inline std::size_t endOfWord(const char* data, std::size_t i,
                                                    std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= n) {
            const std::uint64_t candidates = spaceCandidates(load64(data + i));
            if (candidates == 0) {
                i += 8;
                continue;
            }
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
            if (isSpace(data[at]))
                return at;
            i = at + 1;
        }
    }
    while (i < n && !isSpace(data[i]))
        ++i;
    return i;
}

// The bits of the first `n` bytes of a word as loaded from memory.
inline constexpr std::uint64_t firstBytes(std::size_t n) {
    if (n == 0)
        return 0;
    if (n >= 8)
        return ~std::uint64_t{0};
    return std::endian::native == std::endian::little ? (std::uint64_t{1} << (8 * n)) - 1
                                                      : ~std::uint64_t{0} << (8 * (8 - n));
}

// The offset of the first of the first fifteen of the sixteen bytes at `p`
// that is below 0x21 or above 0x7F (the only bytes that can be white space),
// or 15 if there is none. (So that a word of fifteen bytes and one of more
// are told apart by whether the byte at the offset is white space.)
[[gnu::always_inline]] inline unsigned firstCandidate15(const char* p) {
#if defined(__SSE2__)
    // As signed bytes, exactly those are below 0x21: one comparison.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21))));
    return static_cast<unsigned>(std::countr_zero(mask | 0x8000U));
#else
    const auto first = [](std::uint64_t x) {
        if constexpr (std::endian::native == std::endian::big)
            x = __builtin_bswap64(x);
        const std::uint64_t flags = spaceCandidates(x);
        return flags == 0 ? 8U : static_cast<unsigned>(std::countr_zero(flags)) / 8;
    };
    const unsigned low = first(load64(p));
    return low < 8 ? low : std::min(15U, 8 + first(load64(p + 8)));
#endif
}

} // namespace keymapscan

// Walks the tokens of one line in order, without storing them: memory stays
// the same however many tokens a line holds. A token is a view into the line,
// or, when a quoted part is followed by more bytes, into one of two buffers
// of the scanner's own, so each token stays valid while the next is read.
class KeymapParser::TokenScanner {
public:
    explicit TokenScanner(std::string_view line) : m_data(line.data()), m_size(line.size()) {}
    // The next token; false when the line has no more.
    bool next(std::string_view& token);
    // Whether the last token is held by the scanner rather than the line; if
    // so, takeJoined() hands its bytes over to `out` without a copy.
    bool lastJoined() const { return m_last_joined; }
    void takeJoined(std::string& out) { out.swap(m_joined[m_turn]); }
    // The line, and the position after the last token, for a caller that
    // reads plain words by itself; seek() hands the position back, at white
    // space or at the start of a token.
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t position() const { return m_pos; }
    void seek(std::size_t pos) {
        m_pos = pos;
        m_last_joined = false;
    }

private:
    // next() where the token may begin with a '#' or a '"'.
    bool nextSpecial(std::string_view& token);

    const char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::string m_joined[2];
    unsigned m_turn = 0;
    bool m_last_joined = false;
};

[[gnu::always_inline]] inline bool KeymapParser::TokenScanner::next(std::string_view& token) {
    // Plain words are nearly every token: they take this short path, and
    // comments and quotes the one below. (Locals, so that the position stays
    // in a register while the token is written.)
    const char* const data = m_data;
    const std::size_t n = m_size;
    std::size_t pos = m_pos;
    while (pos < n && keymapscan::isSpace(data[pos]))
        ++pos;
    m_pos = pos;
    m_last_joined = false;
    if (pos == n)
        return false;
    if (data[pos] == '#' || data[pos] == '"')
        return nextSpecial(token);
    const std::size_t end = keymapscan::endOfWord(data, pos + 1, n);
    m_pos = end;
    token = std::string_view(data + pos, end - pos);
    return true;
}

// A name of at most 15 bytes as the two words of sixteen bytes in memory:
// its bytes, zeros after them, and its length in the sixteenth byte, which no
// such name reaches. Two names have the same key exactly when they have the
// same bytes; no name has a zero second word.
struct KeymapParser::SymbolKey {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    bool operator==(const SymbolKey&) const = default;
};

// What parseSymbol() gave for a name. The values sit where a record holds
// them (its key code and state zero), so that a record for the symbol is made
// from two loads.
struct KeymapParser::SymbolValues {
    VyroKeyboardMap::Mapping fields{};
    bool ok = false;
    // Whether the symbol makes a record: not the value of "no symbol".
    bool stored = false;

    static SymbolValues of(bool ok, std::uint16_t unicode, std::uint32_t vyrocode,
                           std::uint8_t flags, std::uint16_t special) {
        SymbolValues r;
        r.fields = VyroKeyboardMap::Mapping{0, unicode, vyrocode, 0, flags, special};
        r.ok = ok;
        r.stored = makesRecord(unicode, vyrocode);
        return r;
    }
};

// Symbols already resolved, by their bytes. A keymap repeats a small
// vocabulary many thousands of times, so one hash and one comparison replace
// the name lookups of parseSymbol() on nearly every symbol.
class KeymapParser::SymbolCache {
public:
    using Result = SymbolValues;

    using Key = SymbolKey;
    static constexpr std::size_t MaxShort = 15;

    // The key of `s` (at most MaxShort bytes) where sixteen bytes can be read
    // from its start: two loads and two masks, the same work for any length.
    [[gnu::always_inline]] static Key paddedKey(const char* p, std::size_t n) {
        const KeyMask& m = KeyMasks[n];
        return Key{keymapscan::load64(p) & m.lo,
                   (keymapscan::load64(p + 8) & m.hi) | (std::uint64_t{n} << LengthShift)};
    }
    // The same key, where nothing may be read past the end of `s`: loads
    // that may overlap, as many as the length needs.
    [[gnu::always_inline]] static Key keyOf(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        if constexpr (std::endian::native != std::endian::little) {
            char bytes[16] = {};
            std::memcpy(bytes, p, n);
            return paddedKey(bytes, n);
        }
        const auto byte = [p](std::size_t i) {
            return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        };
        Key k;
        if (n >= 8) {
            k.lo = keymapscan::load64(p);
            if (n > 8)
                k.hi = keymapscan::load64(p + n - 8) >> (8 * (16 - n));
        } else if (n >= 4) {
            k.lo = keymapscan::load32(p) |
                   (std::uint64_t{keymapscan::load32(p + n - 4)} << (8 * (n - 4)));
        } else if (n > 0) {
            k.lo = byte(0) | byte(n / 2) | byte(n - 1);
        }
        k.hi |= std::uint64_t{n} << LengthShift;
        return k;
    }

    [[gnu::always_inline]] const Result* find(const Key& k) const {
        if (m_key_slots.empty())
            return nullptr;
        const std::uint64_t h = keyHash(k);
        return m_key_slots.find(h >> m_key_shift, tagOf(h),
                                [this, lo = k.lo, hi = k.hi](std::uint32_t n) -> const Result* {
                                    const KeyEntry& e = m_key_entries[n - 1];
                                    const bool same = ((e.key.lo ^ lo) | (e.key.hi ^ hi)) == 0;
                                    return same ? &e.result : nullptr;
                                });
    }

    // Remembers `r` for `k` while there is room; the answer as kept (or,
    // once the cache is full, held until the next insert).
    const Result& insert(const Key& k, const Result& r) {
        if (m_key_entries.size() >= MaxEntries) {
            m_overflow = r;
            return m_overflow;
        }
        if (2 * (m_key_entries.size() + 1) > m_key_slots.size())
            growKeys();
        m_key_entries.push_back(KeyEntry{k, r});
        placeKey(keyHash(k), static_cast<std::uint32_t>(m_key_entries.size()));
        return m_key_entries.back().result;
    }

    // Longer names are kept by their bytes. Symbols are short: two loads
    // that may overlap cover up to 16 bytes, and only longer names take the
    // loop.
    [[gnu::always_inline]] static std::uint64_t hash(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8)
                h = (h ^ keymapscan::load64(p + i)) * 0xBF58476D1CE4E5B9ULL;
            h ^= keymapscan::load64(p + n - 8);
        } else if (n >= 4) {
            h ^= keymapscan::load32(p) | (std::uint64_t{keymapscan::load32(p + n - 4)} << 32);
        } else if (n > 0) {
            h ^= static_cast<unsigned char>(p[0]) |
                 (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                 (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        return finish(h);
    }

    // The cached result for `s`, or null.
    [[gnu::always_inline]] const Result* find(std::string_view s, std::uint64_t h) const {
        if (m_slots.empty())
            return nullptr;
        return m_slots.find(m_slots.wrap(h), tagOf(h), [&](std::uint32_t n) -> const Result* {
            const Entry& e = m_entries[n - 1];
            const bool same = e.length == s.size() &&
                              keymapscan::equalBytes(m_names.data() + e.offset, s.data(), s.size());
            return same ? &e.result : nullptr;
        });
    }

    // Remembers `r` for `s`, unless `s` is too long to be a symbol worth
    // keeping or the cache is full: the cache never grows with the input.
    void insert(std::string_view s, std::uint64_t h, const Result& r) {
        if (s.size() > MaxLength || m_entries.size() >= MaxEntries)
            return;
        if (4 * (m_entries.size() + 1) > m_slots.size())
            grow();
        m_entries.push_back(Entry{static_cast<std::uint32_t>(m_names.size()),
                                  static_cast<std::uint32_t>(s.size()), r});
        m_names.append(s);
        place(h, static_cast<std::uint32_t>(m_entries.size()));
    }

private:
    static constexpr std::size_t MaxLength = 64;
    static constexpr std::size_t MaxEntries = 8192;
    // Kept at most a quarter full, so that a lookup rarely probes twice.
    // Names longer than MaxShort are few, even in large keymaps: the table
    // starts small, so that it fits in the pages the heap already uses.
    static constexpr std::size_t FirstSlots = 64;

    // A slot is a word: the top bits of the name's hash, to pass over most
    // other names without touching their entries, and the entry's number
    // counted from 1 (0 marks a free slot). Small slots keep the table in
    // a few pages: in a short run, each page first touched costs more than
    // the lookups that use it.
    static constexpr std::uint32_t IndexMask = 0x3FFF;
    static constexpr std::uint32_t TagMask = ~IndexMask;
    static_assert(MaxEntries <= IndexMask);

    // An open-addressing table of such slots, probed linearly from a start
    // that the caller picks from the hash.
    class TaggedSlots {
    public:
        bool empty() const { return m_slots.data() == nullptr; }
        std::size_t size() const { return m_slots.size(); }
        void reset(std::size_t size) {
            m_slots.assign(size, 0);
            m_mask = size - 1;
        }
        // The slot where probing for hash `h` starts, for a caller that takes
        // the low bits of the hash.
        std::size_t wrap(std::uint64_t h) const { return h & m_mask; }
        // What `match` gives for the first entry from slot `start` on whose
        // tag is `tag` and for which it gives anything; null when a free slot
        // comes first. `match` takes an entry number, counted from 1.
        template <typename Match>
        [[gnu::always_inline]] auto find(std::size_t start, std::uint32_t tag, Match match) const
            -> decltype(match(0U)) {
            for (std::size_t i = start;; i = (i + 1) & m_mask) {
                const std::uint32_t slot = m_slots[i];
                if (slot == 0)
                    return nullptr;
                if ((slot & TagMask) != tag)
                    continue;
                if (const auto found = match(slot & IndexMask))
                    return found;
            }
        }
        void place(std::size_t start, std::uint32_t tag, std::uint32_t number) {
            std::size_t i = start;
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = tag | number;
        }

    private:
        std::vector<std::uint32_t> m_slots;
        std::size_t m_mask = 0;
    };

    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        Result result;
    };

    struct KeyMask {
        std::uint64_t lo;
        std::uint64_t hi;
    };
    static constexpr auto KeyMasks = [] {
        std::array<KeyMask, MaxShort + 1> masks{};
        for (std::size_t n = 0; n <= MaxShort; ++n)
            masks[n] =
                KeyMask{keymapscan::firstBytes(n), keymapscan::firstBytes(n > 8 ? n - 8 : 0)};
        return masks;
    }();
    // The length goes where the sixteenth byte would be.
    static constexpr unsigned LengthShift = std::endian::native == std::endian::little ? 56 : 0;

    // Keyed names are kept in the order they came, and found through slots
    // like those of the longer names: a tag and an entry number. The slots
    // are kept at most half full; the tags turn most other names away
    // without a look at their entries. Entries are reserved for the usual
    // vocabulary and touched only as they fill.
    struct KeyEntry {
        Key key;
        Result result;
    };
    static constexpr std::size_t FirstKeySlots = 2048;

    // Multiplicative: the top bits pick the slot, and every byte of the name
    // reaches them.
    [[gnu::always_inline]] static std::uint64_t keyHash(const Key& k) {
        return (k.lo * 0x9E3779B97F4A7C15ULL) ^ ((k.hi + k.lo) * 0xC2B2AE3D27D4EB4FULL);
    }

    void placeKey(std::uint64_t h, std::uint32_t number) {
        m_key_slots.place(h >> m_key_shift, tagOf(h), number);
    }

    void growKeys() {
        if (m_key_slots.empty())
            m_key_entries.reserve(FirstKeySlots / 2);
        const std::size_t size = m_key_slots.empty() ? FirstKeySlots : 2 * m_key_slots.size();
        m_key_slots.reset(size);
        m_key_shift = 64 - static_cast<unsigned>(std::countr_zero(size));
        for (std::size_t k = 0; k < m_key_entries.size(); ++k)
            placeKey(keyHash(m_key_entries[k].key), static_cast<std::uint32_t>(k + 1));
    }

    static std::uint32_t tagOf(std::uint64_t h) {
        return static_cast<std::uint32_t>(h >> 32) & TagMask;
    }

    // Every input bit reaches the low bits that pick the slot.
    static std::uint64_t finish(std::uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 33);
    }

    void place(std::uint64_t h, std::uint32_t number) {
        m_slots.place(m_slots.wrap(h), tagOf(h), number);
    }

    // Doubles the slots; the hashes are computed again from the names, which
    // is rare enough not to be worth a word per entry.
    void grow() {
        m_slots.reset(m_slots.empty() ? FirstSlots : m_slots.size() * 2);
        for (std::size_t k = 0; k < m_entries.size(); ++k) {
            const Entry& e = m_entries[k];
            place(hash(std::string_view(m_names.data() + e.offset, e.length)),
                  static_cast<std::uint32_t>(k + 1));
        }
    }

    TaggedSlots m_key_slots;
    unsigned m_key_shift = 64;
    std::vector<KeyEntry> m_key_entries;
    Result m_overflow;
    TaggedSlots m_slots;
    std::vector<Entry> m_entries;
    std::string m_names;
};

// A code point "U+XXXX" is read as fast as it is looked up, and a keymap may
// use thousands of them: they stay out of the cache. False for any other
// symbol, and for a code point that is not four hexadecimal digits.
[[gnu::always_inline]] inline bool codePoint(std::string_view str, std::uint16_t& unicode,
                                             std::uint32_t& vyrocode, std::uint8_t& flags,
                                             std::uint16_t& special) {
    if (str.size() != 6 || str[1] != '+' || (str[0] != 'U' && str[0] != 'u'))
        return false;
    const std::uint32_t value = keymapscan::hex4(str.data() + 2);
    if (value > 0xFFFF)
        return false;
    unicode = static_cast<std::uint16_t>(value);
    vyrocode = value >= 0x20 && value <= 0xFF ? value : Vyro::Key_unknown;
    flags = 0;
    special = 0;
    return true;
}

[[gnu::always_inline]] inline bool
KeymapParser::resolveShort(std::string_view str, const SymbolKey& key, std::uint16_t& unicode,
                           std::uint32_t& vyrocode, std::uint8_t& flags, std::uint16_t& special) {
    if (codePoint(str, unicode, vyrocode, flags, special))
        return true;
    const SymbolValues* known = m_symbol_cache ? m_symbol_cache->find(key) : nullptr;
    if (known == nullptr)
        known = &addSymbol(str, key);
    unicode = known->fields.unicode;
    vyrocode = known->fields.vyrocode;
    flags = known->fields.flags;
    special = known->fields.special;
    return known->ok;
}

[[gnu::always_inline]] inline bool
KeymapParser::resolveSymbol(std::string_view str, std::uint16_t& unicode, std::uint32_t& vyrocode,
                            std::uint8_t& flags, std::uint16_t& special) {
    if (str.size() <= SymbolCache::MaxShort)
        return resolveShort(str, SymbolCache::keyOf(str), unicode, vyrocode, flags, special);
    if (!m_symbol_cache)
        m_symbol_cache = std::make_unique<SymbolCache>();
    const std::uint64_t h = SymbolCache::hash(str);
    SymbolCache::Result r;
    if (const SymbolCache::Result* known = m_symbol_cache->find(str, h)) {
        r = *known;
    } else {
        r = parsedSymbol(str);
        m_symbol_cache->insert(str, h, r);
    }
    unicode = r.fields.unicode;
    vyrocode = r.fields.vyrocode;
    flags = r.fields.flags;
    special = r.fields.special;
    return r.ok;
}
