// Helpers of xkb2kmap's tests: conversion and reading back, and libxkbcommon
// asked directly.

#include "xkb2kmap/xkb_test_util.h"

#include <algorithm>
#include <cstdio>

namespace xkbtest {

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

const VyroKeyboardMap::Mapping* findRecord(const std::vector<VyroKeyboardMap::Mapping>& keymap,
                                           std::uint16_t keycode, std::uint8_t modifiers) {
    for (const VyroKeyboardMap::Mapping& m : keymap) {
        if (m.keycode == keycode && m.modifiers == modifiers)
            return &m;
    }
    return nullptr;
}

XkbReference::XkbReference(const Xkb2kmap::Rmlvo& names, const std::vector<std::string>& includes) {
    m_context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                               XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    for (const std::string& dir : includes)
        xkb_context_include_path_append(m_context, dir.c_str());
    xkb_context_include_path_append(m_context, Xkb2kmap::systemXkbRoot().c_str());
    const xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(),
                               names.variant.c_str(), names.options.c_str()};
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

xkb_keysym_t XkbReference::keysym(std::uint16_t keycode, int state, bool caps, bool numlock) const {
    auto mask = [&](const char* name) {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(m_keymap, name);
        return i == XKB_MOD_INVALID ? 0u : 1u << i;
    };
    const xkb_mod_mask_t depressed =
        ((state & 1) ? mask(XKB_MOD_NAME_SHIFT) : 0) | ((state & 2) ? mask("LevelThree") : 0) |
        ((state & 4) ? mask(XKB_MOD_NAME_CTRL) : 0) | ((state & 8) ? mask(XKB_MOD_NAME_ALT) : 0);
    const xkb_mod_mask_t locked =
        (caps ? mask(XKB_MOD_NAME_CAPS) : 0) | (numlock ? mask("NumLock") : 0);
    xkb_state_update_mask(m_state, depressed, 0, locked, 0, 0, 0);
    return xkb_state_key_get_one_sym(m_state, keycode + 8u);
}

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

} // namespace xkbtest
