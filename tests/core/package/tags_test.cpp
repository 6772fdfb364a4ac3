/*
 * Checks reading one attribute, or the end of a name, from the raw text of a start tag. A table
 * covers quoting, prefixes, entities and broken tags, and a second test holds the raw reader to
 * the values the XML parser gives for the same tag.
 */
#include "core/package/tags.hpp"

#include "core/xml/xml.hpp"

#include <gtest/gtest.h>

using namespace core;

TEST(PackageRawTag, ReadsOneAttributeWithoutATree) {
    struct Case {
        const char* tag;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"<c r=\"B2\" s='3' t=s>", "t", "s"},
        {"<c r=\"B2\" s='3' t=s>", "s", "3"},
        {"<c r=\"B2\"/>", "r", "B2"},
        {"c r=\"B2\"", "r", "B2"},                           // without its "<"
        {"<c x:val=\"1\" val=\"2\"/>", "val", "1"},          // the first match either way
        {"<c x:val=\"1\" val=\"2\"/>", "x:val", "1"},
        {"<c bare other=\"&lt;&amp;&#x41;\"/>", "other", "<&A"},
        {"<c bare other=1>", "bare", ""},
        {"<c a = 'spaced' >", "a", "spaced"},
        {"<c a=1/b=2>", "b", "2"},                           // a lone "/" is skipped
        {"<c a=\"x>y\">", "a", "x>y"},
        {"<c a=\"never closed>", "a", std::nullopt},
        {"<c b=1 a=\"never closed>", "b", "1"},
        {"<c>", "a", std::nullopt},
        {"<c/>", "a", std::nullopt},
        {"<c a=1> b=2", "b", std::nullopt},                  // stops at the tag's end
        {"<c", "c", std::nullopt},                            // nothing but the name
        {" c a=1", "a", std::nullopt},                        // starts with a delimiter
        {"", "a", std::nullopt},
    };
    // An attribute without a value gives an empty string, an absent or unterminated one nullopt;
    // comparing optionals keeps the two apart.
    for (const auto& c : cases) EXPECT_EQ(package::raw_tag_attribute(c.tag, c.name), c.value) << c.tag << " / " << c.name;
}

TEST(PackageRawTag, AgreesWithTheTreeOnAttributeValues) {
    const std::string tag = "<w:t a='1 &amp; 2' b=\"&#x65E5;\" c=plain d>";
    // The parser gets a whole element, the raw reader below the start tag alone.
    auto tree = xml::parse(tag + "</w:t>");
    ASSERT_TRUE(tree.has_value());
    for (const auto& [name, value] : tree->attributes) EXPECT_EQ(package::raw_tag_attribute(tag, name), value) << name;
}

TEST(PackageRawTag, NameEnds) {
    EXPECT_EQ(package::tag_name_end("w:p>", 0), 3u);
    // The result is an index into the whole text, not a length: from 1, w:p ends at index 4.
    EXPECT_EQ(package::tag_name_end("<w:p w:x='1'", 1), 4u);
    EXPECT_EQ(package::tag_name_end("a\tb", 0), 1u);
    EXPECT_EQ(package::tag_name_end("a\fb", 0), 1u);
    // From 2 only b is left, with no delimiter to end it.
    EXPECT_EQ(package::tag_name_end("a=b", 2), std::nullopt);
    EXPECT_EQ(package::tag_name_end("abc", 0), std::nullopt);
    EXPECT_EQ(package::tag_name_end("abc", 7), std::nullopt);
}
