#include "ui/tabs/tabs.hpp"

#include "core/base/utf.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/frame/strip.hpp"
#include "ui/native/dialog.hpp"
#include "ui/reader/reader.hpp"

#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/files/files.hpp"
#include "ui/headless_frame.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/jobs/open.hpp"
#include "ui/worker/worker.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

core::pdf::OpenedPdf opened(const std::string& bytes) {
    auto pdf = core::pdf::open_pdf(bytes, std::nullopt);
    EXPECT_TRUE(pdf.has_value());
    return std::move(*pdf);
}

std::string signed_pdf() {
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                           "<< /FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>",
                           "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 0 0 0] >>"},
                          "/Root 1 0 R");
}

// A file opened at start-up: its first page shown, then the full page list read and applied
// once something wants it (as the first input does).
void show_first_page_and_confirm(ui::App& app) {
    ui::view::Document& doc = *app.active;
    auto shell = ui::shell::Shell::headless();
    auto texture = shell->create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
    ASSERT_TRUE(texture);
    doc.page_textures.insert(0, {std::move(*texture), doc.generation, 1.0f});
    ui::tabs::confirm_page_list(app, *shell);  // the frame that shows the page
    doc.page_list_wanted = true;
    ASSERT_TRUE(test::wait_until([&] {
        ui::tabs::confirm_page_list(app, *shell);
        return !doc.pages_provisional;
    }, test::kPatience));
}

struct Tabs : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    fs::path file(const std::string& name, const std::string& bytes) {
        test::write_file(dir / name, bytes);
        return dir / name;
    }
    // As the window opens a file: at start-up (the page list read after the first page) or not.
    void open_through_the_job(ui::App& opener, const fs::path& path, bool at_start_up) {
        opener.settings_file = {dir / "PelagrinPDF.ini", true};
        ui::jobs::open_prepared(opener, ui::jobs::prepare_pdf(path, at_start_up));
        ASSERT_TRUE(opener.active);
    }
    void open(const fs::path& path) {
        auto bytes = test::read_file(path);
        ASSERT_TRUE(ui::tabs::install_document(app, opened(bytes), path, false, ui::view::make_snapshot(bytes)));
    }
};

// Opening a file writes the recent list on a thread of its own. An App that goes waits for
// it: nothing lands in the settings folder afterwards, when that folder may be gone too.
TEST(TabsRecentList, IsOnDiskOnceTheAppHasGone) {
    test::TempDir dir;
    const fs::path settings = dir / "PelagrinPDF.ini";
    const fs::path path = dir / "a.pdf";
    test::write_file(path, test::make_simple_pdf("A"));
    for (int round = 0; round < 5; ++round) {
        fs::remove(settings);
        {
            ui::App app;
            app.settings_file = {settings, true};
            auto bytes = test::read_file(path);
            ASSERT_TRUE(ui::tabs::install_document(app, opened(bytes), path, false, ui::view::make_snapshot(bytes)));
        }
        EXPECT_NE(test::read_file(settings).find("|" + path.string() + "\n"), std::string::npos) << "round " << round;
    }
}

TEST_F(Tabs, InstallParkSwitchAndKeepTheViewState) {
    auto a = file("a.pdf", test::make_simple_pdf("A"));
    auto b = file("b.pdf", test::make_simple_pdf("B"));
    auto c = file("c.pdf", test::make_simple_pdf("C"));
    open(a);
    EXPECT_EQ(app.tool, ui::Tool::View);
    app.current_page = 3;
    app.zoom = 2.5f;
    app.scroll_offset = {0, 640};
    app.fit_mode = ui::FitMode::None;
    app.selected_pages = {1, 2};
    app.tool = ui::Tool::Comment;
    app.tool_mode = ui::ToolMode::Shape;
    app.tool_variant = 2;
    open(b);
    app.pending_tool = static_cast<std::uint8_t>(ui::Tool::Redact);  // a task picked first
    open(c);
    EXPECT_EQ(app.tool, ui::Tool::Redact);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::MarkText);
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
    ASSERT_EQ(app.parked.size(), 2u);
    EXPECT_EQ(app.active_tab, 2u);
    EXPECT_EQ(app.active->name, "c.pdf");
    EXPECT_EQ(app.current_page, 0u);       // a new tab starts at the top
    EXPECT_TRUE(app.selected_pages.empty());
    EXPECT_EQ(app.settings.recent.front().path, c);

    // Recognised whichever way the path is spelled.
    fs::create_directory(dir / "sub");
    EXPECT_EQ(ui::tabs::find_open_tab(app, dir / "sub" / ".." / "a.pdf"), 0u);
    EXPECT_EQ(ui::tabs::find_open_tab(app, c), 2u);
    EXPECT_EQ(ui::tabs::find_open_tab(app, dir / "other.pdf"), std::nullopt);

    ui::tabs::switch_tab(app, 0);
    EXPECT_EQ(app.active->name, "a.pdf");
    EXPECT_EQ(app.active_tab, 0u);
    EXPECT_EQ(app.current_page, 3u);
    EXPECT_EQ(app.page_number_text, "4");
    EXPECT_EQ(app.zoom, 2.5f);
    EXPECT_EQ(app.fit_mode, ui::FitMode::None);
    EXPECT_EQ(app.scroll_restore, (std::array<float, 2>{0, 640}));
    EXPECT_EQ(app.selected_pages, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(app.tool, ui::Tool::Comment);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Shape);
    EXPECT_EQ(app.tool_variant, 2);
    ASSERT_EQ(app.parked.size(), 2u);
    EXPECT_EQ(app.parked[0].document.name, "b.pdf");  // strip order kept: a b c
    EXPECT_EQ(app.parked[1].document.name, "c.pdf");

    ui::tabs::switch_tab(app, 2);
    EXPECT_EQ(app.active->name, "c.pdf");
    EXPECT_EQ(app.parked[0].document.name, "a.pdf");
    EXPECT_EQ(app.parked[1].document.name, "b.pdf");
    ui::tabs::switch_tab(app, 3);  // past the end: nothing
    EXPECT_EQ(app.active->name, "c.pdf");
}

