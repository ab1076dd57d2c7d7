#pragma once

// What the reader keeps under --like-loadkeys (loadkeys.cpp) while a run's
// inputs are read.

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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
    // Whether any state was set to a console action: until then every bit
    // of consoleOnly is clear, and a state set to a record need not clear it.
    bool anyConsoleOnlyState = false;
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
    // the order first met. The names are numbered from 1 as first resolved
    // (the symbol cache keeps the number), and listed by number.
    int consoleOnlyCount = 0;
    std::unordered_map<std::string, std::uint32_t> actionNumbers;
    std::vector<std::string> actionNames;
    std::vector<bool> actionListed;
    std::vector<std::uint32_t> actionsLeftOut;
};

// The bookkeeping of one state that a key line sets: called for every symbol
// of every key line, so kept in line and to a few instructions; console
// actions take loadkeysConsoleOnlyState().
inline void KeymapParser::loadkeysDefined(std::uint16_t keycode, int state, bool consoleOnly) {
    LoadkeysState& lk = *m_loadkeys;
    const auto s = static_cast<unsigned>(state);
    if (keycode >= LoadkeysKeycodes || s >= LoadkeysStates)
        return;
    const std::size_t slot = std::size_t{keycode} * LoadkeysStates + s;
    if (consoleOnly || lk.anyConsoleOnlyState) [[unlikely]]
        loadkeysConsoleOnlyState(slot, consoleOnly);
    lk.definedAt[slot] = ++lk.serial;
    lk.used[s] = true;
}

inline void KeymapParser::loadkeysSingle(std::uint16_t keycode) {
    if (keycode < LoadkeysKeycodes) {
        m_loadkeys->singleAt[keycode] = ++m_loadkeys->serial;
        m_loadkeys->anySingle = true;
    }
}
