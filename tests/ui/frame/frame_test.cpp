// Whole frames of the application object without a window: opening, editing, undo, redo,
// saving and closing as the user does them.
#include "ui/app.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/files/files.hpp"

#include "core/pdf/save.hpp"
#include "ui/home/home.hpp"
#include "ui/print/dialog.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"
#include "ui/items.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/soft_raster.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/tools_row.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

RawInput keys(int key, int mods) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

RawInput click_at(float x, float y, bool down) {
    return RawInput{{PointerMoved{x, y}, PointerButtonEvent{PointerButton::Primary, down, x, y}}};
}

// Moves there, presses, and releases in the next frame, as the window system reports a click.
bool click(Shell& shell, ui::App& app, ImVec2 at) {
    return shell.run_headless_frame(app, RawInput{{PointerMoved{at.x, at.y}}}).has_value() &&
           shell.run_headless_frame(app, click_at(at.x, at.y, true)).has_value() &&
           shell.run_headless_frame(app, click_at(at.x, at.y, false)).has_value() &&
           shell.run_headless_frame(app).has_value();
}

std::pair<float, float> xy(ImVec2 v) { return {v.x, v.y}; }

// The rectangle of a panel drawn in the last frame; empty when it was not drawn.
ImRect panel_rect(const char* name);

// "Open a file" on the home page in the central area: the task column's margin, the "Back to"
// bar while a document is open, the heading and its line, then 144 into the open column.
ImVec2 home_open_button(bool document_open) {
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    auto column = ui::home::task_column_layout(central->ContentRegionRect.GetWidth());
    float y = central->Pos.y + 26 + spacing;
    if (document_open) y += 44 + 18 + spacing;
    y += ui::widgets::text_size(ui::widgets::semibold_font(), 22, "What").y + 2 + spacing +
         ui::widgets::text_size(ui::widgets::regular_font(), ImGui::GetFontSize(), "Open").y + 16 + spacing;
    float left = ui::home::home_layout(column.width).left;
    return {central->Pos.x + column.margin + left / 2, y + 144};
}

ImRect panel_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window || !window->Active) return {};
    return window->Rect();
}

bool child_drawn(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::string_view(window->Name).find(part) != std::string_view::npos) return true;
    return false;
}

// The pixels of the last frame.
test_raster::Canvas picture() {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    test_raster::Canvas canvas(static_cast<int>(size.x), static_cast<int>(size.y), {0, 0, 0, 1});
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    return canvas;
}

void expect_colour(const test_raster::Canvas& canvas, ImVec2 at, ImU32 colour, const char* what) {
    ImVec4 got = canvas.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
    ImVec4 want = ImGui::ColorConvertU32ToFloat4(colour);
    EXPECT_NEAR(got.x, want.x, 2 / 255.f) << what;
    EXPECT_NEAR(got.y, want.y, 2 / 255.f) << what;
    EXPECT_NEAR(got.z, want.z, 2 / 255.f) << what;
}

std::optional<std::string> title_of(ui::view::Document& doc) {
    return core::pdf::info_text(doc.pdf.trailer().getKey("/Info"), "Title");
}

