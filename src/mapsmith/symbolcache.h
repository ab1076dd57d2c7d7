#pragma once

// The cache of resolved key symbols. A keymap repeats a small vocabulary many
// thousands of times, so one hash and one comparison replace the name lookups
// of parseSymbol() on nearly every symbol: the maximal table takes 4.0 ms with
// the cache and 9.9 ms without, the ckbcomp-style layout 60-80 us less of
// about 1 ms. Code points ("U+20AC") pass by the cache: they are read here,
// in line, by the code that parseSymbol() uses for them too.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bytes.h"
#include "framework/keys.h"
#include "mapsmith/keymapparser.h"

// Whether a symbol's values make a record: all but the "no symbol" value,
// which leaves a pair as it was.
inline bool makesRecord(std::uint16_t unicode, std::uint32_t vyrocode) {
    return vyrocode != Vyro::Key_unknown || unicode != 0xFFFF;
}

// A name of at most 15 bytes as the two words of sixteen bytes in memory:
// its bytes, zeros after them, and its length in the sixteenth byte, which no
// such name reaches. Two names have the same key exactly when they have the
// same bytes.
struct KeymapParser::SymbolKey {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    bool operator==(const SymbolKey&) const = default;
};

// What parseSymbol() gave for a name, kept as the record it makes: a key
// line copies it whole and sets the key code and modifiers (left at 0 here),
// rather than putting the record together field by field.
struct KeymapParser::SymbolValues {
    bool ok = false;
    // Under setLikeLoadkeys(): a console action that loadkeys knows and a
    // vmap cannot hold (ok is false then).
    bool consoleOnly = false;
    // The console action's number in the run's list of their names (from 1;
    // 0: not numbered here), so that an action met again is counted without
    // a look at its name. Fits in what would be padding.
    std::uint16_t consoleName = 0;
    VyroKeyboardMap::Mapping record{0, 0xFFFF, Vyro::Key_unknown, 0, 0, 0};
};

class KeymapParser::SymbolCache {
public:
    using Key = SymbolKey;
    using Result = SymbolValues;
    static constexpr std::size_t MaxShort = 15;

    // The slots of short names are made at once, so that a lookup need not
    // ask for them.
    SymbolCache() { growKeys(); }

    // The key of `s` (at most MaxShort bytes), read without going past its
    // end: loads that may overlap, as many as the length needs.
    static Key keyOf(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        Key k;
        if constexpr (std::endian::native != std::endian::little) {
            char bytes[16] = {};
            std::memcpy(bytes, p, n);
            k.lo = load64(bytes);
            k.hi = load64(bytes + 8);
        } else if (n >= 8) {
            k.lo = load64(p);
            if (n > 8)
                k.hi = load64(p + n - 8) >> (8 * (16 - n));
        } else if (n >= 4) {
            k.lo = load32(p) | (std::uint64_t{load32(p + n - 4)} << (8 * (n - 4)));
        } else if (n > 0) {
            const auto byte = [p](std::size_t i) {
                return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
            };
            k.lo = byte(0) | byte(n / 2) | byte(n - 1);
        }
        k.hi |= std::uint64_t{n} << LengthShift;
        return k;
    }

    // The cached result for a short name, or null.
    const Result* find(const Key& k) const {
        const std::uint64_t h = keyHash(k);
        return m_key_slots.find(h >> m_key_shift, tagOf(h), [&](std::uint32_t n) -> const Result* {
            const KeyEntry& e = m_key_entries[n - 1];
            return e.key == k ? &e.result : nullptr;
        });
    }
    // Remembers `r` for a short name while there is room; the answer as kept
    // (or, once the cache is full, as held()).
    const Result& insert(const Key& k, const Result& r);
    // Holds `r` until the next call: an answer that the cache does not keep,
    // handed out by reference like those it keeps. The reader's loop then
    // reads each answer from memory, wherever it comes from, rather than
    // merging answers from three places field by field: with code points
    // read in line, 4.5% of the instructions on the ckbcomp-style layout
    // (3.75 -> 3.58 million under callgrind), 6% on the maximal table.
    const Result& held(const Result& r) {
        m_held = r;
        return m_held;
    }

