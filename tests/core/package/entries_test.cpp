/*
 * Checks how entry names in a package are ordered and classified. The ordering tests sort whole
 * lists through natural_name_order and then compare single pairs for equality, ties and very long
 * digit runs. The last test covers extensions and the picture names that depend on them.
 */
#include "core/package/entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace core;

// Digit runs compare by value and letters without regard to case, so 9 comes before 10. Names that
// are equal under both rules fall back to their bytes: "Chapter11" precedes "chapter011" because
// "C" is below "c".
TEST(PackageNaturalOrder, SortsNamesAsPagesAreNumbered) {
    std::vector<std::string> names = {"chapter011", "Chapter11", "chapter10", "chapter9"};
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return package::natural_name_order(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"chapter9", "chapter10", "Chapter11", "chapter011"}));

    // "_x" sorts before "a", which holds only if letters are compared in lower case: "_" lies
    // between the upper and lower case letters.
    names = {"page10.png", "page2.png", "Page3.png", "page3.png", "img1", "img01", "a", "9", "_x", "B", "page2.png.bak"};
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return package::natural_name_order(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"9", "_x", "a", "B", "img01", "img1", "page2.png", "page2.png.bak",
                                               "Page3.png", "page3.png", "page10.png"}));
}

TEST(PackageNaturalOrder, IsAStrictTotalOrder) {
    EXPECT_EQ(package::natural_name_order("x", "x"), std::strong_ordering::equal);
    EXPECT_EQ(package::natural_name_order("", ""), std::strong_ordering::equal);
    EXPECT_EQ(package::natural_name_order("", "a"), std::strong_ordering::less);
    EXPECT_EQ(package::natural_name_order("a1", "a"), std::strong_ordering::greater);
    EXPECT_EQ(package::natural_name_order("img01", "img1"), std::strong_ordering::less);
    EXPECT_EQ(package::natural_name_order("img1", "img01"), std::strong_ordering::greater);
    // Digit runs far longer than any integer compare by value.
    const std::string big(400, '9');
    // 400 nines against a 1 followed by 400 nines: the run with fewer digits is smaller, whatever
    // comes after it.
    EXPECT_EQ(package::natural_name_order("p" + big + "x", "p1" + big), std::strong_ordering::less);
    EXPECT_EQ(package::natural_name_order("p" + big + "8", "p1" + big), std::strong_ordering::greater);
    // Leading zeros do not add to the value, so the runs are equal and the name that ends first is
    // less.
    EXPECT_EQ(package::natural_name_order("p000" + big, "p" + big + "x"), std::strong_ordering::less);
    // UTF-8 bytes compare as they are, after ASCII.
    EXPECT_EQ(package::natural_name_order("\xC3\xA9", "z"), std::strong_ordering::greater);
}

TEST(PackageEntries, NamesAndExtensions) {
    EXPECT_EQ(package::file_extension("Book.EPUB"), "epub");
    EXPECT_EQ(package::file_extension("a.tar.GZ"), "gz");
    EXPECT_EQ(package::file_extension("noext"), "");
    EXPECT_EQ(package::file_extension("end."), "");
    EXPECT_TRUE(package::is_picture_name("x/Y.JpG"));
    // A bare "jpg" has no dot, so it has no extension.
    EXPECT_FALSE(package::is_picture_name("jpg"));
    // Every format a decoder here reads, and WebP, whose pages are named as not shown.
    for (const char* name : {"a.gif", "a.BMP", "a.tif", "a.tiff", "a.jp2", "a.webp"}) EXPECT_TRUE(package::is_picture_name(name)) << name;
    EXPECT_FALSE(package::is_picture_name("a.svg"));
    EXPECT_FALSE(package::is_picture_name("a.txt"));
}
