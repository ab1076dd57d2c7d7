// Feeds arbitrary bytes to the reader as a keymap file, then writes both
// outputs, so that every path from input to output bytes is exercised.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "framework/file.h"
#include "framework/log.h"
#include "mapsmith/keymapparser.h"

namespace {

std::string scratchPath(const char* what) {
    return "/tmp/mapsmith-fuzz-" + std::to_string(::getpid()) + "-" + what;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Vyro::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    const std::string input = scratchPath("in.kmap");
    {
        Vyro::File f(input);
        if (!f.openWrite())
            return 0;
        f.write(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    KeymapParser p;
    Vyro::File in(input);
    if (in.openRead())
        p.parseKmap(in);

    Vyro::File out(scratchPath("out"));
    if (out.openWrite()) {
        p.generateVmap(out);
        p.generateHeader(out);
    }
    return 0;
}
