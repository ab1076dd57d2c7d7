#pragma once

// The keyboard-map table: every record the reader defines, one per (key
// code, modifiers) pair, and its ordering at the end of each file.
//
// Invariants, all kept by this class alone:
// - no two records have the same (keycode, modifiers) pair: define() of a
//   pair already held replaces that record's whole payload in place;
// - records are never removed;
// - after finishFile() the records are in ascending (keycode, modifiers)
//   order; while a file is read, new pairs stand at the end in the order of
//   their first definition.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mapsmith/keyboardmap.h"

class RecordTable {
public:
    // Records `record`: replaces the payload of the record with the same
    // pair, or appends it as a new record.
    void define(const VyroKeyboardMap::Mapping& record) {
        const std::uint32_t slot = slotOf(record.keycode, record.modifiers);
        if (!m_indexed && (m_records.empty() || slotOf(m_records.back()) < slot)) {
            // In-order append: while the definitions come in ascending order,
            // as generated layouts list them, each is new and goes at the end,
            // with nothing to look up. Room for every record the reader can
            // store is reserved once (address space only), so the table is
            // never copied while it grows. Saves ~120 us of ~1.1 ms on the
            // ckbcomp-style layout and ~1.6 ms on the maximal table.
            append(record);
            return;
        }
        defineElsewhere(record);
    }
    // Records `count` records as define() would, one after another: the
    // records of a key line, which the reader hands over together.
    void defineRun(const VyroKeyboardMap::Mapping* records, std::size_t count);
    // Puts the records in order; the reader calls it at the end of each file.
    void finishFile();

    const std::vector<VyroKeyboardMap::Mapping>& records() const { return m_records; }
    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }

private:
    // The reader stores key codes 1 to 0x2FF; those get a slot in the flat
    // index and the bit set below.
    static constexpr std::uint32_t IndexedKeycodes = 0x300;
    static constexpr std::size_t MaxIndexedRecords = std::size_t{IndexedKeycodes} << 8;

    static std::uint32_t slotOf(std::uint16_t keycode, std::uint8_t modifiers) {
        return (std::uint32_t{keycode} << 8) | modifiers;
    }
    static std::uint32_t slotOf(const VyroKeyboardMap::Mapping& m) {
        return slotOf(m.keycode, m.modifiers);
    }

    void reserveAll();
    // Every new record goes at the end through here.
    void append(const VyroKeyboardMap::Mapping& record) {
        if (m_records.size() >= m_mapped)
            mapMore();
        m_records.push_back(record);
    }
    // Reserves the table's room when not yet done, and has the pages of the
    // next records mapped in one call.
    void mapMore();
    // define() of a record that does not come after every record so far.
    void defineElsewhere(const VyroKeyboardMap::Mapping& record);
    // Replaces the record of `record`'s pair when the index is up to date and
    // finds one; false otherwise, and nothing changed.
    bool replaceIndexed(const VyroKeyboardMap::Mapping& record) {
        if (m_live_index == nullptr || record.keycode >= IndexedKeycodes)
            return false;
        const std::int32_t pos = m_live_index[slotOf(record)];
        if (pos <= 0)
            return false;
        m_records[static_cast<std::size_t>(pos - 1)] = record;
        m_guess = static_cast<std::size_t>(pos);
        return true;
    }
    // defineElsewhere() of any record but a redefinition found in the index.
    void defineUnindexed(const VyroKeyboardMap::Mapping& record);
    // The position of the first record whose pair is not below `slot`, in a
    // table whose records are in order.
    std::size_t sortedPosition(std::uint32_t slot) const;
    // Once a definition does not come after every record so far.
    void breakOrder();
    // Marks the pairs that hold a record, from now on kept up to date.
    void markAllDefined();
    bool isDefined(std::uint32_t slot) const {
        const std::size_t word = slot >> 6;
        return word < m_defined.size() && ((m_defined[word] >> (slot & 63)) & 1) != 0;
    }
    void markDefined(std::uint32_t slot) {
        const std::size_t word = slot >> 6;
        if (word >= m_defined.size())
            m_defined.resize(word + 1);
        m_defined[word] |= std::uint64_t{1} << (slot & 63);
    }
    // Indexes every record by its position, kept up to date until a sort
    // moves records.
    void buildIndex();
    // The index entry of a pair whose key code is past the flat index,
    // created when missing.
    std::int32_t* otherSlot(std::uint32_t slot);

    std::vector<VyroKeyboardMap::Mapping> m_records;
    // Records below this count have their pages mapped already (mapMore).
    std::size_t m_mapped = 0;

    // Whether a new pair has come that does not go after all records before
    // it. Until then the records are in order (a redefinition replaces a
    // payload in place), and none of the structures below is used.
    bool m_indexed = false;
    // The record tried first for the next definition out of order: the one
    // after the record redefined last. A layout given again, or a base
    // layout redefined by a full one, redefines records in stored order.
    std::size_t m_guess = 0;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    // A bit per (key code, modifiers) pair of the key codes the reader
    // accepts: whether a record holds it. A new definition, the usual case
    // even out of order, is then appended without an index, and the bits
    // stay true however records move. Only as long as the highest key code
    // defined needs (at most 24 KiB, where the index below takes 768 KiB, of
    // which it touches a page per four key codes defined): a layout of key
    // codes below 128 touches one page, not six, and a page touched for the
    // first time costs about as much as reading 150 symbols (10 us).
    std::vector<std::uint64_t> m_defined;
    // Whether m_defined is kept up to date: from markAllDefined() on.
    bool m_marking = false;
    // Position + 1 of each pair in m_records (0: none), so that a
    // redefinition costs O(1): a flat array for the key codes the reader
    // accepts, a hash map for any other. Built when the first redefinition
    // comes, or a key code past the flat range; built again on the next one
    // after a sort has moved records.
    std::unique_ptr<std::int32_t[], FreeDeleter> m_index;
    std::unordered_map<std::uint32_t, std::int32_t> m_index_other;
    // m_index while it is up to date, null when it is to be built again.
    std::int32_t* m_live_index = nullptr;
    // How many records at the start of m_records are known to be in order.
    std::size_t m_sorted_count = 0;
};
