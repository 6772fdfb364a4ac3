// Watermarks, headers, footers and page numbers, and crops, checked on saved files with
// independent tools: pdftotext, qpdf --check and mutool rendering.
#include "core/annots/marks.hpp"

#include "core/bates/bates.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace annots = core::annots;
namespace fs = std::filesystem;

// Three pages: upright, turned 90 degrees, and one whose crop box lies inside its media box.
std::string three_pages() {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    auto page = [](int contents, const std::string& extra) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra +
               " /Resources << /Font << /F1 9 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>";
    };
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>", page(4, ""),
                           test::stream_object("BT /F1 12 Tf 200 400 Td (Alpha body) Tj ET"),
                           page(6, "/Rotate 90"), test::stream_object("BT /F1 12 Tf 200 400 Td (Beta body) Tj ET"),
                           page(8, "/CropBox [100 150 500 650]"),
                           test::stream_object("BT /F1 12 Tf 200 400 Td (Gamma body) Tj ET"), font},
                          "/Root 1 0 R");
}

std::string page_text(const fs::path& file, int page) {
    auto n = std::to_string(page);
    return test::run({"pdftotext", "-f", n, "-l", n, file.string(), "-"}).out;
}

struct Marks : ::testing::Test {
    test::TempDir dir;
    fs::path original = dir / "in.pdf";
    void SetUp() override { test::write_file(original, three_pages()); }

    fs::path probe(const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> argv = {test::probe_path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = dir / name;
        argv.insert(argv.begin() + 3, out.string());  // probe CMD IN OUT ...
        auto result = test::run(argv);
        EXPECT_EQ(result.exit_code, 0) << result.out;
        auto check = test::run({"qpdf", "--check", out.string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        return out;
    }
};

// Each mark shows on exactly the chosen pages, leaves the page's own text as it was, and
// taking the marks off brings back the original text.
TEST_F(Marks, StampedTextShowsOnTheChosenPagesOnlyAndUnstampingRestoresTheText) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;
        std::vector<bool> on;
    } cases[] = {
        {{"watermark", "--text", "SECRET", "--angle", "0", "--pages", "2-3"}, "SECRET", {false, true, true}},
        {{"header", "--text", "Head {page}/{pages}", "--pages", "1,3"}, "Head 1/3", {true, false, false}},
        {{"footer", "--text", "Foot {date}", "--date", "2026-03-07", "--pages", "2"}, "Foot 2026-03-07",
         {false, true, false}},
        {{"pagenum", "--text", "Page {page} of {pages}", "--pages", "3"}, "Page 1 of 1", {false, false, true}},
        {{"bates", "--prefix", "ABC-", "--pages", "1-2"}, "ABC-00000", {true, true, false}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"stamp", original.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto stamped = probe(args, c.args[0] + ".pdf");
        for (int page = 1; page <= 3; ++page) {
            const auto text = page_text(stamped, page);
            EXPECT_EQ(text.find(c.shown) != std::string::npos, c.on[page - 1]) << c.args[0] << " page " << page << text;
            EXPECT_NE(text.find(std::string(page == 1 ? "Alpha" : page == 2 ? "Beta" : "Gamma") + " body"),
                      std::string::npos);
        }
        auto fonts = test::run({"pdffonts", stamped.string()}).out;
        EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
        auto removed = probe({"unstamp", stamped.string()}, c.args[0] + "-off.pdf");
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(page_text(removed, page), page_text(original, page)) << c.args[0] << " page " << page;
    }
}

// The page numbers of a range start at the dialog's number; {pages} shifts with them.
TEST(HeaderFooter, PlaceholdersFollowThePagePositionAndTheOffset) {
    EXPECT_EQ(annots::fill_placeholders("Page {page} of {pages}", 5, 14, "d"), "Page 5 of 14");
    EXPECT_EQ(annots::fill_placeholders("{pages} {pages}", 1, 8, "d"), "8 8");
    EXPECT_EQ(annots::fill_placeholders("{date} {title} {page}", -3, 0, "2026-03-07"), "2026-03-07 {title} -3");
}

// The date is the system time zone's, not UTC's.
TEST(HeaderFooter, TheDateIsTodayInTheLocalZone) {
    const char* old = std::getenv("TZ");
    const std::string kept = old ? old : "";
    for (const char* zone : {"Etc/GMT-14", "Etc/GMT+12"}) {
        setenv("TZ", zone, 1);
        tzset();
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char expected[16];
        std::strftime(expected, sizeof expected, "%Y-%m-%d", &local);
        EXPECT_EQ(annots::local_date_text(), expected) << zone;
    }
    if (old) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// The first and last rows between the two that hold dark ink, as fractions of the page
// height; -1 for both when there are none.
std::pair<double, double> ink_rows(const test::Raster& r, int from_row, int to_row) {
    int first = -1, last = -1;
    for (int y = from_row; y < to_row; ++y)
        for (int x = 0; x < r.width; ++x)
            if ((r.pixel(x, y) & 0xFF) < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    if (first < 0) return {-1, -1};
    return {first / double(r.height), last / double(r.height)};
}

// On a turned page and on one with an offset crop box, a header stands at the top of the
// page as displayed, a footer at its bottom.
TEST_F(Marks, HeadersAndFootersSitAtTheDisplayedEdges) {
    auto header = probe({"stamp", original.string(), "header", "--text", "TOP", "--size", "20"}, "header.pdf");
    auto footer = probe({"stamp", original.string(), "footer", "--text", "BOTTOM", "--size", "20"}, "footer.pdf");
    for (int page : {2, 3}) {
        auto top = test::mutool_render(header, page, 36);
        auto bottom = test::mutool_render(footer, page, 36);
        ASSERT_GT(top.height, 0);
        // The page's own text lies in the middle; only the marks reach the outer fifths.
        auto [t0, t1] = ink_rows(top, 0, top.height / 5);
        EXPECT_GE(t0, 0) << page;
        EXPECT_LT(t1, 0.15) << page;
        auto [b0, b1] = ink_rows(bottom, bottom.height * 4 / 5, bottom.height);
        EXPECT_GT(b0, 0.85) << page;
        EXPECT_EQ(ink_rows(bottom, 0, bottom.height / 5).first, -1) << "nothing at the top of page " << page;
    }
}

TEST(MarkText, PdfStringsEscapeOrGoHexadecimal) {
    struct Case {
        std::string bytes, written;
    } cases[] = {{"A(B)\\", "(A\\(B\\)\\\\)"},
                 {"", "()"},
                 {"a\nb\rc\x01", "<610A620D6301>"},  // three of six printable
                 {"abcdefghij\n", "(abcdefghij\\n)"},
                 {std::string("\xFE\xFF\x00" "A", 4), "<FEFF0041>"}};
    for (const auto& c : cases) {
        std::string out;
        annots::pdf_string(out, c.bytes);
        EXPECT_EQ(out, c.written);
    }
}

TEST(Crop, CutsTheDisplayedShareOfEachPage) {
    struct Case {
        const char* extra;
        std::array<double, 4> fractions;
        const char* crop;
    } cases[] = {
        {"", {0.1, 0.25, 0.9, 0.75}, "[ 61.2 198 550.8 594 ]"},
        {"/Rotate 90", {0.1, 0.25, 0.9, 0.75}, "[ 153 79.2 459 712.8 ]"},  // the displayed top is the page's left
        {"/CropBox [100 100 500 700]", {0, 0, 0.5, 0.5}, "[ 100 400 300 700 ]"},
        {"/TrimBox [0 0 10 10] /ArtBox [0 0 1 1] /BleedBox [0 0 5 5]", {0.9, 0.75, 0.1, 0.25},
         "[ 61.2 198 550.8 594 ]"},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                                               std::string("<< /Type /Page /Parent 2 0 R ") + c.extra + " >>"},
                                              "/Root 1 0 R"));
        ASSERT_TRUE(core::pages::crop_pages(doc, {0}, c.fractions)) << c.extra;
        auto page = doc.qpdf().getObject(core::pdf::page_ids(doc).at(0));
        EXPECT_EQ(page.getKey("/CropBox").unparse(), c.crop) << c.extra;
        for (const char* key : {"/TrimBox", "/BleedBox", "/ArtBox"}) EXPECT_FALSE(page.hasKey(key));
    }
}

// One page that cannot take the crop leaves no page cropped (the edit restores the document)
// and says why.
TEST(Crop, RefusesTooSmallAreasAndAreasOutsideThePage) {
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                                          "/Root 1 0 R"));
    auto small = core::pages::crop_pages(doc, {0}, {0.5, 0.1, 0.5 + 3.0 / 612, 0.9});
    ASSERT_FALSE(small);
    EXPECT_EQ(core::pdf::core_error_text(small.error()), "the crop area is too small");
    auto outside = core::pages::crop_pages(doc, {0}, {1.2, 0.1, 1.5, 0.9});
    ASSERT_FALSE(outside);
    EXPECT_EQ(core::pdf::core_error_text(outside.error()), "the crop area lies outside the page");
}

}  // namespace

