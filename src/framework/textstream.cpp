/*
 * Buffers text until a flush writes it out; after one failed write, later text is dropped
 * unwritten.
 */
#include "framework/textstream.h"

namespace Vyro {

TextStream& TextStream::endl() {
    m_buffer += '\n';
    flush();
    return *this;
}

bool TextStream::flush() {
    if (!m_buffer.empty()) {
        if (!m_failed && !m_file.write(m_buffer))
            m_failed = true;
        m_buffer.clear();
    }
    return !m_failed;
}

} // namespace Vyro
