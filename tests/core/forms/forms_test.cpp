#include "core/forms/forms.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;
using namespace core::pdf;

TEST(ReadRect, NormalisesAndRejects) {
    struct Case {
        std::string rect;
        std::optional<forms::Rect> out;
    } cases[] = {
        {"[10 20 0 5]", forms::Rect{0, 5, 10, 20}},
        {"[0 0 10 10 99]", forms::Rect{0, 0, 10, 10}},
        {"[0.5 -1.25 3 4]", forms::Rect{0.5, -1.25, 3, 4}},
        {"[0 3 0 R 10 10]", forms::Rect{0, 7, 10, 10}},  // elements followed through references
        {"4 0 R", forms::Rect{1, 2, 3, 4}},
        {"[0 0 10]", std::nullopt},
        {"[0 (0) 10 10]", std::nullopt},
        {"[0 0 10 /Ten]", std::nullopt},
        {"[0 0 10 10 (extra)]", forms::Rect{0, 0, 10, 10}},
        {"[0 9 0 R 10 10]", std::nullopt},  // a missing object is null
        {"(0 0 10 10)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /R " + c.rect + " >>", "<< /Type /Pages /Kids [] /Count 0 >>", "7",
             "[1 2 3 4]"},
            "/Root 1 0 R"));
        EXPECT_EQ(forms::read_rect(doc.qpdf().getRoot().getKey("/R")), c.out) << c.rect;
    }
}

TEST(ReadRect, NanEndTakesTheOther) {
    auto nan = QPDFObjectHandle::newReal("nan");
    auto rect = forms::read_rect(QPDFObjectHandle::newArray(
        {nan, QPDFObjectHandle::newInteger(4), QPDFObjectHandle::newInteger(3), nan}));
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(*rect, (forms::Rect{3, 4, 3, 4}));
}

TEST(PageAnnotIds, ListsTheReferencesInArrayOrder) {
    struct Case {
        std::string page_entries;
        std::vector<ObjectId> want;
    };
    const Case cases[] = {
        {"/Annots [5 0 R 4 0 R]", {ObjectId(5, 0), ObjectId(4, 0)}},
        {"/Annots 6 0 R", {ObjectId(4, 0), ObjectId(5, 0)}},                    // the array held apart
        {"/Annots [<< /Subtype /Text >> 4 0 R]", {ObjectId(4, 0)}},             // a direct entry has no id
        {"", {}},
        {"/Annots 4 0 R", {}},                                                  // not an array
        {"/Annots [4 0 R 4 0 R]", {ObjectId(4, 0), ObjectId(4, 0)}},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R " + c.page_entries + " >>",
                                               "<< /Type /Annot /Subtype /Text >>", "<< /Type /Annot /Subtype /Square >>",
                                               "[4 0 R 5 0 R]"},
                                              "/Root 1 0 R"));
        EXPECT_EQ(forms::page_annot_ids(doc, ObjectId(3, 0)), c.want) << c.page_entries;
    }
    auto doc = test::parse(test::make_simple_pdf());
    EXPECT_TRUE(forms::page_annot_ids(doc, ObjectId(99, 0)).empty());  // no such page object
}
