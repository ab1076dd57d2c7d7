// The constant name tables: modifier names, symbol aliases, the key symbol
// vocabulary and the characters of dead keys, with their lookups.

#include "mapsmith/keymaptables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "framework/keys.h"

// Turns the names and codes found in a key map into rows of fixed tables, and does so without
// allocating. The symbol and synonym tables each have a hash index computed at compile time, and
// one shared probing routine serves both; the short modifier and dead key tables are scanned in
// order. A finder hands back a pointer to a row of a constant table, valid for the whole run and
// never to be freed, or null when nothing matches. Synonyms and symbols are separate steps:
// "PageUp" is found only as a synonym, whose row gives "Prior", and "Prior" is the name that the
// symbol table holds.
constexpr modifier_map_t modifier_map[] = {
    {"plain", 0x00, 0},
    {"shift", 0x01, Vyro::ShiftModifier},
    {"altgr", 0x02, Vyro::AltModifier},
    {"control", 0x04, Vyro::ControlModifier},
    {"alt", 0x08, Vyro::AltModifier},
    {"meta", 0x08, Vyro::AltModifier},
    {"shiftl", 0x10, Vyro::ShiftModifier},
    {"shiftr", 0x20, Vyro::ShiftModifier},
    {"ctrll", 0x40, Vyro::ControlModifier},
    {"ctrlr", 0x80, Vyro::ControlModifier},
};
// The tables have no closing sentinel row, so a loop over one must be bounded by its count. The
// division gives the number of rows only because the whole array, not a pointer to it, is in view
// here.
const int modifier_map_size = sizeof(modifier_map) / sizeof(modifier_map[0]);

// Each row leads from an alternative spelling to the name used in its place. No second name
// appears again as a first name, so a single replacement is enough and there are no chains or
// loops to follow; keep it so when adding rows. Some rows are approximations rather than plain
// aliases: dead_caron becomes dead_circumflex, and both dead_breve and dead_doubleacute become
// dead_tilde.
constexpr symbol_synonyms_t symbol_synonyms[] = {
    {"Control_h", "BackSpace"},
    {"Control_i", "Tab"},
    {"Control_j", "Linefeed"},
    {"Home", "Find"},
    {"End", "Select"},
    {"PageUp", "Prior"},
    {"PageDown", "Next"},
    {"multiplication", "multiply"},
    {"pound", "sterling"},
    {"pilcrow", "paragraph"},
    {"Oslash", "Ooblique"},
    {"Shift_L", "ShiftL"},
    {"Shift_R", "ShiftR"},
    {"Control_L", "CtrlL"},
    {"Control_R", "CtrlR"},
    {"AltL", "Alt"},
    {"AltR", "AltGr"},
    {"Alt_L", "Alt"},
    {"Alt_R", "AltGr"},
    {"AltGr_L", "Alt"},
    {"AltGr_R", "AltGr"},
    {"tilde", "asciitilde"},
    {"circumflex", "asciicircum"},
    {"dead_ogonek", "dead_cedilla"},
    {"dead_caron", "dead_circumflex"},
    {"dead_breve", "dead_tilde"},
    {"dead_doubleacute", "dead_tilde"},
    {"no-break_space", "nobreakspace"},
    {"paragraph_sign", "section"},
    {"soft_hyphen", "hyphen"},
    {"rightanglequote", "guillemotright"},
};
const int symbol_synonyms_size = sizeof(symbol_synonyms) / sizeof(symbol_synonyms[0]);

