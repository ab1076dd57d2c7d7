#pragma once

// Files named at construction: reading lines (gzip-compressed ones
// decompressed), writing, identity and error state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Vyro {

class GzipStream;

// Identity of a file on disk, so that two spellings of one path compare equal.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file named at construction. The name is a byte string passed to the
// system unchanged. Reads are buffered; writes go straight to the system (the
// streams that write to a file buffer for themselves).
class File {
public:
    explicit File(std::string name);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading only. Fails for a directory as well as for a missing
    // or unreadable file.
    bool openRead();
    // Opens for writing only, creating a missing file and, when `truncate`
    // is true, emptying an existing one.
    bool openWrite(bool truncate = true);
    // Why the last openRead() or openWrite() failed, in words for a message:
    // "it is a directory", or the system's text for the error ("No such file
    // or directory"). Empty when it did not fail.
    const std::string& openFailure() const { return m_open_failure; }
    // The first bytes of the file opened for writing, to tell what it holds
    // before it is written over: up to `maxBytes` bytes from its start into
    // `bytes`, with `regular` true. Devices, pipes and sockets have no bytes
    // to look at: `regular` false and `bytes` empty. The file's offset does
    // not move. False when the bytes cannot be read (the file may be
    // write-only for this user).
    bool readStart(std::size_t maxBytes, std::string& bytes, bool& regular) const;
    // Empties the file opened for writing. Files that cannot be emptied
    // because they are no regular file (devices, pipes) count as emptied.
    bool truncate();
    // Writes to the process's standard output, through a duplicate of its
    // descriptor, so that closing this file leaves standard output open.
    bool openStandardOutput();
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // True when no byte is left to read (it may read ahead to find out).
    bool atEnd();
    // True once a read or a write has failed.
    bool hasError() const { return m_error; }

    // From here on, a file whose first two bytes are gzip's magic reads as
    // the bytes that it decompresses to (all its members, one after
    // another); any other file reads as it is. Takes effect only before the
    // first byte is read.
    void decompressGzip();
    // True once compressed data turned out damaged: the bytes decompressed
    // before the damage were read, and the file ended there.
    bool isDamaged() const { return m_damaged; }

    // Replaces `line` with the next line, up to and including its LF, with no
    // length limit; the last line may lack the LF. Returns false when nothing
    // was left to read or the read failed.
    bool readLine(std::string& line);
    // Appends up to `maxBytes` bytes to `data`; fewer only at the end of the
    // file. Returns false when a read failed.
    bool read(std::string& data, std::size_t maxBytes);

    // Writes every byte; a failed or short write sets the error state.
    bool write(std::string_view data);

    const std::string& name() const { return m_name; }

    // Device and inode of the open file.
    bool identity(FileId& id) const;
    // Device and inode of the file at `path`, if it exists.
    static bool identityOf(const std::string& path, FileId& id);

private:
    bool fill();
    bool fillDecompressed();
    // Starts decompressing when the first bytes read are gzip's magic.
    bool sniffGzip();
    // read(2) of the open file, retried when interrupted.
    std::ptrdiff_t readSome(char* buffer, std::size_t size);
    void reserveLine(std::string& line, std::size_t avail) const;

    std::string m_name;
    std::string m_open_failure;
    int m_fd = -1;
    bool m_error = false;
    bool m_eof = false;
    bool m_damaged = false;
    // Whether decompressGzip() asked to look at the first bytes, and
    // whether any were read yet.
    bool m_sniff_gzip = false;
    bool m_started = false;
    std::unique_ptr<GzipStream> m_gzip;
    // Bytes read ahead: m_buffer[m_pos, m_end) are not handed out yet. The
    // buffer is allocated once and never cleared, so a refill costs no more
    // than the read itself.
    std::unique_ptr<char[]> m_buffer;
    // What openRead() learnt of the file: its identity, and its size when it
    // is a regular file (else -1).
    bool m_read_known = false;
    FileId m_read_id;
    std::int64_t m_read_size = -1;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};

// Writes all of `data` to the open descriptor `fd`, going on after a short or
// interrupted write; false on an error, or when nothing more can be written.
bool writeAll(int fd, std::string_view data);

} // namespace Vyro
