#pragma once

// The diagnostic log of reader warnings.

#include <functional>
#include <string_view>

namespace Vyro {

// The diagnostic log. Each call emits one warning-level message as one line;
// by default on standard error.
void logWarning(std::string_view message);
// The same for a message given in two parts, `head` then `tail`, which are
// written out without being joined first.
void logWarning(std::string_view head, std::string_view tail);

// Redirects the log (for tests); an empty function restores standard error.
// Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

} // namespace Vyro
