#pragma once

// Character decoders: bytes into 16-bit units, stateful between calls.

#include <cstdint>
#include <string>
#include <string_view>

namespace Vyro {

// A character decoder: turns bytes of one character set into UTF-16 code
// units. It is stateful: bytes that leave a multi-byte character incomplete at
// the end of one decode() call stay pending and are decoded in front of the
// bytes of the next call.
class Decoder {
public:
    // ISO 8859-1: every byte becomes the unit of the same value. Always valid.
    static Decoder latin1();

    // Looks a character set up by name. Names match ignoring ASCII case and the
    // characters '-', '_' and ' '. An unknown name gives a decoder for which
    // isValid() is false (decoding with it yields nothing).
    static Decoder byName(std::string_view name);

    bool isValid() const { return m_kind != Kind::Invalid; }

    // Decodes `bytes` and appends the resulting units to `out`.
    void decode(std::string_view bytes, std::u16string& out);

private:
    enum class Kind : std::uint8_t { Invalid, Table, Utf8 };

    Kind m_kind = Kind::Invalid;
    const char16_t* m_table = nullptr; // 256 entries for Kind::Table; nullptr means Latin-1
    // UTF-8 state: the bytes of an incomplete sequence seen so far.
    std::uint32_t m_utf8_code = 0;
    std::uint8_t m_utf8_need = 0;     // continuation bytes still expected
    std::uint8_t m_utf8_seen = 0;     // bytes of the sequence consumed so far
    std::uint8_t m_utf8_lower = 0x80; // bounds for the next continuation byte
    std::uint8_t m_utf8_upper = 0xBF;
};

} // namespace Vyro
