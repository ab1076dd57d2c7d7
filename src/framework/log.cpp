#include "framework/log.h"

#include <cstdio>
#include <string>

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
}

LogSink setLogSink(LogSink s) {
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace Vyro
