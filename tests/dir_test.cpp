// Directory paths as the include search uses them: normalising, the
// directory of a file, and moving up and into folders.

#include <gtest/gtest.h>

#include "framework/dir.h"

namespace {

TEST(DirTest, Normalise) {
    // Each pair holds an input and its normalised form. A ".." removes the folder before it, but
    // leading ones in a relative path stay: "../../x/.." loses only "x" and ends as "../..".
    const std::pair<const char*, const char*> cases[] = {
        {"./..", ".."},        {"a/b/..", "a"}, {"a/..", "."},         {"../../x/..", "../.."},
        {"/a/b/c/..", "/a/b"}, {"/a/..", "/"},  {"a/./b//c", "a/b/c"}, {".", "."},
    };
    for (const auto& [in, out] : cases) {
        std::string result;
        EXPECT_TRUE(Vyro::Dir::normalise(in, result)) << in;
        EXPECT_EQ(result, out) << in;
    }
    std::string result;
    // Here normalise reports failure through its return value, so the contents of result are not
    // checked.
    EXPECT_FALSE(Vyro::Dir::normalise("//..", result));
}

TEST(DirTest, ContainingAndFilePath) {
    EXPECT_EQ(Vyro::Dir::containing("us.kmap").path(), ".");
    EXPECT_EQ(Vyro::Dir::containing("/us.kmap").path(), "/");
    EXPECT_EQ(Vyro::Dir::containing("i386/qwerty/us.kmap").path(), "i386/qwerty");
    EXPECT_EQ(Vyro::Dir("/").filePath("x.inc"), "/x.inc");
    EXPECT_EQ(Vyro::Dir("a/b").filePath("x.inc"), "a/b/x.inc");
}

TEST(DirTest, UpFailsAtRoot) {
    Vyro::Dir root("/");
    // Both failing moves, cdUp at the root and cd into a missing folder, must leave the path
    // unchanged.
    EXPECT_FALSE(root.cdUp());
    EXPECT_EQ(root.path(), "/");
    Vyro::Dir tmp("/tmp");
    EXPECT_TRUE(tmp.cdUp());
    EXPECT_EQ(tmp.path(), "/");
    EXPECT_FALSE(tmp.cd("no-such-folder-here"));
    EXPECT_EQ(tmp.path(), "/");
}

} // namespace
