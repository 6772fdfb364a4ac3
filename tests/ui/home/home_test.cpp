/*
 * Checks the home page from its arithmetic up to whole frames of the application. Layout and text
 * functions are called directly with tables of cases; then single sections are drawn in a harness
 * window and clicked, leaving their results in a HomeRequests that the test reads. Later tests
 * draw the page over an App, where the same clicks change tools, tabs and settings, with dialog
 * answers supplied by the test. Click points are worked out from style spacing, text sizes and
 * positions noted while drawing, so after a change that moves things a frame has to be drawn
 * before the next point is computed.
 */
#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/menu.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/frame/strip.hpp"
#include "ui/home/home.hpp"
#include "ui/native/dialog.hpp"
#include "ui/side/side.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

TEST(Home, TaskColumn) {
    struct Case { float available, width, margin; };
    // The margin is half of what the column leaves: (1100 - 980) / 2 = 60, and (2000 - 980) / 2 =
    // 510. At 400 the width stays at 420 and the margin at 16, although the two no longer fit. The
    // last case shows the margin being rounded: 60.51 becomes 60.5.
    for (Case c : {Case{400, 420, 16}, Case{1100, 980, 60}, Case{2000, 980, 510}, Case{1101.02f, 980, 60.5f}}) {
        auto layout = ui::home::task_column_layout(c.available);
        EXPECT_FLOAT_EQ(layout.width, c.width) << c.available;
        EXPECT_FLOAT_EQ(layout.margin, c.margin) << c.available;
    }
    test_frame::Harness h(1100 + 16, 400);  // the window's padding of 8 on both sides
    // Both are filled from inside the callback, which is where the width handed to the content and
    // its starting point can be seen.
    float given = 0;
    ImVec2 picker_at;
    ASSERT_TRUE(h.frame([&] {
        ui::home::task_column([&](float width) {
            given = width;
            picker_at = ImGui::GetCursorScreenPos();
        });
    }));
    // Taking the padding off leaves 1100, the second case above, so the drawn column must agree
    // with the pure layout function.
    EXPECT_FLOAT_EQ(given, 980);
    EXPECT_FLOAT_EQ(picker_at.x, ImGui::GetStyle().WindowPadding.x + 60);
}