TEST_F(Tabs, SwitchingWaitsForTheRunningJob) {
    open(file("a.pdf", test::make_simple_pdf("A")));
    open(file("b.pdf", test::make_simple_pdf("B")));
    app.job = ui::jobs::Job{"Recognizing text"};
    app.clock = 10;
    ui::tabs::switch_tab(app, 0);
    EXPECT_EQ(app.active->name, "b.pdf");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Please wait until the current task has finished.");
    EXPECT_EQ(app.status->expiry, 15);
    EXPECT_FALSE(app.status->error);
}

TEST_F(Tabs, CloseAndTheWindowTitle) {
    EXPECT_EQ(ui::window_title_for(app), "Pelagrin PDF");
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    EXPECT_EQ(ui::window_title_for(app), "Untitled.pdf - Pelagrin PDF");
    EXPECT_TRUE(app.settings.recent.empty());  // nothing on disk yet
    app.active->modified = true;
    EXPECT_EQ(ui::window_title_for(app), "Untitled.pdf * - Pelagrin PDF");
    app.status = ui::StatusNotice{"x", 1, false};
    ui::tabs::close_document(app);
    EXPECT_FALSE(app.active);
    EXPECT_FALSE(app.status);
    EXPECT_EQ(app.fit_mode, ui::FitMode::Width);
    EXPECT_EQ(app.tool, ui::Tool::Home);
    EXPECT_EQ(ui::window_title_for(app), "Pelagrin PDF");
}

TEST_F(Tabs, SignedFilesKeepTheirBytesForIncrementalSaves) {
    auto s = file("signed.pdf", signed_pdf());
    open(s);
    EXPECT_TRUE(app.active->signed_file);
    ASSERT_TRUE(app.active->opened_bytes);
    EXPECT_EQ(*app.active->opened_bytes, test::read_file(s));
    open(file("plain.pdf", test::make_simple_pdf()));
    EXPECT_FALSE(app.active->signed_file);
    EXPECT_FALSE(app.active->opened_bytes);
}

// Signed, then updated so that the form lists no field: the signature still covers the first
// revision, so opened from the file list and saved with Ctrl+S, it is appended to.
TEST_F(Tabs, AFileWhoseFormNoLongerListsItsSignatureIsSavedIncrementally) {
    const std::string first = signed_pdf();
    core::pdf::PdfDocument update = test::parse(first);
    update.qpdf().getRoot().getKey("/AcroForm").replaceKey("/Fields", QPDFObjectHandle::newArray());
    auto emptied = core::pdf::save_pdf_incremental(first, update);
    ASSERT_TRUE(emptied);
    auto path = file("emptied.pdf", *emptied);
    const std::string as_opened = test::read_file(path);
    ui::jobs::open_prepared(app, ui::jobs::prepare_pdf(path));
    ASSERT_TRUE(app.active);
    EXPECT_TRUE(app.active->signed_file);
    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(d, "Title", "T"));
        return {};
    }));
    ASSERT_TRUE(ui::files::save_document(app));
    const std::string saved = test::read_file(path);
    EXPECT_GT(saved.size(), as_opened.size());
    EXPECT_EQ(saved.compare(0, as_opened.size(), as_opened), 0) << "the signed revision was rewritten";
}

// A signed protected file is kept as opened: a save appends an update in its own encryption.
// Only new protection rewrites it, which ends its signatures, and that waits for the user.
TEST_F(Tabs, ASignedEncryptedFileIsRewrittenOnlyAfterTheUserAgrees) {
    auto plain = file("signed.pdf", signed_pdf());
    auto locked = dir / "locked.pdf";
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", plain.string(), locked.string()}).exit_code, 0);
    auto bytes = test::read_file(locked);
    auto pdf = core::pdf::open_pdf(bytes, "u");
    ASSERT_TRUE(pdf);
    ASSERT_TRUE(ui::tabs::install_document(app, std::move(*pdf), locked, true, ui::view::make_snapshot(bytes)));
    ASSERT_TRUE(app.active->opened_bytes);
    EXPECT_EQ(*app.active->opened_bytes, bytes);
    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(d, "Title", "T"));
        return {};
    }));
    ASSERT_TRUE(ui::files::save_document(app));
    const std::string updated = test::read_file(locked);
    EXPECT_EQ(updated.compare(0, bytes.size(), bytes), 0) << "the signed revision was rewritten";
    auto shown = test::run({"qpdf", "--show-encryption", "--password=o", locked.string()});
    EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;

    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(d, "Title", "New"));
        return {};
    }));
    app.active->protection = core::pdf::Protection{"fresh", "", {}};
    EXPECT_FALSE(ui::files::save_document(app));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SignaturesEndDialog>(app.dialog()));
    EXPECT_EQ(test::read_file(locked), updated);  // nothing written before the answer
    EXPECT_TRUE(app.active->modified);

    // Asked from "Save your changes?" on closing: the close waits for this answer too.
    ui::frame::run_dialog_request(app, ui::dialogs::SaveThenRun{ui::CloseDocumentAction{}});
    auto* asked = std::get_if<ui::dialogs::SignaturesEndDialog>(&app.dialog());
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked->then);
    EXPECT_EQ(test::read_file(locked), updated);
    auto answer = ui::dialogs::SaveAnyway{asked->target, asked->then};
    app.dialog() = ui::dialogs::NoDialog{};
    ui::frame::run_dialog_request(app, answer);
    EXPECT_FALSE(app.active);  // saved, then closed
    EXPECT_FALSE(core::pdf::open_pdf(test::read_file(locked), "u"));
    auto reopened = core::pdf::open_pdf(test::read_file(locked), "fresh");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(core::pdf::info_text(reopened->document.trailer().getKey("/Info"), "Title"), "New");
}

TEST_F(Tabs, SaveFailureAndEditsWithoutADocument) {
    EXPECT_FALSE(ui::apply_edit(app, [](core::pdf::PdfDocument&) -> core::pdf::CoreResult<int> { return 1; }));
    EXPECT_FALSE(app.status);
    ui::undo_redo(app, false);  // nothing open: nothing happens

    open(file("a.pdf", test::make_simple_pdf()));
    fs::remove(dir / "a.pdf");
    fs::create_directory(dir / "a.pdf");  // the target can no longer be replaced
    app.clock = 1;
    EXPECT_FALSE(ui::files::save_document(app));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text.rfind("Could not save: ", 0), 0u);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->expiry, 10);
}

