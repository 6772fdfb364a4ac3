// The print and share dialogs as the App opens and draws them, in headless frames.
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/icons/icons.hpp"
#include "ui/print/dialog.hpp"
#include "ui/print/print.hpp"
#include "ui/print/share.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/headless_frame.hpp"
#include "ui/items.hpp"
#include "platform/print/print.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using ui::print::PrintDialog;

bool open_document(ui::App& app) {
    return ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr);
}

TEST(PrintDialogFrames, OpeningNeedsADocumentAndCtrlPOpensIt) {
    ui::App app;
    ui::print::open_print_dialog(app);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Open a document first.");
    ASSERT_TRUE(open_document(app));
    ui::frame::run_shortcut(app, ui::frame::Shortcut::Print);
    auto* d = std::get_if<PrintDialog>(&app.dialog());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->printers_reply) << "the printers thread was asked at once";
    EXPECT_EQ(d->copies, 1u);
    EXPECT_EQ(d->pages_choice + d->size + d->direction + d->two_sided + d->colour + d->quality, 0u);
}

TEST(PrintDialogFrames, WithoutAServerTheListFailsAndEscapeCloses) {
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // nothing listens there
    test_frame::Harness harness(1200, 800);
    ui::App app;
    ASSERT_TRUE(open_document(app));
    ui::print::open_print_dialog(app);
    bool open = true;
    EXPECT_TRUE(test::wait_until([&] {
        test_frame::run(harness.shell(), [&](ui::shell::Shell& shell) { open = ui::print::print_dialog(app, shell); });
        return !open || !std::get<PrintDialog>(app.dialog()).printers_reply;
    }, test::kPatience)) << "the printers thread's answer";
    ASSERT_TRUE(open);
    auto& d = std::get<PrintDialog>(app.dialog());
    ASSERT_TRUE(d.list_error);
    EXPECT_EQ(*d.list_error, platform::print::kServiceDown);
    EXPECT_FALSE(ui::print::controls_enabled(d));
    // The notice keeps to the settings column: the dialog, preview and all, stays in the
    // window and stops growing.
    std::vector<float> widths;
    for (int i = 0; i < 6; ++i) {
        test_frame::run(harness.shell(), [&](ui::shell::Shell& shell) { open = ui::print::print_dialog(app, shell); });
        widths.push_back(ImGui::FindWindowByName("##dialog")->Size.x);
    }
    EXPECT_LT(widths.back(), 1200);
    EXPECT_EQ(widths[3], widths[5]);
    // Escape acts as "Cancel".
    ui::shell::RawInput escape;
    escape.events = {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}};
    test_frame::run(harness.shell(), [&](ui::shell::Shell& shell) { open = ui::print::print_dialog(app, shell); }, escape);
    EXPECT_FALSE(open);
    // A dialog whose document went away closes.
    ui::print::open_print_dialog(app);
    app.active.reset();
    test_frame::run(harness.shell(), [&](ui::shell::Shell& shell) { open = ui::print::print_dialog(app, shell); });
    EXPECT_FALSE(open);
}

TEST(PageMarkRange, BlankAndAllAreEveryPageRefusalsGoToTheStatusLine) {
    ui::App app;
    EXPECT_FALSE(ui::print::parse_print_range(app, "1"));  // no document
    ASSERT_TRUE(open_document(app));
    app.active->pages = core::pdf::PageList(3, core::pdf::PageGeometry{});
    app.status.reset();
    using Pages = std::vector<std::size_t>;
    EXPECT_EQ(ui::print::parse_print_range(app, ""), (Pages{0, 1, 2}));
    EXPECT_EQ(ui::print::parse_print_range(app, "  aLL "), (Pages{0, 1, 2}));
    EXPECT_EQ(ui::print::parse_print_range(app, "3,1"), (Pages{2, 0}));
    EXPECT_FALSE(app.status);
    EXPECT_FALSE(ui::print::parse_print_range(app, "7"));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_NE(app.status->text.find("7"), std::string::npos) << app.status->text;
}

