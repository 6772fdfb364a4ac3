// The Edit tool's picture work: swapping, turning and mirroring a placed picture, and in
// whole application frames adding, cropping and replacing pictures from the ribbon and the
// page, with the saved file read back by qpdf, pdfimages and the probe.
#include "ui/canvas/pictures.hpp"

#include "../../core/flow/pictures.hpp"
#include "core/content/content.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/document_window.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/view/hit.hpp"
#include "ui/widgets/widgets.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

std::string png_file(std::uint32_t width, std::uint32_t height) { return flow_test::make_png(width, height); }

// A PNG whose header claims far more pixels than it holds.
std::string huge_png_file() {
    // After the 8-byte signature, a PNG holds the IHDR chunk: length at 8, type at 12, width at
    // 16, height at 20, five more bytes from 24 and the checksum at 29. The edits below rest on
    // these offsets.
    std::string png = png_file(2, 2);
    const std::uint32_t side = 50000;
    // PNG numbers have their most significant byte first: 50000 is 0xC350, so each side becomes 00
    // 00 C3 50. The header then claims 2.5 thousand million pixels.
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = static_cast<char>(side >> (24 - 8 * i));
    std::uint32_t crc = 0xffffffffu;  // the IHDR checksum, so that only the size is wrong
    // The checksum covers a chunk's type and data but not its length, here the 17 bytes from 12 to
    // 28. It has to be worked out after the new sides are in place.
    for (int i = 12; i < 29; ++i) {
        crc ^= static_cast<std::uint8_t>(png[i]);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

}  // namespace

// The picture is drawn 100 by 50 points and its replacement is 2 by 3 pixels. The pixel size must
// change while all four corners stay, so the new picture is stretched into the old box.
TEST(ReplacePicture, KeepsPlaceAndSizeAndUndoes) {
    ui::App app;
    auto doc = ui::view::document_record(test::parse(test::make_picture_pdf(4, 4, 100, 50)), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    auto& d = *app.active;
    const auto before = ui::view::page_pictures(d, 0);
    ASSERT_EQ(before->size(), 1u);
    const auto old = (*before)[0];

    core::content::PicturePixels pixels{std::vector<std::uint8_t>(2 * 3 * 4, 0x80), 2, 3};
    ASSERT_TRUE(ui::canvas::apply_edit_replace_picture(app, d, pixels, 0, 0));
    const auto after = ui::view::page_pictures(d, 0);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].width, 2);
    EXPECT_EQ((*after)[0].height, 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR((*after)[0].quad[k].x, old.quad[k].x, 1e-6);
        EXPECT_NEAR((*after)[0].quad[k].y, old.quad[k].y, 1e-6);
    }
    EXPECT_EQ(d.undo.size(), 1u);

    // A placement that is not there changes nothing and says so.
    EXPECT_FALSE(ui::canvas::apply_edit_replace_picture(app, d, pixels, 0, 7));
    // The status is optional, so its presence is asserted before it is read. The undo count must
    // still be 1 afterwards: a refused edit adds no step.
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(d.undo.size(), 1u);

    ui::undo_redo(app, false);
    EXPECT_EQ((*ui::view::page_pictures(d, 0))[0].width, old.width);
}

