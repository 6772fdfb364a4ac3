// The application creator: the settings it reads and writes back, the author name, the
// pointer log, the fonts and the files of the command line.
#include "ui/frame/create_app.hpp"

#include "core/pdf/save.hpp"
#include "icon/icon.hpp"
#include "ui/edit.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/view/column.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using ui::shell::GraphicsBackend;
using ui::shell::Shell;

TEST(CreateApp, AuthorName) {
    using N = std::optional<std::string>;
    struct Case {
        std::string my_name;
        ui::frame::UserNames names;
        std::string want;
    };
    const Case cases[] = {
        {"  ", {"Ada", "ada", "x", "y"}, "  "},                          // as it stands, spaces and all
        {"", {" Ada Lovelace\t", "ada", "x", "y"}, "Ada Lovelace"},
        {"", {"   ", " ada ", "x", "y"}, "ada"},                          // a blank full name is passed over
        {"", {N{}, N{}, "", "y"}, ""},                                    // USERNAME set but empty: USER unread
        {"", {N{}, N{}, N{}, "y"}, "y"},
        {"", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::frame::choose_user_name(c.my_name, c.names), c.want) << c.want;
}

// Two faces are told apart by their files' sizes.
int face_size(const ImFont* font) {
    for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData)
        if (config.DstFont == font) return config.FontDataSize;
    return 0;
}

struct Creation : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::frame::CreationPlaces places;
    void SetUp() override {
        places.settings_file = dir / "PelagrinPDF.ini";
        places.executable = dir / "pelagrin-pdf";
        places.ui_font_family = "No Such Family";
        places.names.full_name = "Ada Lovelace";
    }
    void TearDown() override { ui::widgets::set_fonts({}); }  // they belong to this test's context
};

