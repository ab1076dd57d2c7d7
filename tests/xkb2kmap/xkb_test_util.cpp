// Helpers of xkb2kmap's tests: conversion and reading back, and libxkbcommon
// asked directly.

#include "xkb2kmap/xkb_test_util.h"

#include <algorithm>
#include <cstdio>

#include "framework/keys.h"

namespace xkbtest {

// Gives the tests two views of one layout: the keymap xkb2kmap writes, read back by KeymapParser,
// and the keysyms libxkbcommon itself reports for the same names. convertAndRead produces the
// first; when the conversion fails it returns early with warnings and keymap empty, and the log is
// captured only after converting, so its lines come from the reading. XkbReference answers for the
// second, and compareStates walks both key by key through findRecord. A caller checks converted
// and ok() before comparing, as keysym() needs a compiled keymap and its state.
Converted convertAndRead(Xkb2kmap::Converter& converter, const Xkb2kmap::Rmlvo& names) {
    Converted c;
    Xkb2kmap::Failure failure = Xkb2kmap::Failure::None;
    std::string problem;
    c.converted = converter.convert(names, c.text, c.report, failure, problem);
    if (!c.converted)
        return c;
    testutil::TempDir dir;
    testutil::LogCapture log;
    KeymapParser p;
    testutil::parseText(p, dir, c.text, "layout.kmap");
    c.warnings = log.lines();
    c.keymap = p.keymap();
    c.keycompose = p.keycompose();
    return c;
}

// The Converter is built on the first call and kept until the process ends, so its users share one
// set-up. A failed configure is only printed and the Converter returned all the same, so callers
// still have to look at the result of each conversion.
Xkb2kmap::Converter& systemConverter() {
    static Xkb2kmap::Converter* converter = [] {
        auto* c = new Xkb2kmap::Converter;
        Xkb2kmap::Failure failure;
        std::string problem;
        if (!c->configure(Xkb2kmap::Settings{}, failure, problem))
            std::fprintf(stderr, "cannot set xkb2kmap up: %s\n", problem.c_str());
        return c;
    }();
    return *converter;
}

// The modifiers must match exactly, with no fallback to a plainer state, and the first match wins
// if records repeat. The pointer goes into the caller's vector and is good only while that vector
// lives unchanged.
const VyroKeyboardMap::Mapping* findRecord(const std::vector<VyroKeyboardMap::Mapping>& keymap,
                                           std::uint16_t keycode, std::uint8_t modifiers) {
    for (const VyroKeyboardMap::Mapping& m : keymap) {
        if (m.keycode == keycode && m.modifiers == modifiers)
            return &m;
    }
    return nullptr;
}

XkbReference::XkbReference(const Xkb2kmap::Rmlvo& names, const std::vector<std::string>& includes) {
    // Without the default include paths and the XKB_DEFAULT_ environment variables, the answer
    // depends on the folders and names given here, not on the user's session.
    m_context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                               XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    // Folders are searched in the order they are added, so a symbols file of the caller's hides a
    // system file of the same name.
    for (const std::string& dir : includes)
        xkb_context_include_path_append(m_context, dir.c_str());
    xkb_context_include_path_append(m_context, Xkb2kmap::systemXkbRoot().c_str());
    const xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(),
                               names.variant.c_str(), names.options.c_str()};
    // A null keymap means the names did not compile; m_state then stays null too, and ok() tells
    // the caller.
    m_keymap = xkb_keymap_new_from_names(m_context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (m_keymap != nullptr)
        m_state = xkb_state_new(m_keymap);
}

XkbReference::~XkbReference() {
    if (m_state != nullptr)
        xkb_state_unref(m_state);
    if (m_keymap != nullptr)
        xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

// m_state is shared by all calls but set whole each time, so no modifier is left over from the
// call before. State 6 holds LevelThree and Control (2 + 4), state 12 Control and Alt (4 + 8).
xkb_keysym_t XkbReference::keysym(std::uint16_t keycode, int state, bool caps, bool numlock) const {
    auto mask = [&](const char* name) {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(m_keymap, name);
        // A modifier the keymap lacks adds no bit, so the key is asked as if it were not held;
        // shifting by XKB_MOD_INVALID would be undefined.
        return i == XKB_MOD_INVALID ? 0u : 1u << i;
    };
    const xkb_mod_mask_t depressed =
        ((state & 1) ? mask(XKB_MOD_NAME_SHIFT) : 0) | ((state & 2) ? mask("LevelThree") : 0) |
        ((state & 4) ? mask(XKB_MOD_NAME_CTRL) : 0) | ((state & 8) ? mask(XKB_MOD_NAME_ALT) : 0);
    const xkb_mod_mask_t locked =
        (caps ? mask(XKB_MOD_NAME_CAPS) : 0) | (numlock ? mask("NumLock") : 0);
    xkb_state_update_mask(m_state, depressed, 0, locked, 0, 0, 0);
    // XKB keycodes are evdev codes plus 8: key 30 is asked for as 38. A level with several keysyms
    // comes back as NoSymbol, like one with none.
    return xkb_state_key_get_one_sym(m_state, keycode + 8u);
}

// The table is loaded once and kept for the process, so callers must not unref it. They get
// nullptr when the file cannot be opened or compiled.
xkb_compose_table* systemComposeTable() {
    static xkb_compose_table* table = [] {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
        const std::string path = Xkb2kmap::systemLocaleRoot() + "/en_US.UTF-8/Compose";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        xkb_compose_table* t = f == nullptr
                                   ? nullptr
                                   : xkb_compose_table_new_from_file(context, f, "en_US.UTF-8",
                                                                     XKB_COMPOSE_FORMAT_TEXT_V1,
                                                                     XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (f != nullptr)
            std::fclose(f);
        return t;
    }();
    return table;
}

namespace {

using VyroKeyboardMap::IsDead;
using VyroKeyboardMap::IsLetter;
using VyroKeyboardMap::IsModifier;
using VyroKeyboardMap::Mapping;

// Keysyms with a console name, and the key code that name gives.
struct NamedExpectation {
    xkb_keysym_t keysym;
    std::uint32_t vyrocode;
    std::uint8_t flags;
};
// An entry takes its keysym out of the character rules in compareStates. Caron shares its key code
// with circumflex and ogonek with cedilla, so two keysyms may expect the same one.
constexpr NamedExpectation NamedExpectations[] = {
    {XKB_KEY_BackSpace, Vyro::Key_Backspace, 0},
    {XKB_KEY_Delete, Vyro::Key_Delete, 0}, // not the console's Delete (Backspace)
    {XKB_KEY_Tab, Vyro::Key_Tab, 0},
    {XKB_KEY_ISO_Left_Tab, Vyro::Key_Tab | Vyro::ShiftModifier, 0},
    {XKB_KEY_Return, Vyro::Key_Return, 0},
    {XKB_KEY_Escape, Vyro::Key_Escape, 0},
    {XKB_KEY_Home, Vyro::Key_Home, 0},
    {XKB_KEY_End, Vyro::Key_End, 0},
    {XKB_KEY_Prior, Vyro::Key_PageUp, 0},
    {XKB_KEY_Next, Vyro::Key_PageDown, 0},
    {XKB_KEY_Insert, Vyro::Key_Insert, 0},
    {XKB_KEY_Left, Vyro::Key_Left, 0},
    {XKB_KEY_Up, Vyro::Key_Up, 0},
    {XKB_KEY_F1, Vyro::Key_F1, 0},
    {XKB_KEY_F12, Vyro::Key_F1 + 11, 0},
    {XKB_KEY_Shift_L, Vyro::Key_Shift, IsModifier},
    {XKB_KEY_Shift_R, Vyro::Key_Shift, IsModifier},
    {XKB_KEY_Control_L, Vyro::Key_Control, IsModifier},
    {XKB_KEY_Control_R, Vyro::Key_Control, IsModifier},
    {XKB_KEY_Alt_L, Vyro::Key_Alt, IsModifier},
    {XKB_KEY_ISO_Level3_Shift, Vyro::Key_AltGr, IsModifier},
    {XKB_KEY_Multi_key, Vyro::Key_Multi_key, 0},
    {XKB_KEY_Caps_Lock, Vyro::Key_CapsLock, 0},
    {XKB_KEY_KP_Enter, Vyro::KeypadModifier | Vyro::Key_Enter, 0},
    {XKB_KEY_XF86AudioRaiseVolume, Vyro::Key_VolumeUp, 0},
    {XKB_KEY_dead_acute, Vyro::Key_Dead_Acute, IsDead},
    {XKB_KEY_dead_grave, Vyro::Key_Dead_Grave, IsDead},
    {XKB_KEY_dead_circumflex, Vyro::Key_Dead_Circumflex, IsDead},
    {XKB_KEY_dead_caron, Vyro::Key_Dead_Circumflex, IsDead},
    {XKB_KEY_dead_diaeresis, Vyro::Key_Dead_Diaeresis, IsDead},
    {XKB_KEY_dead_tilde, Vyro::Key_Dead_Tilde, IsDead},
    {XKB_KEY_dead_cedilla, Vyro::Key_Dead_Cedilla, IsDead},
    {XKB_KEY_dead_ogonek, Vyro::Key_Dead_Cedilla, IsDead},
};

const NamedExpectation* named(xkb_keysym_t keysym) {
    for (const NamedExpectation& e : NamedExpectations) {
        if (e.keysym == keysym)
            return &e;
    }
    return nullptr;
}

} // namespace

// Each state takes the first branch that fits its keysym, and the order matters: Tab, Return and
// Escape have the control codes 9, 13 and 27 as characters and would reach the last branch
// unchecked if named() were not asked before it.
void compareStates(const std::vector<Mapping>& keymap, const XkbReference& ref,
                   std::vector<std::string>& differences, int& compared) {
    for (std::uint16_t keycode = 1; keycode <= 0x2FF; ++keycode) {
        if (keycode + 8u > xkb_keymap_max_keycode(ref.keymap()) ||
            xkb_keymap_num_layouts_for_key(ref.keymap(), keycode + 8u) == 0)
            continue;
        for (int state = 0; state < 4; ++state) {
            const std::string where =
                "keycode " + std::to_string(keycode) + ", state " + std::to_string(state) + ": ";
            auto differ = [&](const std::string& what) { differences.push_back(where + what); };
            const xkb_keysym_t keysym = ref.keysym(keycode, state);
            const Mapping* m = findRecord(keymap, keycode, static_cast<std::uint8_t>(state));
            if (keysym == XKB_KEY_NoSymbol) {
                if (m != nullptr)
                    differ("a record where XKB types nothing");
                continue;
            }
            const std::uint32_t cp = xkb_keysym_to_utf32(keysym);
            const std::string sym = " (keysym " + std::to_string(keysym) + ")";
            if (keysym >= XKB_KEY_KP_Home && keysym <= XKB_KEY_KP_Delete) {
                // Written with the Num Lock symbol: a keypad key code. Where
                // Num Lock gives no keypad keysym but a character (an Arabic
                // digit, a comma), the record types that character; where
                // it gives none that a keymap carries, there is no record.
                const xkb_keysym_t locked = ref.keysym(keycode, state, false, true);
                // On the us layout key 71 gives KP_Home, and KP_7 with Num Lock, which lies in
                // this range, so its record must carry KeypadModifier.
                const bool lockedKeypad = locked >= XKB_KEY_KP_Space && locked <= XKB_KEY_KP_9;
                const std::uint32_t lockedCp = xkb_keysym_to_utf32(locked);
                const bool lockedCarried = lockedCp >= 0x20 && lockedCp <= 0xFFFF;
                if (m == nullptr) {
                    if (lockedKeypad || lockedCarried)
                        differ("no record for a keypad keysym" + sym + ", with Num Lock " +
                               std::to_string(locked));
                } else if ((m->vyrocode & Vyro::KeypadModifier) == 0 &&
                           (lockedKeypad || !lockedCarried || m->unicode != lockedCp)) {
                    differ("a keypad keysym without the keypad key code" + sym +
                           ", with Num Lock " + std::to_string(locked));
                }
            } else if (const NamedExpectation* e = named(keysym)) {
                if (m == nullptr)
                    differ("no record for a named keysym" + sym);
                else if (m->vyrocode != e->vyrocode)
                    differ("key code " + std::to_string(m->vyrocode) + ", not " +
                           std::to_string(e->vyrocode) + sym);
                else if ((m->flags & (IsDead | IsModifier)) != e->flags)
                    differ("flags " + std::to_string(m->flags) + sym);
            } else if (cp > 0xFFFF || keysym == XKB_KEY_ISO_Level5_Shift) {
                // ISO_Level5_Shift has no character, so the code point test alone would not bring
                // it here.
                if (m != nullptr) // left out, not written as an unknown name
                    differ("a record for a keysym that is left out" + sym);
            } else if (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F)) {
                // Caps Lock, not the character, decides the letter mark. On the cz layout key 3
                // types U+011B, which Caps Lock changes, so IsLetter is expected; with Shift it
                // types 2, which stays, so it is not.
                const bool capsChanges = ref.keysym(keycode, state, true) != keysym;
                if (m == nullptr)
                    differ("no record for U+" + std::to_string(cp) + sym);
                else if (m->unicode != cp)
                    differ("character " + std::to_string(m->unicode) + ", XKB types " +
                           std::to_string(cp));
                else if (((m->flags & IsLetter) != 0) != capsChanges)
                    differ(std::string("the letter flag is ") +
                           ((m->flags & IsLetter) != 0 ? "set" : "not set") + " where Caps Lock " +
                           (capsChanges ? "changes" : "does not change") + " the keysym");
            } else {
                continue; // a keysym of no known meaning here
            }
            // Counts a state whether it agreed or not, but not those skipped above, so a caller
            // can demand a minimum and not pass on an empty comparison.
            ++compared;
        }
    }
}

} // namespace xkbtest