// Counts the open dialogs asked for; never answers.
struct CountingDialogs final : ui::native::FileDialogs {
    int opens = 0;
    bool show_open(const std::vector<ui::native::FileFilter>&, const std::optional<std::filesystem::path>&) override { return ++opens, true; }
    bool show_save(const ui::native::FileFilter&, const std::string&, const std::optional<fs::path>&) override {
        return false;
    }
    std::optional<ui::native::DialogAnswer> poll() override { return std::nullopt; }
    bool is_open() const override { return false; }
};

// The strip drawn at the top of an 800-wide test window over documents from the corpus.
struct TabStrip : Tabs {
    test_frame::Harness h{800, 300};
    CountingDialogs* dialogs = nullptr;
    std::function<void()> draw = [this] { ui::frame::tab_strip(app); };

    void SetUp() override {
        Tabs::SetUp();
        auto owned = std::make_unique<CountingDialogs>();
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
    }
    fs::path corpus(std::size_t i, const std::string& name) {
        fs::copy_file(test::corpus_pdfs().at(i), dir / name);
        return dir / name;
    }
    std::size_t tab_count() const { return app.active ? app.parked.size() + 1 : 0; }
    // The middle of tab `position`: 8 of window padding, 6 of space, then tabs 2 apart.
    ImVec2 tab_point(std::size_t position, float from_left = 60) const {
        float width = ui::tabs::tab_width(784, tab_count());
        return {8 + 6 + static_cast<float>(position) * (width + 2) + from_left, 8 + 18};
    }
    ImVec2 close_point(std::size_t position) const {
        return tab_point(position, ui::tabs::tab_width(784, tab_count()) - 15);
    }
    void middle_click(ImVec2 at) {
        using namespace ui::shell;
        ASSERT_TRUE(h.frame(draw, {PointerMoved{at.x, at.y}}));
        ASSERT_TRUE(h.frame(draw, {PointerButtonEvent{PointerButton::Middle, true, at.x, at.y},
                                   PointerButtonEvent{PointerButton::Middle, false, at.x, at.y}}));
        ASSERT_TRUE(h.frame(draw));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& tab : app.parked) out.push_back(tab.document.name);
        if (app.active) out.insert(out.begin() + static_cast<std::ptrdiff_t>(app.active_tab), app.active->name);
        return out;
    }
};

TEST_F(TabStrip, SwitchCloseAndOpenAnother) {
    open(corpus(0, "first.pdf"));
    open(corpus(3, "second.pdf"));
    ASSERT_TRUE(h.frame(draw));
    EXPECT_FLOAT_EQ(ui::tabs::tab_width(784, 2), 220);

    ASSERT_TRUE(h.click(draw, tab_point(0)));
    EXPECT_EQ(app.active->name, "first.pdf");
    EXPECT_EQ(app.active_tab, 0u);

    // The parked tab has unsaved changes: a middle click shows it and asks first.
    app.parked[0].document.modified = true;
    middle_click(tab_point(1));
    EXPECT_EQ(app.active->name, "second.pdf");
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    EXPECT_TRUE(std::holds_alternative<ui::CloseDocumentAction>(std::get<ui::dialogs::SaveChangesDialog>(app.dialog()).action));
    EXPECT_EQ(tab_count(), 2u);
    app.dialog() = {};
    app.active->modified = false;

    // Unchanged: the close button closes at once and the other tab stays.
    ASSERT_TRUE(h.click(draw, close_point(1)));
    EXPECT_EQ(names(), (std::vector<std::string>{"first.pdf"}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));

    // The button after the last tab asks for the open dialog.
    EXPECT_EQ(dialogs->opens, 0);
    ASSERT_TRUE(h.click(draw, {8 + 6 + 220 + 2 + 14, 8 + 18}));
    EXPECT_EQ(dialogs->opens, 1);
    EXPECT_EQ(tab_count(), 1u);

    ASSERT_TRUE(h.click(draw, close_point(0)));
    EXPECT_FALSE(app.active);
    EXPECT_EQ(tab_count(), 0u);
}

TEST_F(TabStrip, ClosingAParkedTab) {
    open(corpus(0, "a.pdf"));
    open(corpus(1, "b.pdf"));
    open(corpus(3, "c.pdf"));
    ui::tabs::switch_tab(app, 1);
    ASSERT_EQ(app.active->name, "b.pdf");
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, close_point(0)));
    EXPECT_EQ(names(), (std::vector<std::string>{"b.pdf", "c.pdf"}));
    EXPECT_EQ(app.active->name, "b.pdf");
    EXPECT_EQ(app.active_tab, 0u);

    // While a job runs a modified parked tab is neither shown nor closed.
    app.parked[0].document.modified = true;
    app.job = ui::jobs::Job{"Printing"};
    ui::frame::close_tab(app, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.pdf", "c.pdf"}));
    EXPECT_EQ(app.active->name, "b.pdf");
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    EXPECT_EQ(app.status->text, ui::tabs::kWaitForTask);
    ui::frame::close_tab(app, 7);  // beyond the row: nothing
    EXPECT_EQ(tab_count(), 2u);
}

TEST_F(TabStrip, WidthsAndLabels) {
    struct Case { float strip; std::size_t tabs; float width; };
    for (Case c : {Case{1180, 1, 220}, Case{784, 3, 220}, Case{784, 5, 144.8f}, Case{760, 20, 110}, Case{500, 0, 220}})
        EXPECT_FLOAT_EQ(ui::tabs::tab_width(c.strip, c.tabs), c.width) << c.tabs;
    ASSERT_TRUE(h.frame([] {}));
    ImFont* font = ImGui::GetFont();
    EXPECT_EQ(ui::tabs::fitted_label(font, 12.5f, 164, "short.pdf"), "short.pdf");
    std::string long_name = "a-very-long-file-name-that-never-fits-\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-into-one-tab.pdf";
    for (float room : {54.0f, 164.0f, 120.0f}) {
        std::string cut = ui::tabs::fitted_label(font, 12.5f, room, long_name);
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "\xe2\x80\xa6");
        EXPECT_LE(font->CalcTextSizeA(12.5f, FLT_MAX, 0, cut.c_str()).x, room);
        EXPECT_EQ(long_name.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
        EXPECT_EQ(core::base::utf8_sanitise(cut), cut);  // never cut inside a character
    }
}