TEST(ShareDialogFrames, OpensOnlyForASavedFileAndEscapeCloses) {
    test::TempDir dir;
    ui::App app;
    ASSERT_TRUE(open_document(app));
    // Never saved and no file dialog to ask with: no dialog.
    ui::print::open_share_dialog(app);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    app.active->path = dir / "saved.pdf";
    test::write_file(*app.active->path, test::make_simple_pdf());
    app.active->modified = false;
    ui::print::open_share_dialog(app);
    auto* share = std::get_if<ui::dialogs::ShareDialog>(&app.dialog());
    ASSERT_TRUE(share);
    EXPECT_EQ(share->path, dir / "saved.pdf");
    EXPECT_EQ(ui::dialogs::display_name(share->path), "saved.pdf");
    EXPECT_EQ(ui::dialogs::display_name("/"), "/");
    test_frame::Harness harness(1200, 800);
    bool open = false;
    // A new window is measured in its first frame and shown in the next.
    for (int i = 0; i < 2; ++i)
        test_frame::run(harness.shell(), [&](ui::shell::Shell&) { open = ui::print::share_dialog(app); });
    EXPECT_TRUE(open);
    ui::shell::RawInput escape;
    escape.events = {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}};
    test_frame::run(harness.shell(), [&](ui::shell::Shell&) { open = ui::print::share_dialog(app); }, escape);
    EXPECT_FALSE(open);
}

TEST(ShareDialogFrames, TheApplicationsComeFromAWorkerAndAFailedStartGivesNone) {
    ui::App app;
    app.dialog() = ui::dialogs::ShareDialog{"/nowhere/saved.pdf", ""};
    test_frame::Harness harness(1200, 800);
    auto draw = [&] {
        return test_frame::run(harness.shell(), [&](ui::shell::Shell&) { ui::print::share_dialog(app); });
    };
    ASSERT_TRUE(draw());
    auto* share = std::get_if<ui::dialogs::ShareDialog>(&app.dialog());
    ASSERT_TRUE(share);
    ASSERT_TRUE(test::wait_until([&] { return draw() && share->targets.has_value(); }, test::kPatience))
        << "the list never came";
    EXPECT_FALSE(share->targets_reply);
    EXPECT_EQ(share->targets->size(), platform::shell::share_targets().size());

    app.start_thread = [](core::threads::ThreadKind, std::string,
                          std::move_only_function<void()>) -> core::threads::ThreadResult<void> {
        return std::unexpected(core::threads::ThreadError{11});
    };
    app.dialog() = ui::dialogs::ShareDialog{"/nowhere/saved.pdf", ""};
    share = std::get_if<ui::dialogs::ShareDialog>(&app.dialog());
    ASSERT_TRUE(draw());
    ASSERT_TRUE(share->targets);
    EXPECT_TRUE(share->targets->empty());
}

}  // namespace

namespace {

// A mail program that takes its time: it answers only once the test lets it.
std::promise<void>* g_mail_gate = nullptr;
std::atomic<int> g_mail_calls{0};
platform::util::Result<void> slow_mail(const std::vector<platform::shell::Recipient>&, std::string_view,
                                       std::string_view, const std::string&) {
    ++g_mail_calls;
    // Waits for the test, with the tests' patience as its bound.
    if (g_mail_gate) (void)g_mail_gate->get_future().wait_for(test::kPatience);
    return {};
}

TEST(ShareDialogFrames, EMailRunsOffTheWindowsThreadAndItsAnswerBecomesTheNotice) {
    std::promise<void> gate;
    g_mail_gate = &gate;
    g_mail_calls = 0;
    ui::print::ShareRoutes routes;
    routes.send_file_by_mail = slow_mail;
    ui::App app;
    app.dialog() = ui::dialogs::ShareDialog{"/d/saved.pdf", ""};
    test_frame::Harness harness(1200, 800);
    auto draw = [&](std::vector<ui::shell::InputEvent> events = {}) {
        ui::shell::RawInput input;
        input.events = std::move(events);
        return test_frame::run(harness.shell(), [&](ui::shell::Shell&) { ui::print::share_dialog(app, routes); },
                               std::move(input));
    };
    ASSERT_TRUE(draw() && draw() && draw());
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    const int icon = 45;
    const ImGuiID mail = ImHashStr("E-mail", 0, ImHashData(&icon, sizeof icon, dialog->ID));
    auto at = test_items::find_item("##dialog", mail, [&](ImVec2 p) { return draw({ui::shell::PointerMoved{p.x, p.y}}); });
    ASSERT_TRUE(at);
    ASSERT_TRUE(draw({ui::shell::PointerButtonEvent{ui::shell::PointerButton::Primary, true, at->x, at->y}}) &&
                draw({ui::shell::PointerButtonEvent{ui::shell::PointerButton::Primary, false, at->x, at->y}}));
    auto& share = std::get<ui::dialogs::ShareDialog>(app.dialog());
    // The mail program has not answered: frames go on, the dialog says it is at work.
    ASSERT_TRUE(test::wait_until([&] { return draw() && g_mail_calls == 1; }, test::kPatience));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(draw());
    EXPECT_EQ(share.notice, "Working\xE2\x80\xA6");
    EXPECT_TRUE(share.action_reply);
    gate.set_value();
    EXPECT_TRUE(test::wait_until([&] { return draw() && !share.action_reply; }, test::kPatience));
    EXPECT_EQ(share.notice, "The file was handed to your mail program: a new message with it attached should open there.");
    g_mail_gate = nullptr;
}

}  // namespace