TEST(Home, OpenFileButtonAndSideFrame) {
    test_frame::Harness h;
    ui::widgets::Response button;
    ImVec2 frame_start, content_at;
    float content_width = 0;
    ASSERT_TRUE(h.frame([&] {
        button = ui::home::open_file_button();
        frame_start = ImGui::GetCursorScreenPos();
        ui::side::side_panel_frame([&] {
            content_at = ImGui::GetCursorScreenPos();
            content_width = ImGui::CalcItemWidth();
        });
    }));
    float label = ui::widgets::text_size(ui::widgets::semibold_font(), 13.5f, "Open a file").x;
    // The button grows with its label but does not shrink below 84, so the expected width depends
    // on the font that is loaded.
    EXPECT_FLOAT_EQ(button.max.x - button.min.x, std::max(label + 16 + 38, 84.0f));
    // The content starts one point in from the frame's corner, both across and down.
    EXPECT_FLOAT_EQ(content_at.x, frame_start.x + 1);
    EXPECT_FLOAT_EQ(content_at.y, frame_start.y + 1);
    // Items inside are 12 narrower than the window's content: with a padding of 8 that is 800 - 16
    // - 12 = 772.
    EXPECT_FLOAT_EQ(content_width, 800 - 2 * ImGui::GetStyle().WindowPadding.x - 12);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using test_frame::Harness;

TEST(RecentFiles, AgeTexts) {
    struct Case { std::int64_t age; const char* text; };
    // Minutes are cut down while hours and days are rounded: 5399 s is 89.98 min and reads 89, but
    // 5400 s is 1.5 h and reads 2. The unit changes at 90 s, 90 min and 36 h, and a time in the
    // future counts as just now.
    for (Case c : {Case{-500, "just now"}, Case{0, "just now"}, Case{89, "just now"}, Case{90, "1 min ago"},
                   Case{5399, "89 min ago"}, Case{5400, "2 h ago"}, Case{129599, "36 h ago"},
                   Case{129600, "2 days ago"}, Case{86400 * 10 + 43199, "10 days ago"},
                   Case{86400 * 10 + 43200, "11 days ago"}})
        EXPECT_EQ(ui::home::age_text(c.age), c.text) << c.age;
}

TEST(RecentFiles, NamesFoldersAndSamePaths) {
    struct Case { const char* path; const char* name; const char* folder; };
    // A path that ends in a slash has no file name, so the whole path serves as the name. A byte
    // that is not UTF-8 is shown as U+FFFD, which keeps the name drawable.
    for (Case c : {Case{"/docs/report.pdf", "report.pdf", "/docs"}, Case{"/report.pdf", "report.pdf", "/"},
                   Case{"/", "/", ""}, Case{"/docs/", "/docs/", "/docs"},
                   Case{"/docs/b\xff.pdf", "b\xef\xbf\xbd.pdf", "/docs"}}) {
        EXPECT_EQ(ui::home::recent_name(c.path), c.name) << c.path;
        EXPECT_EQ(ui::home::recent_folder(c.path), c.folder) << c.path;
    }
    using ui::same_path_components;
    // Paths are compared part by part without touching the disk: doubled and trailing slashes and
    // an inner "." make no difference, while a leading "." does.
    EXPECT_TRUE(same_path_components("/docs/a.pdf", "/docs//a.pdf"));
    EXPECT_TRUE(same_path_components("/docs/a.pdf", "/docs/a.pdf/"));
    EXPECT_FALSE(same_path_components("/docs/a.pdf", "/docs/A.pdf"));  // letter case counts
    EXPECT_FALSE(same_path_components("/docs/a.pdf", "docs/a.pdf"));
    EXPECT_TRUE(same_path_components("/docs/./a.pdf", "/docs/a.pdf"));
    EXPECT_FALSE(same_path_components("./a.pdf", "a.pdf"));
    EXPECT_FALSE(same_path_components("/docs/x/../a.pdf", "/docs/a.pdf"));  // ".." may cross a link
}

// The open column drawn in a test window with its settings written into a scratch folder.
struct OpenColumn : ::testing::Test {
    test::TempDir dir;
    ui::Settings settings;
    ui::SettingsFile file;
    ui::home::HomeRequests requests;
    Harness h{800, 1200};
    // Noted by draw() in the latest frame and zero before it, so the click helpers need a frame
    // drawn first.
    float section_bottom = 0, column_top = 0, column_left = 0;

    void SetUp() override { file = {dir / "PelagrinPDF.ini", true}; }

    std::function<void()> draw() {
        // The closure reads the fixture when it runs, so a changed list or cleared requests show
        // in the next frame without building a new one.
        return [this] {
            column_top = ImGui::GetCursorScreenPos().y;
            column_left = ImGui::GetCursorScreenPos().x;
            ui::home::open_column(420, settings, file, false, requests);
            section_bottom = ImGui::GetCursorScreenPos().y;
        };
    }
    // Rows are the column's last items, 48 high with the item spacing between them.
    ImVec2 row_point(std::size_t index) {
        float step = 48 + ImGui::GetStyle().ItemSpacing.y;
        // Counts up from the bottom of the section, because the height of what lies above the rows
        // is then not needed. With 5 rows and a spacing of 4, row 2 starts (5 - 2) * 52 = 156
        // above the bottom. The count is the current one, so after a removal the point is right
        // only once the shorter list has been drawn.
        float top = section_bottom - static_cast<float>(settings.recent.size() - index) * step;
        return {column_left + 100, top + 24};
    }
    fs::path existing(const std::string& name) {
        // A real PDF is written, so the entry passes the check that its file is there.
        test::write_file(dir / name, test::make_simple_pdf());
        return dir / name;
    }
    // Reads the file again at every call, so a comparison with it shows what was really written
    // and not what is in memory.
    ui::Settings on_disk() { return ui::load_settings(file.path).settings; }
};

// Leaves out the times, so that lists compare by path and order alone.
std::vector<fs::path> paths_of(const ui::Settings& s) {
    std::vector<fs::path> out;
    for (const auto& r : s.recent) out.push_back(r.path);
    return out;
}

TEST_F(OpenColumn, ClickingAnEntryOpensItOnlyWhenTheFileIsThere) {
    fs::path kept = existing("kept.pdf");
    fs::path gone = dir / "gone.pdf";
    // The same missing file spelled with a doubled and a trailing slash; it is joined as text so
    // that both slashes stay in the path.
    fs::path gone_again = dir.path().string() + "//gone.pdf/";
    // Neither "gone.pdf" nor "other.pdf" is ever created, but the second is not clicked.
    settings.recent = {{kept, 100}, {gone, 90}, {dir / "other.pdf", 80}, {gone_again, 70}};
    ui::write_settings(settings, file);
    ASSERT_TRUE(h.frame(draw()));

    ASSERT_TRUE(h.click(draw(), row_point(0)));
    EXPECT_EQ(requests.open_path, kept);
    EXPECT_FALSE(requests.error);
    EXPECT_EQ(settings.recent.size(), 4u);  // opening moves it up elsewhere

    // The requests keep what the last click put there, so they are emptied before the next one is
    // judged.
    requests = {};
    ASSERT_TRUE(h.click(draw(), row_point(1)));
    EXPECT_FALSE(requests.open_path);
    EXPECT_EQ(requests.error, "gone.pdf is no longer there.");
    // Both spellings of the missing file go with one click. "other.pdf" is missing too and stays,
    // since the check is made for the clicked entry and not for the whole list.
    EXPECT_EQ(paths_of(settings), (std::vector<fs::path>{kept, dir / "other.pdf"}));
    EXPECT_EQ(paths_of(on_disk()), paths_of(settings));
}

TEST_F(OpenColumn, RemoveOneThenClearAllWrittenAtOnce) {
    // None of these files exist, which does not matter here: removing an entry and clearing the
    // list do not look for them.
    for (int i = 0; i < 5; ++i) settings.recent.push_back({dir / ("f" + std::to_string(i) + ".pdf"), 100 - i});
    ui::write_settings(settings, file);
    ASSERT_TRUE(h.frame(draw()));

    // The third row's menu, then its one button.
    ImVec2 at = row_point(2);
    using namespace ui::shell;
    // The pointer arrives a frame before the button goes down, so that the row is already hovered
    // when it is pressed.
    ASSERT_TRUE(h.frame(draw(), {PointerMoved{at.x, at.y}}));
    ASSERT_TRUE(h.frame(draw(), {PointerButtonEvent{PointerButton::Secondary, true, at.x, at.y},
                                 PointerButtonEvent{PointerButton::Secondary, false, at.x, at.y}}));
    // The menu opened by the release gets a frame to be laid out before anything in it is clicked.
    ASSERT_TRUE(h.frame(draw()));
    // The menu opens at the pointer, so a small step right and down from the row's point lands on
    // its button.
    ASSERT_TRUE(h.click(draw(), {at.x + 30, at.y + 20}));
    EXPECT_EQ(paths_of(settings), (std::vector<fs::path>{dir / "f0.pdf", dir / "f1.pdf", dir / "f3.pdf", dir / "f4.pdf"}));
    EXPECT_EQ(paths_of(on_disk()), paths_of(settings));
    // The click falls over the list as well, and must not reach the row beneath the menu.
    EXPECT_FALSE(requests.open_path);

    // "Clear list" sits at the right end of the header row, just above the rows.
    ASSERT_TRUE(h.frame(draw()));
    // Works upwards from the middle of the first row: 24 to its top, then the spacing and a gap of
    // 4, then half the height of the header row.
    float header_y = row_point(0).y - 24 - ImGui::GetStyle().ItemSpacing.y - 4 - ImGui::GetFrameHeight() / 2;
    ASSERT_TRUE(h.click(draw(), {column_left + 420 - 4, header_y}));
    EXPECT_TRUE(settings.recent.empty());
    EXPECT_TRUE(on_disk().recent.empty());
    // An empty list leaves no line for it in the file. The newline in the search ties the match to
    // the start of a line.
    EXPECT_EQ(test::read_file(*file.path).find("\nrecent="), std::string::npos);
}

TEST_F(OpenColumn, OpenAFileButtonAndTheEmptyList) {
    ASSERT_TRUE(h.frame(draw()));
    float empty_bottom = section_bottom;
    // The middle of the 420 wide column, at a height inside the button.
    ASSERT_TRUE(h.click(draw(), {column_left + 210, column_top + 144}));
    EXPECT_TRUE(requests.open_dialog);
    EXPECT_FALSE(requests.open_path);
    // A click where the list's rows would be does nothing while it is empty.
    requests = {};
    ASSERT_TRUE(h.click(draw(), {column_left + 100, empty_bottom - 10}));
    EXPECT_FALSE(requests.open_dialog);
    EXPECT_FALSE(fs::exists(*file.path));  // nothing edited, nothing written
}

}  // namespace