TEST_F(Tabs, SameFile) {
    auto a = file("a.pdf", test::make_simple_pdf());
    fs::create_directory(dir / "sub");
    fs::create_symlink(a, dir / "link.pdf");
    using ui::tabs::is_same_file;
    EXPECT_TRUE(is_same_file(dir.path().string() + "//./a.pdf", a));
    EXPECT_TRUE(is_same_file(dir / "sub" / ".." / "a.pdf", a));  // resolved on disk
    EXPECT_TRUE(is_same_file(dir / "link.pdf", a));
    EXPECT_TRUE(is_same_file(a, dir / "link.pdf"));
    EXPECT_FALSE(is_same_file(dir / "A.pdf", a));
    // Without the file on disk only the spelling counts.
    EXPECT_TRUE(is_same_file(dir / "gone.pdf", dir.path().string() + "/./gone.pdf"));
    EXPECT_FALSE(is_same_file(dir / "sub" / ".." / "gone.pdf", dir / "gone.pdf"));
}

// A file opened at start-up shows with the page tree's word for its pages (each like the
// first, as many as the tree counts); once a frame has shown the page in view and something
// wants the rest, the list read in full takes over, the current page kept within it.
TEST_F(Tabs, TheProvisionalPageListGivesWayToTheRealOneOnceWantedAfterThePageIsShown) {
    struct Case {
        const char* what;
        const char* count;
        std::size_t real_pages;
    } cases[] = {
        {"a true count", "3", 3},
        {"a count that says one page too many", "4", 3},
    };
    for (const auto& c : cases) {
        const std::string bytes = test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>",
             std::string("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count ") + c.count + " >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 >>", "<< >>", "<< >>"},
            "/Root 1 0 R");
        ui::App app;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        ui::jobs::PreparedPdf prepared = ui::jobs::prepare_pdf(file("mixed.pdf", bytes), true);
        ASSERT_TRUE(prepared.pages_provisional) << c.what;
        ui::jobs::open_prepared(app, std::move(prepared));
        ASSERT_TRUE(app.active) << c.what;
        ui::view::Document& doc = *app.active;
        ASSERT_EQ(doc.pages.size(), std::stoul(c.count)) << c.what;
        for (const auto& page : doc.pages) EXPECT_EQ(page.media_box.x1, 300) << c.what;
        app.current_page = doc.pages.size() - 1;

        auto shell = ui::shell::Shell::headless();
        // Not before the page in view has its image, and then not in the frame that shows it.
        ui::tabs::confirm_page_list(app, *shell);
        EXPECT_TRUE(doc.pages_provisional) << c.what;
        auto texture = shell->create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
        ASSERT_TRUE(texture);
        doc.page_textures.insert(app.current_page, {std::move(*texture), doc.generation, 1.0f});
        ui::tabs::confirm_page_list(app, *shell);
        EXPECT_TRUE(doc.pages_provisional) << c.what;
        // Nothing wants the rest yet: the frames go on without reading it.
        for (int frame = 0; frame < 3; ++frame) ui::tabs::confirm_page_list(app, *shell);
        EXPECT_TRUE(doc.pages_provisional) << c.what;
        EXPECT_FALSE(doc.page_list_read) << c.what;
        // Read on a worker once wanted: later frames take the list in once it is there.
        doc.page_list_wanted = true;
        EXPECT_TRUE(test::wait_until([&] {
            ui::tabs::confirm_page_list(app, *shell);
            return !doc.pages_provisional;
        }, test::kPatience)) << c.what;
        ASSERT_EQ(doc.pages.size(), c.real_pages) << c.what;
        EXPECT_EQ(doc.pages[1].media_box.x1, 500) << c.what;
        EXPECT_EQ(doc.pages[2].rotation, 90) << c.what;
        EXPECT_EQ(app.current_page, std::min<std::uint64_t>(std::stoul(c.count) - 1, c.real_pages - 1)) << c.what;
    }
}

// Pages that come into view before the full list get their own geometry from their page
// objects alone, each read once; the list stays the tree's word and is not read.
TEST_F(Tabs, PagesShownBeforeTheFullListGetTheirOwnGeometry) {
    const std::string bytes = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 >>"},
        "/Root 1 0 R");
    ui::jobs::PreparedPdf prepared = ui::jobs::prepare_pdf(file("mixed.pdf", bytes), true);
    ASSERT_TRUE(prepared.pages_provisional);
    ui::jobs::open_prepared(app, std::move(prepared));
    ASSERT_TRUE(app.active);
    ui::view::Document& doc = *app.active;
    ASSERT_EQ(doc.pages.size(), 4u);

    EXPECT_TRUE(ui::view::read_shown_geometry(doc, 1, 2)) << "page 2 differs from the first";
    EXPECT_EQ(doc.pages[1].media_box.x1, 500);
    EXPECT_EQ(doc.pages[2].media_box.x1, 300);
    EXPECT_EQ(doc.pages[3].media_box.x1, 300) << "not shown: still the first page's";
    EXPECT_FALSE(ui::view::read_shown_geometry(doc, 1, 2)) << "read once";
    EXPECT_TRUE(ui::view::read_shown_geometry(doc, 3, 9)) << "pages past the count are left alone";
    EXPECT_EQ(doc.pages[3].rotation, 90);
    EXPECT_TRUE(doc.pages_provisional);
    EXPECT_FALSE(doc.page_list_read);
    EXPECT_FALSE(doc.pdf.qpdf().everCalledGetAllPages()) << "no page list walked";
}

