// The cache of resolved key symbols: inserting, growing, hashing long names,
// and parseSymbol()'s answer in the form the cache keeps.

#include "mapsmith/symbolcache.h"

#include <bit>

KeymapParser::SymbolValues KeymapParser::parsedSymbol(std::string_view str) const {
    SymbolValues r;
    r.ok = parseSymbol(str, r.record.unicode, r.record.vyrocode, r.record.flags, r.record.special);
    // Only a name met for the first time comes here: the mode costs nothing
    // per symbol once the cache knows the name.
    if (m_loadkeys)
        loadkeysSymbol(str, r);
    return r;
}

const KeymapParser::SymbolValues& KeymapParser::resolveUncached(std::string_view str) {
    SymbolCache& cache = *m_symbol_cache;
    const auto parsed = [&] {
        SymbolValues r = parsedSymbol(str);
        if (r.consoleOnly) {
            const std::uint32_t number = loadkeysActionNumber(str);
            r.consoleName = number <= 0xFFFF ? static_cast<std::uint16_t>(number) : 0;
        }
        return r;
    };
    if (str.size() <= SymbolCache::MaxShort)
        return cache.insert(SymbolCache::keyOf(str), parsed());
    const std::uint64_t h = SymbolCache::hash(str);
    if (const SymbolValues* known = cache.find(str, h))
        return *known;
    const SymbolValues& r = cache.held(parsed());
    cache.insert(str, h, r);
    return r;
}

const KeymapParser::SymbolValues& KeymapParser::SymbolCache::insert(const Key& k, const Result& r) {
    if (m_key_entries.size() >= MaxEntries) {
        return held(r);
    }
    // Kept at most half full; the tags turn most other names away without a
    // look at their entries.
    if (2 * (m_key_entries.size() + 1) > m_key_slots.size())
        growKeys();
    m_key_entries.push_back(KeyEntry{k, r});
    const std::uint64_t h = keyHash(k);
    m_key_slots.place(h >> m_key_shift, tagOf(h), static_cast<std::uint32_t>(m_key_entries.size()));
    return m_key_entries.back().result;
}

void KeymapParser::SymbolCache::growKeys() {
    if (m_key_slots.empty())
        m_key_entries.reserve(FirstKeySlots / 2);
    const std::size_t size = m_key_slots.empty() ? FirstKeySlots : 2 * m_key_slots.size();
    m_key_slots.reset(size);
    m_key_shift = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (std::size_t k = 0; k < m_key_entries.size(); ++k) {
        const std::uint64_t h = keyHash(m_key_entries[k].key);
        m_key_slots.place(h >> m_key_shift, tagOf(h), static_cast<std::uint32_t>(k + 1));
    }
}

std::uint64_t KeymapParser::SymbolCache::hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    for (const char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    // Every input bit reaches the low bits that pick the slot.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

void KeymapParser::SymbolCache::insert(std::string_view s, std::uint64_t h, const Result& r) {
    if (s.size() > MaxLength || m_entries.size() >= MaxEntries)
        return;
    // Kept at most a quarter full, so that a lookup rarely probes twice.
    if (4 * (m_entries.size() + 1) > m_slots.size())
        grow();
    m_entries.push_back(
        Entry{static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(s.size()), r});
    m_names.append(s);
    m_slots.place(m_slots.wrap(h), tagOf(h), static_cast<std::uint32_t>(m_entries.size()));
}

// Doubles the slots; the hashes are computed again from the names, which is
// rare enough not to be worth a word per entry.
void KeymapParser::SymbolCache::grow() {
    m_slots.reset(m_slots.empty() ? FirstSlots : m_slots.size() * 2);
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& e = m_entries[k];
        const std::uint64_t h = hash(std::string_view(m_names.data() + e.offset, e.length));
        m_slots.place(m_slots.wrap(h), tagOf(h), static_cast<std::uint32_t>(k + 1));
    }
}
