#pragma once

// gzip fixtures made in the tests from bytes, with zlib: whole members, members
// cut short, and long streams written without compressing all their bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <zlib.h>

namespace gziputil {

// Deflates `text` with a fresh stream of `windowBits` (31: a gzip member,
// -15: raw deflate data) and flushes it with `flush`.
inline std::string deflateWith(std::string_view text, int windowBits, int flush) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// One complete gzip member holding `text`.
inline std::string member(std::string_view text) {
    return deflateWith(text, 31, Z_FINISH);
}

// The start of a member holding `text`: every byte of `text` can be
// decompressed from it, but its last block and its trailer are missing.
inline std::string unfinished(std::string_view text) {
    return deflateWith(text, 31, Z_SYNC_FLUSH);
}

// Flips the bits of the byte `from_end` bytes before the end of `s`.
inline std::string flipped(std::string s, std::size_t from_end) {
    s[s.size() - from_end] = static_cast<char>(~s[s.size() - from_end]);
    return s;
}

// A gzip member of `chunk` repeated `count` times, handed out piece by piece
// so that neither the decompressed nor the compressed stream is ever held
// whole: the chunk is deflated once on its own, byte-aligned and without
// references to earlier data, and that block is repeated.
class RepeatedMember {
public:
    RepeatedMember(std::string_view chunk, std::uint64_t count)
        : m_block(deflateWith(chunk, -15, Z_FULL_FLUSH)), m_count(count) {
        const uLong one =
            crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
        uLong crc = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            crc = crc32_combine(crc, one, static_cast<z_off_t>(chunk.size()));
        m_crc = static_cast<std::uint32_t>(crc);
        m_size = static_cast<std::uint32_t>(chunk.size() * count); // modulo 2^32, as gzip keeps it
    }
    // gzip's header: deflate, no name, no time, from Unix.
    static std::string header() { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10); }
    const std::string& block() const { return m_block; }
    std::uint64_t count() const { return m_count; }
    // The final, empty block, then the checksum and the length.
    std::string trailer() const {
        std::string t("\x03\x00", 2);
        for (const std::uint32_t v : {m_crc, m_size}) {
            for (int i = 0; i < 4; ++i)
                t.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return t;
    }

private:
    std::string m_block;
    std::uint64_t m_count;
    std::uint32_t m_crc = 0;
    std::uint32_t m_size = 0;
};

} // namespace gziputil