namespace {

using namespace ui::shell;

// The App's own frames with the print dialog open on printers made up here, fed real pointer
// and key events.
struct PrintFrames {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 1280, 860);
    ui::App app;
    explicit PrintFrames(std::vector<platform::print::PrinterInfo> printers) {
        setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // the settings of a printer are asked of no one
        EXPECT_TRUE(open_document(app));
        ui::print::open_print_dialog(app);
        auto& d = std::get<PrintDialog>(app.dialog());
        d.printers_reply.reset();
        d.printers = std::move(printers);
        d.selected = 0;
    }
    PrintDialog& dialog() { return std::get<PrintDialog>(app.dialog()); }
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return shell->run_headless_frame(app, std::move(input)).has_value();
    }
    bool move(ImVec2 at) { return frame({PointerMoved{at.x, at.y}}); }
    bool tap(ImVec2 at) {
        return frame({PointerMoved{at.x, at.y}, PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                      PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               frame() && frame();
    }
    // Taps on the tool strip's corner and the page behind, and the page's Ctrl+W, change
    // nothing: the print dialog stays, the document and tool with it, and `owner` (the dialog
    // or a sheet over it) keeps the keyboard.
    void expect_modal(const char* owner) {
        for (ImVec2 at : {ImVec2{20, 120}, ImVec2{640, 600}}) ASSERT_TRUE(tap(at));
        ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL},
                           KeyEvent{GLFW_KEY_W, true, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_W, false, GLFW_MOD_CONTROL},
                           KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
        ASSERT_TRUE(frame() && frame());
        ASSERT_TRUE(std::holds_alternative<PrintDialog>(app.dialog()));
        EXPECT_TRUE(app.active);
        EXPECT_EQ(app.tool, ui::Tool::View);
        const ImGuiWindow* focused = GImGui->NavWindow;
        while (focused && focused->ParentWindow && std::string_view(focused->Name) != owner)
            focused = focused->ParentWindow;
        ASSERT_NE(focused, nullptr);
        EXPECT_STREQ(focused->Name, owner) << "the keyboard left it";
    }
};

// The printer list opens inside the print dialog as the App's frames draw it, takes its second
// entry, and the dialog stays the one modal thing: a tap on the window behind it changes
// nothing and the page's Ctrl+W does not close the document under it.
TEST(PrintDialogFrames, ThePrinterListOpensInsideTheDialogWhichStaysModal) {
    PrintFrames run({{"Office", "Ready", true}, {"Lab", "Ready", false}});
    auto& app = run.app;
    auto frame = [&](std::vector<InputEvent> events = {}) { return run.frame(std::move(events)); };
    auto move = [&](ImVec2 at) { return run.move(at); };
    auto tap = [&](ImVec2 at) { return run.tap(at); };
    ASSERT_TRUE(frame() && frame() && frame());
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    auto combo = test_items::find_item("##dialog", test_items::id_in(*dialog, {"settings column", "##printer"}), move);
    ASSERT_TRUE(combo) << "the printer list is not in the dialog";
    ASSERT_TRUE(tap(*combo));
    ASSERT_TRUE(frame() && frame());
    ImGuiWindow* list = test_items::top_popup();
    ASSERT_NE(list, nullptr) << "the printer list did not open";
    auto entry = test_items::find_item(list->Name, test_items::id_in(*list, {"Lab##1"}), move, 6);
    ASSERT_TRUE(entry) << "the list lost its entry or closed";
    ASSERT_TRUE(tap(*entry));
    ASSERT_TRUE(std::holds_alternative<PrintDialog>(app.dialog()));
    EXPECT_EQ(std::get<PrintDialog>(app.dialog()).selected, 1u);
    EXPECT_EQ(test_items::top_popup(), nullptr);
    run.expect_modal("##dialog");
}