// The actions run in sequence on one document and take no picture argument: they find their target
// through the selection. Each turn or mirroring must leave it in place for the next action.
TEST(PictureActions, TurnsAndMirrorsKeepTheCentreAndTheSelection) {
    ui::App app;
    auto doc = ui::view::document_record(test::parse(test::make_picture_pdf(4, 4, 100, 50)), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    auto& d = *app.active;
    const auto first = (*ui::view::page_pictures(d, 0))[0];
    const auto centre = ui::view::picture_centre(first);
    app.selection = ui::PictureSelection{0, 0};

    ui::canvas::apply_picture_action(app, ui::canvas::PictureAction::RotateLeft);
    // Corners run from 0 at the picture's lower left to 1 lower right, 2 upper right and 3 upper
    // left. The edge from 0 to 1 is level and 100 long at first; after a quarter turn its ends
    // differ by 100 in y.
    auto turned = (*ui::view::page_pictures(d, 0))[0];
    EXPECT_NEAR(ui::view::picture_centre(turned).x, centre.x, 1e-6);
    EXPECT_NEAR(ui::view::picture_centre(turned).y, centre.y, 1e-6);
    // Turned a quarter: 50 wide and 100 high now.
    EXPECT_NEAR(std::abs(turned.quad[1].y - turned.quad[0].y), 100, 1e-6);
    ASSERT_NE(std::get_if<ui::PictureSelection>(&app.selection), nullptr);

    ui::canvas::apply_picture_action(app, ui::canvas::PictureAction::RotateRight);
    const auto back = (*ui::view::page_pictures(d, 0))[0];
    // Comparing corner by corner shows more than an equal box: a picture left upside down would
    // fill the same rectangle.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(back.quad[k].x, first.quad[k].x, 1e-6);
        EXPECT_NEAR(back.quad[k].y, first.quad[k].y, 1e-6);
    }
    ui::canvas::apply_picture_action(app, ui::canvas::PictureAction::MirrorLeftRight);
    const auto mirrored = (*ui::view::page_pictures(d, 0))[0];
    EXPECT_NEAR(mirrored.quad[0].x, first.quad[1].x, 1e-6);
    EXPECT_EQ(d.undo.size(), 3u);
    ASSERT_NE(std::get_if<ui::PictureSelection>(&app.selection), nullptr);

    ui::canvas::apply_picture_action(app, ui::canvas::PictureAction::Delete);
    EXPECT_TRUE(ui::view::page_pictures(d, 0)->empty());
}

TEST(PlacePicture, ClickOnATurnedPageStandsUpright) {
    ui::App app;
    // The page dictionary has no /Contents and no /Resources, so the pictures found later come
    // from the placing. Turned by 90 degrees, the page is shown 792 wide and 612 high.
    const std::string turned = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"},
        "/Root 1 0 R");
    auto doc = ui::view::document_record(test::parse(turned), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    app.tool = ui::Tool::Edit;
    app.tool_mode = ui::ToolMode::PlacePicture;
    app.picture_to_place = core::content::PicturePixels{std::vector<std::uint8_t>(800 * 600 * 4, 200), 800, 600};
    // A drag of one unit each way counts as a click: the picture takes its default size with its
    // upper left corner at the start, (100, 50). The gesture is applied directly, with no frame
    // run.
    app.gesture() = ui::view::DragGesture{0, {100, 50}, {101, 51}};
    ui::canvas::apply_page_gesture(app, *app.active);

    // Shown 792 wide: half of that is less than 0.75 × 800.
    const auto pictures = ui::view::page_pictures(*app.active, 0);
    ASSERT_EQ(pictures->size(), 1u);
    const auto geometry = app.active->pages[0];
    // Corners are stored in page coordinates, which are turned against what is shown. In the view,
    // where y grows downwards, upright means corner 0 at the lower left. At 0.75 the width would
    // be 600, so the limit 792 / 2 = 396 holds, and the height is 396 × 600 / 800 = 297.
    const ui::view::Point bottom_left = ui::view::page_to_view(geometry, (*pictures)[0].quad[0]);
    const ui::view::Point top_right = ui::view::page_to_view(geometry, (*pictures)[0].quad[2]);
    EXPECT_NEAR(bottom_left.x, 100, 1e-6);
    EXPECT_NEAR(bottom_left.y, 50 + 297, 1e-6);
    EXPECT_NEAR(top_right.x, 100 + 396, 1e-6);
    EXPECT_NEAR(top_right.y, 50, 1e-6);
    // Placing uses up the waiting picture and goes back to selecting, so the second half sets both
    // the mode and a picture again.
    EXPECT_FALSE(app.picture_to_place);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
    const ui::PictureSelection* selected = std::get_if<ui::PictureSelection>(&app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 0u);
    EXPECT_EQ(app.active->undo.size(), 1u);

    // A drag from its lower right: the widest box of 4:3 in 300 × 100 is 133.3 × 100.
    app.tool_mode = ui::ToolMode::PlacePicture;
    app.picture_to_place = core::content::PicturePixels{std::vector<std::uint8_t>(8 * 6 * 4, 90), 8, 6};
    // This drag runs up and to the left: its box is 200 to 500 across and 400 to 500 down. The
    // picture sits in the box's upper left corner, not where the drag began, and the height of 100
    // limits its width.
    app.gesture() = ui::view::DragGesture{0, {500, 500}, {200, 400}};
    ui::canvas::apply_page_gesture(app, *app.active);
    const auto both = ui::view::page_pictures(*app.active, 0);
    ASSERT_EQ(both->size(), 2u);
    const ui::view::Point corner = ui::view::page_to_view(geometry, (*both)[1].quad[3]);
    const ui::view::Point opposite = ui::view::page_to_view(geometry, (*both)[1].quad[1]);
    EXPECT_NEAR(corner.x, 200, 1e-6);
    EXPECT_NEAR(corner.y, 400, 1e-6);
    EXPECT_NEAR(opposite.x, 200 + 400.0 / 3, 1e-3);  // numbers are written to 4 places
    EXPECT_NEAR(opposite.y, 500, 1e-6);
    selected = std::get_if<ui::PictureSelection>(&app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 1u);
    EXPECT_EQ(app.active->undo.size(), 2u);
}

