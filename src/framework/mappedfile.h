#pragma once

// A regular file mapped read-only into memory: its bytes without a copy,
// for large files that are only looked through.

#include <cstddef>
#include <string>
#include <string_view>

namespace Vyro {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file at `path`; false when it cannot be opened or is
    // no regular file. An empty file maps as an empty view.
    bool map(const std::string& path);
    std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    void unmap();

    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace Vyro
