/*
 * Checks how read_rect turns a PDF object into a Rect: corners given in any order come out
 * lower-left first, references are followed, extra elements are ignored, and an object that lacks
 * four numbers yields no value.
 */
#include "core/pdf/rect.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace core::pdf;

TEST(ReadRect, NormalisesAndRejects) {
    struct Case {
        std::string rect;
        std::optional<Rect> out;
    } cases[] = {
        {"[10 20 0 5]", Rect{0, 5, 10, 20}},
        {"[0 0 10 10 99]", Rect{0, 0, 10, 10}},
        {"[0.5 -1.25 3 4]", Rect{0.5, -1.25, 3, 4}},
        {"[0 3 0 R 10 10]", Rect{0, 7, 10, 10}},  // elements followed through references
        {"4 0 R", Rect{1, 2, 3, 4}},
        {"[0 0 10]", std::nullopt},
        {"[0 (0) 10 10]", std::nullopt},
        {"[0 0 10 /Ten]", std::nullopt},
        {"[0 0 10 10 (extra)]", Rect{0, 0, 10, 10}},
        {"[0 9 0 R 10 10]", std::nullopt},  // a missing object is null
        {"(0 0 10 10)", std::nullopt},
    };
    for (const auto& c : cases) {
        // Objects are numbered from 1 in list order, so 3 0 R is the number 7, 4 0 R is the array
        // [1 2 3 4], and nothing has the number 9.
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /R " + c.rect + " >>", "<< /Type /Pages /Kids [] /Count 0 >>", "7",
             "[1 2 3 4]"},
            "/Root 1 0 R"));
        EXPECT_EQ(read_rect(doc.qpdf().getRoot().getKey("/R")), c.out) << c.rect;
    }
}

TEST(ReadRect, NanEndTakesTheOther) {
    auto nan = QPDFObjectHandle::newReal("nan");
    auto rect = read_rect(QPDFObjectHandle::newArray(
        {nan, QPDFObjectHandle::newInteger(4), QPDFObjectHandle::newInteger(3), nan}));
    // Here x runs from nan to 3 and y from 4 to nan; the one real number fills both ends of its
    // axis.
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(*rect, (Rect{3, 4, 3, 4}));
}
