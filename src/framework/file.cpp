// Files: buffered reading by lines or by bytes, transparent reading of
// gzip-compressed files where asked for, and unbuffered writing.

#include "framework/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/gzipstream.h"

namespace Vyro {

namespace {
constexpr std::size_t ReadChunk = 16 * 1024;
}

File::File(std::string name) : m_name(std::move(name)) {}

File::~File() {
    close();
}

namespace {
// A path cannot hold a NUL byte; the system would silently cut the name there
// and open some other file. Sets `why` when the name is no path.
bool isValidPath(const std::string& name, std::string& why) {
    if (name.empty())
        why = std::strerror(ENOENT); // as the system says for ""
    else if (name.find('\0') != std::string::npos)
        why = "the name holds a NUL byte";
    else
        return true;
    return false;
}
} // namespace

bool File::openRead() {
    close();
    m_open_failure.clear();
    if (!isValidPath(m_name, m_open_failure))
        return false;
    const int fd = ::open(m_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_open_failure = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // A directory opens for reading on POSIX systems, but it is no file to
    // read lines from.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        m_open_failure = S_ISDIR(st.st_mode) ? "it is a directory" : std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // Kept for identity() and the read buffer: an open file stays the same
    // file, so nothing needs asking twice.
    m_read_id =
        FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    m_read_size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
    m_read_known = true;
    return true;
}

bool File::openWrite(bool truncate) {
    close();
    m_open_failure.clear();
    if (!isValidPath(m_name, m_open_failure))
        return false;
    const int fd =
        ::open(m_name.c_str(), O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0) | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_open_failure = errno == EISDIR ? "it is a directory" : std::strerror(errno);
        return false;
    }
    m_fd = fd;
    return true;
}

bool File::readStart(std::size_t maxBytes, std::string& bytes, bool& regular) const {
    bytes.clear();
    regular = false;
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    regular = S_ISREG(st.st_mode);
    if (!regular || st.st_size == 0 || maxBytes == 0)
        return true;
    // The descriptor may be write-only: the bytes are read through a second
    // one, which must turn out to be the same file (the name may have been
    // given to another since). Not blocking, should that other be a pipe.
    const int fd = ::open(m_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat again {};
    bool ok = ::fstat(fd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino;
    bytes.resize(std::min<std::size_t>(maxBytes, static_cast<std::size_t>(st.st_size)));
    std::size_t got = 0;
    while (ok && got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(ok ? got : 0);
    return ok;
}

bool File::openStandardOutput() {
    close();
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    m_fd = fd;
    return true;
}

bool File::truncate() {
    if (m_fd < 0)
        return false;
    if (::ftruncate(m_fd, 0) == 0)
        return true;
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 && !S_ISREG(st.st_mode);
}

void File::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_error = false;
    m_eof = false;
    m_damaged = false;
    m_sniff_gzip = false;
    m_started = false;
    m_gzip.reset();
    m_pos = 0;
    m_end = 0;
    m_read_known = false;
}

void File::decompressGzip() {
    if (!m_started)
        m_sniff_gzip = true;
}

std::ptrdiff_t File::readSome(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool File::fill() {
    if (m_fd < 0 || m_eof || m_error)
        return false;
    if (!m_buffer)
        m_buffer.reset(new char[ReadChunk]);
    m_pos = 0;
    m_end = 0;
    if (m_gzip)
        return fillDecompressed();
    const std::ptrdiff_t n = readSome(m_buffer.get(), ReadChunk);
    if (n > 0) {
        m_end = static_cast<std::size_t>(n);
        const bool first = !m_started;
        m_started = true;
        return first && m_sniff_gzip ? sniffGzip() : true;
    }
    m_started = true;
    if (n < 0)
        m_error = true;
    else
        m_eof = true;
    // Nothing more will be read: the buffer goes back to the heap now, not
    // when the file is closed, so that memory does not grow with the number
    // of files read in one run.
    m_buffer.reset();
    return false;
}

bool File::sniffGzip() {
    // A pipe may hand out a single byte first.
    if (m_end == 1 && m_buffer[0] == '\x1f') {
        const std::ptrdiff_t n = readSome(m_buffer.get() + 1, ReadChunk - 1);
        if (n < 0) {
            m_error = true;
            m_end = 0;
            m_buffer.reset();
            return false;
        }
        m_end += static_cast<std::size_t>(n);
    }
    if (!GzipStream::hasMagic(std::string_view(m_buffer.get(), m_end)))
        return true;
    m_gzip = std::make_unique<GzipStream>(
        std::string_view(m_buffer.get(), m_end),
        [this](char* buffer, std::size_t size) { return readSome(buffer, size); });
    m_end = 0;
    return fillDecompressed();
}

bool File::fillDecompressed() {
    m_end = m_gzip->read(m_buffer.get(), ReadChunk);
    if (m_end > 0)
        return true;
    if (m_gzip->failed())
        m_error = true;
    else
        m_eof = true;
    m_damaged = m_gzip->damaged();
    // As for a plain file at its end; zlib's state goes too.
    m_gzip.reset();
    m_buffer.reset();
    return false;
}

bool File::atEnd() {
    if (m_pos < m_end)
        return false;
    return !fill();
}

bool File::readLine(std::string& line) {
    line.clear();
    for (;;) {
        if (m_pos >= m_end && !fill())
            return !line.empty();
        const char* start = m_buffer.get() + m_pos;
        const std::size_t avail = m_end - m_pos;
        const void* lf = std::memchr(start, '\n', avail);
        if (lf != nullptr) {
            const std::size_t n =
                static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
            line.append(start, n);
            m_pos += n;
            return true;
        }
        if (line.size() + avail > ReadChunk && line.capacity() < line.size() + avail)
            reserveLine(line, avail);
        line.append(start, avail);
        m_pos = m_end;
    }
}

bool File::read(std::string& data, std::size_t maxBytes) {
    while (maxBytes > 0) {
        if (m_pos >= m_end && !fill())
            return !m_error;
        const std::size_t n = std::min(maxBytes, m_end - m_pos);
        data.append(m_buffer.get() + m_pos, n);
        m_pos += n;
        maxBytes -= n;
    }
    return true;
}

void File::reserveLine(std::string& line, std::size_t avail) const {
    // A line longer than a read chunk: it would be copied into larger and
    // larger buffers as it grows, each time briefly needing twice its size.
    // In a regular file the end of the line can be looked for ahead, without
    // moving the file's offset, and room for all of it taken at once.
    // (The bytes ahead of a decompressed file are compressed ones.)
    if (m_gzip)
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0)
        return;
    std::string ahead(ReadChunk, '\0');
    std::size_t more = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, ahead.data(), ahead.size(), at + static_cast<off_t>(more));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const void* lf = std::memchr(ahead.data(), '\n', static_cast<std::size_t>(n));
        if (lf != nullptr) {
            more += static_cast<std::size_t>(static_cast<const char*>(lf) - ahead.data()) + 1;
            break;
        }
        more += static_cast<std::size_t>(n);
    }
    line.reserve(line.size() + avail + more);
}

bool File::write(std::string_view data) {
    if (m_fd < 0 || m_error) {
        m_error = true;
        return false;
    }
    while (!data.empty()) {
        const ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = true;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool File::identity(FileId& id) const {
    if (m_fd >= 0 && m_read_known) {
        id = m_read_id;
        return true;
    }
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool File::identityOf(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace Vyro
