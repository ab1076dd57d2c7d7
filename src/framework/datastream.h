#pragma once

#include <cstdint>
#include <string>

#include "framework/file.h"

namespace Vyro {

// Writes unsigned integers to a file, most significant byte first. Bytes are
// gathered in a buffer; the status is sticky: once a write to the file has
// failed, it stays failed.
class DataStream {
public:
    explicit DataStream(File& file) : m_file(file) {}
    ~DataStream() { flush(); }
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    DataStream& operator<<(std::uint8_t v);
    DataStream& operator<<(std::uint16_t v);
    DataStream& operator<<(std::uint32_t v);

    // Hands the buffered bytes to the file; false once any write failed.
    bool flush();
    // True while every write so far succeeded; buffered bytes are flushed
    // first, so the answer covers everything written up to now.
    bool ok() { return flush(); }

private:
    void put(const char* bytes, std::size_t n);

    File& m_file;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace Vyro
