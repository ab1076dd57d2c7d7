#include "framework/log.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace Vyro {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
} // namespace

void logWarning(std::string_view message) {
    logWarning({message});
}

void logWarning(std::initializer_list<std::string_view> parts) {
    if (sink()) {
        std::string message;
        for (const std::string_view part : parts)
            message.append(part);
        sink()(message);
        return;
    }
    // One write per message, so that lines never interleave and bytes such as
    // NUL inside a token reach the terminal as they are. The parts go out as
    // they are: a part may be as long as a whole input line.
    std::vector<iovec> iov;
    iov.reserve(parts.size() + 1);
    for (const std::string_view part : parts) {
        if (!part.empty())
            iov.push_back(iovec{const_cast<char*>(part.data()), part.size()});
    }
    static char newline = '\n';
    iov.push_back(iovec{&newline, 1});
    std::fflush(stderr);
    const int fd = ::fileno(stderr);
    std::size_t first = 0;
    while (first < iov.size()) {
        const ssize_t n = ::writev(fd, iov.data() + first, static_cast<int>(iov.size() - first));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to report it
        // Skip what was written, which may end inside a part.
        auto left = static_cast<std::size_t>(n);
        while (first < iov.size() && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
}

LogSink setLogSink(LogSink s) {
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace Vyro