// Opened at start-up, a file's signature check waits for its first page: nothing is known
// before a frame has shown the page in view, and the answer is the one asked at once; a plain
// file waits on until its pages are wanted. An edit or a save before that asks first, so a
// signed file is still appended to.
TEST_F(Tabs, TheSignatureCheckOfAFileOpenedAtStartUpIsAnsweredBeforeAnythingActsOnIt) {
    enum class Asked { AfterThePageFrame, ByAnEditAndSave, ByASave };
    struct Case {
        const char* what;
        bool is_signed;
        Asked asked;
    } cases[] = {
        {"signed, after the page's frame", true, Asked::AfterThePageFrame},
        {"plain, after the page's frame", false, Asked::AfterThePageFrame},
        {"signed, edited and saved before the page showed", true, Asked::ByAnEditAndSave},
        {"plain, saved before the page showed", false, Asked::ByASave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = file("start.pdf", c.is_signed ? signed_pdf() : test::make_simple_pdf());
        const std::string as_opened = test::read_file(path);
        ui::App app;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        ui::jobs::PreparedPdf prepared = ui::jobs::prepare_pdf(path, true);
        ASSERT_TRUE(prepared.pages_provisional);
        EXPECT_FALSE(prepared.signed_file) << "asked on the opening worker";
        ui::jobs::open_prepared(app, std::move(prepared));
        ASSERT_TRUE(app.active);
        ui::view::Document& doc = *app.active;
        EXPECT_TRUE(doc.signatures_unchecked);
        EXPECT_FALSE(doc.opened_bytes) << "nothing said before the answer";

        auto shell = ui::shell::Shell::headless();
        ui::tabs::check_signatures_after_first_page(app);
        EXPECT_TRUE(doc.signatures_unchecked) << "no page shown yet";
        if (c.asked == Asked::AfterThePageFrame) {
            auto texture = shell->create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
            ASSERT_TRUE(texture);
            doc.page_textures.insert(0, {std::move(*texture), doc.generation, 1.0f});
            ui::tabs::confirm_page_list(app, *shell);  // the frame that shows the page
            ui::tabs::check_signatures_after_first_page(app);
            // A signed file has a form and is asked at once; a plain one left alone waits
            // until something wants its pages, as the first input does.
            EXPECT_EQ(doc.signatures_unchecked, !c.is_signed);
            doc.page_list_wanted = true;
            ui::tabs::check_signatures_after_first_page(app);
            EXPECT_FALSE(doc.signatures_unchecked);
        } else {
            if (c.asked == Asked::ByAnEditAndSave)
                ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
                    EXPECT_TRUE(core::pdf::set_info_entry(d, "Title", "T"));
                    return {};
                }));
            else
                EXPECT_TRUE(doc.signatures_unchecked) << "unasked until something acts";
            ASSERT_TRUE(ui::files::save_document(app));
            const std::string saved = test::read_file(path);
            EXPECT_EQ(saved.size() > as_opened.size() && saved.compare(0, as_opened.size(), as_opened) == 0,
                      c.is_signed)
                << "a signed file is appended to, a plain one rewritten";
        }
        EXPECT_FALSE(doc.signatures_unchecked);
        EXPECT_FALSE(doc.unchecked_bytes);
        if (c.asked == Asked::AfterThePageFrame) {
            EXPECT_EQ(doc.signed_file, c.is_signed);
            EXPECT_EQ(doc.opened_bytes && *doc.opened_bytes == as_opened, c.is_signed);
        }
    }
}

// In the window, input that could start something (here a typed letter) has the pending check
// answered before it reaches the document; the pointer only moving does not.
TEST_F(Tabs, InputInTheWindowAnswersAPendingSignatureCheckFirst) {
    const auto path = file("signed.pdf", signed_pdf());
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ui::jobs::open_prepared(app, ui::jobs::prepare_pdf(path, true));
    ASSERT_TRUE(app.active);
    ASSERT_TRUE(app.active->signatures_unchecked);
    auto shell = ui::shell::Shell::headless();
    ASSERT_TRUE(shell->run_headless_frame(app, {{ui::shell::PointerMoved{100, 100}}}));
    EXPECT_TRUE(app.active->signatures_unchecked);
    ASSERT_TRUE(shell->run_headless_frame(app, {{ui::shell::TextEvent{U'a'}}}));
    EXPECT_FALSE(app.active->signatures_unchecked);
    EXPECT_TRUE(app.active->signed_file);
    ASSERT_TRUE(app.active->opened_bytes);
    EXPECT_EQ(*app.active->opened_bytes, test::read_file(path));
}

// The form fields come with the page list from the parse that read it: the window's thread
// does not parse every page again to learn them (on a long file that is most of a second and
// tens of MiB), and the list is the one read through the view's own copy.
TEST_F(Tabs, TheFormFieldsComeWithThePageListNotFromAParseOnTheWindowsThread) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] >> >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [6 0 R 7 0 R] >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 110 30] /P 4 0 R >>");
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /T (hidden) /F 2 /Rect [10 50 30 70] /P 4 0 R >>");
    const auto path = file("form.pdf", test::make_pdf(objects, "/Root 1 0 R"));

    for (const bool at_start_up : {true, false}) {
        SCOPED_TRACE(at_start_up ? "opened at start-up" : "opened from the dialog");
        ui::App opener;
        ASSERT_NO_FATAL_FAILURE(open_through_the_job(opener, path, at_start_up));
        ui::view::Document& doc = *opener.active;
        if (at_start_up) {
            ASSERT_TRUE(doc.pages_provisional);
            EXPECT_FALSE(doc.form_field_list) << "not known before the full page list";
            ASSERT_NO_FATAL_FAILURE(show_first_page_and_confirm(opener));
        }
        ASSERT_TRUE(doc.form_field_list) << "known as soon as the page list is";
        const auto fields = ui::view::form_fields(doc);
        EXPECT_FALSE(doc.reading.model) << "the view's copy was parsed for them";
        ASSERT_EQ(fields->size(), 1u) << "the hidden widget is left out";
        EXPECT_EQ((*fields)[0].name, "name");
        EXPECT_EQ((*fields)[0].value, "Ada");
        EXPECT_EQ((*fields)[0].page, 1u);

        // What the copy would have read is the same list.
        auto copy = ui::view::open_snapshot(doc.bytes);
        ASSERT_TRUE(copy);
        const auto read = ui::view::shown_fields(core::forms::read_fields(*copy));
        ASSERT_EQ(read->size(), fields->size());
        EXPECT_EQ((*read)[0].widget, (*fields)[0].widget);
        EXPECT_EQ((*read)[0].rect, (*fields)[0].rect);
    }
}

