// The two outputs: the binary vmap file and the default-table header.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "framework/datastream.h"
#include "framework/textstream.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/vmapformat.h"
#include "mapsmith/writers.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

// Appends "0x" and `digits` lowercase hexadecimal digits, as printf's
// "0x%0<digits>x" does for a value that fits.
void appendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += Hex[(value >> shift) & 0xF];
}

// "%3d" of an unsigned value: right-aligned in at least three columns.
void appendDecimal3(std::string& out, std::uint32_t value) {
    const std::string digits = std::to_string(value);
    if (digits.size() < 3)
        out.append(3 - digits.size(), ' ');
    out += digits;
}

// "    { %3d, 0x%04x, 0x%08x, 0x%02x, 0x%02x, 0x%04x },\n"
void formatRow(std::string& row, const Mapping& m) {
    row.clear();
    row += "    { ";
    appendDecimal3(row, m.keycode);
    row += ", ";
    appendHex(row, m.unicode, 4);
    row += ", ";
    appendHex(row, m.vyrocode, 8);
    row += ", ";
    appendHex(row, m.modifiers, 2);
    row += ", ";
    appendHex(row, m.flags, 2);
    row += ", ";
    appendHex(row, m.special, 4);
    row += " },\n";
}

// "    { 0x%04x, 0x%04x, 0x%04x },\n"
void formatRow(std::string& row, const Composing& c) {
    row.clear();
    row += "    { ";
    appendHex(row, c.first, 4);
    row += ", ";
    appendHex(row, c.second, 4);
    row += ", ";
    appendHex(row, c.result, 4);
    row += " },\n";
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
    writeRecords<Mapping, Vmap::MappingSize>(ds, m_keymap);
    writeRecords<Composing, Vmap::ComposingSize>(ds, m_keycompose);
    return ds.ok();
}

bool KeymapParser::generateHeader(Vyro::File& f) const {
    return writeDefaultHeader(f, m_keymap, m_keycompose);
}

bool writeDefaultHeader(Vyro::File& f, std::span<const Mapping> keymap,
                        std::span<const Composing> keycompose) {
    Vyro::TextStream ts(f);
    ts << "#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";
    ts.endl();
    ts << "#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H";
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] = {";
    ts.endl();

    // Each row is formatted into one reused string and goes to the stream's
    // buffer; the stream is flushed at the ends of line only, not per row.
    std::string row;
    for (const Mapping& m : keymap) {
        formatRow(row, m);
        ts << row;
    }
    ts << "};";
    ts.endl().endl();
    ts << "const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] = {";
    ts.endl();
    for (const Composing& c : keycompose) {
        formatRow(row, c);
        ts << row;
    }
    ts << "};";
    ts.endl().endl();
    ts << "#endif";
    ts.endl();
    return ts.ok();
}
