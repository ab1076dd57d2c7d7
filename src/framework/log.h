#pragma once

#include <functional>
#include <string_view>

namespace Vyro {

// The diagnostic log. Each call emits one warning-level message as one line;
// by default on standard error.
void logWarning(std::string_view message);

// Redirects the log (for tests); an empty function restores standard error.
// Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

} // namespace Vyro
