// The two outputs: the binary vmap file and the default-table header.

#include <cstdio>

#include "framework/datastream.h"
#include "framework/textstream.h"
#include "mapsmith/keymapparser.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {
constexpr std::uint32_t FormatVersion = 1;
} // namespace

bool KeymapParser::generateVmap(Vyro::File& f) const {
    Vyro::DataStream ds(f);
    ds << VyroKeyboardMap::FileMagic << FormatVersion << static_cast<std::uint32_t>(m_keymap.size())
       << static_cast<std::uint32_t>(m_keycompose.size());
    if (!ds.ok())
        return false;
    for (const Mapping& m : m_keymap)
        ds << m;
    for (const Composing& c : m_keycompose)
        ds << c;
    return ds.ok();
}

bool KeymapParser::generateHeader(Vyro::File& f) const {
    Vyro::TextStream ts(f);
    ts << "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";
    ts.endl();
    ts << "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] = {";
    ts.endl();

    // Rows go to the stream's buffer; the stream is flushed only at the ends
    // of line above and below, not once per row.
    char row[96];
    for (const Mapping& m : m_keymap) {
        const int n = std::snprintf(
            row, sizeof row, "    { %3u, 0x%04x, 0x%08x, 0x%02x, 0x%02x, 0x%04x },\n",
            unsigned{m.keycode}, unsigned{m.unicode}, static_cast<unsigned>(m.vyrocode),
            unsigned{m.modifiers}, unsigned{m.flags}, unsigned{m.special});
        ts << std::string_view(row, static_cast<std::size_t>(n));
    }
    ts << "};";
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] = {";
    ts.endl();
    for (const Composing& c : m_keycompose) {
        const int n = std::snprintf(row, sizeof row, "    { 0x%04x, 0x%04x, 0x%04x },\n",
                                    unsigned{c.first}, unsigned{c.second}, unsigned{c.result});
        ts << std::string_view(row, static_cast<std::size_t>(n));
    }
    ts << "};";
    ts.endl().endl();
    ts << "#endif";
    ts.endl();
    return ts.ok();
}
