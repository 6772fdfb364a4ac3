/*
 * Turns lists of named pictures into a PDF with one page for each picture that can be shown, and
 * checks the result both in memory and, once saved, with qpdf and pdfimages. The pictures are
 * generated by the helpers of the flow tests, whole, cut short or with a header only. Further
 * tests cover the message when no page results and the scale from pixels to page size.
 */
#include "core/ebook/picture_book.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include "../flow/pictures.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace core::ebook;
using core::package::PictureEntry;
using flow_test::make_jpeg;
using flow_test::make_png;
using flow_test::png_header_only;

// Takes the upper right corner of each page box as width and height, which holds because these
// pages start at 0 0.
std::vector<std::pair<double, double>> page_sizes(core::pdf::PdfDocument& doc) {
    std::vector<std::pair<double, double>> out;
    for (QPDFObjectHandle page : doc.qpdf().getAllPages()) {
        auto box = page.getKey("/MediaBox").getArrayAsVector();
        out.emplace_back(*core::pdf::number_value(box[2]), *core::pdf::number_value(box[3]));
    }
    return out;
}

TEST(PictureBook, PagesInNaturalNameOrderSizedToTheirPictures) {
    // The order ignores case and compares digits as numbers: Page1, page2, page10, where a plain
    // comparison would put page10 before page2. The other four entries give no page and do not
    // fail the book. At 0.75 points per pixel, 1600 x 1200 becomes 1200 x 900.
    std::vector<PictureEntry> entries = {
        {"page10.jpg", make_jpeg(40, 8)},
        {"page2.jpg", make_jpeg(20, 8)},
        {"broken.png", make_png(10, 10).substr(0, 40)},
        {"Page1.png", make_png(1600, 1200, 100)},
        {"unreadable.jpg", std::nullopt},
        {"zero.png", png_header_only(0, 5)},
        {"anim.gif", "GIF89a\x01\0\x01\0\x80\0\0"},
    };
    auto doc = pictures_to_pdf(std::move(entries));
    ASSERT_TRUE(doc) << core::pdf::core_error_text(doc.error());
    EXPECT_EQ(page_sizes(*doc), (std::vector<std::pair<double, double>>{{1200, 900}, {15, 6}, {30, 6}}));

    QPDFObjectHandle first = doc->qpdf().getAllPages()[0];
    // An image fills a square of one unit, so the matrix has to stretch it to the size of the
    // page.
    EXPECT_EQ(core::pdf::buffer_string(first.getKey("/Contents").getRawStreamData()), "q\n1200 0 0 900 0 0 cm\n/Im0 Do\nQ\n");
    EXPECT_TRUE(first.getKey("/Resources").getKey("/XObject").getKey("/Im0").isStream());

    test::TempDir dir;
    auto bytes = core::pdf::save_pdf(*doc, std::nullopt);
    ASSERT_TRUE(bytes);
    test::write_file(dir / "book.pdf", *bytes);
    auto check = test::run({"qpdf", "--check", (dir / "book.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // pdfimages: the PNG's colour with its alpha as a soft mask, the JPEGs kept as DCT.
    auto images = test::run({"pdfimages", "-list", (dir / "book.pdf").string()});
    std::vector<std::string> rows;
    std::istringstream lines(images.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        words >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        // Skips the heading and the rule below it, as only rows of images start with a page
        // number.
        if (page.empty() || !std::isdigit(static_cast<unsigned char>(page[0]))) continue;
        rows.push_back(page + " " + type + " " + width + "x" + height + " " + enc);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1 image 1600x1200 image", "1 smask 1600x1200 image",
                                              "2 image 20x8 jpeg", "3 image 40x8 jpeg"}))
        << images.out;
}

TEST(PictureBook, NothingShowableGivesTheMessage) {
    // An entry without data counts as damaged just like one cut short, hence the 2 in the message.
    // An empty list gets the first sentence alone.
    std::vector<PictureEntry> damaged = {{"a.jpg", make_jpeg(8, 8).substr(0, 30)}, {"b.png", std::nullopt}};
    auto doc = pictures_to_pdf(std::move(damaged));
    ASSERT_FALSE(doc);
    EXPECT_EQ(core::pdf::core_error_text(doc.error()),
              "This file has no pictures that can be shown. 2 of its pictures are damaged or in a format that "
              "cannot be shown here.");
    auto empty = pictures_to_pdf({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(core::pdf::core_error_text(empty.error()), "This file has no pictures that can be shown.");

    auto builder = core::flow::OutputPdf::create();
    ASSERT_TRUE(builder);
    // No page was added to the builder. The number is the count of damaged pictures, and the last
    // argument opens the sentence.
    auto one = finish_picture_book(std::move(*builder), 1, "This comic book");
    ASSERT_FALSE(one);
    EXPECT_EQ(core::pdf::core_error_text(one.error()),
              "This comic book has no pictures that can be shown. 1 of its pictures are damaged or in a format "
              "that cannot be shown here.");
}

TEST(PictureBook, PageScale) {
    struct Case {
        uint32_t w, h;
        double page_w, page_h;
    };
    // The scale is 0.75 until the longer side would pass 14,400: 20,000 x 0.75 is 15,000, so the
    // factor drops to 0.72 and 6,000 becomes 4,320. One factor serves both sides, which keeps the
    // proportions. 19,200 reaches the limit exactly and keeps 0.75.
    const Case cases[] = {{1600, 1200, 1200, 900}, {20000, 6000, 14400, 4320}, {6000, 20000, 4320, 14400},
                          {19200, 10, 14400, 7.5}, {1, 1, 0.75, 0.75}};
    for (const auto& c : cases) {
        double s = picture_page_scale(c.w, c.h);
        EXPECT_DOUBLE_EQ(c.w * s, c.page_w);
        EXPECT_DOUBLE_EQ(c.h * s, c.page_h);
    }
}

}  // namespace
