// The diagnostic log: one warning line per call on standard error (and the
// platform log on Android), or to a sink that tests install.

#include "framework/log.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace Vyro {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}

// writev() until every byte is out; a short write resumes where it stopped.
void writeAll(int fd, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nowhere left to report a failing standard error
        }
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
}
} // namespace

void logWarning(std::string_view message) {
    logWarning(message, {});
}

void logWarning(std::string_view head, std::string_view tail) {
    if (sink()) {
        std::string message;
        message.reserve(head.size() + tail.size());
        message.append(head).append(tail);
        sink()(message);
        return;
    }
    // One write per message, so that lines never interleave and bytes such as
    // NUL inside a token reach the terminal as they are.
    std::fflush(stderr);
    iovec parts[3] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(tail.data()), tail.size()},
                      {const_cast<char*>("\n"), 1}};
    writeAll(STDERR_FILENO, parts, 3);
#ifdef __ANDROID__
    // Started by the platform's launcher, standard error may lead nowhere;
    // the platform log keeps the warning (up to a NUL byte, if any).
    std::string line;
    line.reserve(head.size() + tail.size());
    line.append(head).append(tail);
    __android_log_write(ANDROID_LOG_WARN, "mapsmith", line.c_str());
#endif
}

LogSink setLogSink(LogSink s) {
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace Vyro