TEST(AppFrames, OpenEditUndoRedoSaveAndClose) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    ASSERT_GE(corpus.size(), 4u);
    fs::path first = dir / "first.pdf", second = dir / "second.pdf";
    fs::copy_file(corpus[0], first);
    fs::copy_file(corpus[3], second);

    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(shell->title(), "Pelagrin PDF");

    ASSERT_TRUE(shell->run_headless_frame(app, {}, {first, second}));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.parked.size(), 1u);
    EXPECT_EQ(shell->title(), "second.pdf - Pelagrin PDF");
    auto original_title = title_of(*app.active);

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_TAB, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.active->name, "first.pdf");
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_TAB, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.active->name, "second.pdf");

    // A metadata change through the edit path.
    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", "Edited in a frame test"));
        return {};
    }));
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(shell->title(), "second.pdf * - Pelagrin PDF");

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Z, GLFW_MOD_CONTROL)));
    EXPECT_EQ(title_of(*app.active), original_title);
    EXPECT_EQ(app.active->redo.size(), 1u);
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Y, GLFW_MOD_CONTROL)));
    EXPECT_EQ(title_of(*app.active), "Edited in a frame test");

    // Closing the window with unsaved changes asks first and keeps the window.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_FALSE(shell->closing());
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    // No shortcut acts while a dialog is open.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    EXPECT_TRUE(app.active->modified);
    app.dialog() = ui::dialogs::NoDialog{};

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Saved.");
    EXPECT_FALSE(app.active->modified);
    EXPECT_EQ(shell->title(), "second.pdf - Pelagrin PDF");
    auto check = test::run({"qpdf", "--check", second.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto saved = core::pdf::open_pdf_file(second);
    ASSERT_TRUE(saved);
    EXPECT_EQ(core::pdf::info_text(saved->document.trailer().getKey("/Info"), "Title"), "Edited in a frame test");
    EXPECT_EQ(app.settings.recent.front().path, second);

    // Nothing unsaved: the window closes.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_TRUE(shell->closing());
}

TEST(AppFrames, TheBarsAreDrawnAndTheToolTabsChooseTheTool) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    ASSERT_GE(corpus.size(), 4u);
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};

    // Without a document a tool tab asks for a file first and waits.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(panel_rect("##ribbon").GetWidth() > 0);
    ASSERT_EQ(panel_rect("##tool rail").GetWidth(), 76);
    // Where the tile is in the last frame: the rail starts lower while the tab strip shows.
    auto tile = [&](ui::Tool tool) {
        return ImVec2(38, panel_rect("##tool rail").Min.y + 6 + static_cast<int>(tool) * 58 + 27);
    };
    ASSERT_TRUE(click(*shell, app, tile(ui::Tool::Comment)));
    EXPECT_EQ(app.tool, ui::Tool::Home);
    EXPECT_EQ(app.pending_tool, static_cast<std::uint8_t>(ui::Tool::Comment));
    ASSERT_TRUE(app.status);  // no file dialog in this test: the user is told
    EXPECT_NE(app.status->text.find("file dialog"), std::string::npos);

    // The file opens in the task's tool.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {corpus[3]}));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.tool, ui::Tool::Comment);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Markup);
    ASSERT_TRUE(click(*shell, app, tile(ui::Tool::View)));
    EXPECT_EQ(app.tool, ui::Tool::View);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
    // The frame clock is the real one: frames until one moves no fade, so the last drew each
    // at its end.
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [] { return !ui::widgets::animating(); }, "the fades' end",
                                         std::chrono::milliseconds(20)));

    ImRect top = panel_rect("##top bar"), tabs = panel_rect("##tab strip"), hint = panel_rect("##hint line"),
           rail = panel_rect("##tool rail"), ribbon = panel_rect("##ribbon"), strip = panel_rect("##page strip"),
           central = panel_rect("##central");
    EXPECT_EQ(xy(top.Min), xy({0, 0}));
    EXPECT_EQ(xy(top.Max), xy({1180, 48}));
    EXPECT_EQ(xy(hint.Min), xy({0, 774}));
    EXPECT_EQ(xy(hint.Max), xy({1180, 800}));
    EXPECT_EQ(xy(tabs.Min), xy({0, 48}));
    EXPECT_EQ(xy(tabs.Max), xy({1180, 80}));
    EXPECT_EQ(xy(rail.Min), xy({0, 80}));
    EXPECT_EQ(xy(rail.Max), xy({76, 774}));
    EXPECT_EQ(xy(ribbon.Min), xy({76, 80}));
    EXPECT_EQ(xy(ribbon.Max), xy({1180, 124}));
    EXPECT_EQ(xy(strip.Min), xy({76, 124}));
    EXPECT_EQ(xy(strip.Max), xy({224, 774}));
    EXPECT_EQ(xy(central.Min), xy({224, 124}));
    EXPECT_EQ(xy(central.Max), xy({1180, 774}));
    EXPECT_TRUE(child_drawn("page bar area"));

    auto canvas = picture();
    expect_colour(canvas, {1170, ribbon.Min.y + 3}, ui::toolbar::ribbon_fill(ui::Tool::View, false), "ribbon");
    expect_colour(canvas, {central.Min.x + 3, 700}, ui::widgets::rgb(233, 238, 245), "page area");
    expect_colour(canvas, {2, 760}, ui::widgets::TOOL_STRIP_FILL, "tool rail");
    expect_colour(canvas, {12, tile(ui::Tool::View).y}, ui::widgets::rgb(220, 238, 251), "chosen tile");
    expect_colour(canvas, {1170, 40}, ui::widgets::WHITE, "top bar");

    // The top bar's undo is carried out on the App.
    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", "Changed"));
        return {};
    }));
    ASSERT_TRUE(shell->run_headless_frame(app));
    float name = ui::widgets::text_size(ui::widgets::semibold_font(), 15, "Pelagrin PDF").x;
    float undo_x = 8 + 4 + 2 + 26 + 10 + name + 12 + 9 + 2 + 4 * 34 + 9 + 2 + 16;
    ASSERT_TRUE(click(*shell, app, {undo_x, 24}));
    EXPECT_TRUE(app.active->undo.empty());
    EXPECT_EQ(app.active->redo.size(), 1u);
    EXPECT_NE(title_of(*app.active), "Changed");

    // The ribbon's Copy puts the selected text of the page on the clipboard.
    std::shared_ptr<const core::render::PageText> layer;
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return (layer = ui::view::view_text_layer(*app.active, 0)) != nullptr; },
                                         "the page's text layer", std::chrono::milliseconds(10)));
    ASSERT_TRUE(layer);
    ASSERT_GT(layer->glyphs.size(), 5u);
    app.selection = ui::TextSelection{0, 0, 4};
    shell->set_clipboard_text("");
    ASSERT_TRUE(shell->run_headless_frame(app));
    float copy_x = ribbon.Min.x + 10 +
                   ui::widgets::text_size(ui::widgets::semibold_font(), 13, "Select").x + 42 + 3 + 10;
    ASSERT_TRUE(click(*shell, app, {copy_x, ribbon.Min.y + 22}));
    EXPECT_EQ(shell->clipboard_text(), core::render::plain_text(*layer, 0, 5));
    EXPECT_FALSE(shell->clipboard_text().empty());
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Copied.");

    // Home shows the start screen over the whole area, without the ribbon.
    ASSERT_TRUE(click(*shell, app, tile(ui::Tool::Home)));
    EXPECT_EQ(app.tool, ui::Tool::Home);
    EXPECT_FALSE(panel_rect("##ribbon").GetWidth() > 0);
    EXPECT_FALSE(panel_rect("##page strip").GetWidth() > 0);
    EXPECT_EQ(xy(panel_rect("##central").Min), xy({76, 80}));
    expect_colour(picture(), {80, 770}, ui::widgets::rgb(244, 247, 251), "start screen");

    // Its "Open a file" forgets a task picked before.
    app.pending_tool = static_cast<std::uint8_t>(ui::Tool::Sign);
    app.status.reset();
    ASSERT_TRUE(click(*shell, app, home_open_button(true)));
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
    ASSERT_TRUE(app.status);
    EXPECT_NE(app.status->text.find("file dialog"), std::string::npos);
}

