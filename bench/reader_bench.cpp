// Reader and writer throughput on a full table: 767 key codes times 256
// keymaps, every line redefined once more so that replacements are measured
// too.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "framework/file.h"
#include "mapsmith/keymapparser.h"

namespace {

// The length is left open because makeKeymap() works out the count with sizeof, so symbols can be
// added or dropped here alone.
const char* const Symbols[] = {"a",      "B",         "F12",     "comma",      "KP_Enter",
                               "Meta_x", "Control_c", "U+20AC",  "dead_grave", "agrave",
                               "Escape", "Console_7", "Shift_L", "nul",        "+q"};

// The generator starts from 0 on each call, so the text is the same in every run and timings stay
// comparable. The second pass carries n on instead of restarting it, so the redefinitions draw new
// symbols.
std::string makeKeymap() {
    std::string text = "keymaps 0-255\n";
    unsigned n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int keycode = 1; keycode <= 767; ++keycode) {
            text += "keycode " + std::to_string(keycode) + " =";
            for (int column = 0; column < 256; ++column) {
                // Unsigned arithmetic wraps at 2^32 by definition. The low bits of such a
                // generator repeat quickly, so the index is taken from bit 16 up: the first n is
                // 12345, which shifts to 0 and picks "a".
                n = n * 1103515245u + 12345u;
                text += ' ';
                text += Symbols[(n >> 16) % (sizeof Symbols / sizeof Symbols[0])];
            }
            text += '\n';
        }
    }
    return text;
}

// The process id in the name keeps benchmarks running side by side apart. The caller removes the
// file.
std::string writeTemp(const std::string& text) {
    const std::string path = "/tmp/mapsmith-bench-" + std::to_string(::getpid()) + ".kmap";
    Vyro::File f(path);
    if (f.openWrite())
        f.write(text);
    return path;
}

// Parser and file are new in each iteration, so every parse starts with empty tables at the top of
// the file.
void BM_ParseKmap(benchmark::State& state) {
    const std::string text = makeKeymap();
    const std::string path = writeTemp(text);
    for (auto _ : state) {
        KeymapParser p;
        Vyro::File f(path);
        f.openRead();
        benchmark::DoNotOptimize(p.parseKmap(f));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_ParseKmap)->Unit(benchmark::kMillisecond);

void BM_Generate(benchmark::State& state) {
    const std::string path = writeTemp(makeKeymap());
    KeymapParser p;
    Vyro::File f(path);
    f.openRead();
    p.parseKmap(f);
    const bool header = state.range(0) != 0;
    for (auto _ : state) {
        Vyro::File out("/dev/null");
        out.openWrite();
        benchmark::DoNotOptimize(header ? p.generateHeader(out) : p.generateVmap(out));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.keymap().size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_Generate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
