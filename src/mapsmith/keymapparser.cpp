#include "mapsmith/keymapparser.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "framework/log.h"
#include "mapsmith/keymapparser_p.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace VyroKeyboardMap {
bool operator<(const Mapping& m1, const Mapping& m2) {
    if (m1.keycode != m2.keycode)
        return m1.keycode < m2.keycode;
    return m1.modifiers < m2.modifiers;
}
} // namespace VyroKeyboardMap

KeymapParser::KeymapParser() = default;

KeymapParser::~KeymapParser() {
    m_keycompose.clear();
    m_keymap.clear();
}

void KeymapParser::reserveRecords() {
    // The reader stores at most one record per indexed slot. Reserving that
    // much costs only address space: pages are touched as records arrive, and
    // the table is never copied while it grows.
    m_keymap.reserve(std::max(m_keymap.capacity(), MaxIndexedRecords));
}

namespace {

// Asks the system to map the pages of [begin, end) now, as one call, rather
// than one page fault at a time as they are first written. A mere hint: on
// systems without it nothing happens and the pages fault in as usual.
void prefault(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(getpagesize());
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace

void KeymapParser::prefaultRecords() {
    // Records arrive by the thousand in a run that often lasts a millisecond,
    // where a page fault per 4 KiB of records is a cost that shows. Chunks
    // grow with the table up to 32 KiB and end on a page boundary, so that
    // a table maps at most 32 KiB it does not use.
    if (m_keymap.capacity() == 0)
        reserveRecords();
    constexpr std::size_t FirstChunk = 16 << 10;
    constexpr std::size_t LastChunk = 32 << 10;
    static const auto page = static_cast<std::uintptr_t>(getpagesize());
    const auto base = reinterpret_cast<std::uintptr_t>(m_keymap.data());
    const std::uintptr_t limit = base + m_keymap.capacity() * sizeof(Mapping);
    const std::uintptr_t used = base + m_keymap.size() * sizeof(Mapping);
    const std::uintptr_t chunk = std::clamp<std::uintptr_t>(used - base, FirstChunk, LastChunk);
    const std::uintptr_t end = std::min(limit, (used + chunk + page - 1) & ~(page - 1));
    const std::size_t records = (end - base) / sizeof(Mapping);
    if (records <= m_keymap.size()) {
        m_prefaulted = static_cast<std::size_t>(-1);
        return;
    }
    prefault(reinterpret_cast<const void*>(used), reinterpret_cast<const void*>(end));
    m_prefaulted = records;
}

[[gnu::noinline]] void KeymapParser::defineElsewhere(const Mapping& record) {
    const std::uint32_t slot = slotOf(record.keycode, record.modifiers);
    const bool flat = record.keycode < IndexedKeycodes;
    if (m_live_index == nullptr || !flat) {
        // A layout given again, or a base layout redefined by a full one,
        // redefines the records in the order they are stored: the record
        // after the one redefined last is tried first, and while the records
        // are in order, the pair is looked up by halves. (Replacing a payload
        // moves nothing, so the order need not count as broken.)
        const auto guessed = [this, slot] {
            return m_guess < m_keymap.size() &&
                   slotOf(m_keymap[m_guess].keycode, m_keymap[m_guess].modifiers) == slot;
        };
        bool hit = guessed();
        if (!hit && !m_indexed) {
            m_guess = sortedPosition(slot);
            hit = guessed();
        }
        if (hit) {
            m_keymap[m_guess++] = record;
            return;
        }
        if (!m_indexed)
            breakOrder();
        if (!m_defined)
            markAllDefined();
        if (m_live_index == nullptr) {
            if (flat && !isDefined(slot)) {
                // A new pair, wherever it falls: appended, and put in place by
                // the sort at the end of the file.
                markDefined(slot);
                m_keymap.push_back(record);
                return;
            }
            buildIndex();
        }
    }
    std::int32_t* const pos =
        flat ? &m_live_index[slot] : indexSlot(record.keycode, record.modifiers);
    if (*pos > 0) {
        m_keymap[static_cast<std::size_t>(*pos - 1)] = record;
        m_guess = static_cast<std::size_t>(*pos);
        return;
    }
    if (flat)
        markDefined(slot);
    m_keymap.push_back(record);
    *pos = static_cast<std::int32_t>(m_keymap.size());
}

std::size_t KeymapParser::redefineInPlace(const Mapping* records, std::size_t count) {
    Mapping* const stored = m_keymap.data();
    const std::size_t size = m_keymap.size();
    std::size_t done = 0;
    std::size_t at = m_guess;
    for (; done < count && at < size; ++done, ++at) {
        const Mapping& r = records[done];
        if (stored[at].keycode != r.keycode || stored[at].modifiers != r.modifiers)
            break;
        stored[at] = r;
    }
    m_guess = at;
    return done;
}

std::size_t KeymapParser::sortedPosition(std::uint32_t slot) const {
    const auto at =
        std::partition_point(m_keymap.begin(), m_keymap.end(), [slot](const Mapping& m) {
            return slotOf(m.keycode, m.modifiers) < slot;
        });
    return static_cast<std::size_t>(at - m_keymap.begin());
}

void KeymapParser::breakOrder() {
    reserveRecords();
    // Every record so far came after the one before it: the sort at the end
    // of the file needs to look only at those that come from now on.
    m_sorted_count = m_keymap.size();
    m_indexed = true;
}

void KeymapParser::markAllDefined() {
    m_defined.reset(
        static_cast<std::uint64_t*>(std::calloc(MaxIndexedRecords / 64, sizeof(std::uint64_t))));
    if (!m_defined)
        throw std::bad_alloc();
    for (const Mapping& m : m_keymap) {
        if (m.keycode < IndexedKeycodes)
            markDefined(slotOf(m.keycode, m.modifiers));
    }
}

void KeymapParser::buildIndex() {
    if (!m_index) {
        reserveRecords();
        // Zeroed by calloc, so only the pages of key codes defined are touched.
        m_index.reset(
            static_cast<std::int32_t*>(std::calloc(MaxIndexedRecords, sizeof(std::int32_t))));
        if (!m_index)
            throw std::bad_alloc();
    }
    for (std::size_t i = 0; i < m_keymap.size(); ++i) {
        const Mapping& m = m_keymap[i];
        const std::uint32_t slot = slotOf(m.keycode, m.modifiers);
        if (m.keycode < IndexedKeycodes)
            m_index[slot] = static_cast<std::int32_t>(i + 1);
        else
            m_index_other[slot] = static_cast<std::int32_t>(i + 1);
    }
    m_live_index = m_index.get();
}

std::int32_t* KeymapParser::indexSlot(std::uint16_t keycode, std::uint8_t modifiers) {
    return &m_index_other.try_emplace(slotOf(keycode, modifiers), 0).first->second;
}

namespace {

// Keymaps mostly list key codes in order, with a few lines out of place, so
// the new records are nearly sorted: merging their ascending runs costs far
// less than a full sort. Many short runs mean no such order; sort then.
template <typename It> void sortRecords(It begin, It end) {
    constexpr std::size_t MaxRuns = 64;
    std::vector<It> runs{begin};
    for (It it = begin + 1; it < end; ++it) {
        if (*it < *(it - 1)) {
            if (runs.size() == MaxRuns) {
                std::sort(begin, end);
                return;
            }
            runs.push_back(it);
        }
    }
    runs.push_back(end);
    while (runs.size() > 2) {
        std::vector<It> merged;
        std::size_t i = 0;
        for (; i + 2 < runs.size(); i += 2) {
            std::inplace_merge(runs[i], runs[i + 1], runs[i + 2]);
            merged.push_back(runs[i]);
        }
        for (; i < runs.size(); ++i)
            merged.push_back(runs[i]);
        runs.swap(merged);
    }
}

} // namespace

void KeymapParser::sortKeymap() {
    // Records that arrived in ascending order, never indexed, are sorted.
    if (!m_indexed) {
        m_sorted_count = m_keymap.size();
        return;
    }
    // Records before m_sorted_count are in order since the last sort (a
    // redefinition changes no key), so only the records appended since then
    // need sorting, and one merge puts them in place.
    const auto begin = m_keymap.begin();
    const auto middle = begin + static_cast<std::ptrdiff_t>(m_sorted_count);
    const auto end = m_keymap.end();
    m_sorted_count = m_keymap.size();
    bool moved = false;
    if (!std::is_sorted(middle, end)) {
        sortRecords(middle, end);
        moved = true;
    }
    if (middle != begin && middle != end && *middle < *(middle - 1)) {
        std::inplace_merge(begin, middle, end);
        moved = true;
    }
    // Positions have changed: the index is built again when next needed
    // (often never, as this was the last file).
    if (moved)
        m_live_index = nullptr;
}

void KeymapParser::warning(const FileState& st, std::string_view message, std::string_view detail) {
    std::string head;
    head.reserve(48 + st.file.name().size() + message.size());
    head += "Warning: keymap file '";
    head += st.file.name();
    head += "', line ";
    head += std::to_string(st.lineno);
    head += ": ";
    head += message;
    // The detail (a token, which may be as long as its line) is passed on
    // separately rather than copied into the message.
    Vyro::logWarning(head, detail);
    ++m_warning_count;
}