    // Longer names are kept by their bytes.
    static std::uint64_t hash(std::string_view s);
    const Result* find(std::string_view s, std::uint64_t h) const {
        if (m_slots.empty())
            return nullptr;
        return m_slots.find(m_slots.wrap(h), tagOf(h), [&](std::uint32_t n) -> const Result* {
            const Entry& e = m_entries[n - 1];
            const bool same = e.length == s.size() &&
                              std::memcmp(m_names.data() + e.offset, s.data(), s.size()) == 0;
            return same ? &e.result : nullptr;
        });
    }
    // Remembers `r` for `s`, unless `s` is too long to be a symbol worth
    // keeping or the cache is full: the cache never grows with the input.
    void insert(std::string_view s, std::uint64_t h, const Result& r);

private:
    static constexpr std::size_t MaxLength = 64;
    static constexpr std::size_t MaxEntries = 8192;
    // Longer names are few, even in large keymaps: their table starts small.
    static constexpr std::size_t FirstSlots = 64;
    // Short names: reserved for the usual vocabulary.
    static constexpr std::size_t FirstKeySlots = 2048;

    // A slot is a word: the top bits of the name's hash, to pass over most
    // other names without touching their entries, and the entry's number
    // counted from 1 (0 marks a free slot).
    static constexpr std::uint32_t IndexMask = 0x3FFF;
    static constexpr std::uint32_t TagMask = ~IndexMask;
    static_assert(MaxEntries <= IndexMask);
    // The length goes where the sixteenth byte would be.
    static constexpr unsigned LengthShift = std::endian::native == std::endian::little ? 56 : 0;

    static std::uint64_t load64(const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static std::uint32_t load32(const char* p) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static std::uint32_t tagOf(std::uint64_t h) {
        return static_cast<std::uint32_t>(h >> 32) & TagMask;
    }
    // Multiplicative: the top bits pick the slot, and every byte of the name
    // reaches them.
    static std::uint64_t keyHash(const Key& k) {
        return (k.lo * 0x9E3779B97F4A7C15ULL) ^ ((k.hi + k.lo) * 0xC2B2AE3D27D4EB4FULL);
    }

    // An open-addressing table of such slots, probed linearly from a start
    // that the caller picks from the hash.
    class TaggedSlots {
    public:
        bool empty() const { return m_slots.empty(); }
        std::size_t size() const { return m_slots.size(); }
        void reset(std::size_t size) {
            m_slots.assign(size, 0);
            m_mask = size - 1;
        }
        std::size_t wrap(std::uint64_t h) const { return h & m_mask; }
        // What `match` gives for the first entry from slot `start` on whose
        // tag is `tag` and for which it gives anything; null when a free slot
        // comes first. `match` takes an entry number, counted from 1.
        template <typename Match>
        auto find(std::size_t start, std::uint32_t tag, Match match) const -> decltype(match(0U)) {
            for (std::size_t i = start & m_mask;; i = (i + 1) & m_mask) {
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
            std::size_t i = start & m_mask;
            while (m_slots[i] != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = tag | number;
        }

    private:
        std::vector<std::uint32_t> m_slots;
        std::size_t m_mask = 0;
    };

    struct KeyEntry {
        Key key;
        Result result;
    };
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        Result result;
    };

    void growKeys();
    void grow();

    TaggedSlots m_key_slots;
    unsigned m_key_shift = 64;
    std::vector<KeyEntry> m_key_entries;
    Result m_held;
    TaggedSlots m_slots;
    std::vector<Entry> m_entries;
    std::string m_names;
};

inline KeymapParser::SymbolValues KeymapParser::codePointSymbol(std::string_view str,
                                                                std::uint8_t flags) {
    // Exactly four hexadecimal digits, no table, no prefix. A Latin-1
    // character is its own key code.
    SymbolValues r;
    r.record.flags = flags;
    std::uint32_t value = 0;
    if (!Vyro::hexToUInt32(str.substr(2), value)) {
        r.record.unicode = 0;
        return r;
    }
    r.record.unicode = static_cast<std::uint16_t>(value);
    if (value >= 0x20 && value <= 0xFF)
        r.record.vyrocode = value;
    r.ok = true;
    return r;
}

inline const KeymapParser::SymbolValues& KeymapParser::resolveSymbol(std::string_view str) {
    // A code point ("U+20AC") is parsed where it stands: that costs less
    // than a lookup, and a layout of many distinct code points would
    // otherwise fill the cache with names that seldom come again. Saves
    // 13% on the maximal table, whose 28,000 code points are 18,500
    // distinct ones (19.6 -> 17.1 ms, medians of 400 interleaved runs).
    if (str.size() == 6 && str[1] == '+' && (str[0] == 'U' || str[0] == 'u'))
        return m_symbol_cache->held(codePointSymbol(str, 0));
    // Only a miss leaves this function, which the reader's loop takes in
    // line.
    if (str.size() <= SymbolCache::MaxShort) {
        const SymbolKey key = SymbolCache::keyOf(str);
        if (const SymbolValues* known = m_symbol_cache->find(key))
            return *known;
    }
    return resolveUncached(str);
}
