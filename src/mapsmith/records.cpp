// The keyboard-map table: redefinitions, definitions out of order, and the
// sort at the end of each file. See records.h for its invariants.

#include "mapsmith/records.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

using VyroKeyboardMap::Mapping;

void RecordTable::reserveAll() {
    // The reader stores at most one record per indexed slot. Reserving that
    // much costs only address space: pages are touched as records arrive.
    m_records.reserve(std::max(m_records.capacity(), MaxIndexedRecords));
}

namespace {

// Asks the system to map the pages of [begin, end) now, in one call, rather
// than one page fault at a time as they are first written. A hint only:
// where the system lacks it, the pages fault in as usual.
void mapPagesForWriting(char* begin, char* end) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(::getpagesize());
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace

void RecordTable::mapMore() {
    // Records arrive by the thousand in runs of a millisecond or so, where
    // one page fault per 4 KiB of records shows: the maximal table's 2.3 MB
    // of records take 576 of them. Asking for the pages ahead in chunks that
    // grow with the table up to 32 KiB (so that a table maps at most 32 KiB
    // it does not use) saves 13% on the maximal table (19.6 -> 17.1 ms,
    // medians of 400 interleaved runs; page faults 732 -> 201) and 6% on
    // the ckbcomp-style layout (6.5 -> 6.2 ms).
    if (m_records.capacity() < MaxIndexedRecords)
        reserveAll();
    constexpr std::size_t FirstChunk = 16 << 10;
    constexpr std::size_t LastChunk = 32 << 10;
    const std::size_t used = m_records.size() * sizeof(Mapping);
    const std::size_t room = m_records.capacity() * sizeof(Mapping);
    const std::size_t end = std::min(room, used + std::clamp(used, FirstChunk, LastChunk));
    m_mapped = end / sizeof(Mapping);
    if (m_mapped <= m_records.size()) {
        // Past the reserved room (key codes beyond the flat index): the
        // vector grows as usual.
        m_mapped = SIZE_MAX;
        return;
    }
    mapPagesForWriting(reinterpret_cast<char*>(m_records.data()) + used,
                       reinterpret_cast<char*>(m_records.data()) + end);
}

[[gnu::noinline]] void RecordTable::defineElsewhere(const Mapping& record) {
    // Once the index is built, a pair of the flat range that holds a record
    // already is replaced here, and every other case is left to
    // defineUnindexed(): kept apart, the questions of the rare cases do not
    // make each call save and restore registers (a long keymap that
    // redefines its keys again and again calls this for nearly every
    // record). Instructions -9.8% on 200,000 mixed lines (156.4 -> 141.1
    // million).
    if (!replaceIndexed(record))
        defineUnindexed(record);
}

[[gnu::noinline]] void RecordTable::defineUnindexed(const Mapping& record) {
    const std::uint32_t slot = slotOf(record);
    const bool flat = record.keycode < IndexedKeycodes;
    if (m_live_index == nullptr || !flat) {
        // The record after the one redefined last is tried first, and while
        // the records are in order, the pair is looked up by halves.
        // (Replacing a payload moves nothing, so the order need not count as
        // broken.)
        const auto guessed = [this, slot] {
            return m_guess < m_records.size() && slotOf(m_records[m_guess]) == slot;
        };
        bool hit = guessed();
        if (!hit && !m_indexed) {
            m_guess = sortedPosition(slot);
            hit = guessed();
        }
        if (hit) {
            m_records[m_guess++] = record;
            return;
        }
        if (!m_indexed)
            breakOrder();
        if (!m_marking)
            markAllDefined();
        if (m_live_index == nullptr) {
            if (flat && !isDefined(slot)) {
                // A new pair, wherever it falls: appended, and put in place by
                // the sort at the end of the file.
                markDefined(slot);
                append(record);
                return;
            }
            buildIndex();
        }
    }
    std::int32_t* const pos = flat ? &m_live_index[slot] : otherSlot(slot);
    if (*pos > 0) {
        m_records[static_cast<std::size_t>(*pos - 1)] = record;
        m_guess = static_cast<std::size_t>(*pos);
        return;
    }
    if (flat)
        markDefined(slot);
    append(record);
    *pos = static_cast<std::int32_t>(m_records.size());
}

void RecordTable::defineRun(const Mapping* records, std::size_t count) {
    // The records that go on after every record so far, each after the one
    // before it, are appended in one copy: a generated layout's key line, its
    // columns in ascending keymap order, is all of them. This spares define()'s
    // questions and its call for each record: 9.7% of the instructions on
    // the maximal table (49.7 -> 44.9 million under callgrind) and 8.7% on
    // the ckbcomp-style layout (4.84 -> 4.42 million).
    std::size_t ascending = 0;
    if (!m_indexed) {
        // The pair of the record before, each taken once (-1: none).
        std::int64_t before = m_records.empty() ? -1 : std::int64_t{slotOf(m_records.back())};
        for (; ascending < count && slotOf(records[ascending]) > before; ++ascending)
            before = slotOf(records[ascending]);
    }
    for (std::size_t done = 0; done < ascending;) {
        if (m_records.size() >= m_mapped)
            mapMore();
        const std::size_t take = std::min(ascending - done, m_mapped - m_records.size());
        m_records.insert(m_records.end(), records + done, records + done + take);
        done += take;
    }
    // The others are mostly redefinitions (a letter given again, say),
    // made here without a call each: 16 of them for every letter of a long
    // keymap that gives its keys single letters.
    for (std::size_t i = ascending; i < count; ++i) {
        if (!replaceIndexed(records[i]))
            define(records[i]);
    }
}

std::size_t RecordTable::sortedPosition(std::uint32_t slot) const {
    const auto at = std::partition_point(m_records.begin(), m_records.end(),
                                         [slot](const Mapping& m) { return slotOf(m) < slot; });
    return static_cast<std::size_t>(at - m_records.begin());
}

void RecordTable::breakOrder() {
    reserveAll();
    // Every record so far came after the one before it: the sort at the end
    // of the file needs to look only at those that come from now on.
    m_sorted_count = m_records.size();
    m_indexed = true;
}

void RecordTable::markAllDefined() {
    m_marking = true;
    for (const Mapping& m : m_records) {
        if (m.keycode < IndexedKeycodes)
            markDefined(slotOf(m));
    }
}

void RecordTable::buildIndex() {
    if (!m_index) {
        reserveAll();
        // Zeroed by calloc, so only the pages of key codes defined are touched.
        m_index.reset(
            static_cast<std::int32_t*>(std::calloc(MaxIndexedRecords, sizeof(std::int32_t))));
        if (!m_index)
            throw std::bad_alloc();
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const Mapping& m = m_records[i];
        if (m.keycode < IndexedKeycodes)
            m_index[slotOf(m)] = static_cast<std::int32_t>(i + 1);
        else
            m_index_other[slotOf(m)] = static_cast<std::int32_t>(i + 1);
    }
    m_live_index = m_index.get();
}

std::int32_t* RecordTable::otherSlot(std::uint32_t slot) {
    return &m_index_other.try_emplace(slot, 0).first->second;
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

void RecordTable::finishFile() {
    // Records that arrived in ascending order, never indexed, are sorted.
    if (!m_indexed) {
        m_sorted_count = m_records.size();
        return;
    }
    // Records before m_sorted_count are in order since the last sort (a
    // redefinition changes no key), so only the records appended since then
    // need sorting, and one merge puts them in place.
    const auto begin = m_records.begin();
    const auto middle = begin + static_cast<std::ptrdiff_t>(m_sorted_count);
    const auto end = m_records.end();
    m_sorted_count = m_records.size();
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
