#pragma once

// What the reader keeps under --like-loadkeys (loadkeys.cpp) while a run's
// inputs are read.

#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapsmith/keymapparser.h"

// What the mode keeps while the run's inputs are read: per key and state the
// number of the definition that set it last (0: none) and whether that was a
// console action; per key the number of its last single-symbol line.
struct KeymapParser::LoadkeysState {
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> definedAt =
        std::vector<std::uint32_t>(LoadkeysKeycodes * LoadkeysStates);
    std::vector<bool> consoleOnly = std::vector<bool>(LoadkeysKeycodes * LoadkeysStates);
    std::vector<std::uint32_t> singleAt = std::vector<std::uint32_t>(LoadkeysKeycodes);
    std::bitset<LoadkeysStates> declared;
    bool anyDeclared = false;
    bool composeSeen = false;
    bool altIsMeta = false;
    // Key lines for key code 0, left out.
    int keyZeroLines = 0;
    // The console actions left out: how many times, and each name once, in
    // the order first met.
    int consoleOnlyCount = 0;
    std::vector<std::string> consoleOnlyNames;
    std::unordered_set<std::string> consoleOnlySeen;
};