namespace {

using ui::Tool;
using ui::widgets::TaskChoice;

TEST(TaskPicker, Layouts) {
    auto wide = ui::home::home_layout(980);
    EXPECT_TRUE(wide.wide);
    // The two columns leave a gap of 980 - 431 - 525 = 24, which the click points further down
    // rely on. When stacked, the grid gets the full width instead.
    EXPECT_FLOAT_EQ(wide.left, 431);
    EXPECT_FLOAT_EQ(wide.right, 525);
    auto stacked = ui::home::home_layout(700);
    EXPECT_FALSE(stacked.wide);
    EXPECT_FLOAT_EQ(stacked.right, 700);
    struct Case { float width; int columns; float card; };
    // Cards share the width after gaps of 10, rounded down: (525 - 10) / 2 = 257.5 gives 257, and
    // (700 - 20) / 3 = 226.7 gives 226. 660 is the narrowest width with three columns, as 659
    // already falls back to two.
    for (Case c : {Case{525, 2, 257}, Case{700, 3, 226}, Case{660, 3, 213}, Case{659, 2, 324}, Case{420, 2, 205},
                   Case{399, 1, 399}}) {
        EXPECT_EQ(ui::home::task_grid_layout(c.width).columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(ui::home::task_grid_layout(c.width).card_width, c.card) << c.width;
    }
}

// The grid drawn alone at the window's corner: "Tasks", 6 points, then rows of cards 76 high
// with 4 points after each.
ImVec2 card_centre(float grid_width, std::size_t index, ImVec2 origin = {8, 8}) {
    // Asks the real layout for columns and card width, so the point follows when these change. It
    // measures text and reads the style, so a harness must be alive.
    auto layout = ui::home::task_grid_layout(grid_width);
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    float heading = ui::widgets::text_size(ui::widgets::semibold_font(), 14, "Tasks").y;
    float top = origin.y + heading + 6 + spacing;
    auto row = static_cast<float>(index / static_cast<std::size_t>(layout.columns));
    auto column = static_cast<float>(index % static_cast<std::size_t>(layout.columns));
    // At width 525, index 5 is row 2, column 1: x = 8 + 267 + 128.5 = 403.5, and y is two row
    // steps plus half a card below the first row's top.
    return {origin.x + column * (layout.card_width + 10) + layout.card_width / 2, top + row * (80 + spacing) + 38};
}

TEST(TaskPicker, EachCardChoosesItsTask) {
    for (float width : {525.0f, 420.0f}) {
        test_frame::Harness h(1000, 900);
        ui::home::HomeRequests requests;
        auto draw = [&] { ui::home::task_grid(width, true, requests); };
        ASSERT_TRUE(h.frame(draw));
        // Covers both columns, the first row and the last card, where a slip in the row step would
        // add up to the most.
        for (std::size_t i : {0u, 1u, 5u, 9u, 11u}) {
            requests = {};
            ASSERT_TRUE(h.click(draw, card_centre(width, i)));
            const auto& task = ui::home::HOME_TASKS[i];
            EXPECT_EQ(requests.task, (TaskChoice{task.tool, task.follow_up})) << width << " " << task.title;
        }
        requests = {};
        // From the centre of the last card 38 reaches its edge, so 60 lands 22 below it.
        ASSERT_TRUE(h.click(draw, {card_centre(width, 0).x, card_centre(width, 11).y + 60}));  // below the last row
        EXPECT_FALSE(requests.task);
    }
}

TEST(TaskPicker, ChoosingATask) {
    // Looks tasks up by title, so the cases do not depend on the table's order, and a title that
    // is gone fails the test.
    auto task = [](std::string_view title) {
        for (const auto& t : ui::home::HOME_TASKS)
            if (t.title == title) return TaskChoice{t.tool, t.follow_up};
        ADD_FAILURE() << title;
        return TaskChoice{};
    };
    // No document: the tool waits for the file the open dialog gives.
    {
        ui::ToolState tools;
        // The pending flag starts out set, to show that a task without form design clears it.
        bool design = false, pending_design = true;
        auto outcome = ui::home::choose_task(tools, design, pending_design, task("Comment"));
        EXPECT_TRUE(outcome.open_dialog);
        EXPECT_EQ(tools.pending_tool, static_cast<std::uint8_t>(Tool::Comment));
        EXPECT_FALSE(pending_design);
        EXPECT_EQ(tools.tool, Tool::Home);
        // The same state is used again: a second choice replaces the pending tool of the first.
        outcome = ui::home::choose_task(tools, design, pending_design, task("Create a form"));
        EXPECT_TRUE(outcome.open_dialog);
        EXPECT_EQ(tools.pending_tool, static_cast<std::uint8_t>(Tool::Forms));
        EXPECT_TRUE(pending_design);
        // The wish to design a form waits in the pending flag; the live one is left alone until
        // there is a document.
        EXPECT_FALSE(design);
    }
    // A document open: the tool at once, in its default mode.
    struct Case { std::string_view title; Tool tool; ui::ToolMode mode; bool design; };
    for (Case c : {Case{"Comment", Tool::Comment, ui::ToolMode::Markup, false},
                   Case{"Edit", Tool::Edit, ui::ToolMode::SelectPicture, false},
                   Case{"Redact", Tool::Redact, ui::ToolMode::MarkText, false},
                   Case{"Fill in a form", Tool::Forms, ui::ToolMode::Select, false},
                   Case{"Create a form", Tool::Forms, ui::ToolMode::Select, true}}) {
        // The starting state differs from the expected one in mode, variant, selection and design
        // flag, so a value that choose_task forgot to reset would show.
        ui::ToolState tools;
        tools.document_open = true;
        tools.tool = Tool::Forms;
        tools.tool_mode = ui::ToolMode::PlaceField;
        tools.tool_variant = 3;
        tools.selection = ui::TextSelection{0, 1, 4};
        bool design = !c.design, pending_design = false;
        auto outcome = ui::home::choose_task(tools, design, pending_design, task(c.title));
        EXPECT_FALSE(outcome.open_dialog) << c.title;
        // Leaving the form test is asked for even when the new tool is Forms again.
        EXPECT_TRUE(outcome.leave_form_test) << c.title;
        EXPECT_EQ(tools.tool, c.tool) << c.title;
        EXPECT_EQ(tools.tool_mode, c.mode) << c.title;
        EXPECT_EQ(tools.tool_variant, 0) << c.title;
        EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(tools.selection)) << c.title;
        EXPECT_EQ(design, c.design) << c.title;
        EXPECT_EQ(tools.pending_tool, ui::NO_TOOL) << c.title;
    }
    // Merging and a new document never ask for a file and leave the tools alone.
    for (bool document_open : {false, true}) {
        ui::ToolState tools;
        tools.document_open = document_open;
        bool design = false, pending_design = false;
        auto merge = ui::home::choose_task(tools, design, pending_design, task("Merge files"));
        EXPECT_TRUE(merge.merge_dialog);
        EXPECT_FALSE(merge.open_dialog || merge.new_document);
        auto blank = ui::home::choose_task(tools, design, pending_design, task("New document"));
        EXPECT_TRUE(blank.new_document);
        EXPECT_FALSE(blank.open_dialog || blank.merge_dialog);
        EXPECT_EQ(tools.tool, Tool::Home);
        EXPECT_EQ(tools.pending_tool, ui::NO_TOOL);
    }
}

TEST(TaskPicker, BackToTheDocument) {
    test::TempDir dir;
    ui::Settings settings;
    ui::SettingsFile file{dir / "PelagrinPDF.ini", true};
    ui::home::HomePage page{settings, file, std::nullopt, false};
    ui::home::HomeRequests requests;
    test_frame::Harness h(1100, 900);
    auto draw = [&] { ui::home::task_picker(980, page, requests); };
    // The same point is clicked twice: without a document the heading is there, and with a
    // document's name the bar back to it takes that place.
    ASSERT_TRUE(h.click(draw, {100, 20}));  // the heading: nothing
    EXPECT_FALSE(requests.back_to_document);

    page.document_name = "report.pdf";
    ASSERT_TRUE(h.click(draw, {100, 20}));
    EXPECT_TRUE(requests.back_to_document);
    ui::ToolState tools;
    tools.document_open = true;
    tools.tool = Tool::Home;
    tools.tool_mode = ui::ToolMode::Markup;
    tools.selection = ui::TextSelection{};
    // Drawing only asked for the return; this call makes the change, resetting mode and selection
    // along with the tool.
    EXPECT_TRUE(ui::home::return_to_document(tools).leave_form_test);
    EXPECT_EQ(tools.tool, Tool::View);
    EXPECT_EQ(tools.tool_mode, ui::ToolMode::Select);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(tools.selection));
}

}  // namespace

