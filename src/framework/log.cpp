#include "framework/log.h"

#include <cstdio>
#include <string>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace Vyro {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
} // namespace

void logWarning(std::string_view message) {
    if (sink()) {
        sink()(message);
        return;
    }
    // One write per message, so that lines never interleave and bytes such as
    // NUL inside a token reach the terminal as they are.
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
#ifdef __ANDROID__
    // Started by the platform's launcher, standard error may lead nowhere;
    // the platform log keeps the warning (up to a NUL byte, if any).
    line.pop_back();
    __android_log_write(ANDROID_LOG_WARN, "mapsmith", line.c_str());
#endif
}

LogSink setLogSink(LogSink s) {
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace Vyro
