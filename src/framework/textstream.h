#pragma once

#include <string>
#include <string_view>

#include "framework/file.h"

namespace Vyro {

// Writes ASCII text to a file unchanged. Text is buffered until an end of
// line, which writes one LF and flushes. The status is sticky like that of
// DataStream.
class TextStream {
public:
    explicit TextStream(File& file) : m_file(file) {}
    ~TextStream() { flush(); }
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    TextStream& operator<<(std::string_view text) {
        m_buffer.append(text);
        // Long runs of text without an end of line still go out in chunks,
        // so the buffer stays small whatever the size of a table.
        if (m_buffer.size() >= FlushThreshold)
            flush();
        return *this;
    }
    // One LF, then a flush.
    TextStream& endl();

    bool flush();
    // True while every write to the file so far succeeded. Looks only at what
    // reached the file: text after the last flush is not yet counted.
    bool ok() const { return !m_failed; }

private:
    static constexpr std::size_t FlushThreshold = 64 * 1024;

    File& m_file;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace Vyro
