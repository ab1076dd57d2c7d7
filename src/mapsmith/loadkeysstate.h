#pragma once

// What the reader keeps under --like-loadkeys (loadkeys.cpp) while a run's
// inputs are read.

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapsmith/keymapparser.h"
#include "mapsmith/loadkeystables.h"

// What a key line did to the states of one key code: which it set at any
// time, which it set after the key's last single-symbol line (or at any
// time, without one), and which hold a console action; and whether a
// single-symbol line gave the key a symbol.
struct KeymapParser::LoadkeysKey {
    std::bitset<LoadkeysStates> ever;
    std::bitset<LoadkeysStates> afterSingle;
    std::bitset<LoadkeysStates> consoleOnly;
    bool single = false;
};

// What the mode keeps while the run's inputs are read: per key code, what
// lines did to its states.
struct KeymapParser::LoadkeysState {
    // Indexed by key code, and grown to the highest key code a line set:
    // a keymap of the usual key codes holds a few KB. (A number per key and
    // state, 786 KB, had cost a run some 40 page faults more than the
    // default reading on a layout of 127 keys, and 200 on the maximal
    // table.)
    std::vector<LoadkeysKey> keys;
    LoadkeysKey& key(std::uint16_t keycode) {
        if (keycode >= keys.size())
            keys.resize(std::size_t{keycode} + 1);
        return keys[keycode];
    }
    // What lines did to `keycode`: nothing, for a key code past the last one
    // a line set.
    const LoadkeysKey& keyOrNone(std::size_t keycode) const {
        static const LoadkeysKey none;
        return keycode < keys.size() ? keys[keycode] : none;
    }
    // The states any line set.
    std::bitset<LoadkeysStates> used;
    // Whether any state was set to a console action: until then every
    // consoleOnly bit is clear, and a state set to a record need not clear
    // it.
    bool anyConsoleOnlyState = false;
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
    LoadkeysKey& key = lk.key(keycode);
    if (consoleOnly || lk.anyConsoleOnlyState) [[unlikely]]
        loadkeysConsoleOnlyState(key, s, consoleOnly);
    key.ever[s] = true;
    key.afterSingle[s] = true;
    lk.used[s] = true;
}

inline void KeymapParser::loadkeysSingle(std::uint16_t keycode) {
    if (keycode < LoadkeysKeycodes) {
        LoadkeysKey& key = m_loadkeys->key(keycode);
        key.single = true;
        key.afterSingle.reset();
        m_loadkeys->anySingle = true;
    }
}
