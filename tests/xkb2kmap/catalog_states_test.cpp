// Every XKB vmap of a catalog made by mapsmith-catalog against libxkbcommon,
// state by state, with the same comparison as the layouts of states_test.
// The catalog is the folder that MAPSMITH_CATALOG_DIR names
// (tools/check_catalog.sh sets it); without it the test is skipped.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "mapsmith/vmapformat.h"
#include "xkb2kmap/xkb_test_util.h"

namespace {

// The records of a vmap file; false when it is not one.
bool readVmap(const std::string& path, std::vector<VyroKeyboardMap::Mapping>& keymap) {
    const std::string bytes = testutil::readFile(path);
    if (bytes.size() < Vmap::HeaderSize || Vmap::getU32(bytes.data()) != Vmap::FileMagic)
        return false;
    const std::uint64_t mappings = Vmap::getU32(bytes.data() + 8);
    const std::uint64_t composes = Vmap::getU32(bytes.data() + 12);
    if (bytes.size() !=
        Vmap::HeaderSize + mappings * Vmap::MappingSize + composes * Vmap::ComposingSize)
        return false;
    for (std::uint64_t i = 0; i < mappings; ++i)
        keymap.push_back(
            Vmap::decodeMapping(bytes.data() + Vmap::HeaderSize + i * Vmap::MappingSize));
    return true;
}

// Layouts whose keypad xkb2kmap writes otherwise than libxkbcommon types it
// (the whole catalog found them; xkb2kmap's to settle): Shift or AltGr on a
// keypad key whose Num Lock level is no keypad keysym, and keypads of braille
// dots. Each must still differ, so that a fix shows here.
const std::set<std::string> KnownDifferences = {
    "br+sun_type6", "brai+left_hand", "brai+left_hand_invert",
    "hu+oldhun",    "hu+oldhunlig",   "ir+pes_keypad",
};

TEST(CatalogStates, EveryXkbVmapIsWhatXkbTypes) {
    const char* catalog = std::getenv("MAPSMITH_CATALOG_DIR");
    if (catalog == nullptr || *catalog == '\0')
        GTEST_SKIP() << "MAPSMITH_CATALOG_DIR names no catalog";
    const std::string folder = std::string(catalog) + "/xkb";
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name.size() > 5 && name.ends_with(".vmap"))
            names.push_back(name.substr(0, name.size() - 5));
    }
    ::closedir(dir);
    ASSERT_FALSE(names.empty()) << "no vmap in " << folder;
    int layouts = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // LAYOUT.vmap, or LAYOUT+VARIANT.vmap ('+' is in no XKB name).
        Xkb2kmap::Rmlvo rmlvo;
        const std::size_t plus = name.find('+');
        rmlvo.layout = name.substr(0, plus);
        rmlvo.variant = plus == std::string::npos ? "" : name.substr(plus + 1);
        std::vector<VyroKeyboardMap::Mapping> keymap;
        ASSERT_TRUE(readVmap(folder + "/" + name + ".vmap", keymap));
        xkbtest::XkbReference ref(rmlvo);
        ASSERT_TRUE(ref.ok());
        std::vector<std::string> differences;
        int compared = 0;
        xkbtest::compareStates(keymap, ref, differences, compared);
        if (KnownDifferences.count(name) != 0)
            EXPECT_FALSE(differences.empty()) << "now the same as XKB: take it off the list";
        else
            EXPECT_TRUE(differences.empty())
                << differences.size() << " differences, the first: " << differences.front();
        EXPECT_GT(compared, 40);
        ++layouts;
    }
    std::printf("%d XKB layouts of %s compared with libxkbcommon\n", layouts, catalog);
}

} // namespace