TEST_F(Creation, OpensTheFirstFileKeepsTheSecondAndWritesTheBackEndThatWorked) {
    auto corpus = test::corpus_pdfs();
    ASSERT_GE(corpus.size(), 4u);
    ui::frame::StartupArgs args{corpus[3], corpus[0], GraphicsBackend::OpenGl, true};
    auto app = ui::frame::build_app(std::move(args), *shell, places);

    ASSERT_TRUE(app->active);
    EXPECT_EQ(app->active->path, corpus[3]);
    EXPECT_EQ(app->tool, ui::Tool::View);
    EXPECT_EQ(app->pending_comparison, corpus[0]);
    EXPECT_EQ(app->user_name, "Ada Lovelace");
    EXPECT_TRUE(app->logo);
    EXPECT_EQ(app->zoom, 1.0f);

    // Written in the background, so that the first page never waits for the disk.
    ui::wait_for_settings_writes();
    auto settings = ui::parse_settings(test::read_file(dir / "PelagrinPDF.ini"));
    EXPECT_EQ(settings.renderer_worked, "opengl");
    ASSERT_FALSE(settings.recent.empty());
    EXPECT_EQ(settings.recent.front().path, fs::canonical(corpus[3]));

    // The log beside the executable, with its two first lines.
    std::string log = test::read_file(dir / "PelagrinPDF.log");
    EXPECT_NE(log.find(" PelagrinPDF 0.3.0 pointer log; window handle unknown\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" drawing with opengl\n"), std::string::npos) << log;

    // A family that is not installed gives way to fontconfig's sans-serif, in both weights.
    ASSERT_NE(ui::widgets::regular_font(), ui::widgets::semibold_font());
    auto system = ui::frame::choose_ui_faces(std::nullopt);
    ASSERT_TRUE(system.regular && system.semibold);
    EXPECT_EQ(face_size(ui::widgets::regular_font()), static_cast<int>(system.regular->data->size()));
    EXPECT_EQ(face_size(ui::widgets::semibold_font()), static_cast<int>(system.semibold->data->size()));

    ASSERT_TRUE(shell->run_headless_frame(*app));
    EXPECT_EQ(shell->title(), corpus[3].filename().string() + " - Pelagrin PDF");
}

// The first file read, parsed and serialised on a worker while the window starts lands
// exactly as one opened on the UI thread, errors and password requests included.
TEST_F(Creation, TheFirstFilePreparedOnAWorkerOpensAsOneOpenedHere) {
    auto corpus = test::corpus_pdfs();
    ASSERT_FALSE(corpus.empty());
    auto locked = dir / "locked.pdf";
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", corpus[0].string(), locked.string()}).exit_code, 0);
    auto build = [&](const fs::path& file) {
        ui::frame::StartupArgs args;
        args.first_file = file;
        args.first_file_prepared = ui::frame::prepare_in_background(file);
        EXPECT_TRUE(args.first_file_prepared);
        return ui::frame::build_app(std::move(args), *shell, places);
    };

    auto app = build(corpus[0]);
    ASSERT_TRUE(app->active);
    EXPECT_EQ(app->active->path, corpus[0]);
    auto opened_here = core::pdf::open_pdf(test::read_file(corpus[0]), std::nullopt);
    ASSERT_TRUE(opened_here);
    auto bytes_here = core::pdf::serialize_opened_pdf(opened_here->document);
    auto here = ui::view::document_record(std::move(opened_here->document), "x", {}, std::move(bytes_here));
    ASSERT_TRUE(here);
    EXPECT_TRUE(*app->active->bytes == *here->bytes);
    EXPECT_EQ(app->active->pages.size(), here->pages.size());

    auto missing = build(dir / "missing.pdf");
    EXPECT_FALSE(missing->active);
    ASSERT_TRUE(missing->status);
    EXPECT_TRUE(missing->status->error);
    EXPECT_TRUE(missing->status->text.starts_with("Cannot open " + (dir / "missing.pdf").string() + ": ")) << missing->status->text;

    auto asks = build(locked);
    EXPECT_FALSE(asks->active);
    auto* dialog = std::get_if<ui::dialogs::PasswordDialog>(&asks->dialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->path, locked);
}

// The first page is drawn while the window starts, for the column the window starts with:
// the first frame shows it and asks the render thread for nothing more. Drawn from other
// bytes than the document's (an edit came first), it is dropped.
TEST_F(Creation, TheFirstPageDrawnWhileTheWindowStartsIsShownWhenItsBytesMatch) {
    const fs::path file = dir / "one.pdf", other = dir / "other.pdf";
    test::write_file(file, test::make_simple_pdf("Early"));
    test::write_file(other, test::make_simple_pdf("Other"));
    for (const fs::path& drawn : {file, other}) {
        SCOPED_TRACE(drawn.filename().string());
        auto early = ui::worker::draw_first_page_early(drawn, 1180, ui::view::start_page_scale);
        ASSERT_TRUE(early);
        // Waited for here, so that the first frame certainly finds it.
        auto image = early->receive();
        ASSERT_TRUE(image);
        const float scale = image->image.scale;
        auto [sender, receiver] = core::threads::make_channel<ui::worker::EarlyPageImage>();
        sender.send(std::move(*image));

        ui::frame::StartupArgs args;
        args.first_file = file;
        args.first_page_early = std::move(receiver);
        auto app = ui::frame::build_app(std::move(args), *shell, places);
        ASSERT_TRUE(app->active);
        ASSERT_TRUE(shell->run_headless_frame(*app));
        const ui::view::Document& doc = *app->active;
        EXPECT_FALSE(doc.early_page);
        const auto* shown = doc.page_textures.find(0);
        const bool asked = doc.pending.contains({ui::view::RequestKind::PageImage, 0});
        if (drawn == file) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->scale, scale);
            EXPECT_EQ(shown->generation, doc.generation);
            EXPECT_FALSE(asked) << "the view wants another scale than " << scale;
        } else {
            EXPECT_FALSE(shown && shown->scale == scale);
            EXPECT_TRUE(asked || shown);
        }
    }
}

