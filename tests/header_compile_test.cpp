// The --header output must compile as C++ against keyboardmap.h and hold the
// same records, in the same order, as the binary vmap made from the same
// keymap.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The struct must be declared before defaultmap.h is included, because that header only defines
// its two static arrays. Their lengths come from sizeof, so the program prints what the header
// really holds, one record per line.
const char* const PrintingProgram = R"(#include <cstdio>

#include "mapsmith/keyboardmap.h"

struct VyroEvdevKeyboardHandler {
    static const VyroKeyboardMap::Mapping s_keymap_default[];
    static const VyroKeyboardMap::Composing s_keycompose_default[];
};

#include "defaultmap.h"

int main() {
    using H = VyroEvdevKeyboardHandler;
    const unsigned long n = sizeof(H::s_keymap_default) / sizeof(H::s_keymap_default[0]);
    const unsigned long m = sizeof(H::s_keycompose_default) / sizeof(H::s_keycompose_default[0]);
    std::printf("mappings %lu\n", n);
    for (unsigned long i = 0; i < n; ++i) {
        const VyroKeyboardMap::Mapping& r = H::s_keymap_default[i];
        std::printf("%u %u %u %u %u %u\n", unsigned{r.keycode}, unsigned{r.unicode},
                    static_cast<unsigned>(r.vyrocode), unsigned{r.modifiers}, unsigned{r.flags},
                    unsigned{r.special});
    }
    std::printf("composings %lu\n", m);
    for (unsigned long i = 0; i < m; ++i) {
        const VyroKeyboardMap::Composing& c = H::s_keycompose_default[i];
        std::printf("%u %u %u\n", unsigned{c.first}, unsigned{c.second}, unsigned{c.result});
    }
    return 0;
}
)";

// Reads big-endian unsigned integers from a vmap file.
class Reader {
public:
    explicit Reader(const std::string& data) : m_data(data) {}
    // Puts the first byte in the highest place: the bytes 01 02 give (1 << 8) | 2 = 258. A file
    // that is too short makes at() throw, which fails the test instead of reading past the end.
    // With n above 4 the first bytes would be shifted out.
    unsigned take(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | static_cast<unsigned char>(m_data.at(m_pos++));
        return v;
    }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    // Only a reference is kept, so the string must outlive the reader.
    const std::string& m_data;
    std::size_t m_pos = 0;
};

// The records of a vmap file in the printing program's text form.
std::string describeVmap(const std::string& data) {
    Reader in(data);
    // A vmap starts with the letters VMAP and the number 1, four bytes each. Both counts follow,
    // before any record, so the first record starts at byte 16.
    EXPECT_EQ(in.take(4), 0x564D4150u);
    EXPECT_EQ(in.take(4), 1u);
    const unsigned n = in.take(4);
    const unsigned m = in.take(4);
    std::string text = "mappings " + std::to_string(n) + "\n";
    for (unsigned i = 0; i < n; ++i) {
        // The declarators are evaluated from left to right, which keeps the reads in file order.
        // As arguments of one call, the reads could happen in any order.
        const unsigned keycode = in.take(2), unicode = in.take(2), vyrocode = in.take(4),
                       modifiers = in.take(1), flags = in.take(1), special = in.take(2);
        for (const unsigned v : {keycode, unicode, vyrocode, modifiers, flags})
            text += std::to_string(v) + " ";
        text += std::to_string(special) + "\n";
    }
    text += "composings " + std::to_string(m) + "\n";
    for (unsigned i = 0; i < m; ++i) {
        const unsigned first = in.take(2), second = in.take(2), result = in.take(2);
        text += std::to_string(first) + " " + std::to_string(second) + " " +
                std::to_string(result) + "\n";
    }
    // Together with the exception from take, this ties the file's length to its two counts.
    EXPECT_TRUE(in.atEnd()) << "bytes after the last record";
    return text;
}

TEST(HeaderCompile, HeaderHoldsTheSameRecordsAsTheVmap) {
    const std::string compiler = MAPSMITH_CXX_COMPILER;
    // The compiler known to the build may be absent where the tests run.
    if (!testutil::fileExists(compiler))
        GTEST_SKIP() << "no C++ compiler at " << compiler;

    const std::string examples = MAPSMITH_SOURCE_DIR "/examples";
    const testutil::TempDir dir;
    const std::string header = dir.file("defaultmap.h");
    const std::string vmap = dir.file("us.vmap");

    testutil::RunResult r = testutil::runProgram({"--header", "us.kmap", header}, examples);
    ASSERT_EQ(r.status, 0) << r.err;
    r = testutil::runProgram({"us.kmap", vmap}, examples);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string source = dir.write("print_defaultmap.cpp", PrintingProgram);
    const std::string program = dir.file("print_defaultmap");
    // The first include directory serves mapsmith/keyboardmap.h and the second the generated
    // defaultmap.h. With -Werror a mere warning in the generated header fails the test too.
    r = testutil::runCommand({compiler, "-std=c++20", "-Wall", "-Wextra", "-Werror", "-I",
                              MAPSMITH_SOURCE_DIR "/src", "-I", dir.path(), source, "-o", program});
    ASSERT_EQ(r.status, 0) << "compiling the generated header failed:\n" << r.out << r.err;

    r = testutil::runBuiltProgram({program});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = describeVmap(testutil::readFile(vmap));
    // Two empty compose tables would also compare equal, so this makes sure that the example
    // really yields its four rules.
    EXPECT_NE(expected.find("composings 4\n"), std::string::npos) << expected;
    EXPECT_EQ(r.out, expected);
}

} // namespace