// Where "Save", "Don't save" and "Cancel" of the open "Save your changes?" are.
std::vector<ImVec2> save_changes_buttons() {
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    if (!dialog || !dialog->Active) return {};
    float dont_save = std::max(ui::widgets::text_size(ui::widgets::regular_font(), 13.5f, "Don't save").x + 28, 76.0f);
    float x = dialog->Pos.x + 20, y = dialog->Pos.y + dialog->Size.y - 20 - 16;
    std::vector<ImVec2> centres;
    for (float width : {84.0f, dont_save, 76.0f}) {
        centres.push_back({x + width / 2, y});
        x += width + ImGui::GetStyle().ItemSpacing.x;
    }
    return centres;
}

void change_title(ui::App& app, const char* title) {
    ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", title));
        return {};
    }));
}

TEST(AppFrames, QuittingAsksForEachModifiedTabInTurn) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    fs::path first = dir / "first.pdf", second = dir / "second.pdf", third = dir / "third.pdf";
    fs::copy_file(corpus[0], first);
    fs::copy_file(corpus[3], second);
    fs::copy_file(corpus[1], third);
    const std::string second_bytes = test::read_file(second);
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {first, second, third}));
    change_title(app, "Third");                       // the active tab
    ui::tabs::switch_tab(app, 1);
    change_title(app, "Second");                      // a parked one
    ui::tabs::switch_tab(app, 0);                     // unchanged, and active
    ASSERT_FALSE(app.active->modified);

    // Nothing to ask about here: the first modified parked tab is shown and asked about.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_FALSE(shell->closing());
    EXPECT_EQ(app.active->name, "second.pdf");
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    ASSERT_TRUE(shell->run_headless_frame(app));
    auto buttons = save_changes_buttons();
    ASSERT_EQ(buttons.size(), 3u);

    // "Don't save": nothing written, and the next modified tab is asked about.
    ASSERT_TRUE(click(*shell, app, buttons[1]));
    EXPECT_EQ(test::read_file(second), second_bytes);
    EXPECT_EQ(app.active->name, "third.pdf");
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    EXPECT_FALSE(shell->closing());

    // "Cancel" ends the round with everything open; the third is still unsaved.
    ASSERT_TRUE(click(*shell, app, save_changes_buttons()[2]));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    EXPECT_FALSE(shell->closing());
    EXPECT_EQ(app.parked.size(), 2u);
    EXPECT_TRUE(app.active->modified);

    // Asked again, "Save" writes it and lets the window close.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(click(*shell, app, save_changes_buttons()[0]));
    EXPECT_TRUE(shell->closing());
    auto saved = core::pdf::open_pdf_file(third);
    ASSERT_TRUE(saved);
    EXPECT_EQ(core::pdf::info_text(saved->document.trailer().getKey("/Info"), "Title"), "Third");
}