// Nothing is asked of the render thread while the early page is awaited, nor in the frame that
// first shows it (the render thread would draw beside the window's first picture); the frame
// after asks as usual. An early page that never comes, or is still being drawn at its
// deadline, holds nothing back.
TEST_F(Creation, RenderRequestsWaitForTheEarlyPageAndTheFrameThatShowsIt) {
    // Pages so low that the window shows the next ones beside the first.
    const fs::path file = dir / "held.pdf";
    test::write_file(file, test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 90] >>",
                                           "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                                           "<< /Type /Page /Parent 2 0 R >>"},
                                          "/Root 1 0 R"));
    auto early = ui::worker::draw_first_page_early(file, 1180, ui::view::start_page_scale);
    ASSERT_TRUE(early);
    auto image = early->receive();
    ASSERT_TRUE(image);
    enum class Early { Arrives, NeverComes, DrawnPastItsDeadline };
    for (const Early how : {Early::Arrives, Early::NeverComes, Early::DrawnPastItsDeadline}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto [sender, receiver] = core::threads::make_channel<ui::worker::EarlyPageImage>();
        ui::frame::StartupArgs args;
        args.first_file = file;
        args.first_page_early = std::move(receiver);
        auto app = ui::frame::build_app(std::move(args), *shell, places);
        ASSERT_TRUE(app->active);
        ui::view::Document& doc = *app->active;
        EXPECT_GT(doc.early_page_deadline, shell->time());
        EXPECT_TRUE(shell->repaint_due()) << "no frame asked for at the deadline";
        // A loaded machine can spend the hold's second before the first frame: the cases that
        // are not about the deadline keep it far off.
        if (how != Early::DrawnPastItsDeadline) doc.early_page_deadline = shell->time() + 3600;

        ASSERT_TRUE(shell->run_headless_frame(*app));
        EXPECT_TRUE(doc.early_page);
        EXPECT_TRUE(doc.pending.empty()) << "asked while the early page was awaited";

        if (how == Early::Arrives) {
            ui::worker::EarlyPageImage copy{image->bytes, image->image};
            copy.bytes = doc.bytes;  // as at start-up, one buffer
            sender.send(std::move(copy));
            ASSERT_TRUE(shell->run_headless_frame(*app));
            EXPECT_TRUE(doc.page_textures.find(0));
            EXPECT_TRUE(doc.pending.empty()) << "asked in the frame that first shows the early page";
        } else if (how == Early::NeverComes) {
            sender.close();
        } else {
            doc.early_page_deadline = shell->time();  // as if the deadline had passed
        }
        ASSERT_TRUE(shell->run_headless_frame(*app));
        EXPECT_EQ(doc.early_page.has_value(), how == Early::DrawnPastItsDeadline);
        EXPECT_TRUE(doc.pending.contains({ui::view::RequestKind::PageImage, 1}))
            << "the next page not asked once the early page was in, gone or late";
        EXPECT_EQ(doc.pending.contains({ui::view::RequestKind::PageImage, 0}), how != Early::Arrives);
    }
}

// The early page's worker asks the window for a frame once it has sent the page, or has ended
// without one: otherwise a window asleep by then would show neither until the next input.
TEST_F(Creation, TheEarlyPageWakesTheWindowWhenItIsSentOrWillNotCome) {
    const fs::path file = dir / "wakes.pdf";
    test::write_file(file, test::make_simple_pdf("Wakes"));
    for (const fs::path& path : {file, dir / "absent.pdf"}) {
        SCOPED_TRACE(path.filename().string());
        auto window = Shell::headless();
        ASSERT_FALSE(window->repaint_due());
        auto [wake_to, wake_by] = core::threads::make_channel<ui::shell::RepaintHandle>();
        wake_to.send(window->repaint_handle());
        auto early = ui::worker::draw_first_page_early(path, 1180, ui::view::start_page_scale, {}, std::move(wake_by));
        ASSERT_TRUE(early);
        auto image = early->receive();
        EXPECT_EQ(image.has_value(), path == file);
        EXPECT_TRUE(test::wait_until([&] { return window->repaint_due().has_value(); }, test::kPatience,
                                     std::chrono::milliseconds(2)));
    }
}

