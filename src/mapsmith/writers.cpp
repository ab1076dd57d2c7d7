// The two outputs: the binary vmap file and the default-table header.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__x86_64__) &&                            \
    __has_include(<sys/platform/x86.h>)
// The C library's header is written in C: clang does not know _Bool in C++.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#include <tmmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "framework/datastream.h"
#include "framework/textstream.h"
#include "mapsmith/keymapparser.h"
#include "mapsmith/writers.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace {

constexpr std::uint32_t FormatVersion = 1;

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

// Big-endian stores: one byte swap and one store a field, where the
// compiler would otherwise assemble the bytes one by one.
template <typename T> T toBigEndian(T v) {
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(v));
    else
        return static_cast<T>(__builtin_bswap32(v));
}

template <typename T> char* put(char* p, T v) {
    v = toBigEndian(v);
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// Lays out `records` in big-endian order a batch at a time and hands each
// batch to the stream in one piece: the same bytes as streaming each field,
// for a fraction of the calls.
template <typename Record, std::size_t Size, typename Encode>
void writeRecords(Vyro::DataStream& ds, const std::vector<Record>& records, Encode encode) {
    constexpr std::size_t Batch = 4096 / Size; // one page of the stack
    char buffer[Batch * Size];
    std::size_t used = 0;
    for (const Record& r : records) {
        encode(buffer + used, r);
        used += Size;
        if (used == sizeof buffer) {
            ds.writeRawData(buffer, used);
            used = 0;
        }
    }
    ds.writeRawData(buffer, used);
}

// The vmap record of a mapping is its fields in declaration order, each in
// big-endian order: on a little-endian machine, a fixed permutation of the
// twelve bytes, which a processor with a byte shuffle applies to a whole
// record at once.
static_assert(sizeof(Mapping) == 12 && offsetof(Mapping, unicode) == 2 &&
              offsetof(Mapping, vyrocode) == 4 && offsetof(Mapping, modifiers) == 8 &&
              offsetof(Mapping, flags) == 9 && offsetof(Mapping, special) == 10);

void encodeMapping(char* p, const Mapping& m) {
    p = put(p, m.keycode);
    p = put(p, m.unicode);
    p = put(p, m.vyrocode);
    p = put(p, m.modifiers);
    p = put(p, m.flags);
    put(p, m.special);
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__x86_64__) &&                            \
    __has_include(<sys/platform/x86.h>)
#define MAPSMITH_SHUFFLED_RECORDS 1
// The C library has asked the processor already; nothing is asked again.
bool canShuffle() {
    static const bool ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    return ssse3;
}

// Each 16-byte load takes a record and the first 4 bytes of the next, which
// the shuffle leaves in place: the last record goes field by field, and
// `out` has 4 bytes of room past the records.
__attribute__((target("ssse3"))) void encodeShuffled(char* out, const Mapping* in,
                                                     std::size_t count) {
    const __m128i order = _mm_setr_epi8(1, 0, 3, 2, 7, 6, 5, 4, 8, 9, 11, 10, 12, 13, 14, 15);
    std::size_t i = 0;
    for (; i + 1 < count; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * i), _mm_shuffle_epi8(v, order));
    }
    for (; i < count; ++i)
        encodeMapping(out + 12 * i, in[i]);
}
#elif __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__aarch64__) && defined(__ARM_NEON)
#define MAPSMITH_SHUFFLED_RECORDS 1
bool canShuffle() {
    return true;
}

void encodeShuffled(char* out, const Mapping* in, std::size_t count) {
    static constexpr std::uint8_t Order[16] = {1, 0, 3,  2,  7,  6,  5,  4,
                                               8, 9, 11, 10, 12, 13, 14, 15};
    const uint8x16_t order = vld1q_u8(Order);
    std::size_t i = 0;
    for (; i + 1 < count; ++i) {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(in + i));
        vst1q_u8(reinterpret_cast<std::uint8_t*>(out + 12 * i), vqtbl1q_u8(v, order));
    }
    for (; i < count; ++i)
        encodeMapping(out + 12 * i, in[i]);
}
#endif

void writeMappings(Vyro::DataStream& ds, const std::vector<Mapping>& records) {
#ifdef MAPSMITH_SHUFFLED_RECORDS
    if (canShuffle()) {
        constexpr std::size_t Batch = 4096 / 12;
        char buffer[Batch * 12 + 4];
        for (std::size_t done = 0; done < records.size();) {
            const std::size_t count = std::min(Batch, records.size() - done);
            encodeShuffled(buffer, records.data() + done, count);
            ds.writeRawData(buffer, count * 12);
            done += count;
        }
        return;
    }
#endif
    writeRecords<Mapping, 12>(ds, records, [](char* p, const Mapping& m) { encodeMapping(p, m); });
}

} // namespace

bool KeymapParser::generateVmap(Vyro::File& f) const {
    Vyro::DataStream ds(f);
    ds << VyroKeyboardMap::FileMagic << FormatVersion << static_cast<std::uint32_t>(m_keymap.size())
       << static_cast<std::uint32_t>(m_keycompose.size());
    if (!ds.ok())
        return false;
    // 12 bytes a mapping, 6 a compose rule.
    writeMappings(ds, m_keymap);
    writeRecords<Composing, 6>(ds, m_keycompose, [](char* p, const Composing& c) {
        p = put(p, c.first);
        p = put(p, c.second);
        put(p, c.result);
    });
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
