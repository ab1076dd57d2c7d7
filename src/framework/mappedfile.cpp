// Read-only file mappings.

#include "framework/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Vyro {

MappedFile::~MappedFile() {
    unmap();
}

// The source is left empty, so only one of the two objects unmaps the memory.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Moving onto itself must not unmap, or the mapping would be lost.
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MappedFile::unmap() {
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool MappedFile::map(const std::string& path) {
    // The old mapping goes first, so a failed call leaves the object empty and earlier views are
    // no longer valid.
    unmap();
    // c_str() would end at an embedded NUL and open a different path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap() rejects a length of zero, so an empty file succeeds without a mapping.
    if (ok && st.st_size > 0) {
        void* data =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ok = data != MAP_FAILED;
        if (ok) {
            m_data = data;
            m_size = static_cast<std::size_t>(st.st_size);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace Vyro