TEST(AppFrames, ClosingAModifiedTabWithoutSaving) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    fs::path first = dir / "first.pdf";
    fs::copy_file(corpus[0], first);
    const std::string bytes = test::read_file(first);
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {first}));
    change_title(app, "Changed");
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_W, GLFW_MOD_CONTROL)));
    EXPECT_TRUE(app.active);  // asked first
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(click(*shell, app, save_changes_buttons()[1]));
    EXPECT_FALSE(app.active);
    EXPECT_EQ(app.tool, ui::Tool::Home);
    EXPECT_EQ(test::read_file(first), bytes);
    EXPECT_EQ(shell->title(), "Pelagrin PDF");
}

TEST(AppFrames, APasswordOpensTheProtectedFileAndTheQueueWaitsForIt) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    fs::path locked;
    for (const auto& path : corpus)
        if (path.filename().string().starts_with("005-")) locked = path;
    ASSERT_FALSE(locked.empty());
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {locked, corpus[0]}));
    EXPECT_FALSE(app.active);
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::PasswordDialog>(app.dialog()));
    EXPECT_EQ(app.pending_opens.size(), 1u);  // dropped with it: waits for the answer

    RawInput typed;
    for (char c : std::string("openpassword")) typed.events.push_back(TextEvent{static_cast<char32_t>(c)});
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(shell->run_headless_frame(app, std::move(typed)));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ENTER, 0)));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, locked);
    EXPECT_TRUE(app.active->kept_encryption);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    ASSERT_TRUE(shell->run_headless_frame(app));  // the queued file opens the frame after
    EXPECT_EQ(app.active->path, corpus[0]);
    EXPECT_EQ(app.parked.size(), 1u);
}

TEST(AppFrames, QueuedFilesOpenOnePerFrameOnceTheJobEnds) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    app.job = ui::jobs::Job{"Converting"};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {corpus[0], corpus[1]}));
    EXPECT_FALSE(app.active);
    EXPECT_EQ(app.pending_opens.size(), 2u);
    // While the job runs the shortcuts are off too.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.zoom, 1.0f);
    app.job.reset();
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.active);
    EXPECT_EQ(app.pending_opens.size(), 1u);
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.pending_opens.empty());
    EXPECT_EQ(app.parked.size(), 1u);
    const float fitted = app.zoom;  // the page column fitted the width
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL)));
    EXPECT_FLOAT_EQ(app.zoom, fitted * 1.25f);
    EXPECT_EQ(app.fit_mode, ui::FitMode::None);

    // With nothing unsaved the window closes at once, even while a job runs.
    app.job = ui::jobs::Job{"Printing"};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_TRUE(shell->closing());
}

