#pragma once

// A write buffer in front of a file, with a status that stays failed after
// the first failed or short write.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/file.h"

namespace Vyro {

// Gathers bytes for a file and hands them over in chunks. The status is
// sticky: once a write to the file has failed it stays failed, and later
// bytes are dropped.
class BufferedOutput {
public:
    explicit BufferedOutput(File& file) : m_file(file) {}
    ~BufferedOutput() { flush(); }
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    void append(std::string_view bytes) {
        // Allocated once at its full size, so that it is never copied while
        // it fills (the size of a read buffer, which it can take over).
        if (m_buffer.capacity() < Capacity)
            m_buffer.reserve(Capacity);
        if (m_buffer.size() + bytes.size() > Capacity) {
            flush();
            if (bytes.size() >= Capacity) {
                if (!m_failed && !m_file.write(bytes))
                    m_failed = true;
                return;
            }
        }
        m_buffer.append(bytes);
    }
    // Hands the buffered bytes to the file; false once any write failed.
    bool flush() {
        if (!m_buffer.empty()) {
            if (!m_failed && !m_file.write(m_buffer))
                m_failed = true;
            m_buffer.clear();
        }
        return !m_failed;
    }
    // Looks only at what reached the file: bytes after the last flush are not
    // yet counted.
    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t Capacity = 16 * 1024;

    File& m_file;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace Vyro
