// Replays saved inputs through the fuzz targets' own entry functions, so that
// every finding stays fixed and the fuzzers' checks hold on real keymaps.
// tests/fuzz_regressions/<target>/ holds inputs that once failed (or
// hand-made hostile ones); fuzz/corpus/<target>/ holds the seeds.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_entries.h"
#include "test_util.h"

namespace {

struct FuzzTarget {
    const char* name;
    bool (*run)(std::string_view);
};

const FuzzTarget Targets[] = {
    {"keymap", &mapsmith_fuzz::keymapInput},
    {"token", &mapsmith_fuzz::tokenInput},
    {"include", &mapsmith_fuzz::includeTreeInput},
};

// Names the target in test output instead of dumping the struct's bytes.
void PrintTo(const FuzzTarget& target, std::ostream* os) {
    *os << target.name;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {
protected:
    void replay(const std::string& folder) {
        const std::filesystem::path dir =
            std::filesystem::path(MAPSMITH_SOURCE_DIR) / folder / GetParam().name;
        const std::vector<std::filesystem::path> files = filesIn(dir);
        ASSERT_FALSE(files.empty()) << "no input in " << dir;
        const testutil::LogCapture quiet;
        for (const std::filesystem::path& file : files) {
            SCOPED_TRACE(file.string());
            EXPECT_TRUE(GetParam().run(testutil::readFile(file.string())));
        }
    }
};

TEST_P(FuzzInputs, SavedFindingsPassEveryCheck) {
    replay("tests/fuzz_regressions");
}

TEST_P(FuzzInputs, SeedCorpusPassesEveryCheck) {
    replay("fuzz/corpus");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(Targets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