namespace {

// The whole program's frames on a blank page at 100 %, with file dialogs the test answers.
struct PictureFrames : ::testing::Test, test_frame::DocumentWindow {
    // Borrowed: app.file_dialogs owns the object, so the pointer is good only while that object
    // stays installed.
    test_dialogs::ScriptedDialogs* dialogs = nullptr;

    PictureFrames() : DocumentWindow("blank.pdf", 2000, 1000) {}
    void SetUp() override {
        auto blank = core::pdf::new_pdf();
        auto bytes = core::pdf::serialize_pdf(blank.document);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(open(*bytes));
        auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
        app.tool = ui::Tool::Edit;
        app.tool_mode = ui::ToolMode::SelectPicture;
        // Positions on the page are worked out with 4/3 screen units per point, which holds only
        // at a zoom of 1, so no fit mode may choose the zoom.
        app.fit_mode = ui::FitMode::None;
        app.zoom = 1;
        frames(3);
    }
    // The input goes to the first frame alone; the others run empty so that its effects can
    // settle. A failed ASSERT leaves only this helper, and the calling test goes on.
    void frames(int n, RawInput input = {}) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(shell->run_headless_frame(app, i == 0 ? input : RawInput{}));
    }
    void press(ImVec2 at, bool down) {
        frames(1, RawInput{{PointerMoved{at.x, at.y}, PointerButtonEvent{PointerButton::Primary, down, at.x, at.y}}});
    }
    // The pointer arrives a frame before the button goes down, and press and release get a frame
    // each. The last frame lets the result be drawn before windows are measured again.
    void click(ImVec2 at) {
        frames(1, RawInput{{PointerMoved{at.x, at.y}}});
        press(at, true);
        press(at, false);
        frames(1);
    }
    void drag(ImVec2 from, ImVec2 to) {
        frames(1, RawInput{{PointerMoved{from.x, from.y}}});
        press(from, true);
        for (float t : {0.25f, 0.5f, 1.0f})
            frames(1, RawInput{{PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}}});
        press(to, false);
        frames(1);
    }
    // The ribbon's row, whose buttons are 42 plus their label wide, 3 apart; the row ends
    // 9 past its last button.
    ImGuiWindow* row() {
        // ImGui adds an identifier to a child window's name, so only the beginning is compared.
        // Windows no longer drawn stay in its list, hence the check of Active.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).starts_with("##ribbon/ribbon")) return w;
        return nullptr;
    }
    // A selected button's label is semibold and so has another width; measured in the wrong face,
    // it would shift the buttons after it.
    static float width(const char* label, bool selected) {
        return ui::widgets::text_size(selected ? ui::widgets::semibold_font() : ui::widgets::regular_font(), 13, label).x + 42;
    }
    void click_add_picture() {
        ImGuiWindow* r = row();
        ASSERT_NE(r, nullptr);
        // Adds up the three buttons that come first, each with its gap, and clicks 10 inside the
        // fourth. Labels and order must match the ribbon's own.
        float x = r->DC.CursorStartPos.x;
        x += width("Select picture", app.tool_mode == ui::ToolMode::SelectPicture) + 3;
        x += width("Edit text", false) + 3 + width("Add text", false) + 3;
        click({x + 10, r->Pos.y + r->Size.y / 2});
    }
    // Counted from the row's end: ... "Crop", "Replace", "Delete".
    void click_from_end(int buttons_before_delete) {
        ImGuiWindow* r = row();
        ASSERT_NE(r, nullptr);
        // The rightmost point drawn less 9 is the last button's right edge, and subtracting its
        // width gives its left edge. An argument of 0 clicks Delete, 1 steps back to Replace, and
        // 2 goes on to Crop.
        float x = r->DC.CursorMaxPos.x - 9 - width("Delete", false);
        if (buttons_before_delete >= 1) x -= 3 + width("Replace", false);
        if (buttons_before_delete >= 2) x -= 3 + width("Crop", app.tool_mode == ui::ToolMode::CropPicture);
        click({x + 10, r->Pos.y + r->Size.y / 2});
    }
    void answer(std::optional<fs::path> path) {
        ASSERT_TRUE(dialogs->shown);
        dialogs->reply = path ? std::vector<fs::path>{*path} : std::vector<fs::path>{};
        frames(2);
    }
    ImRect central() {
        ImGuiWindow* w = ImGui::FindWindowByName("##central");
        return w ? w->Rect() : ImRect{};
    }
    std::string status() const { return app.status ? app.status->text : std::string(); }
    std::string page_content() {
        return core::content::page_content_bytes(app.active->pdf, core::pdf::page_ids(app.active->pdf).at(0));
    }
    // The clip rectangle written before the picture: x, y, width, height.
    std::vector<double> clip() {
        // The rectangle's numbers stand right before its operator, so the text up to the first
        // clip is split into words and the last four are kept. Words that are no numbers become 0:
        // "q 150 0 0 75 10 20 cm 0 0 0.5 1 re W n" gives twelve values, of which 0, 0, 0.5 and 1
        // remain. With no clip the result is empty.
        const std::string content = page_content();
        const auto end = content.find(" re W n");
        if (end == std::string::npos) return {};
        std::istringstream numbers(content.substr(0, end));
        std::vector<double> all;
        for (std::string word; numbers >> word;) all.push_back(std::strtod(word.c_str(), nullptr));
        return all.size() < 4 ? all : std::vector<double>(all.end() - 4, all.end());
    }
};

}  // namespace