namespace {

// Open dialogs that answer with whatever the test puts in `answer`.
struct AnsweringDialogs final : ui::native::FileDialogs {
    int opens = 0;
    std::optional<ui::native::DialogAnswer> answer;
    // Counts the call and reports success, with no window shown; the answer comes later through
    // poll().
    bool show_open(const std::vector<ui::native::FileFilter>&, const std::optional<std::filesystem::path>&) override { return ++opens, true; }
    bool show_save(const ui::native::FileFilter&, const std::string&, const std::optional<fs::path>&) override {
        return false;
    }
    // Hands an answer over once and leaves nothing behind, so a second poll finds none.
    std::optional<ui::native::DialogAnswer> poll() override { return std::exchange(answer, std::nullopt); }
    bool is_open() const override { return false; }
};

// The whole page over an App, 980 wide: the heading and its line, then the task grid beside
// the open column.
struct HomePage : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    // Not owned: the App holds the object, and this pointer lets the test set answers and read the
    // count.
    AnsweringDialogs* dialogs = nullptr;
    Harness h{1100, 1000};
    std::function<void()> draw = [this] { ui::home::task_picker(980, app, false); };

    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        auto owned = std::make_unique<AnsweringDialogs>();
        // The pointer is taken before ownership moves to the App, as the unique_ptr is empty
        // afterwards.
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
    }
    ImVec2 card(std::size_t index) {
        float spacing = ImGui::GetStyle().ItemSpacing.y;
        float top = 8 + ui::widgets::text_size(ui::widgets::semibold_font(), 22, "What").y + 2 + spacing +
                    ui::widgets::text_size(ui::widgets::regular_font(), ImGui::GetFontSize(), "Open").y + 16 + spacing;
        // With a document open the bar back to it, 44 high, and a gap of 18 push the cards down.
        if (app.active) top += 44 + 18 + spacing;
        // The window's padding, the left column and the gap between the columns: the grid starts
        // at 8 + 431 + 24 = 463.
        return card_centre(525, index, {8 + 431 + 24, top});
    }
    void choose_file(std::vector<fs::path> paths) {
        // An empty list of paths stands for a cancelled dialog. The answer is taken up at once,
        // without waiting for a frame.
        dialogs->answer = ui::native::DialogAnswer{ui::native::DialogPurpose::Open, std::move(paths)};
        ui::frame::receive_dialog_answer(app);
    }
};