// The file named on the command line is read once, as `main` starts it: the first page's
// worker hands its bytes to the opening worker, and the tab keeps that same buffer. A file
// that cannot be read fails as before; a reader that sends nothing leaves the opening worker
// to read the file itself.
TEST_F(Creation, TheFirstFileIsReadOnceForItsEarlyPageAndItsTab) {
    const fs::path file = dir / "once.pdf";
    test::write_file(file, test::make_simple_pdf("Once"));
    for (const bool reader_sends : {true, false}) {
        SCOPED_TRACE(reader_sends ? "shared" : "read by the opening worker");
        auto [read_to, read_by] = core::threads::make_channel<ui::worker::ReadBytes>();
        std::optional<core::threads::Receiver<ui::worker::EarlyPageImage>> early;
        if (reader_sends) early = ui::worker::draw_first_page_early(file, 1180, ui::view::start_page_scale, std::move(read_to));
        else read_to.close();
        auto prepared = ui::frame::prepare_in_background(file, std::move(read_by));
        ASSERT_TRUE(prepared);
        std::optional<ui::worker::EarlyPageImage> image;
        if (early) {
            image = early->receive();
            ASSERT_TRUE(image);
        }
        ui::frame::StartupArgs args;
        args.first_file = file;
        args.first_file_prepared = std::move(prepared);
        auto app = ui::frame::build_app(std::move(args), *shell, places);
        ASSERT_TRUE(app->active);
        ASSERT_TRUE(app->active->bytes);
        EXPECT_EQ(*app->active->bytes, test::read_file(file));
        if (image) {
            EXPECT_EQ(app->active->bytes.get(), image->bytes.get()) << "the file was read twice";
        }
    }

    auto [read_to, read_by] = core::threads::make_channel<ui::worker::ReadBytes>();
    auto early = ui::worker::draw_first_page_early(dir / "absent.pdf", 1180, ui::view::start_page_scale, std::move(read_to));
    ui::frame::StartupArgs args;
    args.first_file = dir / "absent.pdf";
    args.first_file_prepared = ui::frame::prepare_in_background(dir / "absent.pdf", std::move(read_by));
    auto app = ui::frame::build_app(std::move(args), *shell, places);
    EXPECT_FALSE(app->active);
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->error);
    EXPECT_TRUE(app->status->text.starts_with("Cannot open " + (dir / "absent.pdf").string() + ": ")) << app->status->text;
    ASSERT_TRUE(early);
    EXPECT_FALSE(early->receive());
}

TEST_F(Creation, TheLogoPaintedOnAWorkerIsTheOneUsedElseItIsPaintedHere) {
    for (int size : {ui::frame::kLogoSize, ui::frame::kIconSize}) {
        auto painted = ui::frame::paint_logo_in_background(size);
        ASSERT_TRUE(painted);
        auto pixels = painted->receive();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(*pixels, icon::paint_logo(size));
    }

    using Pixels = std::vector<std::uint8_t>;
    auto sent = [](std::optional<Pixels> pixels) {
        auto [sender, receiver] = core::threads::make_channel<Pixels>();
        if (pixels) sender.send(std::move(*pixels));
        return std::optional(std::move(receiver));
    };
    struct Case {
        const char* what;
        std::optional<core::threads::Receiver<Pixels>> logo;
    };
    Case cases[] = {
        {"painted on the worker", ui::frame::paint_logo_in_background()},
        {"the worker ended without it", sent(std::nullopt)},
        {"painted at another size", sent(icon::paint_logo(ui::frame::kIconSize))},
        {"no worker", std::nullopt},
    };
    for (auto& c : cases) {
        ui::frame::StartupArgs args;
        args.logo_pixels = std::move(c.logo);
        auto app = ui::frame::build_app(std::move(args), *shell, places);
        ASSERT_TRUE(app->logo) << c.what;
        EXPECT_EQ(app->logo.width(), ui::frame::kLogoSize) << c.what;
    }
}

