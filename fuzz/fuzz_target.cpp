// One libFuzzer program per target: MAPSMITH_FUZZ_ENTRY names the entry
// function of fuzz_entries.h that this program drives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/log.h"
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Hostile input warns on nearly every line; printing all of it would
    // dominate the run time.
    Vyro::setLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A failed check is a finding like a crash: abort so that libFuzzer keeps
    // the input.
    if (!MAPSMITH_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size)))
        std::abort();
    return 0;
}
