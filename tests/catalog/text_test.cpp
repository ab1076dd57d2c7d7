// The catalog's text helpers: JSON that stays inert inside a page's
// <script> element, display text, safe file names, SHA-256 and the
// package versions of a dpkg status file.

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog.h"
#include "catalog/text.h"

namespace {

struct JsonCase {
    const char* name;
    // A std::string and not a C string, because one case holds a NUL byte in the middle; that row
    // passes its length explicitly.
    std::string text;
    // The expected output with its surrounding quotes, which the function writes itself.
    std::string json;
};

std::ostream& operator<<(std::ostream& os, const JsonCase& c) {
    return os << c.name;
}

const JsonCase JsonCases[] = {
    {"plain", "German (no dead keys)", "\"German (no dead keys)\""},
    {"quotes_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"end_of_script", "</script><script>alert(1)</script>",
     "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
    {"comment_start", "<!--", "\"\\u003c!--\""},
    {"ampersand", "R&D", "\"R\\u0026D\""},
    {"control_characters", std::string("a\x01\x1b[31m\x7f\n\tb", 11),
     "\"a\\u0001\\u001b[31m\\u007f\\n\\u0009b\""},
    {"line_separators", "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
    {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
    {"not_utf8", "a\xC3\x28\xFF", "\"a\\ufffd(\\ufffd\""},
    {"surrogate_bytes", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    {"utf8_kept", "\u0151 \u20AC \U0001F600", "\"\u0151 \u20AC \U0001F600\""},
};

class Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Json, StringIsEscapedForAScriptElement) {
    std::string out;
    // The function appends, so the string must start empty for the comparison to cover exactly one
    // value.
    Catalog::appendJsonString(out, GetParam().text);
    EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Texts, Json, ::testing::ValuesIn(JsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, ControlCharactersAndBadBytesBecomeReplacements) {
    EXPECT_EQ(Catalog::displayText("de-latin1"), "de-latin1");
    // Only the escape byte is replaced; "[31m" stays as ordinary text, which a terminal no longer
    // takes for a colour change.
    EXPECT_EQ(Catalog::displayText("a\x1b[31m\xFF\u0151"), "a\uFFFD[31m\uFFFD\u0151");
}

TEST(SafeFileName, KeepsPlainNamesAndNeverMergesOthers) {
    EXPECT_EQ(Catalog::safeFileName("de-latin1"), "de-latin1");
    EXPECT_EQ(Catalog::safeFileName("us+intl_x.y"), "us+intl_x.y");
    const std::string a = Catalog::safeFileName("<b>x");
    const std::string b = Catalog::safeFileName("[b]x");
    // Both names flatten to "_b_x", so the part after '~' has to tell them apart.
    EXPECT_EQ(a.substr(0, 5), "_b_x~");
    EXPECT_NE(a, b);
    EXPECT_EQ(Catalog::safeFileName("..").substr(0, 3), "_.~");
    EXPECT_EQ(Catalog::safeFileName(".hidden")[0], '_');
    // Even an empty name must give a usable, non-empty file name.
    EXPECT_EQ(Catalog::safeFileName("").substr(0, 1), "~");
    const std::string longName = Catalog::safeFileName(std::string(1000, 'a'));
    EXPECT_LT(longName.size(), 200u);
    // The two names differ only in length, so shortening alone would merge them.
    EXPECT_NE(longName, Catalog::safeFileName(std::string(1001, 'a')));
    for (const char c : Catalog::safeFileName("a/b\n\"'`$ c"))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '~') << c;
}

// FIPS 180-4's examples, and lengths around the padding's block boundary.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Catalog::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Catalog::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Catalog::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
    EXPECT_EQ(Catalog::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55 bytes, the 0x80 byte and the 8-byte length fill one block of 64 exactly; with 56 the
    // length spills into a second block.
    EXPECT_EQ(Catalog::sha256Hex(std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(Catalog::sha256Hex(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(Catalog::sha256Hex(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(PackageVersion, OnlyAnInstalledPackageOfThatName) {
    // The first entry's name begins with "xkb-data", so a prefix match would return 9. The removed
    // console-data still has a Version line, which must not count. The wanted entry comes last,
    // with another field before its version and no blank line after it.
    const std::string status = "Package: xkb-data-extra\nStatus: install ok installed\n"
                               "Version: 9\n\n"
                               "Package: console-data\nStatus: deinstall ok config-files\n"
                               "Version: 1\n\n"
                               "Package: xkb-data\nStatus: install ok installed\n"
                               "Priority: optional\nVersion: 2.35.1-1\n";
    EXPECT_EQ(Catalog::packageVersion(status, "xkb-data"), "2.35.1-1");
    EXPECT_EQ(Catalog::packageVersion(status, "console-data"), "");
    EXPECT_EQ(Catalog::packageVersion(status, "kbd"), "");
}

} // namespace
