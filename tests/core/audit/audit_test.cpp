/*
 * Takes small PDFs built in memory through the redaction workflow: marks are applied, the result
 * is checked, a step is recorded under the catalog's /PLGN_RedactionLog, and a saved file is
 * judged later from its bytes and that record. The first tests read, append, serialize and remove
 * the record. The middle ones compare what check_saved_file finds with what redact_and_check
 * reported, and pin the pixel rule of cover_check. The last one fills a SavedFileCheck by hand and
 * reads the report by row number, so a new report row shifts its indexes. Pages count from zero in
 * marks and records, from one in messages.
 */
#include "core/audit/apply.hpp"
#include "core/audit/audit.hpp"
#include "core/audit/report.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

using namespace core;
using namespace core::audit;

namespace {

using test::stream_object;

// Two pages of Helvetica text; the catalog carries `catalog_extra`.
std::string two_pages(const std::string& catalog_extra = "", const std::string& more_objects = "") {
    // Objects are numbered by their place in this list, starting at 1, so moving or inserting an
    // entry breaks the references written inside the others. "Secret plan" stands both on the
    // first page and in the Title, so a search for one word covers both places.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("BT /F1 20 Tf 50 100 Td (Secret plan) Tj ET BT /F1 20 Tf 50 200 Td (Public) Tj ET"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 7 0 R >>",
        stream_object("BT /F1 20 Tf 50 100 Td (Other words) Tj ET"),
    };
    // The extra object takes the eighth place, which is what a catalog entry written as 8 0 R
    // points to.
    if (!more_objects.empty()) objects.push_back(more_objects);
    return test::make_pdf(objects, "/Root 1 0 R /Info << /Title (Secret plan) >>");
}

// None of these shapes is an error. An entry that is no array gives zero steps, yet
// has_redaction_record still reports it, so the two functions can disagree on purpose.
TEST(RedactionRecord, ReadsLenientlyAndNormalises) {
    struct Case {
        const char* name;
        std::string record;  // the value of the catalog key, or "" for none
        std::size_t steps;
        bool has_key;  // a reference to nothing reads as no entry at all
    };
    const Case cases[] = {
        {"no key", "", 0, false},
        {"a dictionary", "/PLGN_RedactionLog << /When (x) >>", 0, true},
        {"a number", "/PLGN_RedactionLog 5", 0, true},
        {"a reference to nothing", "/PLGN_RedactionLog 99 0 R", 0, false},
        {"a stray element between two steps", "/PLGN_RedactionLog [<< /By (a) >> 5 << /By (b) >>]", 2, true},
        {"an array given by reference", "/PLGN_RedactionLog 8 0 R", 1, true},
    };
    for (const auto& c : cases) {
        // Object 8 is in every file, but only the last case refers to it; elsewhere it must not
        // add a step.
        auto doc = test::parse(two_pages(c.record, "[<< /By (c) >>]"));
        EXPECT_EQ(read_redaction_record(doc).size(), c.steps) << c.name;
        EXPECT_EQ(has_redaction_record(doc), c.has_key) << c.name;
    }

    // An area is page, four coordinates, characters removed, characters left and a cover code. The
    // first one's corners 10 20 5 8 come back sorted as 5 8 10 20. In the third, the name /X is
    // dropped, which leaves eight numbers, and 2.7 is cut to page 2. Code 1 reads as Covered, -1
    // as NoCoverBox.
    auto doc = test::parse(two_pages(
        "/PLGN_RedactionLog [<< /Areas [[0 10 20 5 8 3 0 1] [0 1 2 3 4 5 6] [2.7 /X 1 2 3 4 1 0 -1]] "
        "/Removed [5 -1] /MetadataRemoved 1 /By <FEFF00E9> >>]"));
    const auto steps = read_redaction_record(doc);
    ASSERT_EQ(steps.size(), 1u);
    const auto& s = steps[0];
    ASSERT_EQ(s.areas.size(), 2u);  // the area of seven numbers is left out
    EXPECT_EQ(s.areas[0], (RecordedArea{0, {5, 8, 10, 20}, 3, 0, CoverCheck::Covered}));
    EXPECT_EQ(s.areas[1], (RecordedArea{2, {1, 2, 3, 4}, 1, 0, CoverCheck::NoCoverBox}));
    // The negative second count and the two absent ones all read as zero.
    EXPECT_EQ(s.removed, (std::array<std::uint64_t, 4>{5, 0, 0, 0}));
    EXPECT_FALSE(s.metadata_removed);  // an integer is no boolean
    EXPECT_EQ(s.when, "");
    EXPECT_EQ(s.by, "\xc3\xa9");

    // Repainted pictures have a count of their own; a record written when they were the second
    // count, beside the pictures removed whole, reads the same.
    for (const char* step : {"<< /Removed [3 1 0 0] /PicturesRepainted 2 >>", "<< /Removed [3 2 0 0] /PicturesRemovedWhole 1 >>"}) {
        auto with = test::parse(two_pages(std::string("/PLGN_RedactionLog [") + step + "]"));
        const auto read = read_redaction_record(with);
        ASSERT_EQ(read.size(), 1u) << step;
        // In the second form the 2 inside /Removed is the repainted count, so it moves to
        // pictures_repainted and /PicturesRemovedWhole supplies the 1 that takes its place.
        EXPECT_EQ(read[0].removed, (std::array<std::uint64_t, 4>{3, 1, 0, 0})) << step;
        EXPECT_EQ(read[0].pictures_repainted, 2u) << step;
    }
}

