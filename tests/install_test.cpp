// `cmake --install` puts both programs and both manual pages where a
// package or a user expects them, and the installed programs run.

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_util.h"

using testutil::readFile;
using testutil::RunResult;

namespace {

TEST(Install, ProgramsAndManPagesLandUnderThePrefix) {
    const testutil::TempDir prefix;
    const RunResult install = testutil::runCommand(
        {MAPSMITH_CMAKE_COMMAND, "--install", MAPSMITH_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    for (const char* program : {"mapsmith", "vmapdump"}) {
        const std::string path = prefix.file(std::string("bin/") + program);
        SCOPED_TRACE(path);
        EXPECT_EQ(::access(path.c_str(), X_OK), 0);
        // Both print their usage and status 1 when called without arguments.
        const RunResult r = testutil::runBuiltProgram({path});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(std::string("Usage: ") + program)) << r.err;
    }
    for (const char* page : {"mapsmith.1", "vmapdump.1"}) {
        const std::string path = prefix.file(std::string("share/man/man1/") + page);
        SCOPED_TRACE(path);
        ASSERT_TRUE(testutil::fileExists(path));
        EXPECT_EQ(readFile(path), readFile(std::string(MAPSMITH_BUILD_DIR "/man/") + page));
    }
}

} // namespace
