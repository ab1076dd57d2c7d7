// The rules registry reader: what it takes from a layoutList, and the
// documents it refuses (each with the line of the fault).

#include <gtest/gtest.h>

#include <string>

#include "catalog/rulesxml.h"

namespace {

using Catalog::readRulesXml;
using Catalog::RulesLayout;

// A registry as xkb-data writes it, in small: a model list to pass over, a
// layout with a variant of its own languages and one that inherits them,
// comments, references and a second layout.
constexpr const char* Registry = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xkbConfigRegistry SYSTEM "xkb.dtd">
<xkbConfigRegistry version="1.1">
  <modelList>
    <model><configItem><name>pc105</name><description>Generic 105-key PC</description></configItem></model>
  </modelList>
  <layoutList>
    <layout>
      <configItem>
        <name>de</name>
        <!-- Keyboard indicator for German layouts -->
        <shortDescription>de</shortDescription>
        <description>German</description>
        <countryList><iso3166Id>DE</iso3166Id></countryList>
        <languageList><iso639Id>ger</iso639Id></languageList>
      </configItem>
      <variantList>
        <variant>
          <configItem>
            <name>nodeadkeys</name>
            <description>German   (no dead
               keys)</description>
          </configItem>
        </variant>
        <variant>
          <configItem>
            <name>dsb</name>
            <description>Lower Sorbian &amp; &#x151;&#337; &lt;b&gt;</description>
            <languageList><iso639Id>dsb</iso639Id></languageList>
          </configItem>
        </variant>
      </variantList>
    </layout>
    <layout>
      <configItem>
        <name>hu</name>
        <description><![CDATA[Hungarian <raw>]]></description>
      </configItem>
    </layout>
  </layoutList>
  <optionList>
    <group allowMultipleSelection="true">
      <configItem><name>grp</name><description>Switching</description></configItem>
      <option><configItem><name>grp:switch</name><description>Right Alt</description></configItem></option>
    </group>
  </optionList>
</xkbConfigRegistry>
)xml";

// The result is a flat list in document order, each layout followed by its variants: de, de with
// nodeadkeys, de with dsb, then hu. The names and descriptions under modelList and optionList sit
// in configItem elements too, but must add no entries.
TEST(RulesXml, ReadsLayoutsAndVariantsWithTheirLanguages) {
    std::vector<RulesLayout> layouts;
    std::string problem;
    ASSERT_TRUE(readRulesXml(Registry, layouts, problem)) << problem;
    // An assertion, not an expectation: with fewer entries the indexing below would run past the
    // end of the vector.
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(layouts[0].layout, "de");
    EXPECT_EQ(layouts[0].variant, "");
    EXPECT_EQ(layouts[0].description, "German");
    EXPECT_EQ(layouts[0].shortDescription, "de");
    EXPECT_EQ(layouts[0].countries, std::vector<std::string>{"DE"});
    // A variant without lists of its own takes its layout's.
    EXPECT_EQ(layouts[1].layout, "de");
    EXPECT_EQ(layouts[1].variant, "nodeadkeys");
    // The registry text has three spaces before the bracket and a line break with indentation
    // after "dead"; each run of white space becomes one space.
    EXPECT_EQ(layouts[1].description, "German (no dead keys)");
    EXPECT_EQ(layouts[1].languages, std::vector<std::string>{"ger"});
    EXPECT_EQ(layouts[1].countries, std::vector<std::string>{"DE"});
    EXPECT_EQ(layouts[2].variant, "dsb");
    // &#x151; and &#337; are the same character, since hexadecimal 151 is 337. The decoded
    // &lt;b&gt; is plain text and must not be read as a tag.
    EXPECT_EQ(layouts[2].description, "Lower Sorbian & \u0151\u0151 <b>");
    // A variant's own list replaces the layout's, so "ger" is not kept beside "dsb".
    EXPECT_EQ(layouts[2].languages, std::vector<std::string>{"dsb"});
    EXPECT_EQ(layouts[3].layout, "hu");
    EXPECT_EQ(layouts[3].description, "Hungarian <raw>");
    // hu gives no languageList, and nothing may carry over from the de layout read before it.
    EXPECT_TRUE(layouts[3].languages.empty());
}

// One refused document. The name also becomes part of the test's name, where GoogleTest accepts
// only ASCII letters, digits and underscores, without duplicates.
struct Refused {
    const char* name;
    std::string document;
    // Only a prefix is compared, so the rest of a message can be reworded without touching the
    // table.
    const char* problem; // how the message starts
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refused. Without it a failing case would be printed as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Refused& r) {
    return os << r.name;
}

