/*
 * Exercises password protection from the dialog's record to encrypted files on disk. The first
 * tests stay with the record, the wiping of passwords and the dialog itself, while the later ones
 * install a document in an App, change its protection and read back the state line, the status
 * text or the saved file. The saved files are judged from outside by qpdf and pdftoppm, which must
 * be runnable for those tests to pass. Protection set on a document takes effect at the next save,
 * so these tests follow one order: install, set or remove, save, inspect.
 */
#include "ui/dialogs/protect.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/print/dialog.hpp"
#include "ui/headless_frame.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/tools/protect.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using core::pdf::Permissions;
using ui::dialogs::ProtectOptions;

// Permissions left out are a default Permissions, the same value a fresh record is expected to
// hold; fields not set here keep the defaults of ProtectOptions.
ProtectOptions options(std::string open, std::string change, Permissions permissions = {}) {
    ProtectOptions o;
    o.open_password = std::move(open);
    o.change_password = std::move(change);
    o.permissions = permissions;
    return o;
}

// An empty change password makes the open password the owner password too. On the way back, an
// owner equal to the user therefore shows as an empty second field: "same" and "same" come back as
// "same" and "".
TEST(ProtectDialog, RecordBecomesProtectionAndBack) {
    struct Case {
        std::string open, change;
        bool allowed;
        std::string user, owner;
        std::string reopened_change;  // the second field when the dialog opens again
    };
    const Case cases[] = {
        {"", "", false, "", "", ""},
        {"open", "", true, "open", "open", ""},   // whoever opens it has full rights
        {"", "boss", true, "", "boss", "boss"},   // anyone opens it, restricted
        {"open", "boss", true, "open", "boss", "boss"},
        {"same", "same", true, "same", "same", ""},
        {" spaced ", "ü€", true, " spaced ", "ü€", "ü€"},  // kept exactly as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open + "|" + c.change);
        // Differs from the default, so permissions dropped on either conversion would fail the
        // comparisons below.
        Permissions only_print{true, false, false, false, false, false};
        auto record = options(c.open, c.change, only_print);
        EXPECT_EQ(ui::dialogs::protect_allowed(record), c.allowed);
        if (!c.allowed) continue;
        auto protection = ui::dialogs::protection_from(record);
        EXPECT_EQ(protection.user_password, c.user);
        EXPECT_EQ(protection.owner_password, c.owner);
        EXPECT_EQ(protection.permissions, only_print);
        auto again = ui::dialogs::protect_options_for(protection);
        EXPECT_EQ(again.open_password, c.open);
        EXPECT_EQ(again.change_password, c.reopened_change);
        EXPECT_EQ(again.permissions, only_print);
        EXPECT_FALSE(again.show_passwords);
    }
    // A document with no protection gives a blank record with the default permissions.
    auto fresh = ui::dialogs::protect_options_for(std::nullopt);
    EXPECT_TRUE(fresh.open_password.empty());
    EXPECT_TRUE(fresh.change_password.empty());
    EXPECT_EQ(fresh.permissions, Permissions{});
}

// The two lengths cover a text that common libraries store inside the string object and one that
// needs its own allocation.
TEST(ProtectDialog, WipeClearsTheWholeBuffer) {
    for (std::string text : {std::string("short"), std::string(100, 'x')}) {
        // Taken before the wipe, which empties the string: afterwards they are the only record of
        // where the password lay and how far its buffer reached.
        const char* data = text.data();
        const std::size_t capacity = text.capacity();
        ui::dialogs::wipe(text);
        EXPECT_TRUE(text.empty());
        // The buffer is still the string's own: nothing was reallocated.
        EXPECT_EQ(text.data(), data);
        // Runs to the old capacity, since size() is 0 by now and a loop up to it would check
        // nothing.
        for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(data[i], '\0') << i;
    }
}

