// The parser's inner operations one at a time: the tokenizer, symbol
// resolution, the table update and the two writers on a full table. They are
// private; KeymapParserPeer (the tests' white-box access) reaches them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/file.h"
#include "mapsmith/keymapparser.h"
#include "testing/keymapparser_peer.h"

namespace {

constexpr int MaxKeycode = 767;
constexpr int Keymaps = 256;

// --- tokenizer ----------------------------------------------------------------

// A ckbcomp line of 128 symbols, the most common line of generated layouts.
std::string longLine() {
    std::string line = "keycode 30 =";
    const char* const forms[] = {"+U+0061", "+U+0041", "Control_a", "Meta_a", "Meta_Control_a"};
    for (int column = 0; column < 128; ++column)
        line += std::string(" ") + forms[column % 5];
    return line + "\n";
}

const std::vector<std::string>& tokenizerLines(int which) {
    static const std::vector<std::vector<std::string>> sets = {
        {longLine()},
        {"keycode 30 = a\n", "shift keycode 30 = A\n", "altgr control keycode 16 = U+20ac\n",
         "keycode 2 = one exclam\n"},
        {"# a comment line, skipped after its first byte\n", "\n", "   \t  \n"},
        {"include \"linux-with-alt-and-altgr\"\n", "compose '`' 'a' to U+00e0\n",
         "charset \"iso-8859-15\"\n", "keycode 30 = a#b \"quoted part\"x\n"},
    };
    return sets[static_cast<std::size_t>(which)];
}

const char* const TokenizerLabels[] = {"long line", "short lines", "comments/blank",
                                       "quotes/directives"};

// Arg 0 picks the lines; arg 1 is 1 for the per-line path of the reader, which
// walks the tokens one at a time, 0 for the call that returns a list of copies.
void BM_Tokenize(benchmark::State& state) {
    const auto& lines = tokenizerLines(static_cast<int>(state.range(0)));
    const bool scan = state.range(1) != 0;
    std::vector<std::string> tokens;
    std::size_t bytes = 0;
    for (const auto& l : lines)
        bytes += l.size();
    for (auto _ : state) {
        for (const auto& l : lines) {
            if (scan) {
                benchmark::DoNotOptimize(KeymapParserPeer::scanTokens(l));
            } else {
                tokens = KeymapParserPeer::tokenize(l);
                benchmark::DoNotOptimize(tokens.data());
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(std::string(TokenizerLabels[state.range(0)]) + (scan ? ", scanned" : ", list"));
}
BENCHMARK(BM_Tokenize)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// --- symbol resolution --------------------------------------------------------

const std::vector<std::vector<std::string>>& symbolSets() {
    static const std::vector<std::vector<std::string>> sets = {
        {"a", "z", "A", "Q", "+a", "+Z"},
        {"F1", "F12", "F24", "F35"},
        {"U+0061", "U+20ac", "u+00e9", "+U+0444", "U+4e00", "U+FFFF"},
        {"Control_a", "Meta_x", "Meta_Control_b", "Control_backslash", "Meta_one", "Meta_Escape",
         "plain_a", "Shift_Alt_F3"},
        {"KP_Enter", "dead_grave", "agrave", "BackSpace", "Shift_L", "Home", "Console_12",
         "Incr_Console", "asciitilde", "Caps_Lock"},
        {"Hex_A", "Show_Memory", "Linefeed", "F36", "Ascii_7", "Break", "Meta_nul", "nonsense"},
    };
    return sets;
}

const char* const SymbolLabels[] = {"letters",        "F-keys",      "U+XXXX",
                                    "prefixed forms", "named/alias", "unknown names"};

// Arg: one kind of symbol, or 6 for all of them mixed (every kind in turn).
void BM_ParseSymbol(benchmark::State& state) {
    std::vector<std::string> symbols;
    const auto& sets = symbolSets();
    const auto which = static_cast<std::size_t>(state.range(0));
    if (which < sets.size()) {
        symbols = sets[which];
    } else {
        for (std::size_t i = 0; i < 10; ++i)
            for (const auto& set : sets)
                symbols.push_back(set[i % set.size()]);
    }
    KeymapParser p;
    std::uint16_t unicode = 0, special = 0;
    std::uint32_t vyrocode = 0;
    std::uint8_t flags = 0;
    for (auto _ : state) {
        for (const auto& s : symbols) {
            benchmark::DoNotOptimize(
                KeymapParserPeer::parseSymbol(p, s, unicode, vyrocode, flags, special));
            benchmark::DoNotOptimize(vyrocode);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * symbols.size()));
    state.SetLabel(which < sets.size() ? SymbolLabels[which] : "mix");
}
BENCHMARK(BM_ParseSymbol)->DenseRange(0, 6);

// --- table update and writers -------------------------------------------------

// Defines every key code 1..767 in every modifier state 0..255, in key-code
// order, with payloads that vary like a real table's.
void fillMaximal(KeymapParser& p, std::uint16_t salt) {
    for (int keycode = 1; keycode <= MaxKeycode; ++keycode) {
        for (int m = 0; m < Keymaps; ++m) {
            const auto n = static_cast<std::uint32_t>(keycode * Keymaps + m + salt);
            KeymapParserPeer::updateMapping(
                p, static_cast<std::uint16_t>(keycode), static_cast<std::uint8_t>(m),
                static_cast<std::uint16_t>(n % 7 == 0 ? 0xFFFF : 0x20 + n % 0x3000),
                n % 5 == 0 ? 0x01FFFFFFu : 0x41 + n % 26 + (m & 0x0F) * 0x02000000u,
                static_cast<std::uint8_t>(n % 16), static_cast<std::uint16_t>(n % 3 ? 0 : n));
        }
    }
}

constexpr std::int64_t MaximalRecords = std::int64_t{MaxKeycode} * Keymaps;

// Each iteration starts from an empty table (built outside the timing).
void BM_UpdateMappingFill(benchmark::State& state) {
    std::optional<KeymapParser> p;
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        p.emplace();
        state.ResumeTiming();
        fillMaximal(*p, 0);
        benchmark::DoNotOptimize(p->keymap().data());
    }
    state.SetItemsProcessed(state.iterations() * MaximalRecords);
}
BENCHMARK(BM_UpdateMappingFill)->Unit(benchmark::kMillisecond);

// Every definition finds its record and replaces it in place.
void BM_UpdateMappingReplace(benchmark::State& state) {
    KeymapParser p;
    fillMaximal(p, 0);
    std::uint16_t salt = 0;
    for (auto _ : state) {
        fillMaximal(p, ++salt);
        benchmark::DoNotOptimize(p.keymap().data());
    }
    state.SetItemsProcessed(state.iterations() * MaximalRecords);
}
BENCHMARK(BM_UpdateMappingReplace)->Unit(benchmark::kMillisecond);

// Arg 0: the vmap writer, 1: the header writer; output to /dev/null.
void BM_WriteMaximal(benchmark::State& state) {
    KeymapParser p;
    fillMaximal(p, 0);
    const bool header = state.range(0) != 0;
    for (auto _ : state) {
        Vyro::File out("/dev/null");
        if (!out.openWrite()) {
            state.SkipWithError("cannot open /dev/null");
            break;
        }
        benchmark::DoNotOptimize(header ? p.generateHeader(out) : p.generateVmap(out));
    }
    state.SetItemsProcessed(state.iterations() * MaximalRecords);
    state.SetLabel(header ? "header" : "vmap");
}
BENCHMARK(BM_WriteMaximal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
