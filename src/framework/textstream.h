#pragma once

// A text stream on an open file: ASCII written unchanged, an end of line
// writes LF and flushes.

#include <string_view>

#include "framework/bufferedoutput.h"
#include "framework/file.h"

namespace Vyro {

// Writes ASCII text to a file unchanged. An end of line writes one LF and
// flushes; the status is sticky like that of DataStream.
class TextStream {
public:
    explicit TextStream(File& file) : m_out(file) {}

    TextStream& operator<<(std::string_view text) {
        m_out.append(text);
        return *this;
    }
    // One LF, then a flush.
    TextStream& endl() {
        m_out.append("\n");
        m_out.flush();
        return *this;
    }

    bool flush() { return m_out.flush(); }
    // True while every write that reached the file succeeded.
    bool ok() const { return !m_out.failed(); }

private:
    BufferedOutput m_out;
};

} // namespace Vyro
