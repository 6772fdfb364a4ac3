#include "core/pdf/entries.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace core;
using namespace core::pdf;

namespace {

// Object 3 holds one entry of each kind; 4 is an Integer, 5 a rectangle, 6 a stream.
PdfDocument entries_doc() {
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /D 3 0 R /Int 4 0 R /Stream 6 0 R >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /I 7 /Neg -3 /R 2.5 /W 3.0 /N /Name#20One /S (text) /U <FEFF00E9> /Ref 4 0 R "
            "/Dangling 99 0 R /Null null /Box [10 20 0 5] /BoxRef 5 0 R /Nums [1 2.5 4 0 R] "
            "/Mixed [1 /x] /Empty [] /Short [0 0 1] >>",
            "6",
            "[0 0 1 1]",
            test::stream_object("x", "/I 7"),
        },
        "/Root 1 0 R"));
}

struct Holder {
    PdfDocument doc = entries_doc();
    QPDFObjectHandle dict = doc.qpdf().getRoot().getKey("/D");
};

}  // namespace

TEST(Entries, IntegerTakesIntegersOnly) {
    Holder h;
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"I", 7},           {"/I", 7},           {"Neg", -3},          {"Ref", 6},
        {"R", std::nullopt}, {"W", std::nullopt}, {"N", std::nullopt}, {"S", std::nullopt},
        {"Null", std::nullopt}, {"Dangling", std::nullopt}, {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(integer_entry(h.dict, key), want) << key;
}

TEST(Entries, NumberTakesIntegersAndReals) {
    Holder h;
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"I", 7.0}, {"R", 2.5}, {"W", 3.0}, {"Ref", 6.0}, {"Neg", -3.0},
        {"N", std::nullopt}, {"S", std::nullopt}, {"Null", std::nullopt}, {"Dangling", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(number_entry(h.dict, key), want) << key;
}

TEST(Entries, NameAndTextKeepTheirKinds) {
    Holder h;
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"N", "Name One"}, {"S", std::nullopt}, {"I", std::nullopt}, {"Null", std::nullopt}, {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : names) EXPECT_EQ(name_entry(h.dict, key), want) << key;
    const std::pair<const char*, std::optional<std::string>> texts[] = {
        {"S", "text"}, {"U", "\xC3\xA9"}, {"N", std::nullopt}, {"I", std::nullopt}, {"Dangling", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : texts) EXPECT_EQ(text_entry(h.dict, key), want) << key;
}

