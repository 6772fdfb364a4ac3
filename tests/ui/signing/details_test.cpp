/*
 * Checks the texts and the scroll offset shown for a signature, all from plain values, without a
 * window or a signed file. Dates come either from seconds or from PDF date strings; the detail
 * rows are built from a filled-in check result and depend on which of its parts are set.
 */
#include "ui/signing/details.hpp"
#include "ui/signing/panel.hpp"

#include <gtest/gtest.h>

using namespace ui::signing;

TEST(SignatureDates, FromSecondsAndFromPdfDates) {
    EXPECT_EQ(date_text(0), "1 Jan 1970");
    // Seconds before 1970 round down to the day before, not towards zero.
    EXPECT_EQ(date_text(-1), "31 Dec 1969");
    EXPECT_EQ(date_text(951782400), "29 Feb 2000");
    // The first number is midnight UTC on 29 February 2000; the 59 seconds are cut off, not
    // rounded up.
    EXPECT_EQ(date_time_text(951782400 + 3600 * 14 + 60 * 7 + 59), "29 Feb 2000 14:07 UTC");
    struct Case {
        const char* pdf;
        const char* shown;
    } cases[] = {
        {"D:2024", ""},
        {"20240305", "5 Mar 2024"},
        {"D:20240305123000+01'00'", "5 Mar 2024"},
        {"D:D:20240305", "5 Mar 2024"},
        {"D:20241301", "1 Dec 2024"},
        {"D:20240010", "10 Jan 2024"},
        {"D:20240300", " Mar 2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_date_text(c.pdf), c.shown) << c.pdf;
}

TEST(SignatureDetails, RowsOfAFailedCheckAndOfACertification) {
    core::esign::SignatureCheck failed;
    failed.failure = "broken";
    failed.info.reason = "Approval";
    failed.changes = core::esign::ChangeState::allowed_changes;
    auto rows = detail_rows(failed);
    std::vector<std::string> labels;
    for (const auto& row : rows) labels.push_back(row.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Since then:", "Reason:", "Shown:"}));

    core::esign::SignatureCheck certified;
    certified.signer = pki::x509::CertificateSummary{};
    certified.signer->issuer_name = "Test CA";
    certified.signer->not_before = 0;
    certified.signer->not_after = 951782400;
    certified.info.doc_mdp = 1;
    // A signature with a place on a page gets no "Shown:" row, unlike the failed one above; so the
    // level's text comes last, where the loop below reads it.
    certified.info.widget = core::esign::SignatureWidget{0, {0, 0, 10, 10}};
    certified.changes = core::esign::ChangeState::pages_changed;
    rows = detail_rows(certified);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, "Test CA");
    EXPECT_EQ(rows[1].value, "1 Jan 1970 to 29 Feb 2000");
    EXPECT_EQ(rows[2].value, "no changes are allowed.");

    // Each level says what it allows, the comments of level 3 included.
    const std::pair<std::uint8_t, const char*> levels[] = {{1, "no changes are allowed."},
                                                           {2, "filling in and signing are allowed."},
                                                           {3, "filling in, signing and commenting are allowed."}};
    for (const auto& [level, text] : levels) {
        certified.info.doc_mdp = level;
        EXPECT_EQ(detail_rows(certified).back().value, text) << int(level);
    }
}

TEST(SignatureDetails, ScrollPutsTheSignatureTopBelowTheViewTop) {
    core::pdf::PageGeometry page;
    // The signature's upper edge goes 120 points below the view's top, and the offset stops at 0:
    // 792 - 292 - 120 = 380. Turned by 90, the left edge counts: 300 - 120 = 180.
    EXPECT_EQ(scroll_to_signature(page, {50, 700, 150, 792}), 0);
    EXPECT_EQ(scroll_to_signature(page, {50, 200, 150, 292}), 380);
    page.rotation = 90;
    EXPECT_EQ(scroll_to_signature(page, {300, 200, 400, 292}), 180);
}
