// The two outputs: the binary vmap file and the default-table header.

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "framework/datastream.h"
#include "framework/textstream.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/vmapformat.h"
#include "mapsmith/writers.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

// The include guard of the header; its two lines open the file.
constexpr std::string_view GuardIfndef = "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";
constexpr std::string_view GuardDefine = "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";

// The rows of the header, formatted by printf into a buffer that holds the
// longest row (a 5-digit key code). Every field is an unsigned value widened
// with zeros, so nothing prints negative.
using Row = std::array<char, 64>;

std::string_view formatRow(Row& row, const Mapping& m) {
    const int n = std::snprintf(row.data(), row.size(),
                                "    { %3d, 0x%04x, 0x%08x, 0x%02x, 0x%02x, 0x%04x },\n",
                                int{m.keycode}, unsigned{m.unicode}, unsigned{m.vyrocode},
                                unsigned{m.modifiers}, unsigned{m.flags}, unsigned{m.special});
    return std::string_view(row.data(), static_cast<std::size_t>(n));
}

std::string_view formatRow(Row& row, const Composing& c) {
    const int n = std::snprintf(row.data(), row.size(), "    { 0x%04x, 0x%04x, 0x%04x },\n",
                                unsigned{c.first}, unsigned{c.second}, unsigned{c.result});
    return std::string_view(row.data(), static_cast<std::size_t>(n));
}

// Encodes `records` a batch at a time and hands each batch to the stream in
// one piece, rather than one call per field.
template <typename Record, std::size_t Size>
void writeRecords(Vyro::DataStream& ds, const std::vector<Record>& records) {
    constexpr std::size_t Batch = 4096 / Size; // one page of the stack
    char buffer[Batch * Size];
    std::size_t used = 0;
    for (const Record& r : records) {
        Vmap::encode(buffer + used, r);
        used += Size;
        if (used == sizeof buffer) {
            ds.writeRawData(buffer, used);
            used = 0;
        }
    }
    ds.writeRawData(buffer, used);
}

} // namespace

bool KeymapParser::generateVmap(Vyro::File& f) const {
    Vyro::DataStream ds(f);
    char header[Vmap::HeaderSize];
    Vmap::encodeHeader(header, static_cast<std::uint32_t>(m_keymap.size()),
                       static_cast<std::uint32_t>(m_keycompose.size()));
    ds.writeRawData(header, sizeof header);
    if (!ds.ok())
        return false;
    writeRecords<Mapping, Vmap::MappingSize>(ds, m_keymap.records());
    writeRecords<Composing, Vmap::ComposingSize>(ds, m_keycompose);
    return ds.ok();
}

bool KeymapParser::generateHeader(Vyro::File& f) const {
    return writeDefaultHeader(f, m_keymap.records(), m_keycompose);
}

bool writeDefaultHeader(Vyro::File& f, std::span<const Mapping> keymap,
                        std::span<const Composing> keycompose) {
    Vyro::TextStream ts(f);
    ts << GuardIfndef;
    ts.endl();
    ts << GuardDefine;
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] = {";
    ts.endl();

    // Each row goes to the stream's buffer; the stream is flushed at the
    // ends of line only, not per row.
    Row row;
    for (const Mapping& m : keymap)
        ts << formatRow(row, m);
    ts << "};";
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] = {";
    ts.endl();
    for (const Composing& c : keycompose)
        ts << formatRow(row, c);
    ts << "};";
    ts.endl().endl();
    ts << "#endif";
    ts.endl();
    return ts.ok();
}

bool isWrittenByMapsmith(std::string_view start) {
    static_assert(WrittenByMapsmithProbeSize >= GuardIfndef.size() + GuardDefine.size() + 2);
    char vmap[8];
    Vmap::putU32(Vmap::putU32(vmap, Vmap::FileMagic), Vmap::FormatVersion);
    if (start.starts_with(std::string_view(vmap, sizeof vmap)))
        return true;
    if (!start.starts_with(GuardIfndef))
        return false;
    start.remove_prefix(GuardIfndef.size());
    return start.starts_with("\n") && start.substr(1).starts_with(GuardDefine) &&
           start.substr(1 + GuardDefine.size()).starts_with("\n");
}