TEST(ProtectDialog, DrawsAndWaitsUntilAnswered) {
    test_frame::Harness h;
    auto record = options("", "");
    // Starts at 0 so that the 2 after the first frame must come from the dialog: 2 while it waits
    // for an answer, 0 once it is dismissed.
    std::uint8_t outcome = 0;
    ASSERT_TRUE(h.frame([&] { outcome = ui::dialogs::protect_dialog(440, "Protect with password", record); }));
    EXPECT_EQ(outcome, 2);
    // Escape closes it.
    ASSERT_TRUE(h.frame([&] { outcome = ui::dialogs::protect_dialog(440, "Protect with password", record); },
                        {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    EXPECT_EQ(outcome, 0);
}

// Walks one document through its states in order; each call replaces what the one before it left.
// No document at all reads the same as an unprotected one.
TEST(ProtectRow, StateLines) {
    ui::App app;
    EXPECT_EQ(ui::tools::protect_state_line(nullptr), "This document is not protected.");
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    // Points into app.active, so it holds only as long as no other document is installed.
    auto* doc = &*app.active;
    EXPECT_EQ(ui::tools::protect_state_line(doc), "This document is not protected.");
    // The user password comes first, then the owner password. A user password that is set gives
    // the "needed to open" line; an empty one beside an owner password gives the "restricted"
    // line.
    ui::files::set_protection(app, {"open", "open", {}});
    EXPECT_EQ(ui::tools::protect_state_line(doc), "A password is needed to open this document (AES-256).");
    ui::files::set_protection(app, {"", "boss", {}});
    EXPECT_EQ(ui::tools::protect_state_line(doc), "Anyone can open it, but what they may do is restricted (AES-256).");
    ui::files::remove_protection(app);
    EXPECT_EQ(ui::tools::protect_state_line(doc), "This document is not protected.");
    // Set by hand to get the state of a file opened with a password without having to write one.
    // Here remove_protection drops it at once, while the restricted document in the Permissions
    // test is first met with a password dialog.
    doc->kept_encryption = core::pdf::KeptEncryption{doc->bytes, "pw"};
    EXPECT_EQ(ui::tools::protect_state_line(doc), "The protection this file was opened with is kept when you save.");
    ui::files::remove_protection(app);
    EXPECT_FALSE(doc->kept_encryption);
    EXPECT_EQ(ui::tools::protect_state_line(doc), "This document is not protected.");
}

// From the dialog's confirmation to the file on disk, checked with qpdf and pdftoppm.
TEST(ProtectDialog, ConfirmedProtectionIsSavedAsChosen) {
    struct Case {
        std::string open, change;
        Permissions permissions;
        // Compared as text with qpdf's "P = " line. The first two rows differ only in printing:
        // -1340 less -3392 is 2052, or 4 + 2048, the two print bits of the PDF permission flags.
        std::string p;  // as qpdf reports it
        bool needs_password;
    };
    const Case cases[] = {
        {"open-pw", "owner-pw", {true, false, false, false, false, false}, "-1340", true},
        {"", "owner-pw", {false, false, false, false, false, false}, "-3392", false},
        {"open-pw", "", {}, "-4", true},
    };
    test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        ui::App app;
        ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
        // Cleared so that the check after the request proves that setting a protection marks the
        // document as changed.
        app.active->modified = false;
        ui::frame::run_dialog_request(app, ui::dialogs::SetProtection{ui::dialogs::protection_from(options(c.open, c.change, c.permissions))});
        EXPECT_TRUE(app.active->modified);
        ASSERT_TRUE(app.status);
        EXPECT_EQ(app.status->text, "Protection is applied when you save the document.");
        // The counter gives each case its own file, p0.pdf to p2.pdf, in the shared folder.
        const fs::path target = dir / ("p" + std::to_string(n++) + ".pdf");
        // Two saves: the protection stays with the document.
        for (int save = 0; save < 2; ++save) {
            // The second pass writes over the first one's file and must pass the same checks, with
            // no new request in between.
            ASSERT_TRUE(ui::files::save_document(app, target));
            EXPECT_EQ(app.status->text, "Saved (password-protected, AES-256).");
            // Follows the dialog's rule: with no change password, the open password is the owner's
            // as well.
            const std::string owner = c.change.empty() ? c.open : c.change;
            auto shown = test::run({"qpdf", "--show-encryption", "--password=" + owner, target.string()});
            EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << shown.out;
            EXPECT_NE(shown.out.find("P = " + c.p), std::string::npos) << shown.out;
            EXPECT_NE(shown.out.find("AESv3"), std::string::npos) << shown.out;
            EXPECT_EQ(test::run({"qpdf", "--check", "--password=" + owner, target.string()}).exit_code, 0);
            // Run without a password, it must fail just where an open password was set. The second
            // case has only an owner password, so its page still renders.
            const auto without = test::run({"pdftoppm", "-r", "10", "-png", target.string(), (dir / "none").string()});
            EXPECT_EQ(without.exit_code != 0, c.needs_password);
            if (!c.open.empty()) {
                auto with = test::run({"pdftoppm", "-r", "10", "-png", "-upw", c.open, target.string(), (dir / "with").string()});
                EXPECT_EQ(with.exit_code, 0);
            }
        }
    }
}

}  // namespace

namespace {

// The file protected by qpdf with the open password "open123", the permissions password
// "owner456" and one permission denied, opened as the password dialog opens it.
struct Restricted {
    // Filled in by open_restricted, then read with qpdf as the measure for the saved copy.
    fs::path file;
    ui::App app;
};

// A failed ASSERT returns from this function only, so the caller has to check that r.app.active is
// set before going on.
void open_restricted(Restricted& r, const test::TempDir& dir, const std::string& denied_option) {
    const fs::path plain = dir / "plain.pdf";
    auto fresh = core::pdf::new_pdf();
    ASSERT_TRUE(core::pdf::save_pdf_file(fresh.document, plain, std::nullopt));
    // The option becomes part of the name, as in "restricted--print=none.pdf", so the cases do not
    // share a protected file.
    r.file = dir / ("restricted" + denied_option + ".pdf");
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "open123", "owner456", "256", denied_option, "--", plain.string(),
                         r.file.string()})
                  .exit_code,
              0);
    auto bytes = core::pdf::read_file_bytes(r.file);
    ASSERT_TRUE(bytes);
    auto opened = core::pdf::open_pdf(*bytes, "open123");
    ASSERT_TRUE(opened);
    // The open password opens the file but does not give full access, which is what the
    // restrictions in the test rest on.
    EXPECT_FALSE(opened->full_access);
    ASSERT_TRUE(ui::tabs::install_document(r.app, std::move(*opened), r.file, true, nullptr));
}

}  // namespace

