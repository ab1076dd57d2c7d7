#pragma once

// Internals shared by the source files of KeymapParser.

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/decoder.h"
#include "framework/file.h"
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
    }
    void clear() {
        m_count.fill(0);
        m_total = 0;
    }
    void addRange(int start, int end) {
        for (int k = start; k <= end; ++k)
            ++m_count[static_cast<std::size_t>(k)];
        m_total += static_cast<std::uint64_t>(end - start + 1);
    }
    std::uint64_t size() const { return m_total; }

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
    std::array<std::uint64_t, Count> m_count{};
    std::uint64_t m_total = 0;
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
