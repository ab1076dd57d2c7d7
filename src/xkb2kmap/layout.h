#pragma once

// Compiling an XKB layout with libxkbcommon, and what its state machine
// gives each key of group 1 in the console's modifier states.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

namespace Xkb2kmap {

// Rules, model, layout, variant and options: what names an XKB layout.
struct Rmlvo {
    std::string rules = "evdev";
    std::string model = "pc105";
    std::string layout = "us";
    std::string variant;
    std::string options;
};

// One libxkbcommon context for a run: its include path and the messages
// that libxkbcommon logs, kept for the report of a failure.
class XkbContext {
public:
    XkbContext();
    ~XkbContext();
    XkbContext(const XkbContext&) = delete;
    XkbContext& operator=(const XkbContext&) = delete;

    // The include path: `includes` in order, then the system tree `root`.
    // On failure `problem` names the folder that cannot be used.
    bool setIncludePath(const std::vector<std::string>& includes, const std::string& root,
                        std::string& problem);

    xkb_context* get() const { return m_context; }
    // What libxkbcommon logged since the last call, one message a line.
    std::string takeMessages();

private:
    xkb_context* m_context = nullptr;
    std::string m_messages;
};

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// The options of `names` that no rule of the rules file names, in the order
// given, each once. libxkbcommon leaves such an option out without a word,
// so a misspelt one, or one that rules/<rules>.lst lists but the rules
// file has no rule for (lv5:menu_switch in evdev), would go unnoticed. The
// rules file is the first rules/<rules> of `folders`, as libxkbcommon
// finds it. Nothing is reported when that file cannot be read, includes
// another, or has a rule for any option ("*").
std::vector<std::string> unknownOptions(const Rmlvo& names,
                                        const std::vector<std::string>& folders);

// Compiles the layout; nullptr when libxkbcommon cannot (its messages stay
// in the context).
Keymap compileLayout(XkbContext& context, const Rmlvo& names);

// The console's modifier states 0 to 15 by bit: Shift, AltGr (XKB's
// LevelThree), Control, Alt.
inline constexpr int StateCount = 16;
inline constexpr int ShiftBit = 1;
inline constexpr int AltGrBit = 2;
inline constexpr int ControlBit = 4;
inline constexpr int AltBit = 8;

// What XKB types with one key, in group 1.
struct KeyLevels {
    std::uint16_t keycode = 0; // evdev key code: XKB's minus 8
    // The keysym of each state; XKB_KEY_NoSymbol where there is none.
    std::array<xkb_keysym_t, StateCount> sym{};
    // States 0 to 3 with Caps Lock on, and with Num Lock on.
    std::array<xkb_keysym_t, 4> caps{};
    std::array<xkb_keysym_t, 4> numlock{};
};

// The keys of group 1 with an evdev key code that a keymap line can name
// (1 to 767), in key code order.
void readKeyLevels(xkb_keymap* keymap, std::vector<KeyLevels>& keys);

} // namespace Xkb2kmap
