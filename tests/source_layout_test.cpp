// The source folders keep to their roles: the library (framework/, mapsmith/)
// includes no program's header, and neither program folder, vmapdump/ or
// xkb2kmap/, includes the other's. What two of them share lives in the
// library they all link.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

struct FolderRule {
    const char* folder;                   // under src/
    std::vector<const char*> notIncluded; // include prefixes it must not use
};

const FolderRule FolderRules[] = {
    {"framework", {"mapsmith/", "vmapdump/", "xkb2kmap/", "testing/"}},
    {"mapsmith", {"vmapdump/", "xkb2kmap/", "testing/"}},
    {"vmapdump", {"xkb2kmap/", "testing/"}},
    {"xkb2kmap", {"vmapdump/", "testing/"}},
};

TEST(SourceLayout, NoProgramIncludesAnotherProgramsHeader) {
    for (const FolderRule& rule : FolderRules) {
        const std::filesystem::path folder =
            std::filesystem::path(MAPSMITH_SOURCE_DIR) / "src" / rule.folder;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp")
                continue;
            ++files;
            const std::string text = testutil::readFile(entry.path().string());
            for (const char* prefix : rule.notIncluded) {
                EXPECT_EQ(text.find(std::string("#include \"") + prefix), std::string::npos)
                    << entry.path() << " includes a header of " << prefix;
            }
        }
        EXPECT_GT(files, 0) << folder;
    }
}

} // namespace