TEST_F(Creation, SettingsAreWrittenOnlyWhenTheyChangedAndWereRead) {
    places.ui_font_family = "DejaVu Sans";
    // Already right: the file stays exactly as it was, header or not.
    test::write_file(dir / "PelagrinPDF.ini", "renderer_worked=directx\nmy_name=Grace\n");
    auto app = ui::frame::build_app({std::nullopt, std::nullopt, GraphicsBackend::DirectX12, false}, *shell, places);
    EXPECT_EQ(test::read_file(dir / "PelagrinPDF.ini"), "renderer_worked=directx\nmy_name=Grace\n");
    EXPECT_EQ(app->user_name, "Grace");
    EXPECT_FALSE(app->active);
    EXPECT_FALSE(fs::exists(dir / "PelagrinPDF.log"));  // no "--log"
    // The family is installed: its bold face serves as the semibold one.
    EXPECT_NE(face_size(ui::widgets::regular_font()), face_size(ui::widgets::semibold_font()));

    // A file that cannot be read is never replaced by the defaults.
    const std::string damaged = "renderer_worked=opengl\nmy_name=\xff\xfe\n";
    test::write_file(dir / "PelagrinPDF.ini", damaged);
    app = ui::frame::build_app({std::nullopt, std::nullopt, GraphicsBackend::DirectX12, false}, *shell, places);
    EXPECT_EQ(test::read_file(dir / "PelagrinPDF.ini"), damaged);
    EXPECT_EQ(app->settings.renderer_worked, "directx");
    EXPECT_EQ(app->user_name, "Ada Lovelace");
}

}  // namespace

namespace {

// The file named first, opened as the program starts it: the first page drawn on its worker,
// whose parse vouches for the page tree, and the opening on another; frames until every
// deferred fact is in, the pointer moving (input asks for the full page list).
std::unique_ptr<ui::App> started_with(const fs::path& file, Shell& shell, const ui::frame::CreationPlaces& places,
                                      bool* tree_taken_on_word) {
    auto [read_to, read_by] = core::threads::make_channel<ui::worker::ReadBytes>();
    auto [tree_to, tree_by] = core::threads::make_channel<core::render::PageTreeWord>();
    ui::frame::StartupArgs args;
    args.first_file = file;
    args.first_page_early = ui::worker::draw_first_page_early(file, 1180, ui::view::start_page_scale, std::move(read_to),
                                                              {}, std::move(tree_to));
    args.first_file_prepared = ui::frame::prepare_in_background(file, std::move(read_by), std::move(tree_by));
    auto app = ui::frame::build_app(std::move(args), shell, places);
    // Two apps writing one settings file at once would fail one of them, with a status of its own.
    ui::wait_for_settings_writes();
    if (!app->active) return app;
    *tree_taken_on_word = app->active->tree_unchecked;
    float x = 0;
    EXPECT_TRUE(test::wait_until(
        [&] {
            x = x == 10 ? 11 : 10;
            EXPECT_TRUE(shell.run_headless_frame(*app, {{ui::shell::PointerMoved{x, 10}}}));
            const ui::view::Document& doc = *app->active;
            return !doc.pages_provisional && !doc.signatures_unchecked && !doc.tree_unchecked && !doc.early_page;
        },
        test::kPatience));
    return app;
}

// A tab as it ends after opening: what the tests compare.
void expect_same_tab(const ui::App& fast, const ui::App& slow) {
    ASSERT_TRUE(fast.active);
    ASSERT_TRUE(slow.active);
    const ui::view::Document& a = *fast.active;
    const ui::view::Document& b = *slow.active;
    EXPECT_EQ(*a.bytes, *b.bytes);
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        EXPECT_EQ(a.pages[i].media_box, b.pages[i].media_box) << i;
        EXPECT_EQ(a.pages[i].crop_box, b.pages[i].crop_box) << i;
        EXPECT_EQ(a.pages[i].rotation, b.pages[i].rotation) << i;
    }
    EXPECT_EQ(a.page_objects, b.page_objects);
    EXPECT_EQ(a.signed_file, b.signed_file);
    EXPECT_EQ(bool(a.opened_bytes), bool(b.opened_bytes));
    EXPECT_EQ(fast.status ? fast.status->text : "", slow.status ? slow.status->text : "");
}

}  // namespace

