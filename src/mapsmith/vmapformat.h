#pragma once

// The vmap file format, written by mapsmith and read by vmapdump: a 16-byte
// header ("VMAP", the format version, the number of mappings, the number of
// compose rules), then 12 bytes per mapping and 6 per compose rule. Every
// field is an unsigned integer stored most significant byte first, in the
// order the record declares it.

#include <cstddef>
#include <cstdint>

#include "mapsmith/keyboardmap.h"

namespace Vmap {

inline constexpr std::uint32_t FileMagic = VyroKeyboardMap::FileMagic; // "VMAP"
inline constexpr std::uint32_t FormatVersion = 1;
inline constexpr std::uint64_t HeaderSize = 16;
inline constexpr std::uint64_t MappingSize = 12;
inline constexpr std::uint64_t ComposingSize = 6;

// Big-endian stores: each returns the position after the field.
inline char* putU8(char* p, std::uint8_t v) {
    *p = static_cast<char>(v);
    return p + 1;
}
inline char* putU16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
    return p + 2;
}
inline char* putU32(char* p, std::uint32_t v) {
    p = putU16(p, static_cast<std::uint16_t>(v >> 16));
    return putU16(p, static_cast<std::uint16_t>(v));
}

// Big-endian loads.
inline std::uint16_t getU16(const char* p) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                      static_cast<unsigned char>(p[1]));
}
inline std::uint32_t getU32(const char* p) {
    return (std::uint32_t{getU16(p)} << 16) | getU16(p + 2);
}

// The header for tables of these sizes, into `out` (HeaderSize bytes).
inline void encodeHeader(char* out, std::uint32_t mappings, std::uint32_t composes) {
    out = putU32(out, FileMagic);
    out = putU32(out, FormatVersion);
    out = putU32(out, mappings);
    putU32(out, composes);
}

// One record into `out` (MappingSize or ComposingSize bytes).
inline void encode(char* out, const VyroKeyboardMap::Mapping& m) {
    out = putU16(out, m.keycode);
    out = putU16(out, m.unicode);
    out = putU32(out, m.vyrocode);
    out = putU8(out, m.modifiers);
    out = putU8(out, m.flags);
    putU16(out, m.special);
}
inline void encode(char* out, const VyroKeyboardMap::Composing& c) {
    out = putU16(out, c.first);
    out = putU16(out, c.second);
    putU16(out, c.result);
}

// One record from `in` (MappingSize or ComposingSize bytes).
inline VyroKeyboardMap::Mapping decodeMapping(const char* in) {
    return VyroKeyboardMap::Mapping{getU16(in),
                                    getU16(in + 2),
                                    getU32(in + 4),
                                    static_cast<std::uint8_t>(in[8]),
                                    static_cast<std::uint8_t>(in[9]),
                                    getU16(in + 10)};
}
inline VyroKeyboardMap::Composing decodeComposing(const char* in) {
    return VyroKeyboardMap::Composing{getU16(in), getU16(in + 2), getU16(in + 4)};
}

} // namespace Vmap
