#pragma once

// The constant name tables of the keymap reader: modifier names and the
// vocabulary of named key symbols. Names are NUL-terminated ASCII; within a
// table no name occurs twice. The find* functions answer what a first-match
// search of the table in row order would, without scanning it.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

struct modifier_map_t {
    const char* symbol;
    std::uint8_t modifier;
    std::uint32_t vyromodifier;
};

struct symbol_synonyms_t {
    const char* from;
    const char* to;
};

struct symbol_map_t {
    const char* symbol;
    std::uint32_t vyrocode;
};

struct symbol_dead_unicode_t {
    std::uint32_t dead;
    std::uint16_t unicode;
};

extern const modifier_map_t modifier_map[];
extern const int modifier_map_size;
extern const symbol_synonyms_t symbol_synonyms[];
extern const int symbol_synonyms_size;
extern const symbol_map_t symbol_map[];
extern const int symbol_map_size;
extern const symbol_dead_unicode_t symbol_dead_unicode[];
extern const int symbol_dead_unicode_size;

// Lookups; nullptr when no row matches. Names are matched exactly, except
// modifier names, which ignore ASCII case.
const modifier_map_t* findModifier(std::string_view name);
// Packs a name of up to seven bytes into one word, its length in the top
// byte, folding ASCII upper case to lower case; false for longer names.
inline bool packModifierName(std::string_view name, std::uint64_t& word) {
    const std::size_t n = name.size();
    if (n > 7)
        return false;
    const char* p = name.data();
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 4) {
            // Two loads that may overlap cover four to seven bytes.
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            w = lo | (std::uint64_t{hi} << (8 * (n - 4)));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
        // 0x20 added to every byte from 'A' to 'Z', all bytes at once.
        constexpr std::uint64_t Ones = 0x0101010101010101ULL;
        const std::uint64_t low7 = w & (0x7F * Ones);
        const std::uint64_t atLeastA = low7 + (0x80 - 'A') * Ones;
        const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * Ones;
        const std::uint64_t upper = atLeastA & ~aboveZ & ~w & (0x80 * Ones);
        w |= upper >> 2;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            char c = p[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
            w |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * i);
        }
    }
    word = w | (std::uint64_t{n} << 56);
    return true;
}
const symbol_synonyms_t* findSynonym(std::string_view from);
const symbol_map_t* findSymbol(std::string_view symbol);
const symbol_dead_unicode_t* findDeadUnicode(std::uint32_t dead);