TEST(RedactionRecord, AppendRewritesWholeAndRoundTrips) {
    auto doc = test::parse(two_pages("/PLGN_RedactionLog [<< /By (old) /Extra (gone) >>]"));
    RedactionStep step;
    step.when = "D:20240131094507Z";
    step.by = "Zoë";
    step.source = "(not saved before)";
    step.source_sha256 = std::string(64, 'a');
    // The y values are given in descending order, and the two large numbers sit on either side of
    // the limit up to which whole numbers are written as integers.
    step.areas = {{0, {12.0, 12.5, 1000000000.0, -999999999.0}, 3, 0, CoverCheck::NotCovered}};
    step.removed = {1, 0, 2, 1};
    step.metadata_removed = true;
    ASSERT_TRUE(append_redaction_step(doc, step));
    auto bytes = pdf::serialize_pdf(doc);
    ASSERT_TRUE(bytes);
    // The older step is written anew from the fields that were read, so a key outside them is lost
    // while /By survives.
    EXPECT_EQ(bytes->find("/Extra"), std::string::npos);
    auto again = test::parse(*bytes);
    const auto steps = read_redaction_record(again);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].by, "old");
    // The coordinates come back normalised: 1e9 as a real, -999999999 as an integer.
    RedactionStep expected = step;
    expected.areas[0] = {0, {12.0, -999999999.0, 1000000000.0, 12.5}, 3, 0, CoverCheck::NotCovered};
    EXPECT_EQ(steps[1], expected);
    // The stored array keeps the corners as the caller gave them, 12, 12.5, 1e9, -999999999;
    // sorting happens on reading. Item 0 is the page, so the coordinates are items 1 to 4, and
    // item 7 is the cover code, 0 for NotCovered.
    auto area = again.qpdf().getRoot().getKey("/PLGN_RedactionLog").getArrayItem(1).getKey("/Areas").getArrayItem(0);
    EXPECT_TRUE(area.getArrayItem(1).isInteger());
    EXPECT_TRUE(area.getArrayItem(2).isReal());
    EXPECT_TRUE(area.getArrayItem(3).isReal());
    EXPECT_TRUE(area.getArrayItem(4).isInteger());
    EXPECT_EQ(area.getArrayItem(7).getIntValue(), 0);

    EXPECT_TRUE(remove_redaction_record(again));
    // The result tells whether there was a record to remove, so a second call returns false.
    EXPECT_FALSE(remove_redaction_record(again));
    EXPECT_TRUE(read_redaction_record(again).empty());
}