TEST_F(HomePage, ATaskPickedFirstOpensTheChosenFileInItsTool) {
    fs::path file = dir / "doc.pdf";
    fs::copy_file(test::corpus_pdfs().at(0), file);
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, card(1)));  // "Comment"
    EXPECT_EQ(dialogs->opens, 1);
    EXPECT_EQ(app.pending_tool, static_cast<std::uint8_t>(Tool::Comment));
    choose_file({file});
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.tool, Tool::Comment);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Markup);
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
    EXPECT_EQ(app.settings.recent.front().path, file);

    // Back on the home page with the document open: the bar returns to it in View.
    app.tool = Tool::Home;
    ASSERT_TRUE(h.frame(draw));
    // The middle of the 44 high bar under the padding of 8.
    ASSERT_TRUE(h.click(draw, {300, 8 + 22}));
    EXPECT_EQ(app.tool, Tool::View);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);

    // A task picked with the document open changes the tool at once.
    app.tool = Tool::Home;
    // This frame draws the page as it is on return, before a card's place is computed and clicked.
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, card(5)));  // "Create a form"
    // Still the one dialog from before: with a document open the task needs no file.
    EXPECT_EQ(dialogs->opens, 1);
    EXPECT_EQ(app.tool, Tool::Forms);
    EXPECT_TRUE(app.form_design);
}