TEST_F(PictureFrames, AddCropAndReplaceFromTheRibbonAndThePage) {
    test::write_file(dir / "not a picture.png", "just some words, not a picture");
    test::write_file(dir / "huge.png", huge_png_file());
    test::write_file(dir / "wide.png", png_file(200, 100));
    test::write_file(dir / "tall.png", png_file(30, 60));

    // Files that do not decode are told and change nothing; neither does a cancelled dialog.
    for (const char* name : {"not a picture.png", "huge.png"}) {
        click_add_picture();
        ASSERT_EQ(dialogs->shown, ui::native::DialogPurpose::PlacePicture) << name;
        EXPECT_NE(std::find(dialogs->arguments.begin(), dialogs->arguments.end(), "--file-filter=Pictures | *.png *.jpg *.jpeg"),
                  dialogs->arguments.end());
        answer(dir / name);
        EXPECT_TRUE(status().starts_with("Cannot use that picture: ")) << status();
        EXPECT_TRUE(app.status->error);
        EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
        EXPECT_FALSE(app.picture_to_place);
    }
    // The status is still that of the last round, so huge.png has to stay last in the list above.
    EXPECT_NE(status().find("too large"), std::string::npos) << status();
    click_add_picture();
    answer(std::nullopt);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
    EXPECT_TRUE(app.active->undo.empty());

    // A click on the page places the chosen picture 0.75 points a pixel, from the click.
    click_add_picture();
    answer(dir / "wide.png");
    ASSERT_EQ(app.tool_mode, ui::ToolMode::PlacePicture);
    ASSERT_TRUE(app.picture_to_place);
    const ImVec2 at{central().GetCenter().x - 200, central().Min.y + 200};
    click(at);
    auto pictures = ui::view::page_pictures(*app.active, 0);
    ASSERT_EQ(pictures->size(), 1u);
    const auto geometry = app.active->pages[0];
    const ui::view::Point top_left = ui::view::page_to_view(geometry, (*pictures)[0].quad[3]);
    const ui::view::Point bottom_right = ui::view::page_to_view(geometry, (*pictures)[0].quad[1]);
    EXPECT_NEAR(bottom_right.x - top_left.x, 150, 1e-6);
    EXPECT_NEAR(bottom_right.y - top_left.y, 75, 1e-6);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));
    EXPECT_EQ(app.active->undo.size(), 1u);
    // Screen units per point at 100 %, and where the page's view origin lies on screen.
    const float k = 4.0f / 3;
    // The click marked the picture's upper left corner, so its screen position less the scaled
    // view position gives the view's origin. screen() takes offsets in points from that corner:
    // (0, 0) is the click, (150, 75) the lower right.
    const ImVec2 origin{at.x - float(top_left.x) * k, at.y - float(top_left.y) * k};
    auto screen = [&](double x, double y) { return ImVec2{origin.x + float(top_left.x + x) * k, origin.y + float(top_left.y + y) * k}; };

    // "Crop", then Escape: nothing cut, the picture still selected.
    frames(2);
    click_from_end(2);
    ASSERT_EQ(app.tool_mode, ui::ToolMode::CropPicture);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));
    frames(2, RawInput{{KeyEvent{GLFW_KEY_ESCAPE, true, 0}, KeyEvent{GLFW_KEY_ESCAPE, false, 0}}});
    EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
    EXPECT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));
    EXPECT_EQ(app.active->undo.size(), 1u);

    // A drag reaching past the picture's left and top and bottom keeps its left half.
    click_from_end(2);
    ASSERT_EQ(app.tool_mode, ui::ToolMode::CropPicture);
    // The picture spans (0, 0) to (150, 75), so this drag meets it from (0, 0) to (75, 75), its
    // left half.
    drag(screen(-20, -20), screen(75, 95));
    EXPECT_EQ(app.active->undo.size(), 2u) << status();
    EXPECT_EQ(app.tool_mode, ui::ToolMode::SelectPicture);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));
    // The clip is in the picture's own unit square: it starts at 0, 0 and spans half the width and
    // the full height.
    const std::vector<double> kept = clip();
    ASSERT_EQ(kept.size(), 4u) << page_content();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(kept[i], (std::array<double, 4>{0, 0, 0.5, 1})[i], 1e-3) << i;

    // Beside the picture nothing is left: refused, the document as it was.
    frames(2);
    click_from_end(2);
    const std::string before = page_content();
    drag(screen(200, 0), screen(260, 60));
    EXPECT_EQ(status(), "the crop area is empty");
    EXPECT_EQ(app.active->undo.size(), 2u);
    EXPECT_EQ(page_content(), before);

    // "Replace": a file that is no picture changes nothing; a picture takes the old place.
    frames(2);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));
    // Counted from the row's end, Replace is found whatever the width of Crop's label, which
    // changes with the mode.
    click_from_end(1);
    ASSERT_EQ(dialogs->shown, ui::native::DialogPurpose::ReplacePicture);
    answer(dir / "not a picture.png");
    EXPECT_TRUE(status().starts_with("Cannot use that picture: ")) << status();
    EXPECT_EQ(app.active->undo.size(), 2u);
    click_from_end(1);
    answer(dir / "tall.png");
    EXPECT_EQ(app.active->undo.size(), 3u) << status();
    pictures = ui::view::page_pictures(*app.active, 0);
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_EQ((*pictures)[0].width, 30);
    EXPECT_EQ((*pictures)[0].height, 60);
    // The crop only clips: the picture's own box is still the full 150 by 75 from the old corner,
    // and the replacement takes that over.
    EXPECT_NEAR(ui::view::page_to_view(geometry, (*pictures)[0].quad[3]).x, top_left.x, 1e-6);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(app.selection));

    // Saves through the keyboard shortcut. The modified flag must be down before the other
    // programs read the file, or they would see an earlier state.
    frames(2, RawInput{{KeyEvent{GLFW_KEY_S, true, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_S, false, GLFW_MOD_CONTROL}}});
    ASSERT_FALSE(app.active->modified) << status();
    auto check = test::run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto listed = test::run({"pdfimages", "-list", file.string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    // pdfimages pads its columns, so the spaces are part of the match. The old 200 by 100 picture
    // may no longer be listed.
    EXPECT_NE(listed.out.find("image      30    60"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("image     200   100"), std::string::npos) << listed.out;
    auto probe = test::run({test::probe_path().string(), "images", file.string()});
    EXPECT_EQ(probe.exit_code, 0) << probe.out;
    // The matrix has 150 across, 75 up and zeros between, so the picture is neither turned nor
    // mirrored.
    EXPECT_NE(probe.out.find("page 1: 30 x 60 at [150 0 0 75 "), std::string::npos) << probe.out;
}