TEST(Entries, RectanglesAndNumberArrays) {
    Holder h;
    const std::pair<const char*, std::optional<Rect>> rects[] = {
        {"Box", Rect{0, 5, 10, 20}}, {"BoxRef", Rect{0, 0, 1, 1}}, {"Short", std::nullopt},
        {"Mixed", std::nullopt},     {"I", std::nullopt},          {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : rects) EXPECT_EQ(rect_entry(h.dict, key), want) << key;
    const std::pair<const char*, std::optional<std::vector<double>>> arrays[] = {
        {"Nums", std::vector<double>{1, 2.5, 6}},  // elements followed through references
        {"Box", std::vector<double>{10, 20, 0, 5}},
        {"Empty", std::vector<double>{}},
        {"Mixed", std::nullopt},
        {"I", std::nullopt},
        {"Null", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : arrays) EXPECT_EQ(numbers_entry(h.dict, key), want) << key;
    // The lenient reading keeps the numbers of a mixed array and gives nothing for a non-array.
    const std::pair<const char*, std::vector<double>> lenient[] = {
        {"Nums", {1, 2.5, 6}}, {"Mixed", {1}}, {"Empty", {}}, {"I", {}}, {"Null", {}}, {"Missing", {}},
    };
    for (const auto& [key, want] : lenient) EXPECT_EQ(numbers_in(entry(h.dict, key)), want) << key;
}

TEST(Entries, OnlyDictionariesHoldEntries) {
    Holder h;
    auto root = h.doc.qpdf().getRoot();
    EXPECT_EQ(entry(h.dict, "Ref").getIntValue(), 6);
    EXPECT_TRUE(entry(h.dict, "Dangling").isNull());
    EXPECT_FALSE(entry(h.dict, "Dangling").isIndirect());
    // The dictionary itself given as a reference is followed; a stream's dictionary is not read.
    EXPECT_EQ(integer_entry(root.getKey("/D"), "I"), 7);
    EXPECT_EQ(integer_entry(root.getKey("/Stream"), "I"), std::nullopt);
    EXPECT_EQ(integer_entry(root.getKey("/Stream").getDict(), "I"), 7);
    EXPECT_TRUE(entry(root.getKey("/Int"), "I").isNull());
    EXPECT_TRUE(entry(QPDFObjectHandle::newNull(), "I").isNull());
    EXPECT_TRUE(entry(QPDFObjectHandle(), "I").isNull());
}

TEST(Entries, BooleansOnly) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /D 3 0 R >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /Yes true /No false /Ref 4 0 R /One 1 /Word (true) /Name /true /Null null /Dangling 99 0 R >>",
            "false",
        },
        "/Root 1 0 R"));
    auto dict = doc.qpdf().getRoot().getKey("/D");
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"Yes", true},          {"/No", false},          {"Ref", false},          {"One", std::nullopt},
        {"Word", std::nullopt}, {"Name", std::nullopt}, {"Null", std::nullopt}, {"Dangling", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(boolean_entry(dict, key), want) << key;
    EXPECT_EQ(boolean_entry(QPDFObjectHandle::newBool(true), "Yes"), std::nullopt);
}

TEST(Entries, ValueReaders) {
    EXPECT_EQ(integer_value(QPDFObjectHandle::newInteger(4)), 4);
    EXPECT_EQ(integer_value(QPDFObjectHandle::newReal("4.0")), std::nullopt);
    EXPECT_EQ(name_value(QPDFObjectHandle::newName("/DeviceRGB")), "DeviceRGB");
    EXPECT_EQ(name_value(QPDFObjectHandle::newString("DeviceRGB")), std::nullopt);
}

namespace {

// A field tree: 5 under 4 under 3; 6 and 7 each other's parent; 8 with a direct parent;
// 9 whose parent is an Integer; 11 whose parent is missing; 12 and 13 holding a null and a
// dangling V under 3; 14 with a direct parent that has a direct parent of its own.
PdfDocument tree_doc() {
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /T (top) /FT /Tx /V (g) /Ff 2 >>",
            "<< /Parent 3 0 R /T (mid) /V (p) >>",
            "<< /Parent 4 0 R /Rect [0 0 1 1] >>",
            "<< /Parent 7 0 R >>",
            "<< /Parent 6 0 R /K 1 >>",
            "<< /Parent << /FT /Btn >> >>",
            "<< /Parent 10 0 R >>",
            "5",
            "<< /Parent 99 0 R >>",
            "<< /Parent 3 0 R /V null >>",
            "<< /Parent 3 0 R /V 99 0 R >>",
            "<< /Parent << /Parent << /K 2 >> >> >>",
        },
        "/Root 1 0 R"));
}

std::vector<int> walked(QPDFObjectHandle start, int levels, Climb rules = {}) {
    std::vector<int> ids;
    for (QPDFObjectHandle node : Lineage(start, levels, rules)) ids.push_back(node.getObjectID());
    return ids;
}

std::vector<int> walked(PdfDocument& doc, int start, int levels, Climb rules = {}) {
    return walked(doc.qpdf().getObject(start, 0), levels, rules);
}

}  // namespace