TEST_F(HomePage, ACancelledDialogForgetsTheTask) {
    fs::path file = dir / "doc.pdf";
    fs::copy_file(test::corpus_pdfs().at(0), file);
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, card(5)));  // "Create a form"
    EXPECT_EQ(app.pending_tool, static_cast<std::uint8_t>(Tool::Forms));
    EXPECT_TRUE(app.pending_design);
    choose_file({});
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
    // Opening a file after the cancel shows that nothing of the form task was left to be applied
    // to it.
    ui::files::run_file_action(app, ui::OpenPathAction{file});
    EXPECT_EQ(app.tool, Tool::View);

    // A recent file opened from the list drops a task picked before it.
    ui::tabs::close_document(app);
    app.pending_tool = static_cast<std::uint8_t>(Tool::Redact);
    // The pending tool set just above must not catch this file: it opens in View and not in
    // Redact.
    ui::home::carry_out(app, ui::home::HomeRequests{.open_path = file});
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.tool, Tool::View);
    ui::home::carry_out(app, ui::home::HomeRequests{.error = "x.pdf is no longer there."});
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "x.pdf is no longer there.");
}

TEST_F(HomePage, NewDocumentNeedsNoFile) {
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, card(11)));  // "New document"
    EXPECT_EQ(dialogs->opens, 0);
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "Untitled.pdf");
    EXPECT_TRUE(app.active->modified);
}

}  // namespace

