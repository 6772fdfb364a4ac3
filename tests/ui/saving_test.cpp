/*
 * Checks how a document record is turned into a save plan and how that plan reaches the disk. The
 * tests build small PDFs, edit them through the UI's edit call, then plan and write in that order:
 * `plan_save` reads the record's state, and `write_document` takes the plan and updates the record
 * when it succeeds. The fields that steer the plan are `opened_bytes`, `protection`,
 * `kept_encryption` and `signed_file`, so the tests set them by hand. Two tests also run the
 * external qpdf tool on the result and need it installed.
 */
#include "ui/saving.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/edit.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using ui::view::Document;

// The record starts named "a.pdf" with no path, which lets a later test see whether a save has
// touched either. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
Document open_doc(const std::string& bytes) {
    auto doc = ui::view::document_record(test::parse(bytes), "a.pdf", std::nullopt);
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

// Edits through `apply_edit_to` and not on the PDF directly, since the tests rely on the record
// counting as modified afterwards. A failed ASSERT here leaves just this helper; the calling test
// goes on.
void retitle(Document& doc, const std::string& title) {
    std::optional<ui::StatusNotice> status;
    ASSERT_TRUE(ui::apply_edit_to(doc, status, 0, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", title));
        return {};
    }));
}

TEST(SavePlan, ModeNoticeAndTheSignatureQuestion) {
    struct Case {
        bool opened_bytes, new_password, kept_encryption, signed_file;
        ui::SaveMode mode;
        std::string notice;
        bool keeps_encryption, asks_first;
    };
    using enum ui::SaveMode;
    // In these rows the mode is Incremental exactly when the opened bytes are there and no new
    // password is set. Encryption is carried over in a full save without a new password; an update
    // reports false even for an encrypted file, as in the fourth row. The two rows that ask first
    // are signed, have kept encryption and have no opened bytes.
    const Case cases[] = {
        {false, false, false, false, Full, "Saved.", false, false},
        {true, false, false, true, Incremental, "Saved. The existing signatures were kept.", false, false},
        {true, false, false, false, Incremental, "Saved.", false, false},  // an update, of no signatures
        {true, false, true, true, Incremental, "Saved. The existing signatures were kept.", false, false},
        {true, true, false, true, Full, "Saved (password-protected, AES-256).", false, false},
        {false, true, false, false, Full, "Saved (password-protected, AES-256).", false, false},
        {false, false, true, false, Full, "Saved.", true, false},                  // stays protected as it was
        {false, true, true, false, Full, "Saved (password-protected, AES-256).", false, false},
        {false, false, true, true, Full, "Saved.", true, true},                    // signed and encrypted
        {false, true, true, true, Full, "Saved (password-protected, AES-256).", false, true},
    };
    auto doc = open_doc(test::make_simple_pdf());
    for (const auto& c : cases) {
        // One record serves all rows, so each field is set or cleared anew; otherwise a password
        // from one row would still be there in the next.
        doc.opened_bytes = c.opened_bytes ? doc.bytes : nullptr;
        doc.protection.reset();
        if (c.new_password) doc.protection = core::pdf::Protection{"pw", "", {}};
        doc.kept_encryption.reset();
        if (c.kept_encryption) doc.kept_encryption = core::pdf::KeptEncryption{doc.bytes, "pw"};
        doc.signed_file = c.signed_file;
        auto plan = ui::plan_save(doc);
        // Several rows share a notice, so the trace adds which of the two states was set to tell
        // them apart.
        SCOPED_TRACE(c.notice + (c.opened_bytes ? " opened" : "") + (c.kept_encryption ? " kept" : ""));
        EXPECT_EQ(plan.mode, c.mode);
        EXPECT_EQ(ui::saved_notice(plan), c.notice);
        EXPECT_EQ(plan.keep_encryption, c.keeps_encryption);
        EXPECT_EQ(plan.ends_signatures, c.asks_first);
    }
}

TEST(SavePlan, ChosenNames) {
    // A leading dot is part of the name and not an extension, so ".hidden" gets ".pdf" added, and
    // the dot in the folder "/d.x" does not count for "report". An extension already there is
    // kept, even ".txt" or one in capitals.
    const std::pair<std::string, std::string> cases[] = {
        {"/d/report", "/d/report.pdf"}, {"/d/report.txt", "/d/report.txt"}, {"/d/report.PDF", "/d/report.PDF"},
        {"/d/.hidden", "/d/.hidden.pdf"}, {"/d.x/report", "/d.x/report.pdf"}};
    for (const auto& [chosen, want] : cases) EXPECT_EQ(ui::with_pdf_extension(chosen), fs::path(want)) << chosen;
}