// Values up to 0xFF are Latin-1 character codes; the others are framework key codes. Names
// differing only in case are different rows, as Agrave is 0xC0 and agrave 0xE0. Values may repeat
// (micro and mu are both 0xB5), so a value does not lead back to one name. The function and keypad
// digit rows count up from Key_F1 and Key_0 and so rely on those codes being consecutive: F35 is
// Key_F1 + 34. Keypad rows carry KeypadModifier inside the value, which must be split off to get
// the bare key. Note that Delete gives Key_Backspace, while Remove gives Key_Delete.
constexpr symbol_map_t symbol_map[] = {
    {"space", 0x20},
    {"exclam", 0x21},
    {"quotedbl", 0x22},
    {"numbersign", 0x23},
    {"dollar", 0x24},
    {"percent", 0x25},
    {"ampersand", 0x26},
    {"apostrophe", 0x27},
    {"parenleft", 0x28},
    {"parenright", 0x29},
    {"asterisk", 0x2A},
    {"plus", 0x2B},
    {"comma", 0x2C},
    {"minus", 0x2D},
    {"period", 0x2E},
    {"slash", 0x2F},
    {"zero", 0x30},
    {"one", 0x31},
    {"two", 0x32},
    {"three", 0x33},
    {"four", 0x34},
    {"five", 0x35},
    {"six", 0x36},
    {"seven", 0x37},
    {"eight", 0x38},
    {"nine", 0x39},
    {"colon", 0x3A},
    {"semicolon", 0x3B},
    {"less", 0x3C},
    {"equal", 0x3D},
    {"greater", 0x3E},
    {"question", 0x3F},
    {"at", 0x40},
    {"bracketleft", 0x5B},
    {"backslash", 0x5C},
    {"bracketright", 0x5D},
    {"asciicircum", 0x5E},
    {"underscore", 0x5F},
    {"grave", 0x60},
    {"braceleft", 0x7B},
    {"bar", 0x7C},
    {"braceright", 0x7D},
    {"asciitilde", 0x7E},
    {"nobreakspace", 0xA0},
    {"exclamdown", 0xA1},
    {"cent", 0xA2},
    {"sterling", 0xA3},
    {"currency", 0xA4},
    {"yen", 0xA5},
    {"brokenbar", 0xA6},
    {"section", 0xA7},
    {"diaeresis", 0xA8},
    {"copyright", 0xA9},
    {"ordfeminine", 0xAA},
    {"guillemotleft", 0xAB},
    {"notsign", 0xAC},
    {"hyphen", 0xAD},
    {"registered", 0xAE},
    {"macron", 0xAF},
    {"degree", 0xB0},
    {"plusminus", 0xB1},
    {"twosuperior", 0xB2},
    {"threesuperior", 0xB3},
    {"acute", 0xB4},
    {"micro", 0xB5},
    {"mu", 0xB5},
    {"paragraph", 0xB6},
    {"periodcentered", 0xB7},
    {"cedilla", 0xB8},
    {"onesuperior", 0xB9},
    {"masculine", 0xBA},
    {"guillemotright", 0xBB},
    {"onequarter", 0xBC},
    {"onehalf", 0xBD},
    {"threequarters", 0xBE},
    {"questiondown", 0xBF},
    {"Agrave", 0xC0},
    {"Aacute", 0xC1},
    {"Acircumflex", 0xC2},
    {"Atilde", 0xC3},
    {"Adiaeresis", 0xC4},
    {"Aring", 0xC5},
    {"AE", 0xC6},
    {"Ccedilla", 0xC7},
    {"Egrave", 0xC8},
    {"Eacute", 0xC9},
    {"Ecircumflex", 0xCA},
    {"Ediaeresis", 0xCB},
    {"Igrave", 0xCC},
    {"Iacute", 0xCD},
    {"Icircumflex", 0xCE},
    {"Idiaeresis", 0xCF},
    {"ETH", 0xD0},
    {"Ntilde", 0xD1},
    {"Ograve", 0xD2},
    {"Oacute", 0xD3},
    {"Ocircumflex", 0xD4},
    {"Otilde", 0xD5},
    {"Odiaeresis", 0xD6},
    {"multiply", 0xD7},
    {"Ooblique", 0xD8},
    {"Ugrave", 0xD9},
    {"Uacute", 0xDA},
    {"Ucircumflex", 0xDB},
    {"Udiaeresis", 0xDC},
    {"Yacute", 0xDD},
    {"THORN", 0xDE},
    {"ssharp", 0xDF},
    {"agrave", 0xE0},
    {"aacute", 0xE1},
    {"acircumflex", 0xE2},
    {"atilde", 0xE3},
    {"adiaeresis", 0xE4},
    {"aring", 0xE5},
    {"ae", 0xE6},
    {"ccedilla", 0xE7},
    {"egrave", 0xE8},
    {"eacute", 0xE9},
    {"ecircumflex", 0xEA},
    {"ediaeresis", 0xEB},
    {"igrave", 0xEC},
    {"iacute", 0xED},
    {"icircumflex", 0xEE},
    {"idiaeresis", 0xEF},
    {"eth", 0xF0},
    {"ntilde", 0xF1},
    {"ograve", 0xF2},
    {"oacute", 0xF3},
    {"ocircumflex", 0xF4},
    {"otilde", 0xF5},
    {"odiaeresis", 0xF6},
    {"division", 0xF7},
    {"oslash", 0xF8},
    {"ugrave", 0xF9},
    {"uacute", 0xFA},
    {"ucircumflex", 0xFB},
    {"udiaeresis", 0xFC},
    {"yacute", 0xFD},
    {"thorn", 0xFE},
    {"ydiaeresis", 0xFF},
    {"F1", Vyro::Key_F1},
    {"F2", Vyro::Key_F1 + 1},
    {"F3", Vyro::Key_F1 + 2},
    {"F4", Vyro::Key_F1 + 3},
    {"F5", Vyro::Key_F1 + 4},
    {"F6", Vyro::Key_F1 + 5},
    {"F7", Vyro::Key_F1 + 6},
    {"F8", Vyro::Key_F1 + 7},
    {"F9", Vyro::Key_F1 + 8},
    {"F10", Vyro::Key_F1 + 9},
    {"F11", Vyro::Key_F1 + 10},
    {"F12", Vyro::Key_F1 + 11},
    {"F13", Vyro::Key_F1 + 12},
    {"F14", Vyro::Key_F1 + 13},
    {"F15", Vyro::Key_F1 + 14},
    {"F16", Vyro::Key_F1 + 15},
    {"F17", Vyro::Key_F1 + 16},
    {"F18", Vyro::Key_F1 + 17},
    {"F19", Vyro::Key_F1 + 18},
    {"F20", Vyro::Key_F1 + 19},
    {"F21", Vyro::Key_F1 + 20},
    {"F22", Vyro::Key_F1 + 21},
    {"F23", Vyro::Key_F1 + 22},
    {"F24", Vyro::Key_F1 + 23},
    {"F25", Vyro::Key_F1 + 24},
    {"F26", Vyro::Key_F1 + 25},
    {"F27", Vyro::Key_F1 + 26},
    {"F28", Vyro::Key_F1 + 27},
    {"F29", Vyro::Key_F1 + 28},
    {"F30", Vyro::Key_F1 + 29},
    {"F31", Vyro::Key_F1 + 30},
    {"F32", Vyro::Key_F1 + 31},
    {"F33", Vyro::Key_F1 + 32},
    {"F34", Vyro::Key_F1 + 33},
    {"F35", Vyro::Key_F1 + 34},
    {"BackSpace", Vyro::Key_Backspace},
    {"Tab", Vyro::Key_Tab},
    {"Escape", Vyro::Key_Escape},
    {"Delete", Vyro::Key_Backspace},
    {"Return", Vyro::Key_Return},
    {"Break", Vyro::Key_unknown},
    {"Caps_Lock", Vyro::Key_CapsLock},
    {"Num_Lock", Vyro::Key_NumLock},
    {"Scroll_Lock", Vyro::Key_ScrollLock},
    {"Caps_On", Vyro::Key_CapsLock},
    {"Compose", Vyro::Key_Multi_key},
    {"Bare_Num_Lock", Vyro::Key_NumLock},
    {"Find", Vyro::Key_Home},
    {"Insert", Vyro::Key_Insert},
    {"Remove", Vyro::Key_Delete},
    {"Select", Vyro::Key_End},
    {"Prior", Vyro::Key_PageUp},
    {"Next", Vyro::Key_PageDown},
    {"Help", Vyro::Key_Help},
    {"Pause", Vyro::Key_Pause},
    {"VolumeDown", Vyro::Key_VolumeDown},
    {"VolumeUp", Vyro::Key_VolumeUp},
    {"MediaTogglePlayPause", Vyro::Key_MediaTogglePlayPause},
    {"MediaPlay", Vyro::Key_MediaPlay},
    {"MediaPause", Vyro::Key_MediaPause},
    {"MediaStop", Vyro::Key_MediaStop},
    {"MediaNext", Vyro::Key_MediaNext},
    {"MediaPrevious", Vyro::Key_MediaPrevious},
    {"AudioForward", Vyro::Key_AudioForward},
    {"AudioRewind", Vyro::Key_AudioRewind},
    {"Camera", Vyro::Key_Camera},
    {"CameraFocus", Vyro::Key_CameraFocus},
    {"Call", Vyro::Key_Call},
    {"Hangup", Vyro::Key_Hangup},
    {"ToggleCallHangup", Vyro::Key_ToggleCallHangup},
    {"VoiceDial", Vyro::Key_VoiceDial},
    {"LastNumberRedial", Vyro::Key_LastNumberRedial},
    {"KP_0", Vyro::KeypadModifier | (Vyro::Key_0 + 0)},
    {"KP_1", Vyro::KeypadModifier | (Vyro::Key_0 + 1)},
    {"KP_2", Vyro::KeypadModifier | (Vyro::Key_0 + 2)},
    {"KP_3", Vyro::KeypadModifier | (Vyro::Key_0 + 3)},
    {"KP_4", Vyro::KeypadModifier | (Vyro::Key_0 + 4)},
    {"KP_5", Vyro::KeypadModifier | (Vyro::Key_0 + 5)},
    {"KP_6", Vyro::KeypadModifier | (Vyro::Key_0 + 6)},
    {"KP_7", Vyro::KeypadModifier | (Vyro::Key_0 + 7)},
    {"KP_8", Vyro::KeypadModifier | (Vyro::Key_0 + 8)},
    {"KP_9", Vyro::KeypadModifier | (Vyro::Key_0 + 9)},
    {"KP_Add", Vyro::KeypadModifier | Vyro::Key_Plus},
    {"KP_Subtract", Vyro::KeypadModifier | Vyro::Key_Minus},
    {"KP_Multiply", Vyro::KeypadModifier | Vyro::Key_Asterisk},
    {"KP_Divide", Vyro::KeypadModifier | Vyro::Key_Slash},
    {"KP_Enter", Vyro::KeypadModifier | Vyro::Key_Enter},
    {"KP_Comma", Vyro::KeypadModifier | Vyro::Key_Comma},
    {"KP_Period", Vyro::KeypadModifier | Vyro::Key_Period},
    {"KP_MinPlus", Vyro::KeypadModifier | Vyro::Key_plusminus},
    {"dead_grave", Vyro::Key_Dead_Grave},
    {"dead_acute", Vyro::Key_Dead_Acute},
    {"dead_circumflex", Vyro::Key_Dead_Circumflex},
    {"dead_tilde", Vyro::Key_Dead_Tilde},
    {"dead_diaeresis", Vyro::Key_Dead_Diaeresis},
    {"dead_cedilla", Vyro::Key_Dead_Cedilla},
    {"Down", Vyro::Key_Down},
    {"Left", Vyro::Key_Left},
    {"Right", Vyro::Key_Right},
    {"Up", Vyro::Key_Up},
    {"Shift", Vyro::Key_Shift},
    {"AltGr", Vyro::Key_AltGr},
    {"Control", Vyro::Key_Control},
    {"Alt", Vyro::Key_Alt},
    {"ShiftL", Vyro::Key_Shift},
    {"ShiftR", Vyro::Key_Shift},
    {"CtrlL", Vyro::Key_Control},
    {"CtrlR", Vyro::Key_Control},
};
const int symbol_map_size = sizeof(symbol_map) / sizeof(symbol_map[0]);

