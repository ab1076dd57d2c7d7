// Character decoders: Latin-1, the generated 8-bit tables by name, and UTF-8.

#include "framework/decoder.h"

#include "framework/charsets.h"

namespace Vyro {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Longer than any known name once normalised; longer input is unknown.
constexpr std::size_t kMaxNameLength = 16;

// Lower-cases ASCII letters and drops '-', '_' and ' '. Returns false when the
// result would not fit, which no known name does.
bool normaliseName(std::string_view name, std::string& out) {
    out.clear();
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        if (out.size() == kMaxNameLength)
            return false;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return true;
}

void appendCodePoint(std::uint32_t code, std::u16string& out) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
        return;
    }
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

} // namespace

Decoder Decoder::latin1() {
    Decoder d;
    d.m_kind = Kind::Table;
    d.m_table = nullptr;
    return d;
}

Decoder Decoder::byName(std::string_view name) {
    Decoder d;
    std::string key;
    if (!normaliseName(name, key))
        return d;
    if (key == "utf8" || key == "unicode") {
        d.m_kind = Kind::Utf8;
        return d;
    }
    if (const charsets::CharsetEntry* entry = charsets::findCharset(key)) {
        d.m_kind = Kind::Table;
        d.m_table = entry->table;
    }
    return d;
}

void Decoder::decode(std::string_view bytes, std::u16string& out) {
    switch (m_kind) {
    case Kind::Invalid:
        return;
    case Kind::Table:
        out.reserve(out.size() + bytes.size());
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back(m_table ? m_table[byte] : static_cast<char16_t>(byte));
        }
        return;
    case Kind::Utf8:
        break;
    }

    // UTF-8, following the Unicode "maximal subpart" practice for errors: the
    // bounds of the next continuation byte rule out overlong forms, surrogates
    // and values above U+10FFFF as soon as the second byte is seen.
    const auto reset = [this] {
        m_utf8_code = 0;
        m_utf8_need = 0;
        m_utf8_seen = 0;
        m_utf8_lower = 0x80;
        m_utf8_upper = 0xBF;
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (m_utf8_need == 0) {
            ++i;
            if (byte < 0x80) {
                out.push_back(static_cast<char16_t>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                m_utf8_need = 1;
                m_utf8_code = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    m_utf8_lower = 0xA0; // overlong below U+0800
                else if (byte == 0xED)
                    m_utf8_upper = 0x9F; // surrogates
                m_utf8_need = 2;
                m_utf8_code = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    m_utf8_lower = 0x90; // overlong below U+10000
                else if (byte == 0xF4)
                    m_utf8_upper = 0x8F; // above U+10FFFF
                m_utf8_need = 3;
                m_utf8_code = byte & 0x07;
            } else {
                // Continuation byte without a lead, C0, C1 or F5..FF.
                out.push_back(kReplacement);
                continue;
            }
            m_utf8_seen = 1;
            continue;
        }
        if (byte < m_utf8_lower || byte > m_utf8_upper) {
            // The pending prefix is a maximal subpart: one U+FFFD for it, then
            // the byte is looked at again as the start of something new.
            out.push_back(kReplacement);
            reset();
            continue;
        }
        ++i;
        m_utf8_lower = 0x80;
        m_utf8_upper = 0xBF;
        m_utf8_code = (m_utf8_code << 6) | (byte & 0x3F);
        ++m_utf8_seen;
        if (--m_utf8_need == 0) {
            appendCodePoint(m_utf8_code, out);
            reset();
        }
    }
}

} // namespace Vyro