// A long file is read for the view through a parse of its own: the editing model never walks
// the page tree, and the copy is let go after so many pages and parsed again for the next.
// The comments of a page past that point still come out right, links told by page. The
// file's bytes are held once, shared by the tab and its model.
TEST_F(Tabs, TheViewReadsALongFileThroughACopyThatIsLetGo) {
    constexpr int kPages = 300;
    constexpr int kLatePage = 279;
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    const int note = 3 + kPages;
    for (int i = 0; i < kPages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400]" +
                          (i == kLatePage ? " /Annots [" + std::to_string(note) + " 0 R " + std::to_string(note + 1) + " 0 R]"
                                          : std::string()) +
                          " >>");
    objects.push_back("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (late note) >>");
    objects.push_back("<< /Type /Annot /Subtype /Link /Rect [50 50 90 60] /Dest [5 0 R /Fit] >>");
    const auto path = file("long.pdf", test::make_pdf(objects, "/Root 1 0 R"));

    for (const bool at_start_up : {true, false}) {
        SCOPED_TRACE(at_start_up ? "opened at start-up" : "opened from the dialog");
        ui::App opener;
        ASSERT_NO_FATAL_FAILURE(open_through_the_job(opener, path, at_start_up));
        ui::view::Document& doc = *opener.active;
        EXPECT_EQ(doc.pages_provisional, at_start_up);
        if (at_start_up) {
            ASSERT_NO_FATAL_FAILURE(show_first_page_and_confirm(opener));
        }
        ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(kPages));
        EXPECT_EQ(doc.bytes, doc.pdf.source()) << "a file kept as it came is held once, not twice";
        EXPECT_TRUE(ui::view::form_fields(doc)->empty());

        for (std::uint64_t page = 0; page < ui::view::kPagesPerReadingCopy; ++page) (void)ui::view::page_annotations(doc, page);
        EXPECT_FALSE(doc.reading.model) << "the copy is let go once it has read its share of pages";
        std::vector<ui::view::PageAnnotation> late;
        for (std::uint64_t page = ui::view::kPagesPerReadingCopy; page < kPages; ++page) {
            auto list = ui::view::page_annotations(doc, page);
            if (page == kLatePage) late = *list;
            else EXPECT_TRUE(list->empty()) << page;
        }
        ASSERT_EQ(late.size(), 2u);
        EXPECT_EQ(late[0].subtype, "Text");
        EXPECT_EQ(late[0].contents, "late note");
        EXPECT_EQ(late[1].subtype, "Link");
        EXPECT_EQ(late[1].target, std::optional<std::string>("page:3"));
        EXPECT_FALSE(doc.pdf.qpdf().everCalledGetAllPages()) << "the editing model was walked";
    }
}

// Whether a tab's workers (drawing, reading scans, reading the page list) still run: they end
// on their own once the tab has gone.
bool tab_workers_running() {
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::read_file(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == ui::worker::kRenderThreadName || name == ui::reader::kReaderThreadName || name == "page list")
            return true;
    }
    return false;
}

// The heap given back when the model goes.
std::size_t heap_held_by(core::pdf::PdfDocument model) {
    const std::size_t before = test::heap_in_use();
    { core::pdf::PdfDocument gone = std::move(model); }
    return before - test::heap_in_use();
}

// The model a tab keeps has not resolved the page tree's root, which the opening checks read:
// qpdf holds a reference for every page there for as long as the model lives. Opened from the
// dialog, the model is parsed anew on the opening job (its heap measured against a fresh
// parse); at start-up, the page-list worker's fresh parse takes the place of the one that
// walked the tree.
TEST_F(Tabs, TheTabsModelHoldsNoPageTreeTheOpeningChecksRead) {
    constexpr int kPages = 3000;
    const auto path = file("long.pdf", test::make_blank_pages_pdf(kPages));
    auto bytes = std::make_shared<const std::string>(test::read_file(path));
    const std::size_t fresh = heap_held_by(core::pdf::load_pdf_raw(bytes, ""));
    core::pdf::PdfDocument walked = core::pdf::load_pdf_raw(bytes, "");
    ASSERT_FALSE(core::pdf::page_tree_lost(walked));
    ASSERT_GT(heap_held_by(std::move(walked)), fresh + kPages * 64) << "the measure tells the two apart";

    {
        SCOPED_TRACE("opened from the dialog");
        ui::jobs::PreparedPdf prepared = ui::jobs::prepare_pdf(path);
        ASSERT_TRUE(prepared.opened && *prepared.opened && prepared.facts);
        ASSERT_EQ(prepared.facts->pages.size(), static_cast<std::size_t>(kPages));
        EXPECT_LT(heap_held_by(std::move((*prepared.opened)->document)), fresh + 16 * 1024);
    }
    {
        SCOPED_TRACE("opened at start-up");
        ui::App opener;
        ASSERT_NO_FATAL_FAILURE(open_through_the_job(opener, path, true));
        ui::view::Document& doc = *opener.active;
        ASSERT_TRUE(doc.pages_provisional);
        QPDFObjectHandle walked_root = doc.pdf.qpdf().getRoot().getKey("/Pages");
        ASSERT_NO_FATAL_FAILURE(show_first_page_and_confirm(opener));
        EXPECT_TRUE(walked_root.isDestroyed()) << "the parse that walked the tree is gone";
        ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(kPages));
        EXPECT_EQ(doc.bytes, doc.pdf.source());
        EXPECT_EQ(core::pdf::page_ids(doc.pdf), doc.page_objects) << "the same document";
    }
    {
        SCOPED_TRACE("opened at start-up on the renderer's word, the page list before the tree's check");
        auto display = core::render::load_for_display(bytes);
        ASSERT_TRUE(display);
        const ui::jobs::TreeWordSource word = [&] { return core::render::page_tree_word(*display); };
        std::optional<core::pdf::PdfDocument> model;
        {
            ui::App opener;
            opener.settings_file = {dir / "PelagrinPDF.ini", true};
            ui::jobs::open_prepared(opener, ui::jobs::prepare_pdf(path, true, std::nullopt, word));
            ASSERT_TRUE(opener.active);
            ui::view::Document& doc = *opener.active;
            ASSERT_TRUE(doc.tree_unchecked);
            ASSERT_NO_FATAL_FAILURE(show_first_page_and_confirm(opener));
            ui::view::check_signatures(doc);
            EXPECT_FALSE(doc.tree_unchecked || doc.tree_reopen);
            ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(kPages));
            model.emplace(std::move(doc.pdf));
        }
        // The tab's workers make and free blocks of their own: measured while they ran, the
        // heap the model gives back once came out negative.
        ASSERT_TRUE(test::wait_until([] { return !tab_workers_running(); }, test::kPatience));
        EXPECT_LT(heap_held_by(std::move(*model)), fresh + 16 * 1024);
    }
}