// A quick click on Copies takes typing. The printer's own settings sheet lies over the print
// dialog: each of its lists (paper, source, type, quality) opens inside it and takes its
// second entry, the dialog behind stays the one modal thing, OK keeps what was picked, and
// Escape closes the sheet alone.
TEST(PrintDialogFrames, TheSettingsSheetsListsOpenInsideTheDialogWhichStaysModal) {
    PrintFrames run({{"Office", "Ready", true}});
    auto& app = run.app;
    using Choice = platform::print::SettingChoice;
    const auto sheet_choices = ui::dialogs::SettingsSheet{
        "Office",
        {Choice{"media", "Paper", {{"iso_a4_210x297mm", "A4"}, {"na_letter_8.5x11in", "Letter"}}, "iso_a4_210x297mm"},
         Choice{"media-source", "Paper source", {{"auto", "Automatic"}, {"tray-2", "Tray 2"}}, "auto"},
         Choice{"media-type", "Paper type", {{"stationery", "Plain"}, {"photographic", "Photo"}}, "stationery"},
         Choice{"print-quality", "Quality", {{"4", "Normal"}, {"5", "Best"}}, "4"}}};
    auto frame = [&](std::vector<InputEvent> events = {}) { return run.frame(std::move(events)); };
    auto move = [&](ImVec2 at) { return run.move(at); };
    auto tap = [&](ImVec2 at) { return run.tap(at); };
    auto sheet = [&] { return &std::get<PrintDialog>(app.dialog()).sheet; };
    ASSERT_TRUE(frame() && frame() && frame());
    // First the Copies box: one quick click opens it for typing, its number selected.
    {
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        ASSERT_NE(dialog, nullptr);
        auto copies = test_items::find_item("##dialog", test_items::id_in(*dialog, {"settings column", "##copies"}), move);
        ASSERT_TRUE(copies);
        ASSERT_TRUE(tap(*copies));
        ASSERT_TRUE(frame({TextEvent{U'3'}}) && frame({KeyEvent{GLFW_KEY_ENTER, true, 0}, KeyEvent{GLFW_KEY_ENTER, false, 0}}) &&
                    frame());
        EXPECT_EQ(std::get<PrintDialog>(app.dialog()).copies, 3u) << "a click on Copies did not take the typed number";
    }
    std::get<PrintDialog>(app.dialog()).sheet = sheet_choices;
    ASSERT_TRUE(frame() && frame());
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"media", "Letter"}, {"media-source", "Tray 2"}, {"media-type", "Photo"}, {"print-quality", "Best"}};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& [option, second] = lists[i];
        ImGuiWindow* window = ImGui::FindWindowByName("Printer settings");
        ASSERT_NE(window, nullptr) << "the settings sheet is not shown";
        auto combo = test_items::find_item("Printer settings", test_items::id_in(*window, {"##" + option}), move);
        ASSERT_TRUE(combo) << option << " is not on the sheet";
        ASSERT_TRUE(tap(*combo));
        ImGuiWindow* list = test_items::top_popup();
        ASSERT_TRUE(list && list != window) << "the " << option << " list did not open";
        auto entry = test_items::find_item(list->Name, test_items::id_in(*list, {second}), move, 6);
        ASSERT_TRUE(entry) << "the " << option << " list lost its entry or closed";
        ASSERT_TRUE(tap(*entry));
        ASSERT_TRUE(std::holds_alternative<PrintDialog>(app.dialog()));
        ASSERT_TRUE(*sheet()) << "picking in the " << option << " list closed the sheet";
        EXPECT_EQ((*sheet())->choices[i].current, (*sheet())->choices[i].values[1].first);
        EXPECT_EQ(test_items::top_popup(), window) << "the " << option << " list stayed open";
    }

    // Behind the sheet and the dialog, taps and the page's Ctrl+W do nothing.
    run.expect_modal("Printer settings");
    ASSERT_TRUE(*sheet());

    // OK keeps the four picks as the printer's settings.
    ImGuiWindow* window = ImGui::FindWindowByName("Printer settings");
    const int no_icon = ui::icons::NO_ICON;
    const ImGuiID ok_id = ImHashStr("OK", 0, ImHashData(&no_icon, sizeof no_icon, window->ID));
    auto ok = test_items::find_item("Printer settings", ok_id, move);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(tap(*ok));
    auto& after = std::get<PrintDialog>(app.dialog());
    EXPECT_FALSE(after.sheet);
    ASSERT_TRUE(after.saved_settings);
    const platform::print::PrinterSettings picked = {{"media", "na_letter_8.5x11in"},
                                                     {"media-source", "tray-2"},
                                                     {"media-type", "photographic"},
                                                     {"print-quality", "5"}};
    EXPECT_EQ(*after.saved_settings, picked);

    // Escape on the sheet closes the sheet, not the print dialog under it.
    after.sheet = ui::dialogs::SettingsSheet{"Office", {}};
    ASSERT_TRUE(frame() && frame());
    ASSERT_NE(ImGui::FindWindowByName("Printer settings"), nullptr);
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_ESCAPE, true, 0}, KeyEvent{GLFW_KEY_ESCAPE, false, 0}}) && frame());
    ASSERT_TRUE(std::holds_alternative<PrintDialog>(app.dialog())) << "Escape closed the print dialog too";
    EXPECT_FALSE(std::get<PrintDialog>(app.dialog()).sheet);
}

}  // namespace