// Each case denies one permission and takes the document through the whole course: the refusal and
// its notice, a save that keeps the protection, then the removal, which needs the permissions
// password.
TEST(Permissions, AFileOpenedWithoutItsPermissionsPasswordKeepsThem) {
    using ui::Permission;
    struct Case {
        std::string option;
        Permission denied;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"--print=none", Permission::Print, "The permissions of this document do not allow printing it."},
        {"--modify=none", Permission::Modify, "The permissions of this document do not allow changing it."},
        {"--extract=n", Permission::Copy, "The permissions of this document do not allow copying its text."},
        {"--annotate=n", Permission::Annotate,
         "The permissions of this document do not allow adding or changing comments."},
        {"--form=n", Permission::FillForms, "The permissions of this document do not allow filling in its form."},
        {"--assemble=n", Permission::Assemble,
         "The permissions of this document do not allow inserting, removing or turning pages."},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Restricted r;
        open_restricted(r, dir, c.option);
        ASSERT_TRUE(r.app.active);
        auto& doc = *r.app.active;
        ASSERT_TRUE(doc.restrictions);
        EXPECT_EQ(ui::denied(doc, c.denied).value_or(""), c.notice);
        // The one edit path refuses what the permission denies, with its notice.
        auto edited = ui::apply_edit_to(doc, r.app.status, 0, [](core::pdf::PdfDocument&) -> core::pdf::CoreResult<void> {
            // Succeeds without touching the document, so the refusal can only come from the
            // permission asked for, not from the edit.
            return {};
        }, ui::needing({}, c.denied));
        EXPECT_FALSE(edited);
        ASSERT_TRUE(r.app.status);
        EXPECT_EQ(r.app.status->text, c.notice);
        // Printing has its own way in besides the edit path, and it must be refused before a
        // dialog opens.
        if (c.denied == Permission::Print) {
            ui::print::open_print_dialog(r.app);
            EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(r.app.dialog()));
        }

        // A save keeps the protection and the permissions.
        const fs::path saved = dir / "saved.pdf";
        // No edit went through, so the document is marked as changed by hand.
        r.app.active->modified = true;
        ASSERT_TRUE(ui::files::save_document(r.app, saved));
        // The app was given only "open123", yet the saved copy must still answer to "owner456" and
        // report the same permissions.
        auto before = test::run({"qpdf", "--show-encryption", "--password=owner456", r.file.string()});
        auto after = test::run({"qpdf", "--show-encryption", "--password=owner456", saved.string()});
        // Cuts out the text from "P = " to the end of its line. substr throws if the marker is
        // missing, hence the ASSERT on the saved file's output before the comparison.
        const auto p_line = [](const std::string& out) { return out.substr(out.find("P = "), out.find('\n', out.find("P = ")) - out.find("P = ")); };
        ASSERT_NE(after.out.find("P = "), std::string::npos) << after.out;
        EXPECT_EQ(p_line(after.out), p_line(before.out));
        EXPECT_NE(test::run({"pdftoppm", "-r", "10", "-png", saved.string(), (dir / "none").string()}).exit_code, 0);

        // Removing the protection asks for the permissions password first.
        ui::files::remove_protection(r.app);
        auto* ask = std::get_if<ui::dialogs::PasswordDialog>(&r.app.dialog());
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->purpose, ui::dialogs::PasswordPurpose::RemoveProtection);
        // Asking alone removes nothing; the protection stays until the request further down.
        EXPECT_TRUE(r.app.active->kept_encryption);
        // The open password does not pass for it; the permissions password does.
        EXPECT_FALSE(core::pdf::open_pdf(*ask->bytes, "open123")->full_access);
        auto owner = core::pdf::open_pdf(*ask->bytes, "owner456");
        ASSERT_TRUE(owner && owner->full_access);
        // Replacing the dialog ends the PasswordDialog that `ask` points to, so its bytes have to
        // be used before this.
        r.app.dialog() = ui::dialogs::NoDialog{};
        // Carries the password that gave full access, as an answer to the dialog. It lifts the
        // restrictions and also finishes the removal that was asked for, so the next save renders
        // without a password.
        ui::frame::run_dialog_request(r.app, ui::dialogs::UnlockProtection{ui::dialogs::PasswordPurpose::RemoveProtection,
                                                                           owner->encryption->password});
        EXPECT_FALSE(r.app.active->restrictions);
        EXPECT_FALSE(ui::denied(*r.app.active, c.denied));
        EXPECT_FALSE(r.app.active->kept_encryption);
        ASSERT_TRUE(ui::files::save_document(r.app, saved));
        EXPECT_EQ(test::run({"pdftoppm", "-r", "10", "-png", saved.string(), (dir / "none").string()}).exit_code, 0);
    }
}
