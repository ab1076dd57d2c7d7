#pragma once

// Helpers of xkb2kmap's tests: converting a layout and reading the keymap
// back with mapsmith's reader, and XKB's own answers, asked of libxkbcommon
// directly, to compare with.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "test_util.h"
#include "xkb2kmap/converter.h"

namespace xkbtest {

// A layout converted and read back by the keymap reader.
struct Converted {
    bool converted = false;
    std::string text; // the keymap
    Xkb2kmap::Report report;
    std::vector<std::string> warnings; // the reader's
    std::vector<VyroKeyboardMap::Mapping> keymap;
    std::vector<VyroKeyboardMap::Composing> keycompose;
};

Converted convertAndRead(Xkb2kmap::Converter& converter, const Xkb2kmap::Rmlvo& names);

// One Converter for the system's layouts with the default Compose table.
Xkb2kmap::Converter& systemConverter();

// The record of `keycode` in state `modifiers`; nullptr when there is none.
const VyroKeyboardMap::Mapping* findRecord(const std::vector<VyroKeyboardMap::Mapping>& keymap,
                                           std::uint16_t keycode, std::uint8_t modifiers);

// libxkbcommon on its own: a keymap, and the keysyms of a key.
class XkbReference {
public:
    XkbReference(const Xkb2kmap::Rmlvo& names, const std::vector<std::string>& includes = {});
    ~XkbReference();
    XkbReference(const XkbReference&) = delete;
    XkbReference& operator=(const XkbReference&) = delete;

    bool ok() const { return m_keymap != nullptr; }
    xkb_keymap* keymap() const { return m_keymap; }
    // The keysym of evdev key `keycode` with Shift and/or LevelThree held
    // (state bits 1 and 2), with Caps Lock or Num Lock locked when asked.
    xkb_keysym_t keysym(std::uint16_t keycode, int state, bool caps = false,
                        bool numlock = false) const;

private:
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
};

// The Compose table of en_US.UTF-8, read straight from the system's file.
xkb_compose_table* systemComposeTable();

// The records of states 0 to 3 against what libxkbcommon types, key by key:
// one message for each difference. `compared` counts the states compared.
void compareStates(const std::vector<VyroKeyboardMap::Mapping>& keymap, const XkbReference& ref,
                   std::vector<std::string>& differences, int& compared);

} // namespace xkbtest