namespace {

// Text in right-to-left and joining scripts is shaped where marks set it, and reads back in
// the order it was typed.
TEST_F(Marks, MarksInEveryScriptReadBackAsTyped) {
    TEST_NEEDS(core::fonts::find_face("Noto Sans Devanagari", false, core::fonts::FaceStyle::Normal).has_value(),
               "fonts-noto-core");
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"watermark", "--text", "سري للغاية لا تنسخ", "--font", "DejaVu Sans", "--angle", "0"}, "سري للغاية لا تنسخ"},
        {{"header", "--text", "नमस्ते दुनिया क्षत्रिय", "--font", "Noto Sans Devanagari"}, "नमस्ते दुनिया क्षत्रिय"},
        {{"footer", "--text", "שלום עולם זה מבחן", "--font", "DejaVu Sans"}, "שלום עולם זה מבחן"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> args = {"stamp", original.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto stamped = probe(args, c.args[0] + ".pdf");
        std::string text = page_text(stamped, 1);
        // pdftotext marks right-to-left stretches with embedding controls.
        for (std::string_view mark : {"\u202A", "\u202B", "\u202C"})
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        // Shaped: the glyphs are placed with their own advances.
        EXPECT_NE(test::run({"qpdf", "--qdf", "--object-streams=disable", stamped.string(), (dir / "q.pdf").string()})
                      .exit_code,
                  2);
        EXPECT_NE(test::read_file(dir / "q.pdf").find("] TJ"), std::string::npos);
    }
}

}  // namespace