// While a job runs its card covers the window: no Tools button does anything, and the answer
// of a file dialog opened before the job cannot replace it. Each button is first clicked without
// a job, which shows that the click lands on it.
TEST(AppFrames, ARunningJobLeavesTheToolsRowWithoutEffect) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    ASSERT_FALSE(corpus.empty());
    auto shell = Shell::headless(GraphicsBackend::OpenGl, 1500, 900);
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    auto scripted = std::make_unique<test_dialogs::ScriptedDialogs>();
    auto* files = scripted.get();
    app.file_dialogs = std::move(scripted);
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {corpus[0]}));
    ASSERT_TRUE(app.active);
    app.tool = ui::Tool::Tools;
    ASSERT_TRUE(shell->run_headless_frame(app));
    ImGuiWindow* row = test_tools_row::ribbon_row();
    ASSERT_NE(row, nullptr);
    ASSERT_LT(row->ScrollMax.x, 1.0f);  // the whole row in view

    // What a click may change: the dialog, a file dialog, the tabs, the notice, the job.
    auto state = [&] {
        return std::tuple{app.dialog().index(), files->shown.has_value(), app.parked.size(), app.active.has_value(),
                          app.status ? app.status->text : std::string(), app.job ? app.job->label : std::string()};
    };
    namespace d = ui::dialogs;
    // What each button does without a job; "Close" meets the new blank document, which has changes.
    const std::map<std::string_view, std::function<bool()>> done = {
        {"Recognize text", [&] { return std::holds_alternative<d::TextRecognitionDialog>(app.dialog()); }},
        {"Compare", [&] { return files->shown == ui::native::DialogPurpose::Open && app.picking_comparison; }},
        {"Merge files", [&] { return std::holds_alternative<d::MergeOptions>(app.dialog()); }},
        {"Split", [&] { return std::holds_alternative<d::SplitOptions>(app.dialog()); }},
        {"Reduce size", [&] { return std::holds_alternative<d::ReduceSizeOptions>(app.dialog()); }},
        // The copy holds every scanned page's words: the reader is asked to read them all.
        {"Export", [&] { return std::holds_alternative<d::ExportChoice>(app.dialog()) && app.active->reader &&
                                app.active->scan_whole; }},
        {"Print", [&] { return std::holds_alternative<ui::print::PrintDialog>(app.dialog()); }},
        {"Properties", [&] { return std::holds_alternative<d::PropertiesOptions>(app.dialog()); }},
        {"New blank", [&] { return app.parked.size() == 1 && app.active && app.active->modified; }},
        {"Close", [&] { return std::holds_alternative<d::SaveChangesDialog>(app.dialog()); }},
    };
    for (const auto& [label, at] : test_tools_row::tools_buttons(*row)) {
        for (bool running : {true, false}) {
            app.dialog() = ui::dialogs::NoDialog{};
            files->shown.reset();
            app.picking_comparison = false;
            app.status.reset();
            app.tool = ui::Tool::Tools;
            if (running) app.job = ui::jobs::Job{"Converting"};
            else app.job.reset();
            ASSERT_TRUE(shell->run_headless_frame(app));
            const auto before = state();
            ASSERT_TRUE(click(*shell, app, at));
            if (running)
                EXPECT_EQ(state(), before) << label << " acted while a job ran";
            else
                EXPECT_TRUE(done.at(label)()) << label;
        }
    }
    ASSERT_TRUE(app.active);

    // "Compare" asks for a file; a job started meanwhile stays when the answer comes.
    app.dialog() = ui::dialogs::NoDialog{};
    app.status.reset();
    app.picking_comparison = true;
    ASSERT_TRUE(files->show_open({}, std::nullopt));
    app.job = ui::jobs::Job{"Converting"};
    files->reply = std::vector<std::filesystem::path>{corpus[0]};
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.job);
    EXPECT_EQ(app.job->label, "Converting");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, ui::tabs::kWaitForTask);
    EXPECT_FALSE(app.picking_comparison);
}

}  // namespace