// An edit made before the page list comes keeps the model it was made on.
TEST_F(Tabs, AnEditedModelIsNotReplacedByThePageListsParse) {
    const auto path = file("a.pdf", test::make_blank_pages_pdf(3));
    ui::App opener;
    ASSERT_NO_FATAL_FAILURE(open_through_the_job(opener, path, true));
    ui::view::Document& doc = *opener.active;
    ASSERT_TRUE(ui::apply_edit(opener, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        return core::pdf::set_info_entry(d, "Title", "T");
    }));
    auto edited = ui::view::open_snapshot(doc.bytes);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(ui::view::adopt_unread_model(doc, std::move(*edited))) << "modified";
    ui::App plain;
    ASSERT_NO_FATAL_FAILURE(open_through_the_job(plain, path, true));
    auto other = ui::view::open_snapshot(std::make_shared<const std::string>(*plain.active->bytes));
    ASSERT_TRUE(other);
    EXPECT_FALSE(ui::view::adopt_unread_model(*plain.active, std::move(*other))) << "a parse of other bytes";
    auto same = ui::view::open_snapshot(plain.active->bytes);
    ASSERT_TRUE(same);
    EXPECT_TRUE(ui::view::adopt_unread_model(*plain.active, std::move(*same)));
}

// Left alone, a tab whose model is still its bytes' plain parse lets the parse go, the parked
// tabs' too; the next edit reads the bytes again and builds on them. A model whose wanted
// page list is still to come, or that an edit changed, keeps its parse; one whose page list or
// signature check nothing wants yet does not wait for it, and the check, once asked, reads its
// bytes again.
TEST_F(Tabs, AtRestAnUnchangedModelLetsItsParseGo) {
    const auto path = file("a.pdf", test::make_blank_pages_pdf(3));
    ui::App opener;
    auto shell = ui::shell::Shell::headless();
    ASSERT_NO_FATAL_FAILURE(open_through_the_job(opener, path, true));
    {
        ui::view::Document& doc = *opener.active;
        auto texture = shell->create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
        ASSERT_TRUE(texture);
        doc.page_textures.insert(0, {std::move(*texture), doc.generation, 1.0f});
        ui::tabs::confirm_page_list(opener, *shell);  // the frame that shows the page
        ui::tabs::check_signatures_after_first_page(opener);
        EXPECT_TRUE(doc.signatures_unchecked) << "nothing acts on a plain long file left alone";
        opener.at_rest(*shell);
        EXPECT_FALSE(doc.pdf.parse_held()) << "a pending signature check holds no parse";
        ui::view::check_signatures(doc);
        ASSERT_FALSE(doc.signatures_unchecked);
        EXPECT_FALSE(doc.signed_file);
        doc.page_list_wanted = true;
        opener.at_rest(*shell);
        EXPECT_TRUE(doc.pdf.parse_held()) << "the page list is wanted";
        doc.page_list_wanted = false;
        opener.at_rest(*shell);
        EXPECT_FALSE(doc.pdf.parse_held()) << "nothing wants the page list";
        ASSERT_TRUE(doc.pages_provisional);
    }
    ASSERT_NO_FATAL_FAILURE(show_first_page_and_confirm(opener));
    opener.at_rest(*shell);
    EXPECT_FALSE(opener.active->pdf.parse_held());

    ui::jobs::open_prepared(opener, ui::jobs::prepare_pdf(file("b.pdf", test::make_simple_pdf("B"))));
    ASSERT_EQ(opener.parked.size(), 1u);
    opener.at_rest(*shell);
    EXPECT_FALSE(opener.parked[0].document.pdf.parse_held()) << "parked";
    EXPECT_FALSE(opener.active->pdf.parse_held()) << "opened from the dialog";
    ui::tabs::switch_tab(opener, 0);

    ui::view::Document& doc = *opener.active;
    ASSERT_EQ(doc.name, "a.pdf");
    ASSERT_TRUE(ui::apply_edit(opener, [](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        return core::pdf::set_info_entry(d, "Title", "After rest");
    }));
    opener.at_rest(*shell);
    EXPECT_TRUE(doc.pdf.parse_held()) << "modified";
    auto saved = core::pdf::open_pdf(*doc.bytes, std::nullopt);
    ASSERT_TRUE(saved);
    EXPECT_EQ(core::pdf::page_ids(saved->document).size(), 3u);
    EXPECT_EQ(saved->document.trailer().getKey("/Info").getKey("/Title").getUTF8Value(), "After rest");
}

// A file opened from the dialog reads its pages at once.
TEST_F(Tabs, OpeningFromTheDialogReadsThePagesAtOnce) {
    ui::jobs::PreparedPdf prepared = ui::jobs::prepare_pdf(file("a.pdf", test::make_blank_pages_pdf(3)));
    EXPECT_FALSE(prepared.pages_provisional);
    ui::jobs::open_prepared(app, std::move(prepared));
    ASSERT_TRUE(app.active);
    EXPECT_FALSE(app.active->pages_provisional);
    EXPECT_EQ(app.active->pages.size(), 3u);
}

