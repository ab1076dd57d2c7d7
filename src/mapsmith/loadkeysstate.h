#pragma once

// What the reader keeps under --like-loadkeys (loadkeys.cpp) while a run's
// inputs are read.

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeystables.h"

// What the mode keeps while the run's inputs are read: per key and state the
// number of the definition that set it last (0: none) and whether that was a
// console action; per key the number of its last single-symbol line.
struct KeymapParser::LoadkeysState {
    std::uint32_t serial = 0;
    // Zeroed by the system as its pages are first touched: a small keymap
    // pays for the few it uses, not for the whole array.
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], FreeDeleter> definedAt{static_cast<std::uint32_t*>(
        std::calloc(LoadkeysKeycodes * LoadkeysStates, sizeof(std::uint32_t)))};
    // The states any line set.
    std::bitset<LoadkeysStates> used;
    std::vector<bool> consoleOnly = std::vector<bool>(LoadkeysKeycodes * LoadkeysStates);
    std::vector<std::uint32_t> singleAt = std::vector<std::uint32_t>(LoadkeysKeycodes);
    std::bitset<LoadkeysStates> declared;
    bool anyDeclared = false;
    bool composeSeen = false;
    bool altIsMeta = false;
    // The character set of the last "charset" line, for the whole run as
    // loadkeys keeps it: the console shows a letter's byte in it, compose
    // characters are read in it, and some names load another character
    // under it (its rows of the generated table).
    bool charsetLine = false;
    Vyro::Decoder charset = Vyro::Decoder::latin1();
    std::span<const loadkeys_charset_symbol_t> charsetRows;
    // Whether finishReading() has states to undo or fill.
    bool anySingle = false;
    bool anyReplacedByAction = false;
    // The tokens of the compose line being read.
    Tokens composeTokens;
    // Key lines for key code 0, left out.
    int keyZeroLines = 0;
    // The console actions left out: how many times, and each name once, in
    // the order first met.
    int consoleOnlyCount = 0;
    std::vector<std::string> consoleOnlyNames;
    std::unordered_set<std::string> consoleOnlySeen;
};
