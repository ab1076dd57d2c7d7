// vmapdump --svg: the key places of a full 105-key ISO keyboard (function
// row, main block with the ISO Enter and the key beside left Shift, bottom
// row, navigation block, arrows and keypad), and what the Japanese and the
// Brazilian keyboards place otherwise.

#include "vmapdump/keyboardgeometry.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

namespace Vmap {

namespace {

// Places in quarters of a key width. Rows: function keys at 0, then the main
// block from 6 (half a key apart) in steps of 4. The navigation block starts
// at 61 and the keypad at 74, each a quarter key beyond a gap.
constexpr KeyPlace Keys[] = {
    // Function row: Esc, F1-F4, F5-F8, F9-F12 in groups, then Print,
    // Scroll Lock and Pause above the navigation block.
    {1, 0, 0, 4, 4},
    {59, 8, 0, 4, 4},
    {60, 12, 0, 4, 4},
    {61, 16, 0, 4, 4},
    {62, 20, 0, 4, 4},
    {63, 26, 0, 4, 4},
    {64, 30, 0, 4, 4},
    {65, 34, 0, 4, 4},
    {66, 38, 0, 4, 4},
    {67, 44, 0, 4, 4},
    {68, 48, 0, 4, 4},
    {87, 52, 0, 4, 4},
    {88, 56, 0, 4, 4},
    {99, 61, 0, 4, 4},
    {70, 65, 0, 4, 4},
    {119, 69, 0, 4, 4},
    // Number row.
    {41, 0, 6, 4, 4},
    {2, 4, 6, 4, 4},
    {3, 8, 6, 4, 4},
    {4, 12, 6, 4, 4},
    {5, 16, 6, 4, 4},
    {6, 20, 6, 4, 4},
    {7, 24, 6, 4, 4},
    {8, 28, 6, 4, 4},
    {9, 32, 6, 4, 4},
    {10, 36, 6, 4, 4},
    {11, 40, 6, 4, 4},
    {12, 44, 6, 4, 4},
    {13, 48, 6, 4, 4},
    {14, 52, 6, 8, 4},
    {110, 61, 6, 4, 4},
    {102, 65, 6, 4, 4},
    {104, 69, 6, 4, 4},
    {69, 74, 6, 4, 4},
    {98, 78, 6, 4, 4},
    {55, 82, 6, 4, 4},
    {74, 86, 6, 4, 4},
    // Top letter row and the ISO Enter, which reaches into the next row.
    {15, 0, 10, 6, 4},
    {16, 6, 10, 4, 4},
    {17, 10, 10, 4, 4},
    {18, 14, 10, 4, 4},
    {19, 18, 10, 4, 4},
    {20, 22, 10, 4, 4},
    {21, 26, 10, 4, 4},
    {22, 30, 10, 4, 4},
    {23, 34, 10, 4, 4},
    {24, 38, 10, 4, 4},
    {25, 42, 10, 4, 4},
    {26, 46, 10, 4, 4},
    {27, 50, 10, 4, 4},
    {28, 54, 10, 6, 8, true},
    {111, 61, 10, 4, 4},
    {107, 65, 10, 4, 4},
    {109, 69, 10, 4, 4},
    {71, 74, 10, 4, 4},
    {72, 78, 10, 4, 4},
    {73, 82, 10, 4, 4},
    {78, 86, 10, 4, 8},
    // Home row, with the ISO key left of Enter.
    {58, 0, 14, 7, 4},
    {30, 7, 14, 4, 4},
    {31, 11, 14, 4, 4},
    {32, 15, 14, 4, 4},
    {33, 19, 14, 4, 4},
    {34, 23, 14, 4, 4},
    {35, 27, 14, 4, 4},
    {36, 31, 14, 4, 4},
    {37, 35, 14, 4, 4},
    {38, 39, 14, 4, 4},
    {39, 43, 14, 4, 4},
    {40, 47, 14, 4, 4},
    {43, 51, 14, 4, 4},
    {75, 74, 14, 4, 4},
    {76, 78, 14, 4, 4},
    {77, 82, 14, 4, 4},
    // Bottom letter row: short left Shift and the extra key 86 beside it.
    {42, 0, 18, 5, 4},
    {86, 5, 18, 4, 4},
    {44, 9, 18, 4, 4},
    {45, 13, 18, 4, 4},
    {46, 17, 18, 4, 4},
    {47, 21, 18, 4, 4},
    {48, 25, 18, 4, 4},
    {49, 29, 18, 4, 4},
    {50, 33, 18, 4, 4},
    {51, 37, 18, 4, 4},
    {52, 41, 18, 4, 4},
    {53, 45, 18, 4, 4},
    {54, 49, 18, 11, 4},
    {103, 65, 18, 4, 4},
    {79, 74, 18, 4, 4},
    {80, 78, 18, 4, 4},
    {81, 82, 18, 4, 4},
    {96, 86, 18, 4, 8},
    // Bottom row.
    {29, 0, 22, 5, 4},
    {125, 5, 22, 5, 4},
    {56, 10, 22, 5, 4},
    {57, 15, 22, 25, 4},
    {100, 40, 22, 5, 4},
    {126, 45, 22, 5, 4},
    {127, 50, 22, 5, 4},
    {97, 55, 22, 5, 4},
    {105, 61, 22, 4, 4},
    {108, 65, 22, 4, 4},
    {106, 69, 22, 4, 4},
    {82, 74, 22, 8, 4},
    {83, 82, 22, 4, 4},
};

static_assert(std::size(Keys) == 105, "a full ISO keyboard has 105 keys");

// What a keyboard has otherwise than the ISO one: the keys that it lacks, and
// keys at other places or of its own.
struct Variant {
    std::span<const std::uint16_t> removed;
    std::span<const KeyPlace> placed;
};

// JIS: no key beside left Shift; Yen before a one-key Backspace; Ro before a
// short right Shift; Muhenkan, Henkan and Katakana/Hiragana around a short
// space bar, with one-key modifiers.
constexpr std::uint16_t JisRemoved[] = {86};
constexpr KeyPlace JisPlaced[] = {
    {124, 52, 6, 4, 4},  {14, 56, 6, 4, 4},   {42, 0, 18, 9, 4},   {89, 49, 18, 4, 4},
    {54, 53, 18, 7, 4},  {29, 0, 22, 5, 4},   {125, 5, 22, 4, 4},  {56, 9, 22, 4, 4},
    {94, 13, 22, 4, 4},  {57, 17, 22, 18, 4}, {92, 35, 22, 4, 4},  {93, 39, 22, 4, 4},
    {100, 43, 22, 4, 4}, {126, 47, 22, 4, 4}, {127, 51, 22, 4, 4}, {97, 55, 22, 5, 4},
};

// ABNT2: the "/?" key before a short right Shift, and the keypad's "+" one
// row high above a "." key.
constexpr KeyPlace Abnt2Placed[] = {
    {89, 49, 18, 4, 4},
    {54, 53, 18, 7, 4},
    {78, 86, 10, 4, 4},
    {121, 86, 14, 4, 4},
};

std::vector<KeyPlace> build(const Variant& v) {
    std::vector<KeyPlace> keys;
    for (const KeyPlace& k : Keys) {
        const bool gone =
            std::find(v.removed.begin(), v.removed.end(), k.keycode) != v.removed.end();
        const bool moved = std::any_of(v.placed.begin(), v.placed.end(),
                                       [&](const KeyPlace& p) { return p.keycode == k.keycode; });
        if (!gone && !moved)
            keys.push_back(k);
    }
    keys.insert(keys.end(), v.placed.begin(), v.placed.end());
    std::sort(keys.begin(), keys.end(), [](const KeyPlace& a, const KeyPlace& b) {
        return std::tie(a.y, a.x) < std::tie(b.y, b.x);
    });
    return keys;
}

bool has(std::span<const std::uint16_t> sorted, std::uint16_t keycode) {
    return std::binary_search(sorted.begin(), sorted.end(), keycode);
}

} // namespace

KeyboardKind keyboardFor(std::span<const std::uint16_t> mapped) {
    for (const std::uint16_t japanese : {92, 93, 94, 124})
        if (has(mapped, japanese))
            return KeyboardKind::Jis;
    return has(mapped, 89) ? KeyboardKind::Abnt2 : KeyboardKind::Iso;
}

const char* keyboardName(KeyboardKind kind) {
    switch (kind) {
    case KeyboardKind::Jis:
        return "109-key JIS";
    case KeyboardKind::Abnt2:
        return "107-key ABNT2";
    case KeyboardKind::Iso:
        break;
    }
    return "105-key ISO";
}

std::span<const KeyPlace> keyboardGeometry(KeyboardKind kind) {
    static const std::vector<KeyPlace> jis = build({JisRemoved, JisPlaced});
    static const std::vector<KeyPlace> abnt2 = build({{}, Abnt2Placed});
    switch (kind) {
    case KeyboardKind::Jis:
        return jis;
    case KeyboardKind::Abnt2:
        return abnt2;
    case KeyboardKind::Iso:
        break;
    }
    return Keys;
}

const KeyPlace* findKeyPlace(std::uint16_t keycode, KeyboardKind kind) {
    const auto keys = keyboardGeometry(kind);
    const auto it = std::find_if(keys.begin(), keys.end(),
                                 [&](const KeyPlace& k) { return k.keycode == keycode; });
    return it == keys.end() ? nullptr : &*it;
}

} // namespace Vmap