std::string title_in(const fs::path& file) {
    auto doc = test::parse(test::read_file(file));
    auto info = doc.trailer().getKey("/Info");
    return info.isDictionary() && info.getKey("/Title").isString() ? info.getKey("/Title").getUTF8Value() : "";
}

void retitle(ui::App& app, const std::string& title) {
    ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& d) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(d, "Title", title));
        return {};
    }));
}

// Two windows with the same file open, both saving it: the second is asked before it writes
// over the first one's save, and writes only when told to; its next save then goes through
// without a question, the file it wrote being the one it knows.
TEST_F(Tabs, TwoWindowsSavingOneFileNeverLoseAChangeSilently) {
    const fs::path path = file("shared.pdf", test::make_simple_pdf());
    ui::App other;
    open_through_the_job(app, path, false);
    open_through_the_job(other, path, false);
    ASSERT_TRUE(app.active->on_disk);

    retitle(app, "First");
    ASSERT_TRUE(ui::files::save_document(app));
    EXPECT_EQ(title_in(path), "First");

    retitle(other, "Second");
    EXPECT_FALSE(ui::files::save_document(other));
    auto* asked = std::get_if<ui::dialogs::ChangedFileDialog>(&other.dialog());
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->text, "shared.pdf was changed by another program since it was opened.");
    EXPECT_EQ(title_in(path), "First");
    EXPECT_TRUE(other.active->modified);
    EXPECT_TRUE(test::temporaries_beside(path).empty());

    // As the dialog answers: its slot emptied, then its request run.
    ui::dialogs::OverwriteChanged overwrite{asked->target, std::nullopt};
    other.dialog() = ui::dialogs::NoDialog{};
    ui::frame::run_dialog_request(other, std::move(overwrite));
    EXPECT_EQ(title_in(path), "Second");
    EXPECT_FALSE(other.active->modified);
    retitle(other, "Third");
    ASSERT_TRUE(ui::files::save_document(other));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(other.dialog()));
    EXPECT_EQ(title_in(path), "Third");

    // The first window now holds a file that is gone from under it.
    retitle(app, "Fourth");
    EXPECT_FALSE(ui::files::save_document(app));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::ChangedFileDialog>(app.dialog()));
    EXPECT_EQ(title_in(path), "Third");
}

// Another program writes the open file: the status line says so once for that file, looking
// at most once a second; a save over it (after the question) is the file the tab knows again,
// and a later change is told again.
TEST_F(Tabs, AFileChangedByAnotherProgramIsToldOnceInTheStatusLine) {
    const fs::path path = file("watched.pdf", test::make_simple_pdf());
    open_through_the_job(app, path, false);
    ASSERT_TRUE(app.active->on_disk);
    const std::string told =
        "watched.pdf was changed by another program since it was opened. A save asks before writing over it.";
    auto theirs = [&](const std::string& text) {
        test::write_file(dir / "theirs.pdf", test::make_simple_pdf(text));
        fs::rename(dir / "theirs.pdf", path);
    };
    app.clock = 100;
    ui::tabs::notice_changed_on_disk(app);
    EXPECT_FALSE(app.status) << "unchanged";

    theirs("Theirs");
    app.clock = 100.5;
    ui::tabs::notice_changed_on_disk(app);
    EXPECT_FALSE(app.status) << "looked again within the second";
    app.clock = 101.5;
    ui::tabs::notice_changed_on_disk(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, told);
    app.status.reset();
    app.clock = 103;
    ui::tabs::notice_changed_on_disk(app);
    EXPECT_FALSE(app.status) << "told twice";

    retitle(app, "Mine");
    EXPECT_FALSE(ui::files::save_document(app));
    auto* asked = std::get_if<ui::dialogs::ChangedFileDialog>(&app.dialog());
    ASSERT_NE(asked, nullptr);
    ui::dialogs::OverwriteChanged overwrite{asked->target, std::nullopt};
    app.dialog() = ui::dialogs::NoDialog{};
    ui::frame::run_dialog_request(app, std::move(overwrite));
    EXPECT_EQ(title_in(path), "Mine");
    app.status.reset();
    app.clock = 105;
    ui::tabs::notice_changed_on_disk(app);
    EXPECT_FALSE(app.status) << "the file just saved";

    theirs("Again");
    app.clock = 107;
    ui::tabs::notice_changed_on_disk(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, told);
}

// What a save of the file killed on its way left beside it goes when the file is opened.
TEST_F(Tabs, OpeningAFileClearsTheTemporariesOfItsKilledSaves) {
    const fs::path path = file("left.pdf", test::make_simple_pdf());
    auto left = core::pdf::create_temporary_beside(path);
    ASSERT_TRUE(left);
    ASSERT_EQ(::close(left->fd), 0);
    ASSERT_EQ(test::temporaries_beside(path).size(), 1u);
    open_through_the_job(app, path, true);
    EXPECT_TRUE(test::temporaries_beside(path).empty());
}

// "Save your changes?" then a file changed meanwhile: the close waits for the answer to the
// second question too, and follows an overwrite.
TEST_F(Tabs, ClosingAfterTheChangedFileQuestionWaitsForItsAnswer) {
    const fs::path path = file("closing.pdf", test::make_simple_pdf());
    open_through_the_job(app, path, false);
    retitle(app, "Mine");
    test::write_file(dir / "theirs.pdf", test::make_simple_pdf("Theirs"));
    fs::rename(dir / "theirs.pdf", path);
    ui::frame::run_dialog_request(app, ui::dialogs::SaveThenRun{ui::CloseDocumentAction{}});
    auto* asked = std::get_if<ui::dialogs::ChangedFileDialog>(&app.dialog());
    ASSERT_NE(asked, nullptr);
    ASSERT_TRUE(asked->then);
    EXPECT_TRUE(app.active);
    ui::dialogs::OverwriteChanged overwrite{asked->target, asked->then};
    app.dialog() = ui::dialogs::NoDialog{};
    ui::frame::run_dialog_request(app, std::move(overwrite));
    EXPECT_FALSE(app.active) << "closed once saved";
    EXPECT_EQ(title_in(path), "Mine");
}

}  // namespace
