/*
 * Drives the print dialog's state functions directly, with no window or frame: each test builds a
 * PrintDialog, feeds it replies or field values, and reads the result back. The printer list comes
 * through the channel in printers_reply and is taken by take_printer_list. A printer's abilities
 * are asked for by request_caps, which is handed fake_start as its starter, and are taken by
 * take_caps. Both takers return true while an answer is still awaited.
 */
#include "ui/print/dialog.hpp"

#include <gtest/gtest.h>

namespace {

using platform::print::PrinterCaps;
using platform::print::PrinterInfo;
using ui::print::CapsReply;
using ui::print::PrintDialog;
using ui::print::PrintersReply;

// A dialog whose "printers" thread sent `reply` (or nothing) and ended.
PrintDialog waiting_for(std::optional<PrintersReply> reply) {
    PrintDialog d;
    auto [sender, receiver] = core::threads::make_channel<PrintersReply>();
    d.printers_reply = std::make_shared<core::threads::Receiver<PrintersReply>>(std::move(receiver));
    // The sender dies when this function returns. A reply sent before that can still be received,
    // while std::nullopt leaves a channel that is closed and empty, which is how a thread that
    // ended silently looks.
    if (reply) sender.send(std::move(*reply));
    return d;
}

TEST(PrintDialogList, ArrivalsAndFailures) {
    std::vector<PrinterInfo> three{{"a", "Ready", false}, {"b", "Paused", false}, {"c", "Ready", true}};
    // The default printer is selected wherever it stands.
    PrintDialog d = waiting_for(PrintersReply{three});
    EXPECT_FALSE(ui::print::take_printer_list(d));
    EXPECT_EQ(d.selected, 2u);
    EXPECT_TRUE(ui::print::controls_enabled(d));
    // Without a default, the first.
    three[2].is_default = false;
    // A fresh dialog replaces the old one, so the earlier selection of 2 cannot carry over into
    // this case.
    d = waiting_for(PrintersReply{three});
    ui::print::take_printer_list(d);
    EXPECT_EQ(d.selected, 0u);
    // An empty list disables everything and says why.
    d = waiting_for(PrintersReply{std::vector<PrinterInfo>{}});
    ui::print::take_printer_list(d);
    EXPECT_EQ(d.list_error, std::string(ui::print::NO_PRINTERS));
    EXPECT_FALSE(ui::print::controls_enabled(d));
    // A failure's text, and a thread that ended without a word.
    d = waiting_for(PrintersReply{std::string("Could not list the printers: refused")});
    ui::print::take_printer_list(d);
    EXPECT_EQ(d.list_error, "Could not list the printers: refused");
    d = waiting_for(std::nullopt);
    ui::print::take_printer_list(d);
    EXPECT_EQ(d.list_error, "The list of printers could not be read.");
    EXPECT_FALSE(d.printers_reply);
}

TEST(PrintDialogList, NothingYetKeepsWaitingAndDisabled) {
    PrintDialog d;
    // The sender stays in scope to the end of the test, so the channel is empty but open; letting
    // it go would turn waiting into a failure.
    auto [sender, receiver] = core::threads::make_channel<PrintersReply>();
    d.printers_reply = std::make_shared<core::threads::Receiver<PrintersReply>>(std::move(receiver));
    EXPECT_TRUE(ui::print::take_printer_list(d));
    EXPECT_FALSE(ui::print::controls_enabled(d));
}

// Starts nothing: the test answers through the kept sender.
std::optional<core::threads::Sender<CapsReply>> started;
std::vector<std::string> asked;
bool fake_start(core::threads::Sender<CapsReply> reply, std::string printer, std::optional<platform::print::PrinterSettings>) {
    // Holding the sender keeps the channel open after this returns. The next request overwrites
    // it.
    started = std::move(reply);
    asked.push_back(printer);
    return true;
}

TEST(PrintDialogCaps, RequestsFollowThePrinterAndStaleAnswersAreDropped) {
    // The list is global, and the exact comparisons below need it to start empty.
    asked.clear();
    PrintDialog d;
    d.printers = {{"a", "Ready", true}, {"b", "Ready", false}};
    ui::print::request_caps(d, fake_start);
    ASSERT_EQ(asked, std::vector<std::string>{"a"});
    // A change during the request: no second request until the first answer is in.
    ui::print::printer_picked(d, 1);
    ui::print::request_caps(d, fake_start);
    EXPECT_EQ(asked.size(), 1u);
    PrinterCaps caps;
    caps.max_copies = 5000;
    // The reply names its printer: "a" no longer matches the selected "b", so its abilities are
    // not stored.
    started->send(CapsReply{"a", caps});
    EXPECT_FALSE(ui::print::take_caps(d));
    EXPECT_FALSE(d.caps) << "the answer for the old printer is dropped";
    ui::print::request_caps(d, fake_start);
    ASSERT_EQ(asked, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ui::print::take_caps(d));  // nothing yet
    caps.two_sided = false;
    caps.colour = 0;
    started->send(CapsReply{"b", caps});
    ui::print::take_caps(d);
    ASSERT_TRUE(d.caps);
    // The printer's 5000 is cut to the dialog's own ceiling of 999.
    EXPECT_EQ(ui::print::copies_limit(d), 999);
    // A failed inquiry leaves the abilities pending.
    d.caps_requested_for.reset();
    // With caps_requested_for cleared, "b" is asked a second time although it was already
    // answered.
    ui::print::request_caps(d, fake_start);
    started->send(CapsReply{"b", std::nullopt});
    ui::print::take_caps(d);
    EXPECT_FALSE(d.caps);
}

TEST(PrintDialogCaps, SwitchingPrinterDropsItsSettings) {
    PrintDialog d;
    d.printers = {{"a", "", true}, {"b", "", false}};
    d.saved_settings = platform::print::PrinterSettings{{"media", "na_letter_8.5x11in"}};
    ui::print::printer_picked(d, 0);
    EXPECT_TRUE(d.saved_settings) << "picking the same printer keeps them";
    ui::print::printer_picked(d, 1);
    // Going back to the first printer does not restore what leaving it dropped.
    ui::print::printer_picked(d, 0);
    EXPECT_FALSE(d.saved_settings);
}

TEST(PrintDialogRows, RowsFollowTheAbilities) {
    PrintDialog d;
    // Until abilities are known the dialog assumes the widest: 999 copies and both rows shown.
    EXPECT_EQ(ui::print::copies_limit(d), 999);  // pending
    EXPECT_TRUE(ui::print::two_sided_shown(d));
    EXPECT_TRUE(ui::print::colour_shown(d));
    PrinterCaps one;
    one.max_copies = 1;
    one.two_sided = false;
    one.colour = 0;
    d.caps = one;
    d.two_sided = 1;
    d.colour = 1;
    EXPECT_EQ(ui::print::copies_limit(d), 1);
    ui::print::apply_hidden_rows(d);
    EXPECT_FALSE(ui::print::two_sided_shown(d));
    EXPECT_EQ(d.two_sided, 0u) << "a printer without duplex never gets a two-sided request";
    EXPECT_FALSE(ui::print::colour_shown(d));
    EXPECT_EQ(d.colour, 1u) << "black and white stays chosen";
}

TEST(PrintDialogRows, ConfirmLabelsAndStatusColour) {
    using Selection = std::variant<std::vector<std::size_t>, std::string>;
    EXPECT_EQ(ui::print::confirm_label(Selection{std::vector<std::size_t>{0}}), "Print 1 page");
    // Parentheses make twelve elements; braces would make one element of value 12 and the label
    // "Print 1 page".
    EXPECT_EQ(ui::print::confirm_label(Selection{std::vector<std::size_t>(12)}), "Print 12 pages");
    EXPECT_EQ(ui::print::confirm_label(Selection{std::vector<std::size_t>{}}), "Print 0 pages");
    EXPECT_EQ(ui::print::confirm_label(Selection{std::string("Type the pages")}), "Print");
    // Case is ignored, but the whole text must match.
    EXPECT_TRUE(ui::print::status_is_ready("READY"));
    EXPECT_FALSE(ui::print::status_is_ready("Ready now"));
}

}  // namespace
