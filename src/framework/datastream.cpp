/*
 * Lays unsigned integers out most significant byte first and gathers them in memory. The operators
 * pass their bytes to put(), which calls flush() once 64 KiB have gathered; a smaller remainder
 * waits for a later flush().
 */
#include "framework/datastream.h"

namespace Vyro {

namespace {
constexpr std::size_t FlushThreshold = 64 * 1024;
}

void DataStream::put(const char* bytes, std::size_t n) {
    m_buffer.append(bytes, n);
    if (m_buffer.size() >= FlushThreshold)
        flush();
}

DataStream& DataStream::operator<<(std::uint8_t v) {
    const char b[1] = {static_cast<char>(v)};
    put(b, sizeof b);
    return *this;
}

DataStream& DataStream::operator<<(std::uint16_t v) {
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    put(b, sizeof b);
    return *this;
}

DataStream& DataStream::operator<<(std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
    put(b, sizeof b);
    return *this;
}

bool DataStream::flush() {
    if (!m_buffer.empty()) {
        if (!m_failed && !m_file.write(m_buffer))
            m_failed = true;
        // Cleared even when the write failed, so a broken file makes later bytes vanish instead of
        // piling up.
        m_buffer.clear();
    }
    return !m_failed;
}

} // namespace Vyro
