#pragma once

// The dependency file that a build system reads after a conversion: the
// output, and every file the run read, as one rule in Make syntax.

#include <string>
#include <string_view>
#include <vector>

// The rule "<target>: <file> ..." with one file per line. Spaces, '#' and '$'
// are escaped as Make and Ninja read them. False when a name holds a line
// break, which no rule can express.
bool formatDepfile(std::string_view target, const std::vector<std::string>& files,
                   std::string& text);

// Writes `text` to `path` through a temporary file in the same folder that is
// renamed into place, so that a reader sees the old file or the whole new one.
bool writeDepfile(const std::string& path, std::string_view text);
