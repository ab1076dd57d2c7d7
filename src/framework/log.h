#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

namespace Vyro {

// The diagnostic log. Each call emits one warning-level message as one line;
// by default on standard error.
void logWarning(std::string_view message);
// The same for a message made of `parts`, written one after the other without
// joining them first.
void logWarning(std::initializer_list<std::string_view> parts);

// Redirects the log (for tests); an empty function restores standard error.
// Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

} // namespace Vyro
