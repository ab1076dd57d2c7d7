#pragma once

// A big-endian data stream on an open file: unsigned writes of 1, 2 and 4
// bytes, and a sticky status.

#include <cstdint>

#include "framework/bufferedoutput.h"
#include "framework/file.h"

namespace Vyro {

// Writes unsigned integers to a file, most significant byte first. The status
// is sticky: once a write to the file has failed, it stays failed.
class DataStream {
public:
    explicit DataStream(File& file) : m_out(file) {}

    DataStream& operator<<(std::uint8_t v) { return put(v, 1); }
    DataStream& operator<<(std::uint16_t v) { return put(v, 2); }
    DataStream& operator<<(std::uint32_t v) { return put(v, 4); }

    // Bytes already laid out by the caller, written as they are.
    DataStream& writeRawData(const char* data, std::size_t size) {
        m_out.append(std::string_view(data, size));
        return *this;
    }

    bool flush() { return m_out.flush(); }
    // True while every write so far succeeded; buffered bytes are flushed
    // first, so the answer covers everything written up to now.
    bool ok() { return m_out.flush(); }

private:
    DataStream& put(std::uint32_t v, int width) {
        char bytes[4];
        for (int i = 0; i < width; ++i)
            bytes[i] = static_cast<char>(v >> (8 * (width - 1 - i)));
        m_out.append(std::string_view(bytes, static_cast<std::size_t>(width)));
        return *this;
    }

    BufferedOutput m_out;
};

} // namespace Vyro
