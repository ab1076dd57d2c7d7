#pragma once

// Internals shared by the source files of KeymapParser.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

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

// The tokens of one line. tokenize() moves the bytes of each token down over
// the quotes and white space before it, inside the line's own buffer, so the
// tokens lie back to back at its start, and one bit per byte marks where each
// of them begins. A line costs one bit per byte whatever its shape, where a
// string per token would cost many times the line for a long line of short
// tokens.
class KeymapParser::Tokens {
public:
    // Walks the tokens in order; a token is a view into the line.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        std::string_view operator*() const {
            return std::string_view(m_tokens->m_data + m_begin, m_end - m_begin);
        }
        Iterator& operator++() {
            m_begin = m_end;
            m_end = m_tokens->nextStart(m_begin);
            ++m_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return m_begin == other.m_begin; }
        // Position of the token in the line: 0 for the first.
        std::size_t index() const { return m_index; }

    private:
        friend class Tokens;
        Iterator(const Tokens* tokens, std::size_t begin, std::size_t index)
            : m_tokens(tokens), m_begin(begin), m_end(tokens->nextStart(begin)), m_index(index) {}
        const Tokens* m_tokens = nullptr;
        std::size_t m_begin = 0;
        std::size_t m_end = 0;
        std::size_t m_index = 0;
    };

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, m_length, m_count); }
    // The token at `index` (less than size()); walks from the first token.
    Iterator at(std::size_t index) const {
        Iterator it = begin();
        for (std::size_t i = 0; i < index; ++i)
            ++it;
        return it;
    }
    std::string_view operator[](std::size_t index) const { return *at(index); }

private:
    friend class KeymapParser;

    void reset(const char* data, std::size_t capacity) {
        m_data = data;
        m_length = 0;
        m_count = 0;
        m_starts.assign(capacity / 64 + 1, 0);
    }
    void markStart(std::size_t pos) {
        m_starts[pos / 64] |= std::uint64_t{1} << (pos % 64);
        ++m_count;
    }
    // The start of the token after the one that starts at `pos`, or the end
    // of the last token.
    std::size_t nextStart(std::size_t pos) const {
        std::size_t i = pos + 1;
        if (i >= m_length)
            return m_length;
        std::size_t word = i / 64;
        std::uint64_t bits = m_starts[word] & (~std::uint64_t{0} << (i % 64));
        while (bits == 0) {
            if (++word == m_starts.size())
                return m_length;
            bits = m_starts[word];
        }
        return std::min(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)), m_length);
    }

    const char* m_data = nullptr;
    std::size_t m_length = 0; // bytes of all tokens together
    std::size_t m_count = 0;
    std::vector<std::uint64_t> m_starts;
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
