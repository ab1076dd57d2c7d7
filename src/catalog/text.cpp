// JSON strings, display text, safe file names and SHA-256 for the catalog.

#include "catalog/text.h"

#include <cstdio>
#include <cstring>

namespace Catalog {

namespace {

// The next code point of `s` at `i`, or -1 (one byte consumed) where the
// bytes are not UTF-8: malformed, overlong, a surrogate or beyond U+10FFFF.
long nextCodePoint(std::string_view s, std::size_t& i) {
    // Needs i < s.size(). A failure consumes one byte, so callers always get ahead and pick up
    // again at the next good character: E2 82 41 gives -1, -1 and 'A'.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0)
        length = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        length = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        length = 4, cp = b0 & 0x07, min = 0x10000;
    // Length 0 means that the first byte cannot start a sequence; the other test keeps the loop
    // below inside the text.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` catches overlong forms: C0 AF decodes to 0x2F, which needs only one byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += length;
    return static_cast<long>(cp);
}

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

// Covers the C0 range, DEL and the C1 range. The -1 for bad bytes would count as a control too.
bool isControl(long cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        const long cp = nextCodePoint(text, i);
        char escape[16];
        if (cp < 0) {
            out += "\\ufffd";
        } else if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (isControl(cp) || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 ||
                   cp == 0x2029) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
            out += escape;
        } else {
            // Copies the original bytes: characters outside ASCII stay as UTF-8.
            out.append(text.substr(begin, i - begin));
        }
    }
    out += '"';
}

std::string displayText(std::string_view bytes) {
    std::string out;
    // Only a first guess, as one bad byte grows to the three bytes of U+FFFD. Newlines and tabs
    // count as controls and are replaced as well.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t begin = i;
        const long cp = nextCodePoint(bytes, i);
        if (cp < 0 || isControl(cp))
            out += Replacement;
        else
            out.append(bytes.substr(begin, i - begin));
    }
    return out;
}

// Works byte by byte, so a two-byte letter gives two underscores; "de(neo)" becomes "de_neo_",
// then '~' and eight digits. The longest result is 160 + 1 + 8 = 169 bytes.
std::string safeFileName(std::string_view name) {
    // A file name has at most 255 bytes; the catalog adds ".vmap" and the
    // like, and the temporary files their own suffix.
    constexpr std::size_t MaxKept = 160;
    std::string out;
    // An empty name, a leading dot and an overlong name already count as changed. The loop could
    // not notice the first or the last: it has nothing to replace in the one and stops early in
    // the other.
    bool changed = name.empty() || name.front() == '.' || name.size() > MaxKept;
    for (std::size_t i = 0; i < name.size() && out.size() < MaxKept; ++i) {
        const char c = name[i];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' ||
                          (c == '.' && i > 0);
        out += keep ? c : '_';
        changed = changed || !keep;
    }
    if (changed) {
        // '~' is not among the characters kept, so an unchanged name cannot look like a changed
        // one. The checksum covers the whole original name, so long names that differ only behind
        // the cut get different input to it.
        out += '~';
        out.append(sha256Hex(name), 0, 8);
    }
    return out;
}

// SHA-256 as FIPS 180-4 defines it.
namespace {

// One constant for each of the 64 rounds in compress. A changed digit would alter the checksums
// and with them the file names that safeFileName makes.
constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must lie between 1 and 31: with 0 or 32 one of the shifts would be by the full width, which
// C++ leaves undefined.
std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Mixes one block of 64 bytes into `h` in place, so blocks must come in the order of the data.
// Sums are meant to wrap at 32 bits.
void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
    std::uint32_t w[64];
    // The words are big-endian by definition; building them from bytes gives the same result on
    // any processor and needs no alignment.
    for (int t = 0; t < 16; ++t)
        w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
               (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = hh + S1 + ch + K[t] + w[t];
        const std::uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = S0 + maj;
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten, and `e` needs the old `d`.
        hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

} // namespace

std::string sha256Hex(std::string_view data) {
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Whole blocks are hashed straight from the data; only the rest of at most 63 bytes is copied
    // for padding.
    std::size_t full = data.size() / 64;
    for (std::size_t i = 0; i < full; ++i)
        compress(h, bytes + 64 * i);
    // The last partial block, the 0x80 marker, zeros and the length in bits.
    unsigned char tail[128] = {};
    const std::size_t rest = data.size() - 64 * full;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0)
        std::memcpy(tail, bytes + 64 * full, rest);
    tail[rest] = 0x80;
    // The marker takes 1 byte and the length 8. A rest of 55 just fits one block (55 + 9 = 64),
    // while 56 needs a second.
    const std::size_t tailSize = rest + 9 <= 64 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Writes the length big-endian into the last eight bytes, lowest byte last: for 3 bytes of
    // data, bits is 24 and the final byte 0x18.
    for (int k = 0; k < 8; ++k)
        tail[tailSize - 1 - static_cast<std::size_t>(k)] =
            static_cast<unsigned char>(bits >> (8 * k));
    compress(h, tail);
    if (tailSize == 128)
        compress(h, tail + 64);
    std::string out;
    char hex[9];
    for (std::uint32_t v : h) {
        // Eight digits with leading zeros for each of the eight words keep the result at 64
        // characters; the ninth byte of `hex` is for the terminator.
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(v));
        out += hex;
    }
    return out;
}

} // namespace Catalog