// The first page may be on screen before the object model has read the page tree: the tab it
// is shown in ends as the same file opened the long way, rebuilt tree and damage notice included.
TEST_F(Creation, AFileOpenedOnTheRenderersWordEndsAsOpenedTheLongWay) {
    const auto page = [](const char* box, const char* extra = "") {
        return fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} {} /Contents 3 0 R >>", box, extra);
    };
    const std::string fill = test::stream_object("0 0 1 rg 0 0 100 100 re f");
    struct Case {
        const char* name;
        std::string bytes;
        bool on_word;
    };
    const std::vector<Case> cases = {
        // Pages of three sizes: the word's list holds the first page's size for all of them.
        {"sizes", test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
                                  fill, page("[0 0 300 400]"), page("[0 0 500 200]", "/Rotate 90"), page("[0 0 200 200]")},
                                 "/Root 1 0 R"),
         true},
        // The root is lost: the renderer gives no word, the tree is rebuilt before the tab opens.
        {"lost", test::make_pdf({"<< /Type /Catalog /Pages 9 0 R >>", "<< /Type /Font >>", fill,
                                 page("[0 0 300 400]"), page("[0 0 300 400]")},
                                "/Root 1 0 R"),
         false},
        {"signed", test::read_file(test::signed_fixtures() / "self.pdf"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".pdf");
        test::write_file(file, c.bytes);
        bool on_word = false;
        auto fast = started_with(file, *shell, places, &on_word);
        EXPECT_EQ(on_word, c.on_word);
        ui::frame::StartupArgs args;
        args.first_file = file;
        auto slow = ui::frame::build_app(std::move(args), *shell, places);
        ui::wait_for_settings_writes();
        expect_same_tab(*fast, *slow);
    }
}

// Should the object model find lost a tree the renderer vouched for, an edit asked before then
// is refused with a sentence, and the tab is opened again as the file opens the long way.
TEST_F(Creation, ATreeTheObjectModelFindsLostAfterAllOpensTheTabAgain) {
    const fs::path file = dir / "lost.pdf";
    const std::string fill = test::stream_object("0 g 0 0 100 100 re f");
    const std::string page = "<< /Type /Page /Parent 9 0 R /MediaBox [0 0 200 200] /Contents 2 0 R >>";
    test::write_file(file, test::make_pdf({"<< /Type /Catalog /Pages 9 0 R >>", fill, page, page, page}, "/Root 1 0 R"));
    // A word the object model does not bear out.
    const ui::jobs::TreeWordSource lying = [] { return core::render::PageTreeWord{1, {}}; };
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::PreparedPdf>();
    ASSERT_TRUE(sender.send(ui::jobs::prepare_pdf(file, true, std::nullopt, lying)));
    ui::frame::StartupArgs args;
    args.first_file = file;
    args.first_file_prepared = std::move(receiver);
    auto app = ui::frame::build_app(std::move(args), *shell, places);
    ui::wait_for_settings_writes();
    ASSERT_TRUE(app->active);
    EXPECT_TRUE(app->active->tree_unchecked);
    EXPECT_EQ(app->active->pages.size(), 1u);

    const auto nothing = [](core::pdf::PdfDocument&) -> core::pdf::CoreResult<void> { return {}; };
    EXPECT_FALSE(ui::apply_edit_to(*app->active, app->status, app->clock, nothing));
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, ui::view::kStillOpening);
    EXPECT_TRUE(app->active->tree_reopen);

    ASSERT_TRUE(shell->run_headless_frame(*app));
    ui::wait_for_settings_writes();
    ASSERT_TRUE(app->active);
    EXPECT_FALSE(app->active->tree_reopen);
    ui::frame::StartupArgs again;
    again.first_file = file;
    auto slow = ui::frame::build_app(std::move(again), *shell, places);
    ui::wait_for_settings_writes();
    expect_same_tab(*app, *slow);
    EXPECT_EQ(app->active->pages.size(), 3u);
    EXPECT_TRUE(ui::apply_edit_to(*app->active, app->status, app->clock, nothing));
}