// Pairs each dead key with the plain ASCII character standing for its accent. Where ASCII has no
// such accent a look-alike is used: the apostrophe 0x27 for acute, the double quote 0x22 for
// diaeresis and the comma 0x2C for cedilla.
constexpr symbol_dead_unicode_t symbol_dead_unicode[] = {
    {Vyro::Key_Dead_Grave, 0x0060},      {Vyro::Key_Dead_Acute, 0x0027},
    {Vyro::Key_Dead_Circumflex, 0x005E}, {Vyro::Key_Dead_Tilde, 0x007E},
    {Vyro::Key_Dead_Diaeresis, 0x0022},  {Vyro::Key_Dead_Cedilla, 0x002C},
};
const int symbol_dead_unicode_size = sizeof(symbol_dead_unicode) / sizeof(symbol_dead_unicode[0]);

namespace {

// The name indexes are built by the compiler: nothing is allocated, built or
// torn down when the program runs, and a run that converts one small keymap
// pays nothing for them.

constexpr std::uint32_t nameHash(std::string_view name) {
    // This is 32-bit FNV-1a with its usual starting value and prime. The same function fills the
    // indexes during compilation and probes them at run time, so both sides change together.
    std::uint32_t h = 2166136261u;
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // make the hash depend on the platform. The product wraps modulo 2^32, which is well defined
    // for unsigned values.
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Open addressing over the rows' names; a slot holds a row number counted
// from 1 (0 when free) and, above it, the length of the row's name, so that
// a lookup compares bytes only with a name of the same length. Names are
// unique within each table, so the index gives exactly the row a search in
// table order would find.
template <std::size_t Slots, typename Row, std::size_t N, typename NameOf>
constexpr std::array<std::uint32_t, Slots> indexRows(const Row (&rows)[N], NameOf nameOf) {
    // A power of two lets a mask replace the remainder. At least half the slots stay free, which
    // is what ends the probing loops here and in lookup(). The limit on N keeps row + 1 within the
    // low 16 bits, clear of the length above it.
    static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * N && N < 0xFFFF);
    std::array<std::uint32_t, Slots> slots{};
    for (std::size_t row = 0; row < N; ++row) {
        const std::string_view name = std::string_view(nameOf(rows[row]));
        std::size_t i = nameHash(name) & (Slots - 1);
        // On a collision the next slot is tried, wrapping from the last to the first. Rows go in
        // by table order, so an earlier row keeps the earlier slot on a shared path.
        while (slots[i] != 0)
            i = (i + 1) & (Slots - 1);
        // Row 0 of the symbol table, "space", is stored as 5 << 16 | 1, or 0x00050001. Counting
        // from 1 keeps a used slot from ever being 0, the mark of a free one.
        slots[i] = static_cast<std::uint32_t>(name.size() << 16 | (row + 1));
    }
    return slots;
}

// Matching is exact and case-sensitive. The rows, slots and nameOf passed in must be the ones that
// belong together in indexRows(), since a slot holds only a row number and a length.
template <typename Row, std::size_t Slots, typename NameOf>
const Row* lookup(const Row* rows, const std::array<std::uint32_t, Slots>& slots,
                  std::string_view name, NameOf nameOf) {
    // The loop needs no bound of its own, because the index is known to contain free slots.
    for (std::size_t i = nameHash(name) & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
        const std::uint32_t slot = slots[i];
        // Insertion took the first free slot on this same path, so a name that is in the table
        // would have been met before any gap.
        if (slot == 0)
            return nullptr;
        // Besides saving work, this guarantees that the comparison below stays within the row's
        // name. An empty name fits no row and ends at a free slot.
        if ((slot >> 16) != name.size())
            continue;
        const Row& row = rows[(slot & 0xFFFF) - 1];
        if (std::memcmp(nameOf(row), name.data(), name.size()) == 0)
            return &row;
    }
}

// The two accessors are constexpr so that the compiler can call them while building the indexes;
// lookup() then uses the same ones at run time.
constexpr const char* synonymName(const symbol_synonyms_t& row) {
    return row.from;
}
constexpr const char* symbolName(const symbol_map_t& row) {
    return row.symbol;
}

// The 31 synonyms fit 64 slots, which allow up to 32 rows.
constexpr auto SynonymIndex = indexRows<64>(symbol_synonyms, synonymName);
// The 248 symbols fit 512 slots, which allow up to 256 rows. Past that the static_assert stops the
// build, and the slot count must go to the next power of two.
constexpr auto SymbolIndex = indexRows<512>(symbol_map, symbolName);

// The modifier names with their lengths, worked out here once rather than by
// strlen() on every row of every lookup: a plain scan then looks at the
// bytes of names of the right length only.
constexpr auto ModifierNames = [] {
    std::array<std::string_view, std::size(modifier_map)> names{};
    // Position i matches row i of modifier_map, which lets findModifier() return the row from the
    // index of the name.
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = modifier_map[i].symbol;
    return names;
}();
// Currently 7, the length of "control". It follows the table by itself, so a longer modifier name
// also enlarges the buffer in findModifier().
constexpr std::size_t LongestModifierName =
    std::max_element(ModifierNames.begin(), ModifierNames.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

} // namespace

const modifier_map_t* findModifier(std::string_view name) {
    // Ten short names, looked up for every prefix of a key line: the name is
    // folded to lower case once (a name longer than every modifier's is
    // none), then compared whole with each of the right length.
    char folded[LongestModifierName];
    // This has to come before the copy, as it is what keeps the writes inside folded.
    if (name.size() > LongestModifierName)
        return nullptr;
    // Only ASCII letters are folded, independent of the locale: "AltGr" becomes "altgr" and finds
    // the row with code 0x02. The buffer gets no terminating zero, so the comparison below goes by
    // length.
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        folded[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    for (std::size_t i = 0; i < ModifierNames.size(); ++i) {
        const std::string_view symbol = ModifierNames[i];
        if (symbol.size() == name.size() && std::memcmp(symbol.data(), folded, name.size()) == 0)
            return &modifier_map[i];
    }
    // Null means an unknown name. It differs from "plain", which yields a real row whose code and
    // modifier are both 0, so callers must test the pointer rather than the code.
    return nullptr;
}

// The name is looked up as given, without the case folding that findModifier() does.
const symbol_synonyms_t* findSynonym(std::string_view from) {
    return lookup(symbol_synonyms, SynonymIndex, from, synonymName);
}

// Synonyms are not tried here: "Home" gives null, while "Find", the name its synonym row leads to,
// gives Key_Home.
const symbol_map_t* findSymbol(std::string_view symbol) {
    return lookup(symbol_map, SymbolIndex, symbol, symbolName);
}

// With six rows a scan is enough. The whole code is compared, so a dead key with modifier bits
// added would not match, and an ordinary key gives null.
const symbol_dead_unicode_t* findDeadUnicode(std::uint32_t dead) {
    for (const symbol_dead_unicode_t& row : symbol_dead_unicode) {
        if (row.dead == dead)
            return &row;
    }
    return nullptr;
}