namespace {

TEST(AppFrames, ClosingAnUntitledDocumentWithSaveWritesItThenCloses) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "the file dialog cancelled" : "a file chosen");
        test::TempDir dir;
        auto shell = Shell::headless();
        ui::App app;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        auto scripted = std::make_unique<test_dialogs::ScriptedDialogs>();
        auto* files = scripted.get();
        app.file_dialogs = std::move(scripted);
        ASSERT_TRUE(shell->run_headless_frame(app));
        ui::files::run_file_action(app, ui::NewBlankAction{});
        ASSERT_TRUE(shell->run_headless_frame(app));
        ASSERT_TRUE(app.active);
        ASSERT_FALSE(app.active->path);
        change_title(app, "Untitled but changed");
        ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_W, GLFW_MOD_CONTROL)));
        ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
        ASSERT_TRUE(shell->run_headless_frame(app));
        ASSERT_TRUE(click(*shell, app, save_changes_buttons()[0]));
        ASSERT_EQ(files->shown, ui::native::DialogPurpose::SaveAs);
        EXPECT_TRUE(app.active);  // still open while the file is chosen
        files->reply = cancelled ? std::vector<fs::path>{} : std::vector<fs::path>{dir / "kept.pdf"};
        ASSERT_TRUE(shell->run_headless_frame(app));
        ASSERT_TRUE(shell->run_headless_frame(app));
        if (cancelled) {
            EXPECT_TRUE(app.active);
            EXPECT_FALSE(fs::exists(dir / "kept.pdf"));
        } else {
            EXPECT_FALSE(app.active) << "saved, and then closed";
            EXPECT_TRUE(fs::exists(dir / "kept.pdf"));
        }
        EXPECT_FALSE(app.after_save_as);
    }
}

// The point over the widget `id` of the window `window` in the App's own frames.
std::optional<ImVec2> find_in_app(Shell& shell, ui::App& app, ImGuiWindow* window, ImGuiID id) {
    if (!window) return std::nullopt;
    return test_items::find_item(window->Name, id, [&](ImVec2 p) {
        return shell.run_headless_frame(app, RawInput{{PointerMoved{p.x, p.y}}}).has_value();
    }, 10);
}

// The "More" button of the top bar: an icon button's id chains its icon and its tooltip.
ImGuiID more_button_id() {
    const int icon = 13;
    return ImHashStr("More", 0, ImHashData(&icon, sizeof icon, ImGui::FindWindowByName("##top bar")->ID));
}

// Ctrl+Q and the menu's "Quit" close the program, through "Save your changes?" when a
// document is changed.
TEST(AppFrames, QuitFromTheKeyboardOrTheMenuAsksAboutChangesFirst) {
    test::TempDir dir;
    test::write_file(dir / "a.pdf", test::make_simple_pdf());
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {dir / "a.pdf"}));
    ASSERT_TRUE(app.active);
    change_title(app, "Changed");
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Q, GLFW_MOD_CONTROL)));
    auto* asked = std::get_if<ui::dialogs::SaveChangesDialog>(&app.dialog());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(std::holds_alternative<ui::QuitAction>(asked->action));
    EXPECT_FALSE(shell->closing());
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(click(*shell, app, save_changes_buttons()[2]));  // Cancel
    EXPECT_FALSE(shell->closing());
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));

    // Nothing unsaved: "Quit" in the menu closes at once.
    ASSERT_TRUE(ui::files::save_document(app));
    ASSERT_TRUE(shell->run_headless_frame(app));
    auto more = find_in_app(*shell, app, ImGui::FindWindowByName("##top bar"), more_button_id());
    ASSERT_TRUE(more);
    ASSERT_TRUE(click(*shell, app, *more));
    ImGuiWindow* menu = test_items::top_popup();
    ASSERT_TRUE(menu);
    auto quit = find_in_app(*shell, app, menu, test_items::id_in(*menu, {"settings menu", "Quit"}));
    ASSERT_TRUE(quit);
    ASSERT_TRUE(click(*shell, app, *quit));
    EXPECT_TRUE(shell->closing());
}

