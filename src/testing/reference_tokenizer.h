#pragma once

// The tokenizer's rules applied one byte at a time, as plainly as they read,
// without any of the parser's shortcuts. The tests and the fuzz targets check
// the parser's tokenizer against it.

#include <string>
#include <string_view>
#include <vector>

namespace mapsmith_testing {

std::vector<std::string> referenceTokenize(std::string_view line);

} // namespace mapsmith_testing