TEST(Saving, FullSaveThenIncrementalSavesAppend) {
    test::TempDir dir;
    auto doc = open_doc(test::make_simple_pdf("Body"));
    retitle(doc, "One");
    auto target = dir / "full.pdf";
    ASSERT_TRUE(ui::write_document(doc, ui::plan_save(doc), target));
    EXPECT_EQ(doc.name, "full.pdf");
    EXPECT_EQ(doc.path, target);
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(test::run({"qpdf", "--check", target.string()}).exit_code, 0);

    // A signed file keeps its bytes as opened: each save appends to what the last one wrote.
    doc.opened_bytes = doc.bytes;
    // The flag is set by hand and the PDF holds no signature. The mode does not depend on it: the
    // table above has an unsigned record with opened bytes that is Incremental too.
    doc.signed_file = true;
    // A copy is needed because the save below moves `opened_bytes` on to the newly written file.
    const std::string opened(*doc.opened_bytes);
    retitle(doc, "Two");
    auto first = dir / "inc.pdf";
    auto plan = ui::plan_save(doc);
    ASSERT_EQ(plan.mode, ui::SaveMode::Incremental);
    ASSERT_TRUE(ui::write_document(doc, plan, first));
    std::string one = test::read_file(first);
    // The old file must be an exact prefix of the new one, since a PDF signature covers byte
    // ranges of the file as it was signed.
    EXPECT_EQ(one.compare(0, opened.size(), opened), 0);
    EXPECT_GT(one.size(), opened.size());
    EXPECT_EQ(*doc.opened_bytes, one);

    retitle(doc, "Three");
    // Written over the very file the last save made, so the chain is opened bytes, then `one`,
    // then `two`, each a prefix of the next.
    ASSERT_TRUE(ui::write_document(doc, ui::plan_save(doc), first));
    std::string two = test::read_file(first);
    EXPECT_EQ(two.compare(0, one.size(), one), 0);
    EXPECT_GT(two.size(), one.size());
    EXPECT_EQ(test::run({"qpdf", "--check", first.string()}).exit_code, 0);
    auto reread = core::pdf::open_pdf(two, std::nullopt);
    ASSERT_TRUE(reread);
    // The file now holds several versions of the Info dictionary; a reader must end up with the
    // last one appended.
    EXPECT_EQ(core::pdf::info_text(reread->document.trailer().getKey("/Info"), "Title"), "Three");

    // A new password makes it a full save, after which there is nothing to append to.
    doc.protection = core::pdf::Protection{"pw", "", {}};
    // The opened bytes are still set here, but the new password outranks them, as in the fifth row
    // of the table. They must be dropped afterwards, or the next save would append to a file that
    // is no longer on disk.
    ASSERT_TRUE(ui::write_document(doc, ui::plan_save(doc), first));
    EXPECT_FALSE(doc.opened_bytes);
    EXPECT_EQ(test::run({"qpdf", "--check", "--password=pw", first.string()}).exit_code, 0);
}

TEST(Saving, AFailedWriteLeavesTheTargetAndTheDocumentAlone) {
    test::TempDir dir;
    auto doc = open_doc(test::make_simple_pdf());
    retitle(doc, "Changed");

    // The rename onto a folder fails: the folder and what is in it stay, no temporary remains.
    auto target = dir / "taken.pdf";
    fs::create_directory(target);
    // A file inside makes it visible if the folder were emptied or replaced on the way to the
    // failure.
    test::write_file(target / "inside.txt", "keep me");
    auto result = ui::write_document(doc, ui::plan_save(doc), target);
    ASSERT_FALSE(result);
    EXPECT_FALSE(core::pdf::core_error_text(result.error()).empty());
    EXPECT_EQ(test::read_file(target / "inside.txt"), "keep me");
    EXPECT_TRUE(test::temporaries_beside(target).empty());
    // The record must still count as unsaved and keep its old name and missing path, or the user
    // could close it believing the edit was stored.
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.name, "a.pdf");
    EXPECT_FALSE(doc.path);

    // Replacing a file keeps its permissions.
    auto existing = dir / "existing.pdf";
    test::write_file(existing, "old");
    ::chmod(existing.c_str(), 0640);
    // The same record is saved again, which also shows that the failed write left it usable.
    ASSERT_TRUE(ui::write_document(doc, ui::plan_save(doc), existing));
    struct stat st {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    // The mask drops the file type bits of `st_mode` and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Saving, AFileOpenedWithAPasswordStaysProtectedAsItWas) {
    test::TempDir dir;
    test::write_file(dir / "plain.pdf", test::make_simple_pdf("Secret words"));
    // User and owner passwords differ, and changes are forbidden, so that each of these can be
    // looked for separately after the save.
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u-pw", "o-pw", "256", "--modify=none", "--",
                         (dir / "plain.pdf").string(), (dir / "locked.pdf").string()})
                  .exit_code,
              0);
    auto opened = core::pdf::open_pdf(test::read_file(dir / "locked.pdf"), "u-pw");
    ASSERT_TRUE(opened);
    auto doc = ui::view::document_record(std::move(opened->document), "locked.pdf", dir / "locked.pdf");
    ASSERT_TRUE(doc);
    // `document_record` is given the document, a name and a path but not the encryption, so the
    // caller has to hand it over. Without this line the plan would not keep the protection.
    doc->kept_encryption = opened->encryption;
    retitle(*doc, "Changed");
    auto plan = ui::plan_save(*doc);
    ASSERT_TRUE(plan.keep_encryption);
    ASSERT_TRUE(ui::write_document(*doc, plan, *doc->path));
    // The owner password was never given to the code under test, which opened the file with
    // "u-pw". That qpdf still accepts it as the owner's shows that the original encryption was
    // carried over and not made anew from the user password.
    auto shown = test::run({"qpdf", "--show-encryption", "--password=o-pw", (dir / "locked.pdf").string()});
    EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("modify document assembly: not allowed"), std::string::npos) << shown.out;
    EXPECT_EQ(test::read_file(dir / "locked.pdf").find("Secret words"), std::string::npos);
}

}  // namespace