// At the smallest window the bar has no room for the page box: the "More" menu offers it,
// and a page typed there is shown. Somewhat wider, the zoom group is offered there instead.
TEST(AppFrames, WhatTheTopBarHasNoRoomForIsInTheMoreMenu) {
    test::TempDir dir;
    test::write_file(dir / "five.pdf", test::make_blank_pages_pdf(5));
    struct Case {
        float width;
        bool page_box_in_menu;
    } cases[] = {{760, true}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto shell = Shell::headless(GraphicsBackend::OpenGl, c.width, 600);
        ui::App app;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        ASSERT_TRUE(shell->run_headless_frame(app, {}, {dir / "five.pdf"}));
        ASSERT_TRUE(app.active);
        app.tool = ui::Tool::View;
        app.fit_mode = ui::FitMode::None;
        app.zoom = 1;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
        EXPECT_EQ(child_drawn("page bar area"), !c.page_box_in_menu);
        auto more = find_in_app(*shell, app, ImGui::FindWindowByName("##top bar"), more_button_id());
        ASSERT_TRUE(more);
        ASSERT_TRUE(click(*shell, app, *more));
        ImGuiWindow* menu = test_items::top_popup();
        ASSERT_TRUE(menu);
        // The zoom group is there in both cases.
        const int zoom_in_icon = 89;
        const ImGuiID zoom_in =
            ImHashStr("Zoom in (Ctrl++)", 0, ImHashData(&zoom_in_icon, sizeof zoom_in_icon, test_items::id_in(*menu, {"overflow"})));
        auto zoom = find_in_app(*shell, app, menu, zoom_in);
        ASSERT_TRUE(zoom);
        ASSERT_TRUE(click(*shell, app, *zoom));
        EXPECT_FLOAT_EQ(app.zoom, 1.25f);
        auto box = find_in_app(*shell, app, menu, test_items::id_in(*menu, {"overflow", "page bar", "##page number"}));
        ASSERT_EQ(box.has_value(), c.page_box_in_menu);
        if (!box) continue;
        ASSERT_TRUE(click(*shell, app, *box));
        ASSERT_TRUE(shell->run_headless_frame(
            app, RawInput{{KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_A, true, GLFW_MOD_CONTROL},
                           KeyEvent{GLFW_KEY_A, false, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}}));
        ASSERT_TRUE(shell->run_headless_frame(app, RawInput{{TextEvent{U'4'}}}));
        ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ENTER, 0)));
        ASSERT_TRUE(shell->run_headless_frame(app));
        EXPECT_EQ(app.current_page, 3u);
    }
}

// A command the document's permissions deny is refused before its dialog is drawn, with the
// permission's notice; one they allow opens as ever.
TEST(AppFrames, ADeniedCommandIsRefusedBeforeItsDialogOpens) {
    test::TempDir dir;
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "", "owner", "256", "--modify-other=n", "--", (dir / "plain.pdf").string(),
                         (dir / "locked.pdf").string()}).exit_code, 0);
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {dir / "locked.pdf"}));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return app.active.has_value(); }, "the opened file"));
    ASSERT_TRUE(app.active->restrictions);
    struct Case {
        const char* what;
        std::function<void()> open;
        bool refused;
    } cases[] = {
        {"watermark", [&] { ui::canvas::open_mark_dialog(app, ui::canvas::MarkDialogKind::Watermark); }, true},
        {"page numbers", [&] { ui::canvas::open_mark_dialog(app, ui::canvas::MarkDialogKind::PageNumbers); }, true},
        {"a note, which comments may still add",
         [&] { app.dialog() = ui::dialogs::NoteDialog{std::array<double, 2>{10, 10}, {}, 0, std::nullopt}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.dialog() = ui::dialogs::NoDialog{};
        app.status.reset();
        ASSERT_TRUE(shell->run_headless_frame(app));
        c.open();
        ASSERT_TRUE(shell->run_headless_frame(app));
        EXPECT_EQ(app.dialog_shown(), !c.refused);
        EXPECT_EQ(child_drawn("##dialog"), !c.refused);
        if (c.refused) {
            ASSERT_TRUE(app.status);
            EXPECT_TRUE(app.status->error);
            EXPECT_EQ(app.status->text, "The permissions of this document do not allow changing it.");
        }
    }
}

}  // namespace