TEST(RedactionRecord, DateAndCountTexts) {
    // Twelve digits, down to the minute, are enough; with only ten the text comes back untouched.
    // The D: prefix may be absent or doubled, and seconds are dropped.
    const std::pair<std::string, std::string> dates[] = {
        {"D:20240131094507Z", "2024-01-31 09:45 UTC"},
        {"D:20240131094507+01'00'", "2024-01-31 09:45 UTC"},
        {"D:202401310945", "2024-01-31 09:45 UTC"},
        {"D:2024013109", "D:2024013109"},
        {"", ""},
        {"20240131094507", "2024-01-31 09:45 UTC"},
        {"D:D:20240131094507Z", "2024-01-31 09:45 UTC"},
    };
    for (const auto& [in, out] : dates) EXPECT_EQ(format_pdf_date(in), out) << in;
    // Only a count of exactly 1 takes the singular; zero takes the plural.
    EXPECT_EQ(removed_counts_text({1, 0, 2, 1}), "1 character, 0 pictures, 2 drawings and 1 comment or field");
    EXPECT_EQ(removed_counts_text({0, 0, 0, 0}), "0 characters, 0 pictures, 0 drawings and 0 comments or fields");
}

TEST(SavedFileCheck, CountsTextUnderAreasVersionsAndFingerprint) {
    // A record whose areas lie on pages 1, 0 and a page the file does not have.
    const std::string record =
        "/PLGN_RedactionLog [<< /Areas [[1 0 0 400 300 0 0 1] [0 40 90 110 125 0 0 1]] >> "
        "<< /Areas [[12 0 0 10 10 0 0 1]] >>]";
    auto bytes = std::make_shared<const std::string>(two_pages(record));
    auto check = check_saved_file(bytes);
    ASSERT_TRUE(check) << pdf::core_error_text(check.error());
    EXPECT_EQ(check->steps.size(), 2u);
    // "Other words" without its blank, and "Secret" of "Secret plan".
    EXPECT_EQ(check->chars_left, 10u + 6u);
    EXPECT_EQ(check->earlier_versions, 0u);
    EXPECT_EQ(check->sha256, sha256_hex(*bytes));
    // Characters remain under recorded areas, which is enough to deny the verdict although the
    // file holds a single version.
    EXPECT_FALSE(verified(*check));

    auto doc = test::parse(*bytes);
    // An incremental save appends to the old bytes, so the former version is still inside the file
    // and is counted.
    auto incremental = pdf::save_pdf_incremental(*bytes, doc);
    ASSERT_TRUE(incremental);
    auto again = check_saved_file(std::make_shared<const std::string>(*incremental));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->earlier_versions, 1u);
    EXPECT_NE(again->sha256, check->sha256);

    auto plain = check_saved_file(std::make_shared<const std::string>(two_pages()));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->steps.empty());
    EXPECT_EQ(plain->chars_left, 0u);
    EXPECT_TRUE(verified(*plain));  // no steps, nothing left, one version
}

TEST(SavedFileCheck, Sha256IsLowerCaseHex) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

ApplyInput input_for(const std::shared_ptr<const std::string>& bytes, const std::vector<redact::RedactionArea>& marks) {
    ApplyInput input;
    input.bytes_before = bytes;
    input.marks = marks;
    input.by = "Tester";
    // This is 2024-01-31 09:45:07 UTC, the source of the "when" text expected below; change both
    // together.
    input.now = 1706694307;
    describe_source(input, std::nullopt);
    return input;
}