namespace {

// Whether a thread of this name runs in the process.
bool thread_running(std::string_view wanted) {
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::read_file(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == wanted) return true;
    }
    return false;
}

// Pages alike but the last, which only the full list tells apart; with a form or without.
std::string long_file(int pages, bool form) {
    std::vector<std::string> objects{std::string("<< /Type /Catalog /Pages 2 0 R") +
                                     (form ? " /AcroForm << /Fields [] >>" : "") + " >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back(i + 1 < pages ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"
                                        : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] >>");
    return test::make_pdf(objects, "/Root 1 0 R");
}

}  // namespace

// A long file opened and left alone reads no more than it shows: the frames after its first
// page keep the page tree's word for the rest, start no reading of the page list or of the
// file for signatures and leave the reader of scanned pages waiting. Input or a find asks for the list, and the reader starts
// with it; a file with a form wants it from the start (its fields are drawn over the pages).
TEST_F(Creation, ALongFileLeftAloneReadsOnlyThePagesItShows) {
    constexpr int kPages = 400;
    enum class Asked { ByInput, ByAFind, ByItsForm };
    struct Case {
        const char* what;
        Asked asked;
    } cases[] = {{"the pointer moved", Asked::ByInput}, {"a find", Asked::ByAFind}, {"a form", Asked::ByItsForm}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "long.pdf";
        test::write_file(file, long_file(kPages, c.asked == Asked::ByItsForm));
        auto [read_to, read_by] = core::threads::make_channel<ui::worker::ReadBytes>();
        auto [tree_to, tree_by] = core::threads::make_channel<core::render::PageTreeWord>();
        ui::frame::StartupArgs args;
        args.first_file = file;
        args.first_page_early = ui::worker::draw_first_page_early(file, 1180, ui::view::start_page_scale,
                                                                  std::move(read_to), {}, std::move(tree_to));
        args.first_file_prepared = ui::frame::prepare_in_background(file, std::move(read_by), std::move(tree_by));
        auto app = ui::frame::build_app(std::move(args), *shell, places);
        ui::wait_for_settings_writes();
        ASSERT_TRUE(app->active);
        ui::view::Document& doc = *app->active;
        ASSERT_TRUE(doc.pages_provisional);
        ASSERT_TRUE(doc.reader) << "reading scans is on by default";
        ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(kPages));

        // Frames with nothing touched until the first page has been on screen and its facts are in.
        ASSERT_TRUE(test::wait_until([&] {
            EXPECT_TRUE(shell->run_headless_frame(*app));
            return doc.provisional_frames > 1 && (c.asked != Asked::ByItsForm || !doc.signatures_unchecked) &&
                   !doc.tree_unchecked && !doc.early_page;
        }, test::kPatience));
        if (c.asked != Asked::ByItsForm) {
            for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(shell->run_headless_frame(*app));
            EXPECT_TRUE(doc.signatures_unchecked) << "not read through for signatures while nothing asks";
            EXPECT_TRUE(doc.pages_provisional);
            EXPECT_FALSE(doc.page_list_read);
            EXPECT_FALSE(thread_running("page list"));
            EXPECT_TRUE(doc.reader_held) << "the reader reads nothing while nothing asks";
            EXPECT_EQ(doc.pages.back().media_box.x1, 300) << "the last page still the first's shape";
            if (c.asked == Asked::ByAFind) (void)ui::view::page_text_layer(doc, kPages - 1);
        }
        float x = 0;
        EXPECT_TRUE(test::wait_until([&] {
            ui::shell::RawInput input;
            if (c.asked == Asked::ByInput) input.events.push_back(ui::shell::PointerMoved{x = x == 10 ? 11 : 10, 10});
            EXPECT_TRUE(shell->run_headless_frame(*app, input));
            return !doc.pages_provisional && !doc.signatures_unchecked;
        }, test::kPatience));
        EXPECT_EQ(doc.pages.back().media_box.x1, 500) << "the full list in";
        EXPECT_EQ(doc.page_objects.size(), static_cast<std::size_t>(kPages));
        EXPECT_FALSE(doc.reader_held) << "the reader starts with the list";
    }
}