TEST(Lineage, WalksUpThroughIndirectParents) {
    auto doc = tree_doc();
    const struct {
        int start;
        int levels;
        std::vector<int> ids;
    } cases[] = {
        {5, 32, {5, 4, 3}},
        {5, 2, {5, 4}},
        {5, 1, {5}},
        {5, 0, {}},
        {6, 5, {6, 7, 6, 7, 6}},  // a loop ends at the bound
        {8, 32, {8}},             // a direct parent is not followed
        {9, 32, {9}},             // nor one that is no dictionary
        {11, 32, {11}},
        {10, 32, {}},  // an Integer is no node
        {99, 32, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(walked(doc, c.start, c.levels), c.ids) << c.start << " " << c.levels;

    EXPECT_EQ(parent_of(doc.qpdf().getObject(5, 0))->getObjectID(), 4);
    for (int top : {3, 8, 9, 10, 11, 99}) EXPECT_FALSE(parent_of(doc.qpdf().getObject(top, 0))) << top;
}

TEST(Lineage, RulesForLoopsAndDirectParents) {
    auto doc = tree_doc();
    const Climb once{.once = true}, direct{.direct_parents = true}, both{.once = true, .direct_parents = true};
    const struct {
        int start;
        int levels;
        Climb rules;
        std::vector<int> ids;  // 0 for a dictionary written in place
    } cases[] = {
        {6, 5, once, {6, 7}},  // the loop is read once
        {7, 32, once, {7, 6}},
        {5, 32, once, {5, 4, 3}},
        {5, 2, once, {5, 4}},  // the bound still holds
        {8, 32, direct, {8, 0}},
        {14, 32, direct, {14, 0, 0}},
        {14, 2, direct, {14, 0}},
        {14, 32, both, {14, 0}},  // in-place dictionaries share one number
        {9, 32, direct, {9}},     // an Integer is no parent, written in place or not
        {11, 32, both, {11}},
        {6, 5, direct, {6, 7, 6, 7, 6}},
        {10, 32, both, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(walked(doc, c.start, c.levels, c.rules), c.ids) << c.start << " " << c.levels;

    // A direct start is given and, once met, kept from coming back.
    auto top = doc.qpdf().getObject(14, 0).getKey("/Parent");
    EXPECT_EQ(walked(top, 32, direct), (std::vector<int>{0, 0}));
    EXPECT_EQ(walked(top, 32, both), (std::vector<int>{0}));
    EXPECT_EQ(walked(top, 32), (std::vector<int>{0}));
}

TEST(Lineage, InheritedEntryNearestWins) {
    auto doc = tree_doc();
    const struct {
        int start;
        const char* key;
        int levels;
        const char* value;  // unparsed; nullptr when nothing is found
        int holder;
    } cases[] = {
        {5, "/FT", 32, "/Tx", 3},   // from the grandparent
        {5, "V", 32, "(p)", 4},     // the parent's wins over the grandparent's
        {5, "/Rect", 32, "[ 0 0 1 1 ]", 5},
        {5, "/FT", 3, "/Tx", 3},    // the bound counts the node itself
        {5, "/FT", 2, nullptr, 0},
        {5, "/Missing", 32, nullptr, 0},
        {6, "/K", 32, "1", 7},
        {6, "/Missing", 32, nullptr, 0},  // a loop ends
        {8, "/FT", 32, nullptr, 0},
        {9, "/FT", 32, nullptr, 0},
        {12, "/V", 32, "(g)", 3},  // a null value is not held
        {13, "/V", 32, "(g)", 3},  // nor a missing object
        {10, "/FT", 32, nullptr, 0},
    };
    for (const auto& c : cases) {
        auto found = inherited_entry(doc.qpdf().getObject(c.start, 0), c.key, c.levels);
        if (!c.value) {
            EXPECT_FALSE(found) << c.start << " " << c.key;
            continue;
        }
        ASSERT_TRUE(found) << c.start << " " << c.key;
        EXPECT_EQ(found->value.unparse(), c.value) << c.start << " " << c.key;
        EXPECT_EQ(found->holder.getObjectID(), c.holder) << c.start << " " << c.key;
    }
}