TEST(ApplyStep, RemovesChecksAndRecords) {
    auto bytes = std::make_shared<const std::string>(two_pages());
    // Page 2's mark first, a degenerate mark on page 1, then "Secret" on page 1.
    const std::vector<redact::RedactionArea> marks = {
        {{40, 90, 200, 125}, 1}, {{60, 60, 60.005, 70}, 0}, {{45, 90, 110, 125}, 0}};
    // The areas come back reordered: the page 2 mark, given first, ends up last, while the two on
    // page 1 keep their order. The mark only 0.005 wide is still recorded, with nothing left and
    // covered.
    auto outcome = redact_and_check(input_for(bytes, marks));
    ASSERT_TRUE(outcome) << pdf::core_error_text(outcome.error());
    EXPECT_TRUE(outcome->passed);
    EXPECT_EQ(outcome->step.source, "(not saved before)");
    EXPECT_EQ(outcome->step.source_sha256, sha256_hex(*bytes));
    EXPECT_EQ(outcome->step.when, "D:20240131094507Z");
    EXPECT_TRUE(outcome->step.metadata_removed);
    ASSERT_EQ(outcome->step.areas.size(), 3u);
    // By page, then in marking order.
    EXPECT_EQ(outcome->step.areas[0].rect.x1, 60.005);
    EXPECT_EQ(outcome->step.areas[1].chars_removed, 6u);
    EXPECT_EQ(outcome->step.areas[2].page, 1u);
    for (const auto& a : outcome->step.areas) {
        EXPECT_EQ(a.chars_left, 0u);
        EXPECT_EQ(a.cover_check, CoverCheck::Covered);
    }
    EXPECT_NE(apply_notice(*outcome).find("Redacted and checked: "), std::string::npos);
    // The full save writes only what the document still uses: the text and the Title are gone.
    auto saved = pdf::save_pdf(outcome->document, std::nullopt);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->find("Secret"), std::string::npos);

    auto check = check_saved_file(std::make_shared<const std::string>(outcome->bytes));
    ASSERT_TRUE(check);
    EXPECT_TRUE(verified(*check));
    ASSERT_EQ(check->steps.size(), 1u);
    // Equality holds only if each field of the step survives being written to the file and read
    // back.
    EXPECT_EQ(check->steps[0], outcome->step);
}