const std::string Open = "<xkbConfigRegistry>\n<layoutList>\n";
const std::string Close = "</layoutList>\n</xkbConfigRegistry>\n";

// Nesting deeper than any registry: refused, not followed.
std::string deepDocument() {
    std::string document = Open;
    for (int i = 0; i < 100; ++i)
        document += "<a>";
    return document + "\n";
}

const Refused RefusedCases[] = {
    {"entity_declarations", "<!DOCTYPE x [\n<!ENTITY a \"aaaaaaaaaa\">\n]>\n" + Open + Close,
     "line 1: a DOCTYPE with declarations"},
    {"undeclared_entity", Open + "<layout>&a;</layout>\n" + Close, "line 3: the entity \"&a;\""},
    {"control_character_reference", Open + "<layout>&#1;</layout>\n" + Close,
     "line 3: the character reference"},
    {"raw_control_character", Open + "<layout>a\x01</layout>\n" + Close,
     "line 3: a control character"},
    {"not_utf8", Open + "<layout>\xC3\x28</layout>\n" + Close, "line 3: bytes that are not UTF-8"},
    {"overlong_utf8", Open + "<layout>\xC0\xBC</layout>\n" + Close,
     "line 3: bytes that are not UTF-8"},
    {"mismatched_end_tag", Open + "<layout></variant>\n" + Close,
     "line 3: the end tag </variant> closes <layout>"},
    {"unclosed_element", Open + "<layout>\n" + "</layoutList>\n",
     "line 4: the end tag </layoutList> closes <layout>"},
    {"unclosed_at_end", Open, "line 3: the element <layoutList> is not closed"},
    {"second_root", Open + Close + "<x/>\n", "line 5: a second root element"},
    {"text_outside_root", "junk" + Open + Close, "line 1: text outside"},
    {"unquoted_attribute", Open + "<layout a=b></layout>\n" + Close, "line 3: the value of \"a\""},
    {"duplicate_attribute", Open + "<layout a='1' a='2'></layout>\n" + Close,
     "line 3: the attribute \"a\" is given twice"},
    {"lt_in_attribute", Open + "<layout a='<'></layout>\n" + Close, "line 3: '<' inside"},
    {"bare_ampersand", Open + "<layout>R&D</layout>\n" + Close,
     "line 3: a '&' that starts no reference"},
    {"double_dash_in_comment", Open + "<!-- a -- b -->\n" + Close, "line 3: \"--\" inside"},
    {"unclosed_comment", Open + "<!-- a\n", "line 3: a comment is not closed"},
    {"cdata_end_in_text", Open + "<layout>]]></layout>\n" + Close, "line 3: \"]]>\""},
    {"empty", "", "line 1: no root element"},
    {"too_deep", deepDocument(), "line 3: elements nested deeper than 64"},
};

class RulesXmlRefuses : public ::testing::TestWithParam<Refused> {};

// Runs once for each row of RefusedCases, as a test of its own, so one failing document does not
// hide the others.
TEST_P(RulesXmlRefuses, WithTheLineOfTheFault) {
    const Refused& r = GetParam();
    std::vector<RulesLayout> layouts;
    std::string problem;
    EXPECT_FALSE(readRulesXml(r.document, layouts, problem));
    // Taking a substring from position 0 cannot throw, so a message shorter than the expected
    // prefix simply fails the comparison, and the whole message is printed.
    EXPECT_EQ(problem.substr(0, std::string(r.problem).size()), r.problem) << problem;
    EXPECT_TRUE(layouts.empty());
}

// The last argument names each test after its row instead of its index, as in
// Hostile/RulesXmlRefuses.WithTheLineOfTheFault/empty, so rows can be moved without renaming
// tests.
INSTANTIATE_TEST_SUITE_P(Hostile, RulesXmlRefuses, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RulesXml, VeryLongTextIsKeptWhole) {
    // More than 65535 characters, so a length held in 16 bits or a smaller fixed buffer would show
    // up as a shortened description.
    const std::string longText(200000, 'x');
    const std::string document = Open + "<layout><configItem><name>a</name><description>" +
                                 longText + "</description></configItem></layout>" + Close;
    std::vector<RulesLayout> layouts;
    std::string problem;
    ASSERT_TRUE(readRulesXml(document, layouts, problem)) << problem;
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].description, longText);
}

} // namespace