#include "ui/files/files.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/soft_raster.hpp"

namespace {

// The home page, the tab strip, the "More" menu and the progress window drawn into one
// picture for people to look at; a few colours are checked where the layout puts them.
TEST_F(HomePage, Picture) {
    test_frame::Harness wide(1180, 1000);
    // Entry times are counted back from the present, so the ages in the picture are the same
    // whenever the test runs.
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    app.settings.recent = {{"/home/ann/Documents/Quarterly report.pdf", now - 30},
                           {"/home/ann/Downloads/a-rather-long-file-name-that-is-cut-off-before-the-age.pdf", now - 4000},
                           {"/home/ann/Scans/invoice.pdf", now - 200000}};
    bool cancel = false;
    auto draw = [&] {
        // Goes into the window's draw list before the widgets and so lies beneath them as the
        // page's background.
        ImGui::GetWindowDrawList()->AddRectFilled({0, 0}, {1180, 1000}, ui::widgets::rgb(244, 247, 251));
        ui::home::task_column([&](float width) { ui::home::task_picker(width, app, false); });
        ImGui::SetCursorScreenPos({40, 820});
        ImGui::BeginChild("strip", {700, 32});
        ui::frame::tab_strip(app);
        ImGui::EndChild();
        ImGui::SetCursorScreenPos({760, 760});
        ImGui::BeginChild("menu", {400, 230}, true);
        ui::frame::settings_menu(app);
        ImGui::EndChild();
        ImGui::SetCursorScreenPos({40, 880});
        ImGui::BeginChild("progress", {420, 110}, true);
        ui::jobs::progress_body("Recognizing text", "Page 3 of 12", 0.25f, cancel);
        ImGui::EndChild();
    };
    fs::path a = dir / "first.pdf", b = dir / "second document with a long name.pdf";
    fs::copy_file(test::corpus_pdfs().at(0), a);
    fs::copy_file(test::corpus_pdfs().at(3), b);
    ui::files::run_file_action(app, ui::OpenPathAction{a});
    ui::files::run_file_action(app, ui::OpenPathAction{b});
    app.active->modified = true;
    // Opening the files left the home page, so the tool is set back before drawing.
    app.tool = Tool::Home;
    // An opened file goes to the front of the list, so the first three are the two documents and
    // the newest of the entries above.
    app.settings.recent.resize(3);
    // ImGui can lay things out from sizes measured in the previous frame, so the second frame is
    // the one kept.
    ASSERT_TRUE(wide.frame(draw));
    ASSERT_TRUE(wide.frame(draw));
    test_raster::Canvas canvas(1180, 1000, {1, 1, 1, 1});
    // The draw data belongs to the frame just ended and is read before another one begins.
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    ASSERT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/home.png"));
    // Each colour channel may be off by less than 3 of 255, which leaves room for rounding in the
    // blending.
    auto near = [&](int x, int y, int r, int g, int b) {
        ImVec4 p = canvas.pixel(x, y);
        return std::abs(p.x * 255 - r) < 3 && std::abs(p.y * 255 - g) < 3 && std::abs(p.z * 255 - b) < 3;
    };
    // The "Back to" bar's fill near its left end, and the drop area's fill at rest.
    float margin = ui::home::task_column_layout(1180 - 16).margin;
    int left = static_cast<int>(8 + margin);
    EXPECT_TRUE(near(left + 6, 8 + 26 + 22, 220, 238, 251));
    // A match at one of the two heights is enough.
    EXPECT_TRUE(near(left + 20, 300, 243, 249, 254) || near(left + 20, 320, 243, 249, 254));
}

}  // namespace

