// A sample of xkb-data's base.lst (every layout and variant in full is
// tools/check_xkb.sh's job): each converts, with its compose rules, into a
// keymap that mapsmith reads without a warning.

#include <gtest/gtest.h>

#include <sstream>

#include "xkb2kmap/xkb_test_util.h"

namespace {

// The layouts and variants of base.lst, as (layout, variant) pairs.
std::vector<std::pair<std::string, std::string>> baseList() {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(testutil::readFile(Xkb2kmap::systemXkbRoot() + "/rules/base.lst"));
    std::string line, section;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "!") {
            section = second;
        } else if (!first.empty() && section == "layout") {
            pairs.emplace_back(first, "");
        } else if (!first.empty() && section == "variant" && second.size() > 1 &&
                   second.back() == ':') {
            pairs.emplace_back(second.substr(0, second.size() - 1), first);
        }
    }
    return pairs;
}

TEST(BaseList, ASampleConvertsWithoutAWarning) {
    const auto pairs = baseList();
    ASSERT_GT(pairs.size(), 300u);
    int converted = 0;
    // Every 15th pair: about forty, from all over the list.
    for (std::size_t i = 0; i < pairs.size(); i += 15) {
        SCOPED_TRACE(pairs[i].first + " " + pairs[i].second);
        Xkb2kmap::Rmlvo names;
        names.layout = pairs[i].first;
        names.variant = pairs[i].second;
        const xkbtest::Converted c = xkbtest::convertAndRead(xkbtest::systemConverter(), names);
        if (!c.converted)
            continue; // libxkbcommon does not compile it ("custom")
        ++converted;
        EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
        EXPECT_GT(c.keymap.size(), 500u);
    }
    EXPECT_GT(converted, 30);
}

} // namespace
