#pragma once

// The constant name tables of the keymap reader: modifier names and the
// vocabulary of named key symbols. Names are NUL-terminated ASCII; within a
// table no name occurs twice. The find* functions answer what a first-match
// search of the table in row order would, without scanning it.

#include <cstdint>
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
const symbol_synonyms_t* findSynonym(std::string_view from);
const symbol_map_t* findSymbol(std::string_view symbol);
const symbol_dead_unicode_t* findDeadUnicode(std::uint32_t dead);