namespace {

using namespace ui::shell;

// Whole frames of the App: the home page in the central area, the tab strip under the top
// bar and the "More" menu behind the top bar's button.
struct WholeFrames : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    bool frame(RawInput input = {}) { return shell->run_headless_frame(app, std::move(input)).has_value(); }
    bool click(ImVec2 at) {
        // Press and release come in separate frames, unlike in the harness, and a last frame
        // without input lets the result be drawn.
        return frame({{PointerMoved{at.x, at.y}}}) &&
               frame({{PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}}) &&
               frame({{PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}}) && frame();
    }
    fs::path corpus(std::size_t i, const std::string& name) {
        fs::copy_file(test::corpus_pdfs().at(i), dir / name);
        return dir / name;
    }
    // The top bar's "More": after the logo, the name, a separator and six buttons 34 apart.
    ImVec2 more_button() {
        float name = ui::widgets::text_size(ui::widgets::semibold_font(), 15, "Pelagrin PDF").x;
        // Adds up to the name's width plus 304. The name is measured because it depends on the
        // font; 24 is half the height of the top bar.
        return {8 + 4 + 2 + 26 + 10 + name + 12 + 9 + 2 + 4 * 34 + 9 + 2 + 16 + 2 * 34, 24};
    }
};

TEST_F(WholeFrames, TaskCardTabStripAndMoreMenu) {
    // ImGui knows a window by name only after it has been drawn once.
    ASSERT_TRUE(frame());
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    ASSERT_TRUE(central);
    auto column = ui::home::task_column_layout(central->ContentRegionRect.GetWidth());
    auto page = ui::home::home_layout(column.width);
    // The point below assumes that the grid stands to the right of the open column, which holds in
    // the wide layout alone.
    ASSERT_TRUE(page.wide);
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    float columns_top = central->Pos.y + 26 + spacing +
                        ui::widgets::text_size(ui::widgets::semibold_font(), 22, "What").y + 2 + spacing +
                        ui::widgets::text_size(ui::widgets::regular_font(), ImGui::GetFontSize(), "Open").y + 16 + spacing;
    // Index 6 in two columns is the first card of the fourth row.
    ImVec2 sign = card_centre(page.right, 6, {central->Pos.x + column.margin + page.left + 24, columns_top});
    ASSERT_TRUE(click(sign));  // "Sign", with no file dialog in this test: the user is told
    // The task stays pending although no dialog could be shown, and the files given further down
    // make use of that.
    EXPECT_EQ(app.pending_tool, static_cast<std::uint8_t>(Tool::Sign));
    ASSERT_TRUE(app.status);
    EXPECT_NE(app.status->text.find("file dialog"), std::string::npos);

    // Two documents: the strip under the top bar switches between them.
    fs::path a = corpus(0, "a.pdf"), b = corpus(3, "b.pdf");
    // Both files are installed in one frame: the first uses up the pending tool, so the second,
    // which ends up active, is in View.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {a, b}));
    ASSERT_EQ(app.active->name, "b.pdf");
    EXPECT_EQ(app.tool, Tool::View);
    ASSERT_TRUE(frame());
    // A point on the first tab, in the strip that starts 48 down under the top bar.
    ASSERT_TRUE(click({6 + 60, 48 + 18}));
    EXPECT_EQ(app.active->name, "a.pdf");
    EXPECT_EQ(app.tool, Tool::Sign);  // the first file installed took the task's tool

    // "More", then "New blank document", the third command under the menu's two spacers.
    ASSERT_TRUE(click(more_button()));
    float height = ImGui::GetFrameHeight();
    ImVec2 more = more_button();
    // From the button's middle, 16 reaches its lower edge and 8 is the menu's padding. Then come
    // two spacers, which take up just their spacing, two whole commands, and half of the third.
    ASSERT_TRUE(click({more.x + 40, 24 + 16 + 8 + 2 * spacing + 2 * (height + spacing) + height / 2}));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "Untitled.pdf");
    // The active document is not among the parked ones, so the new one makes three open in all.
    EXPECT_EQ(app.parked.size(), 2u);
}

}  // namespace
