// The manual pages: groff reads them without a single warning, their title
// lines carry the version, and the example listing that they and
// docs/vmapdump.md show is what the programs print.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

using testutil::readFile;
using testutil::RunResult;

namespace {

const std::string SourceDir = MAPSMITH_SOURCE_DIR;
// The pages as configured, with the version filled in.
const std::string ManDir = MAPSMITH_BUILD_DIR "/man/";

// The pages this build installs: xkb2kmap's only where it was built.
const std::vector<std::string> ManPages = {"mapsmith.1", "vmapdump.1",
#ifdef MAPSMITH_HAVE_XKB2KMAP
                                           "xkb2kmap.1", "mapsmith-catalog.1"
#endif
};

bool haveGroff() {
    return testutil::runCommand({"sh", "-c", "command -v groff"}).status == 0;
}

TEST(ManPages, GroffReadsThemWithoutWarnings) {
    if (!haveGroff())
        GTEST_SKIP() << "groff is not installed";
    for (const std::string& page : ManPages) {
        // The default device, and the terminal one that man uses.
        for (const std::vector<std::string>& device :
             {std::vector<std::string>{}, std::vector<std::string>{"-Tutf8"}}) {
            std::vector<std::string> argv = {"groff", "-ww", "-man", "-z"};
            argv.insert(argv.end(), device.begin(), device.end());
            argv.push_back(ManDir + page);
            SCOPED_TRACE(::testing::PrintToString(argv));
            const RunResult r = testutil::runCommand(argv);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
    }
}

// The version that vmapdump prints is the one in the title line of both
// pages, and both come from the one number in the build.
TEST(Version, VmapdumpAndManPagesAgree) {
    const RunResult r = testutil::runVmapdump({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vmapdump " MAPSMITH_VERSION "\n");
    EXPECT_EQ(r.err, "");
    for (const std::string& page : ManPages) {
        SCOPED_TRACE(page);
        const std::string text = readFile(ManDir + page);
        const std::string title = text.substr(0, text.find('\n'));
        EXPECT_TRUE(title.starts_with(".TH ")) << title;
        EXPECT_NE(title.find(" \"mapsmith " MAPSMITH_VERSION "\" "), std::string::npos) << title;
    }
}

// The text as a roff source writes it in an example: characters that roff
// would turn into typographic ones are escaped, and anything beyond ASCII is
// named by its code point.
std::string roffEscaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\'') {
            out += "\\(aq";
        } else if (c == '`') {
            out += "\\(ga";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two- and three-byte UTF-8 sequences are all the listing holds.
            const int extra = c >= 0xE0 ? 2 : 1;
            unsigned code = c & (extra == 2 ? 0x0F : 0x1F);
            for (int k = 0; k < extra; ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\[u%04X]", code);
            out += buf;
        }
    }
    return out;
}

TEST(Docs, ExampleListingIsWhatVmapdumpPrints) {
    const std::string kmap = SourceDir + "/tests/golden/listing_example.kmap";
    const testutil::TempDir dir;
    const std::string vmap = dir.file("small.vmap");
    const RunResult converted = testutil::runProgram({kmap, vmap});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const RunResult listing = testutil::runVmapdump({vmap});
    ASSERT_EQ(listing.status, 0) << listing.err;

    const std::string doc = readFile(SourceDir + "/docs/vmapdump.md");
    EXPECT_NE(doc.find(readFile(kmap)), std::string::npos)
        << "docs/vmapdump.md should show tests/golden/listing_example.kmap";
    EXPECT_NE(doc.find(listing.out), std::string::npos)
        << "docs/vmapdump.md should show this listing:\n"
        << listing.out;

    const std::string page = readFile(ManDir + "vmapdump.1");
    EXPECT_NE(page.find(roffEscaped(readFile(kmap))), std::string::npos)
        << "man/vmapdump.1.in should show tests/golden/listing_example.kmap";
    EXPECT_NE(page.find(roffEscaped(listing.out)), std::string::npos)
        << "man/vmapdump.1.in should show this listing:\n"
        << roffEscaped(listing.out);
}

// The --kmap example of both documents is what vmapdump prints for the
// same file, named as in the example.
TEST(Docs, ExampleKeymapIsWhatVmapdumpPrints) {
    const std::string kmap = SourceDir + "/tests/golden/listing_example.kmap";
    const testutil::TempDir dir;
    const RunResult converted = testutil::runProgram({kmap, dir.file("small.vmap")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const RunResult dumped = testutil::runVmapdump({"--kmap", "small.vmap"}, dir.path());
    ASSERT_EQ(dumped.status, 0) << dumped.err;

    EXPECT_NE(readFile(SourceDir + "/docs/vmapdump.md")
                  .find("```console\n$ vmapdump --kmap small.vmap\n" + dumped.out + "```\n"),
              std::string::npos)
        << "docs/vmapdump.md should show this keymap:\n"
        << dumped.out;
    EXPECT_NE(readFile(ManDir + "vmapdump.1")
                  .find("$ vmapdump \\-\\-kmap small.vmap\n" + roffEscaped(dumped.out) + ".EE\n"),
              std::string::npos)
        << "man/vmapdump.1.in should show this keymap:\n"
        << roffEscaped(dumped.out);
}

} // namespace
