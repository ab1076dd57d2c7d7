#pragma once

// The Compose table of a locale, loaded with libxkbcommon, and the compose
// rules of a layout: what it gives for a dead key (or the Compose key and a
// character) followed by a character.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "framework/mappedfile.h"

namespace Xkb2kmap {

struct ComposeTableDeleter {
    void operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
};
using ComposeTable = std::unique_ptr<xkb_compose_table, ComposeTableDeleter>;

// The Compose file of a locale, found from the locale folder `root` (its
// compose.dir and locale.alias say which file) and read from there alone: no
// environment variable and no file of the user's own takes part. The file
// is mapped, not copied, and only once a layout asks for a table: a layout
// without dead keys never reads it.
class ComposeSource {
public:
    // Finds the locale's file and checks that it opens; on failure
    // `problem` says why.
    bool load(const std::string& locale, const std::string& root, std::string& problem);

    // libxkbcommon's table for the sequences that begin with one of
    // `firsts` followed by one of `seconds`: it gives what the whole file
    // gives for those, the only ones a layout's rules are asked of.
    // nullptr, with `problem` set, when the file cannot be read or the
    // table cannot be made (libxkbcommon's messages then say why).
    ComposeTable tableFor(xkb_context* context, const std::vector<xkb_keysym_t>& firsts,
                          const std::vector<xkb_keysym_t>& seconds, std::string& problem);

private:
    bool read(const std::string& path, int depth);

    std::string m_locale;
    std::string m_path;
    bool m_read = false;
    std::vector<Vyro::MappedFile> m_files;
    // The text in order: pieces of the mapped files, an included file's
    // pieces in the place of its include line.
    std::vector<std::string_view> m_pieces;
};

// A dead key that the layout types, with the character that the keymap
// reader gives it.
struct DeadKey {
    xkb_keysym_t keysym = 0;
    std::uint16_t unicode = 0;
};

// A character that the layout types, with the keysym that types it.
struct TypedCharacter {
    std::uint16_t unicode = 0;
    xkb_keysym_t keysym = 0;
};

struct ComposeRule {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t result = 0;
};

// The rules for every dead key (in the order given) followed by every
// character (in the order given), then, when `multiKey` is true, the
// two-character sequences of the Compose key. Results that are not one
// character of the BMP make no rule.
void composeRules(xkb_compose_table* table, const std::vector<DeadKey>& deadKeys,
                  const std::vector<TypedCharacter>& characters, bool multiKey,
                  std::vector<ComposeRule>& rules);

} // namespace Xkb2kmap
