#include "mapsmith/keymapparser.h"

#include <algorithm>
#include <string>

#include "framework/log.h"
#include "mapsmith/keymapparser_p.h"

using VyroKeyboardMap::Composing;
using VyroKeyboardMap::Mapping;

namespace VyroKeyboardMap {
bool operator<(const Mapping& m1, const Mapping& m2) {
    if (m1.keycode != m2.keycode)
        return m1.keycode < m2.keycode;
    return m1.modifiers < m2.modifiers;
}
} // namespace VyroKeyboardMap

namespace {
// The reader stores key codes 1 to 0x2FF; those get a slot in the flat index.
constexpr std::uint32_t IndexedKeycodes = 0x300;

std::uint32_t slotOf(std::uint16_t keycode, std::uint8_t modifiers) {
    return (std::uint32_t{keycode} << 8) | modifiers;
}
} // namespace

KeymapParser::KeymapParser() = default;

KeymapParser::~KeymapParser() {
    m_keycompose.clear();
    m_keymap.clear();
}

void KeymapParser::updateMapping(std::uint16_t keycode, std::uint8_t modifiers,
                                 std::uint16_t unicode, std::uint32_t vyrocode, std::uint8_t flags,
                                 std::uint16_t special) {
    const std::uint32_t slot = slotOf(keycode, modifiers);
    std::int32_t* pos = nullptr;
    if (keycode < IndexedKeycodes) {
        if (m_index.empty())
            m_index.assign(IndexedKeycodes << 8, -1);
        pos = &m_index[slot];
    } else {
        pos = &m_index_other.try_emplace(slot, -1).first->second;
    }
    if (*pos >= 0) {
        // A redefinition replaces the whole payload and keeps the record's place.
        Mapping& m = m_keymap[static_cast<std::size_t>(*pos)];
        m.unicode = unicode;
        m.vyrocode = vyrocode;
        m.flags = flags;
        m.special = special;
        return;
    }
    *pos = static_cast<std::int32_t>(m_keymap.size());
    m_keymap.push_back(Mapping{keycode, unicode, vyrocode, modifiers, flags, special});
}

void KeymapParser::sortKeymap() {
    // Records before m_sorted_count are in order since the last sort (a
    // redefinition changes no key), so only the records appended since then
    // need sorting, and one merge puts them in place.
    const auto begin = m_keymap.begin();
    const auto middle = begin + static_cast<std::ptrdiff_t>(m_sorted_count);
    const auto end = m_keymap.end();
    m_sorted_count = m_keymap.size();
    bool moved = false;
    if (!std::is_sorted(middle, end)) {
        std::sort(middle, end);
        moved = true;
    }
    if (middle != begin && middle != end && *middle < *(middle - 1)) {
        std::inplace_merge(begin, middle, end);
        moved = true;
    }
    if (!moved)
        return;
    for (std::size_t i = 0; i < m_keymap.size(); ++i) {
        const Mapping& m = m_keymap[i];
        const std::uint32_t slot = slotOf(m.keycode, m.modifiers);
        if (m.keycode < IndexedKeycodes)
            m_index[slot] = static_cast<std::int32_t>(i);
        else
            m_index_other[slot] = static_cast<std::int32_t>(i);
    }
}

void KeymapParser::warning(const FileState& st, std::string_view message, std::string_view detail) {
    // Handed to the log in parts: `detail` may be a token as long as its
    // line, which is better not copied again.
    const std::string lineno = std::to_string(st.lineno);
    Vyro::logWarning(
        {"Warning: keymap file '", st.file.name(), "', line ", lineno, ": ", message, detail});
    ++m_warning_count;
}
