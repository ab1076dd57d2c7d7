// Converts the small keymaps in tests/golden/ with the program and compares
// the outputs byte for byte with the checked-in files next to them.
//
// With MAPSMITH_REGENERATE_GOLDEN=1 in the environment the tests rewrite the
// golden files from the program's output instead of comparing.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

const std::string GoldenDir = MAPSMITH_SOURCE_DIR "/tests/golden";

// Only the exact value "1" switches to rewriting; an unset variable, an empty one or "0" keeps the
// tests comparing.
bool regenerating() {
    const char* v = std::getenv("MAPSMITH_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

// Puts 16 bytes on a line: a space goes before each byte except the first of a line, and a line
// feed before bytes 16, 32 and so on.
std::string hexDump(const std::string& data) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Without the cast, a byte from 0x80 up could be a negative char and print as FFFFFF80
        // instead of 80.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(data[i]));
        s += (i % 16 == 0) ? (i == 0 ? "" : "\n") : " ";
        s += buf;
    }
    return s;
}

struct GoldenCase {
    // A bare name, found because the program runs with GoldenDir as its working directory.
    const char* kmap;
    const char* golden;
    bool header;
};

// GoogleTest finds this function by argument type and prints the keymap's name instead of the
// struct's bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.kmap;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ProgramOutputMatches) {
    const GoldenCase& c = GetParam();
    const testutil::TempDir out;
    const std::string produced = out.file(c.golden);
    std::vector<std::string> args;
    if (c.header)
        args.push_back("--header");
    args.insert(args.end(), {c.kmap, produced});
    const testutil::RunResult r = testutil::runProgram(args, GoldenDir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const std::string actual = testutil::readFile(produced);
    const std::string goldenPath = GoldenDir + "/" + c.golden;

    // The status assertion above has already ended the test if the program failed, so a failed run
    // cannot replace a golden file.
    if (regenerating()) {
        std::ofstream(goldenPath, std::ios::binary | std::ios::trunc) << actual;
        GTEST_SKIP() << "MAPSMITH_REGENERATE_GOLDEN=1: rewrote " << goldenPath << " from " << c.kmap
                     << " instead of comparing";
    }

    ASSERT_TRUE(testutil::fileExists(goldenPath)) << goldenPath;
    const std::string expected = testutil::readFile(goldenPath);
    // The header is text that reads well in a failure message, while the vmap is binary and needs
    // the dumps.
    if (c.header)
        EXPECT_EQ(actual, expected);
    else
        EXPECT_EQ(actual, expected) << "expected:\n"
                                    << hexDump(expected) << "\nactual:\n"
                                    << hexDump(actual);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Golden,
    ::testing::Values(GoldenCase{"one_letter.kmap", "one_letter.vmap", false},
                      GoldenCase{"one_letter_compose.kmap", "one_letter_compose.vmap", false},
                      GoldenCase{"default_header.kmap", "default_header.h", true}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) {
        // GoogleTest allows only letters, digits and underscores here, so "one_letter.vmap"
        // becomes "one_letter_vmap".
        std::string name = info.param.golden;
        for (char& ch : name)
            if (ch == '.')
                ch = '_';
        return name;
    });

} // namespace
