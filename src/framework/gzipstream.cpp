// The streaming gzip decoder: zlib's inflate over one member after another,
// fed a chunk of compressed bytes at a time.

#include "framework/gzipstream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace Vyro {

namespace {
constexpr std::size_t InputChunk = 16 * 1024;
// 15: the largest window that a deflate stream may use; +16: a gzip header
// and trailer, and nothing else, around it.
constexpr int GzipWindowBits = 15 + 16;
} // namespace

struct GzipStream::Inflater {
    z_stream z{};
    bool ready = false;
    std::unique_ptr<unsigned char[]> input;
    std::size_t capacity = 0;

    ~Inflater() {
        if (ready)
            inflateEnd(&z);
    }
};

GzipStream::GzipStream(std::string_view head, Source source)
    : m_z(std::make_unique<Inflater>()), m_source(std::move(source)) {
    Inflater& in = *m_z;
    in.capacity = std::max(InputChunk, head.size());
    in.input.reset(new unsigned char[in.capacity]);
    if (!head.empty())
        std::memcpy(in.input.get(), head.data(), head.size());
    in.z.next_in = in.input.get();
    in.z.avail_in = static_cast<uInt>(head.size());
    // Only a lack of memory makes this fail; the stream then reads as
    // failed rather than as damaged data.
    in.ready = inflateInit2(&in.z, GzipWindowBits) == Z_OK;
    if (!in.ready)
        m_state = State::Failed;
}

GzipStream::~GzipStream() = default;

bool GzipStream::hasMagic(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

bool GzipStream::refill() {
    Inflater& in = *m_z;
    const std::ptrdiff_t n = m_source(reinterpret_cast<char*>(in.input.get()),
                                      std::min(in.capacity, std::size_t{UINT_MAX}));
    if (n < 0) {
        m_state = State::Failed;
        return false;
    }
    if (n == 0)
        m_input_end = true;
    in.z.next_in = in.input.get();
    in.z.avail_in = static_cast<uInt>(n);
    return true;
}

std::size_t GzipStream::read(char* out, std::size_t size) {
    z_stream& z = m_z->z;
    // zlib counts in 32 bits; a caller's buffer is far smaller anyway.
    size = std::min(size, std::size_t{UINT_MAX});
    z.next_out = reinterpret_cast<unsigned char*>(out);
    z.avail_out = static_cast<uInt>(size);
    while (m_state == State::Reading && z.avail_out > 0) {
        if (z.avail_in == 0) {
            if (m_input_end) {
                // The end of the input is the end of the stream only between
                // members; inside one, the rest of the member is missing.
                m_state = m_in_member ? State::Damaged : State::Ended;
                break;
            }
            if (!refill())
                break;
            continue;
        }
        if (!m_in_member) {
            // More bytes after a member: they must form another member. zlib
            // checks its header, so bytes that are none read as damage.
            if (inflateReset(&z) != Z_OK) {
                m_state = State::Damaged;
                break;
            }
            m_in_member = true;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            m_in_member = false; // its CRC and length matched
        } else if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0)) {
            // Went on, or waits for more input.
        } else {
            // A data error, or no progress with input and room for output:
            // either way nothing more can be decompressed, and looping on
            // would never end.
            m_state = State::Damaged;
        }
    }
    return size - z.avail_out;
}

} // namespace Vyro
