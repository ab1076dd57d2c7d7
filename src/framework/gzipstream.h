#pragma once

// A streaming gzip decoder: the bytes of a file of one or more gzip members,
// decompressed a chunk at a time, so that no file is ever held whole.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace Vyro {

class GzipStream {
public:
    // Reads up to `size` compressed bytes into `buffer`: the number read, 0 at
    // the end of the input, or -1 when reading failed.
    using Source = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

    // `head` holds compressed bytes read already (the magic that told the
    // file apart); the rest comes from `source`.
    GzipStream(std::string_view head, Source source);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Decompresses up to `size` bytes into `out` and returns how many. 0 means
    // that nothing more will come: the stream ended, or damaged() or failed()
    // tells why it stopped early. The members are read one after another, as
    // their concatenation, as gzip -d does.
    std::size_t read(char* out, std::size_t size);

    // The compressed data is damaged: zlib found an error or a wrong
    // checksum or length, the input ended inside a member, or bytes after a
    // member are no further member. What came before the damage was read.
    bool damaged() const { return m_state == State::Damaged; }
    // Reading the compressed bytes failed.
    bool failed() const { return m_state == State::Failed; }

    // Whether `bytes` begin with the two bytes of gzip's magic.
    static bool hasMagic(std::string_view bytes);

private:
    enum class State { Reading, Ended, Damaged, Failed };
    struct Inflater; // zlib's state, kept out of this header

    bool refill();

    std::unique_ptr<Inflater> m_z;
    Source m_source;
    State m_state = State::Reading;
    bool m_input_end = false;
    bool m_in_member = false;
};

} // namespace Vyro