TEST(ApplyStep, RefusalsLeaveNothing) {
    auto bytes = std::make_shared<const std::string>(two_pages());
    // Page index 5 is reported as page 6, since messages count from one.
    auto missing = redact_and_check(input_for(bytes, {{{0, 0, 10, 10}, 5}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(pdf::core_error_text(missing.error()), "page 6 does not exist");

    // A content stream that does not decode is refused, never rewritten from what parsed.
    auto undecodable = std::make_shared<const std::string>(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R >>",
         stream_object("garbage", "/Filter /FlateDecode")},
        "/Root 1 0 R"));
    EXPECT_FALSE(redact_and_check(input_for(undecodable, {{{0, 0, 100, 100}, 0}})));
}

TEST(ApplyStep, CoverCheckLooksInsideTheShrunkArea) {
    for (auto format : {render::PixelFormat::rgba, render::PixelFormat::rgb}) {
        const int step = format == render::PixelFormat::rgb ? 3 : 4;
        render::RenderedPage picture;
        picture.width = 20;
        picture.height = 20;
        picture.format = format;
        // All zeros is black with zero alpha in the rgba case, and it still counts as covered:
        // only the colour channels matter.
        picture.pixels.assign(20 * 20 * step, 0);
        const render::DisplayGeometry geometry{0, 0, 20, 20, 0};
        EXPECT_EQ(cover_check(picture, geometry, 1, {{2, 2, 18, 18}, 0}), CoverCheck::Covered);
        // A white pixel on the border ring is not looked at; one inside is.
        auto at = [&](int x, int y) { return picture.pixels.data() + (y * 20 + x) * step; };
        std::fill_n(at(2, 10), 3, 255);
        EXPECT_EQ(cover_check(picture, geometry, 1, {{2, 2, 18, 18}, 0}), CoverCheck::Covered);
        std::fill_n(at(10, 10), 3, 11);
        // A channel value of 11 is already too light to pass as black. The pixel stays light for
        // the next check, where Covered shows that it was not looked at.
        EXPECT_EQ(cover_check(picture, geometry, 1, {{2, 2, 18, 18}, 0}), CoverCheck::NotCovered) << step;
        // Four pixels wide from a pixel boundary: nothing left to look at.
        EXPECT_EQ(cover_check(picture, geometry, 1, {{8, 2, 12, 18}, 0}), CoverCheck::Covered);
        // Beyond the picture only the pixels inside count.
        std::fill_n(at(10, 10), 3, 0);
        // Both light pixels must be black again here. The mark now reaches far past the picture,
        // so its border ring lies outside and (2, 10) counts as inside.
        std::fill_n(at(2, 10), 3, 0);
        EXPECT_EQ(cover_check(picture, geometry, 1, {{-50, -50, 80, 80}, 0}), CoverCheck::Covered);
    }
}

TEST(RedactionReport, SaysTheVerdictAndEveryStep) {
    SavedFileCheck check;
    // A check without steps gives an error instead of an empty report.
    EXPECT_EQ(pdf::core_error_text(report_flow("a.pdf", check).error()), "This document has no redaction record.");

    check.sha256 = std::string(64, 'f');
    RedactionStep step;
    step.when = "not a date";
    step.by = "Ann";
    // The values pin the rounding. Sizes come from the exact corners: 300.6 - 72.4 = 228.2 gives
    // 228, where rounded corners would give 229. Halves go to the even number: 72.5 to 72, 73.5 to
    // 74, 7.5 to 8 and 6.5 to 6.
    step.areas = {{0, {72.4, 700.2, 300.6, 720.9}, 2, 0, CoverCheck::Covered},
                  {0, {72.5, 73.5, 80, 80}, 0, 0, CoverCheck::NoCoverBox}};
    check.steps = {step};
    auto flow = report_flow("Contract.pdf", check);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->title, "Redaction report - Contract.pdf");
    // The table is the fourth block of the flow. Rows 1 to 4 hold the fingerprint, the characters
    // left, the earlier versions and the verdict; the step's heading follows in row 5 and its
    // areas in rows 11 and 12.
    const auto& table = std::get<flow::FlowTable>(flow->blocks[3].content);
    auto cell_text = [&](std::size_t row, std::size_t cell) {
        return std::get<flow::FlowParagraph>(table.rows[row].cells[cell].blocks[0].content).runs[0].text;
    };
    EXPECT_EQ(cell_text(4, 1), "VERIFIED");
    EXPECT_EQ(cell_text(5, 0), "Step 1 - not a date");
    EXPECT_EQ(cell_text(11, 0), "Page 1 at 72, 700 (228 x 21 pt)");
    EXPECT_EQ(cell_text(11, 1), "2 characters removed, 0 left, covered");
    EXPECT_EQ(cell_text(12, 0), "Page 1 at 72, 74 (8 x 6 pt)");
    EXPECT_EQ(cell_text(12, 1), "0 characters removed, 0 left, left blank");

    check.chars_left = 1;
    check.earlier_versions = 1;
    check.steps[0].areas[1].cover_check = CoverCheck::NotCovered;
    // Assigning to `flow` replaces the blocks that `table` refers to, so `table` and `cell_text`
    // must not be used from here on.
    flow = report_flow("Contract.pdf", check);
    const auto& failed = std::get<flow::FlowTable>(flow->blocks[3].content);
    auto run = [&](std::size_t row) {
        return std::get<flow::FlowParagraph>(failed.rows[row].cells[1].blocks[0].content).runs[0];
    };
    EXPECT_EQ(run(2).text, "1 characters - NOT CLEAN");
    EXPECT_TRUE(run(2).bold);
    EXPECT_EQ(run(3).text, "1 - NOT CLEAN");
    EXPECT_EQ(run(4).text, "NOT VERIFIED");
    EXPECT_EQ(run(12).text, "0 characters removed, 0 left, NOT covered - CHECK FAILED");
    EXPECT_EQ(run(1).generic_family, 2);  // the fingerprint in monospace
    EXPECT_EQ(run(1).size, 8);

    // A failed check must still lay out as a report.
    auto laid_out = redaction_report("Contract.pdf", check);
    ASSERT_TRUE(laid_out) << pdf::core_error_text(laid_out.error());
    // The directory and the .pdf ending are taken off before the suffix is added.
    EXPECT_EQ(report_file_name("/tmp/Contract.pdf"), "Contract - redaction report.pdf");
}

}  // namespace
