// The Sign tool's row and the sign dialog state by state: what each shows and offers, frames
// that click through them as a user would, and signatures made from the dialog: with the
// second of two digital IDs, and at each certification level.
#include "ui/app.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/headless_frame.hpp"
#include "ui/icons/icons.hpp"
#include "ui/items.hpp"
#include "ui/jobs/open.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/signing/flow.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"

#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <ctime>
#include <regex>

namespace {

namespace fs = std::filesystem;
using ui::dialogs::SignDialogState;
using ui::signing::SignRowItem;
using namespace ui::shell;

// The three UTF-8 bytes of the character "…". Labels are hashed byte for byte, so three dots in
// its place would give another id and the button would not be found.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The id a widget of this program's widgets gets for its icon and label in the window.
ImGuiID widget_id(const ImGuiWindow& window, int icon, std::string_view label) {
    // ImGui's own formula for an integer pushed on the id stack and a label below it: the icon
    // number is hashed with the window's id as seed, and the result seeds the hash of the label.
    // It fits widgets drawn with nothing else pushed. Since the icon number takes part, changing a
    // widget's icon changes its id even when the label stays.
    const ImGuiID seed = ImHashData(&icon, sizeof(int), window.ID);
    return ImHashStr(label.data(), label.size(), seed);
}
// The id of a segment of a segmented choice.
ImGuiID segment_id(const ImGuiWindow& window, int index, std::string_view label) {
    // A segment's place in the row, counted from 0, goes where the icon number goes for other
    // widgets: "Change nothing" as the fourth segment is hashed with 3.
    return widget_id(window, index, label);
}

// One stroke of three points. The tests need a look to be there and do not check what it draws.
core::esign::SignatureLook drawn_look() {
    core::esign::SignatureLook::Drawn drawn;
    drawn.strokes.push_back({{0, 0}, {40, 20}, {80, 5}});
    return {drawn};
}

std::string labels_of(const std::vector<SignRowItem>& items) {
    std::string out;
    // A separator is written as "|" and every item ends in ";", so Select followed by a separator
    // reads "Select;|;". One string compare then checks both the order and the grouping.
    for (const auto& item : items) out += std::string(item.kind == SignRowItem::Kind::Separator ? "|" : item.label) + ";";
    return out;
}

}  // namespace

TEST(SignRow, ItemsFollowTheKeptLook) {
    // Without a look "Place signature" is there, disabled, holding its place.
    const auto before = ui::signing::sign_row_items(false, ui::ToolMode::Select, false);
    EXPECT_EQ(labels_of(before), "Select;|;Create my signature;Place signature;|;Sign with digital ID;Request signatures;|;"
                                 "Digital IDs;Signatures;");
    // Separators count as items too: Select is 0, the separator 1, "Create my signature" 2 and
    // "Place signature" 3.
    EXPECT_FALSE(before[3].enabled);
    // Now a look is kept, the placing mode is in use and the signature list is shown. The first
    // turns "Create" into "Change" and enables item 3; the other two decide which items are marked
    // as selected below.
    const auto after = ui::signing::sign_row_items(true, ui::ToolMode::PlaceSignature, true);
    EXPECT_EQ(labels_of(after), "Select;|;Change my signature;Place signature;|;Sign with digital ID;Request signatures;|;"
                                "Digital IDs;Signatures;");
    // The icon numbers here are also part of the widget ids: the frame tests find "Place
    // signature" with 75, "Select" with 12 and "Sign with digital ID" with 3. A new icon has to be
    // changed in those places too.
    struct Expect {
        std::string_view label;
        std::uint8_t icon;
        std::string_view tooltip;
        bool selected;
    } expected[] = {
        {"Select", 12, "Click a signature field to sign it", false},
        {"Change my signature", 54, "Draw it, type it, or use a picture", false},
        {"Place signature", 75, "Drag where your signature should go; it becomes part of the page", true},
        {"Sign with digital ID", 3, "Drag a box for a certificate-based signature that reveals later changes", false},
        {"Request signatures", 68, "Mark where other people should sign and pass the file to them", false},
        {"Digital IDs", 38, "See, add or make the digital IDs you sign with", false},
        {"Signatures", 70, "Show or hide the list of signatures and whether they are valid", true},
    };
    for (const auto& e : expected) {
        // Found by label, as the order has been compared already. The assertion after it stops the
        // test before the end iterator could be dereferenced.
        auto item = std::find_if(after.begin(), after.end(), [&](const SignRowItem& i) { return i.label == e.label; });
        ASSERT_NE(item, after.end()) << e.label;
        EXPECT_EQ(item->icon, e.icon) << e.label;
        EXPECT_EQ(item->tooltip, e.tooltip) << e.label;
        EXPECT_EQ(item->selected, e.selected) << e.label;
    }
    EXPECT_TRUE(before[0].selected);  // Select, the mode in use
    EXPECT_TRUE(after[3].enabled);
}

// Gives each test a temporary folder and an App with contract.pdf open, the Sign tool chosen and
// no digital IDs. Tests that need IDs add them with add_id, in the order in which they want them
// listed.
struct SignUi : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        // A folder that is not created, so that IDs from a certificate database on the machine
        // running the tests do not join the list. Tests below count on exact list sizes and
        // positions.
        app.signing().digital_ids.store_dir = (dir / "no-database").string();
        test::write_file(dir / "contract.pdf", test::make_simple_pdf());
        ui::jobs::open_file_by_kind(app, dir / "contract.pdf");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use
        // app.active without asking again.
        ASSERT_TRUE(app.active);
        app.tool = ui::Tool::Sign;
    }
    // A file ID of that name, valid from `from` for `days`, added to the App's list.
    void add_id(const std::string& name, std::int64_t from, std::uint32_t days) {
        pki::x509::SelfIdRequest request;
        request.name = name;
        request.not_before = from;
        request.validity_days = days;
        auto id = pki::x509::make_self_signed_id(request, "pw");
        // Inside a helper a failed assertion leaves only the helper, and the test goes on with a
        // shorter list. The checks on list size or selection further down then fail as well.
        ASSERT_TRUE(id);
        // The bytes go straight from memory into the list, with the password they were made with.
        // No file of this name is written; the name serves for the label, as in "Bo Example
        // (self-made, Bo Example.p12)".
        auto index = ui::signing::open_digital_id_file(app.signing().digital_ids.ids, pki::view(*id), "pw", name + ".p12");
        ASSERT_TRUE(index);
    }
    // Seconds since 1970. Tests take 3600 off for the start of validity, so that an ID made now is
    // already valid when it is used.
    std::int64_t now() const { return static_cast<std::int64_t>(std::time(nullptr)); }
};

TEST_F(SignUi, RowPlacesTheKeptLookAsOftenAsClicked) {
    test_frame::Harness h(1200, 200);
    auto draw = [&] { ui::signing::sign_row(app); };
    app.signing().signature_look = drawn_look();
    // ImGui knows a window only once it has been drawn, and items need a frame or more to settle
    // into place. These frames therefore come before the window is looked up.
    ASSERT_TRUE(h.frame(draw) && h.frame(draw) && h.frame(draw));
    ImGuiWindow* window = ImGui::FindWindowByName("test");
    ASSERT_NE(window, nullptr);
    // The search gets a callback that moves the pointer to a point and draws a frame there. It
    // yields the position to click, so the test holds no fixed coordinates of the row.
    auto place = test_items::find_item("test", widget_id(*window, 75, "Place signature"),
                                       [&](ImVec2 at) { return h.frame(draw, {PointerMoved{at.x, at.y}}); });
    ASSERT_TRUE(place) << "no Place signature once a look is kept";
    ASSERT_TRUE(h.click(draw, *place));
    EXPECT_EQ(app.tool_mode, ui::ToolMode::PlaceSignature);

    // The same look on the first page twice: each placement is its own edit; the mode stays.
    const auto undo_before = app.active->undo.size();
    for (int i = 0; i < 2; ++i) {
        // Stands for a finished drag on page 0. The first box runs from x 100 to 240 and the
        // second from 250 to 390, so the two placements do not overlap. The gesture is set anew
        // for each pass, as a new drag would do.
        app.gesture() = ui::view::DragGesture{0, {100.0f + 150 * i, 100}, {240.0f + 150 * i, 150}};
        ui::canvas::apply_page_gesture(app, *app.active);
    }
    // Two more undo steps, not one, show that each placement can be taken back on its own.
    EXPECT_EQ(app.active->undo.size(), undo_before + 2);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::PlaceSignature);

    // Placing does not end the mode, so the way out is a click on Select, which is tested here.
    auto select = test_items::find_item("test", widget_id(*window, 12, "Select"),
                                        [&](ImVec2 at) { return h.frame(draw, {PointerMoved{at.x, at.y}}); });
    ASSERT_TRUE(select);
    ASSERT_TRUE(h.click(draw, *select));
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
}

TEST(SignDialog, WhatEachStateShows) {
    using ui::dialogs::ChooserEntry;
    // Only the name is filled in. What changes the dialog is that a request field is there at all,
    // not what it holds.
    core::forms::FormField field;
    field.name = "sig";
    // The first members, down to the level, are put into the state; those after them are what the
    // view must answer. The view is a plain function of the state, so no frame is drawn in this
    // test.
    struct Case {
        const char* name;
        bool field, initials, digital, look, may_certify;
        // The third value of an entry says whether the ID can be used, and is left out where it
        // can. The expired row needs it: the view goes by this flag and does not read the date in
        // the text.
        std::vector<ChooserEntry> ids;
        // The position of the chosen certification, not the permission number stored in a PDF.
        // Here 0 stands for no certification and shows no note, while 2 shows one.
        std::uint8_t level;
        // What shows:
        std::string_view heading, caption, look_button;
        // The rules behind the rows: the look box needs a look and no request field; the kind
        // choice needs a request field that is not for initials; the digital part follows
        // `digital`; certification needs both `digital` and `may_certify`. "A field by hand" may
        // be certified but is not digital, so it offers no certification.
        bool look_box, kind_choice, digital_part, certify, note;
        std::string_view confirm;
        // By hand, confirming takes a look: the two "by hand" rows differ in nothing else. With a
        // digital ID it takes a usable one, which is why the expired row stays disabled although
        // it has a look.
        bool enabled;
    } cases[] = {
        {"a box, nothing yet", false, false, true, false, true, {}, 0, "Sign with a digital ID",
         "Your handwritten signature", "Create\xE2\x80\xA6", false, false, true, true, false, "Sign and save\xE2\x80\xA6",
         false},
        {"a box with a look and an ID, certified", false, false, true, true, true, {{"Ann", "Valid until 1 Jan 2030"}}, 2,
         "Sign with a digital ID", "Your handwritten signature", "Change\xE2\x80\xA6", true, false, true, true, true,
         "Sign and save\xE2\x80\xA6", true},
        {"an expired ID chosen", false, false, true, true, false, {{"Ann", "Expired on 1 Jan 2020", false}}, 0,
         "Sign with a digital ID", "Your handwritten signature", "Change\xE2\x80\xA6", true, false, true, false, false,
         "Sign and save\xE2\x80\xA6", false},
        {"a field by hand", true, false, false, true, true, {}, 0, "Sign this field", "Your handwritten signature",
         "Change\xE2\x80\xA6", false, true, false, false, false, "Sign", true},
        {"a field by hand, no look", true, false, false, false, true, {}, 0, "Sign this field",
         "Your handwritten signature", "Create\xE2\x80\xA6", false, true, false, false, false, "Sign", false},
        {"a field with an ID, document signed", true, false, true, true, false, {{"Ann", "Valid until 1 Jan 2030"}}, 0,
         "Sign this field", "Your handwritten signature", "Change\xE2\x80\xA6", false, true, true, false, false,
         "Sign and save\xE2\x80\xA6", true},
        {"initials", true, true, false, true, true, {}, 0, "Add your initials", "Your initials", "Change\xE2\x80\xA6",
         false, false, false, false, false, "Add initials", true},
    };
    for (const auto& c : cases) {
        // A new state for each row, so that nothing set for one row, such as the request field, is
        // left over for the next.
        SignDialogState state;
        if (c.field) state.request_field = field;
        state.initials = c.initials;
        state.digital = c.digital;
        if (c.look) state.look = drawn_look();
        state.may_certify = c.may_certify;
        // The selection keeps its default, the first entry, so the single ID of a row counts as
        // the chosen one.
        state.chooser.ids = c.ids;
        state.certify_level = c.level;
        const auto view = ui::dialogs::sign_dialog_view(state);
        EXPECT_EQ(view.heading, c.heading) << c.name;
        EXPECT_EQ(view.look_caption, c.caption) << c.name;
        EXPECT_EQ(view.look_button, c.look_button) << c.name;
        EXPECT_EQ(view.show_look_box, c.look_box) << c.name;
        EXPECT_EQ(view.kind_choice, c.kind_choice) << c.name;
        EXPECT_EQ(view.digital_part, c.digital_part) << c.name;
        EXPECT_EQ(view.certify_choice, c.certify) << c.name;
        EXPECT_EQ(view.certify_note, c.note) << c.name;
        EXPECT_EQ(view.confirm, c.confirm) << c.name;
        EXPECT_EQ(view.confirm_enabled, c.enabled) << c.name;
        // The sentence on the kind is compared only where the choice is shown, and only by its
        // first six characters, so the rest can be reworded freely. "A field by hand" has digital
        // false and must begin with "Places".
        if (c.kind_choice) {
            EXPECT_EQ(view.kind_text.substr(0, 6), c.digital ? "Adds a" : "Places") << c.name;
        }
    }
}

TEST(SignDialog, CertificationLevelsAndValidityLines) {
    using namespace ui::dialogs;
    // No certification gives an empty value instead of a number, so that nothing is written to the
    // file. The others give the P of the PDF standard, where the strictest level has the lowest
    // number: 1 allows no changes, 2 form filling and signing, 3 comments too.
    EXPECT_EQ(certify_permission(kNoCertification), std::nullopt);
    EXPECT_EQ(certify_permission(kFillInAndSign), std::optional<std::uint8_t>(2));
    EXPECT_EQ(certify_permission(kChangeNothing), std::optional<std::uint8_t>(1));
    EXPECT_EQ(certify_permission(kFillSignComment), std::optional<std::uint8_t>(3));

    pki::x509::CertificateSummary summary;
    // The expected days are those of UTC: this moment is 22:13 on 14 November there, and already
    // the 15th in a zone two hours ahead.
    summary.not_before = 1'700'000'000;  // 14 Nov 2023
    summary.not_after = 1'800'000'000;   // 15 Jan 2027
    summary.key_description = "RSA 2048-bit";
    struct Case {
        // The time is handed in and not read from the clock, so the results stay the same whenever
        // the test runs. The three rows lie inside the validity, one second past its end, and
        // before its start.
        std::int64_t now;
        const char* text;
        bool valid;
    } cases[] = {
        {1'750'000'000, "Valid until 15 Jan 2027 \xC2\xB7 RSA 2048-bit", true},
        {1'800'000'001, "Expired on 15 Jan 2027 \xC2\xB7 RSA 2048-bit", false},
        {1'600'000'000, "Not valid before 14 Nov 2023 \xC2\xB7 RSA 2048-bit", false},
    };
    for (const auto& c : cases) {
        // Text and flag are asked for the same moment, so a line saying "Expired" beside an ID
        // that still counts as valid would fail here.
        EXPECT_EQ(ui::signing::validity_text(summary, c.now), c.text);
        EXPECT_EQ(ui::signing::valid_at(summary, c.now), c.valid) << c.text;
    }
}

// The dialog in frames: the notice and the open panel without IDs, "Add another…" and "Hide",
// the kind and certification choices, Escape.
TEST_F(SignUi, DialogFramesOpenThePanelAndTakeTheChoices) {
    test_frame::Harness h(1000, 900);
    std::optional<ui::dialogs::DialogRequest> request;
    auto draw = [&] {
        // Drawing and acting are two steps: show_dialogs draws the dialog and hands back a request
        // if the user asked for something, and run_dialog_request then carries it out on the App.
        request = ui::dialogs::show_dialogs(app.dialog());
        if (request) ui::frame::run_dialog_request(app, std::move(*request));
    };
    // Fetched anew at each use, because closing or replacing the dialog changes what the variant
    // holds and a kept reference would go stale. If another dialog is there, std::get throws and
    // the test fails.
    auto state = [&]() -> SignDialogState& { return std::get<SignDialogState>(app.dialog()); };
    auto find = [&](ImGuiID id) {
        return test_items::find_item("##dialog", id, [&](ImVec2 at) { return h.frame(draw, {PointerMoved{at.x, at.y}}); });
    };

    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    // The simple PDF carries no signature yet, which is what lets it be certified.
    EXPECT_TRUE(state().may_certify);
    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    EXPECT_TRUE(state().chooser.adding) << "no ID: the add panel opens by itself";
    EXPECT_FALSE(ui::dialogs::sign_dialog_view(state()).confirm_enabled);

    // The ID added from the panel is selected and closes it; "Add another…" opens it again.
    add_id("Ann Example", now() - 3600, 30);
    add_id("Bo Example", now() - 3600, 30);
    // add_id fills only the App's list. This call tells the open dialog about it, with the
    // position of the new ID: 1 is Bo, the second.
    ui::signing::chooser_took_id(app, state().chooser, 1);
    EXPECT_FALSE(state().chooser.adding);
    EXPECT_EQ(state().chooser.selected, 1u);
    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    // A button without an icon is hashed with NO_ICON as its number; leaving that step out would
    // give another id.
    auto add = find(widget_id(*dialog, ui::icons::NO_ICON, std::string("Add another") + std::string(kEllipsis)));
    ASSERT_TRUE(add);
    ASSERT_TRUE(h.click(draw, *add));
    EXPECT_TRUE(state().chooser.adding);
    auto hide = find(widget_id(*dialog, ui::icons::NO_ICON, "Hide"));
    ASSERT_TRUE(hide);
    ASSERT_TRUE(h.click(draw, *hide));
    EXPECT_FALSE(state().chooser.adding);

    // "Change nothing" is the last of the certification segments.
    auto change_nothing = find(segment_id(*dialog, 3, "Change nothing"));
    ASSERT_TRUE(change_nothing);
    ASSERT_TRUE(h.click(draw, *change_nothing));
    EXPECT_EQ(state().certify_level, ui::dialogs::kChangeNothing);
    // The click is checked twice: the state holds the new level, and the view made from that state
    // now shows the note.
    EXPECT_TRUE(ui::dialogs::sign_dialog_view(state()).certify_note);

    ASSERT_TRUE(h.frame(draw, {KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    // The release is sent as well, or Escape would still count as held down when the next dialog
    // opens.
    ASSERT_TRUE(h.frame(draw, {KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));

    // A request field by hand: the kind choice shows the digital part when chosen.
    core::forms::FormField field;
    field.name = "sig";
    // Opened for a request field instead of a new box, which is what brings up the choice between
    // signing by hand and with an ID.
    ui::signing::open_request_sign_dialog(app, field);
    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    dialog = ImGui::FindWindowByName("##dialog");
    auto with_id = find(segment_id(*dialog, 1, "Signature + digital ID"));
    ASSERT_TRUE(with_id);
    ASSERT_TRUE(h.click(draw, *with_id));
    EXPECT_TRUE(state().digital);
    EXPECT_EQ(ui::dialogs::sign_dialog_view(state()).heading, "Sign this field");
}

// An expired ID is listed with its red line but cannot sign; the second of two IDs, picked in
// the list, signs and the copy opens with "Signed and saved as …".
TEST_F(SignUi, TheSecondOfTwoIdsSigns) {
    add_id("Ann Example", now() - 3600, 30);
    add_id("Bo Example", now() - 3600, 30);
    // Valid for 30 days from 40 days ago, so it ran out ten days ago. Added last, it stands at
    // position 2.
    add_id("Old Example", now() - 40 * 86400, 30);
    test_frame::Harness h(1000, 900);
    auto draw = [&] {
        if (auto request = ui::dialogs::show_dialogs(app.dialog())) ui::frame::run_dialog_request(app, std::move(*request));
    };
    auto state = [&]() -> SignDialogState& { return std::get<SignDialogState>(app.dialog()); };
    auto move = [&](ImVec2 at) { return h.frame(draw, {PointerMoved{at.x, at.y}}); };
    // Press and release arrive in one call. ImGui by default handles the two for the same button
    // in separate frames, so two more are drawn to let the release take effect and what it opened
    // appear.
    auto tap = [&](ImVec2 at) {
        return h.frame(draw, {PointerMoved{at.x, at.y}, PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                              PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               h.frame(draw) && h.frame(draw);
    };

    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    ASSERT_EQ(state().chooser.ids.size(), 3u);
    EXPECT_EQ(state().chooser.selected, 0u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Expired on ".
    EXPECT_EQ(state().chooser.ids[2].validity.rfind("Expired on ", 0), 0u) << state().chooser.ids[2].validity;
    EXPECT_FALSE(state().chooser.ids[2].usable);
    // Set directly to see both barriers with the expired ID: the button is disabled, and
    // chosen_digital_id refuses with a message even when it is called without the button.
    state().chooser.selected = 2;
    EXPECT_FALSE(ui::dialogs::sign_dialog_view(state()).confirm_enabled);
    auto refused = ui::signing::chosen_digital_id(app, state().chooser);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::pdf::core_error_text(refused.error()),
              "This digital ID has expired; choose another one or add a new one.");
    // Back to the first ID, so that the click in the list below has a change to make.
    state().chooser.selected = 0;

    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    auto combo = test_items::find_item("##dialog", test_items::id_in(*dialog, {"##digital_id"}), move);
    ASSERT_TRUE(combo);
    ASSERT_TRUE(tap(*combo));
    // The open list is a window of its own on top of the dialog, so the ids of its entries start
    // from that window and not from the dialog.
    ImGuiWindow* list = test_items::top_popup();
    ASSERT_NE(list, nullptr) << "the ID list did not open";
    // The label from the state is also the text of the entry in the list, and so the key to its
    // id.
    const std::string second = state().chooser.ids[1].label;
    EXPECT_EQ(second, "Bo Example (self-made, Bo Example.p12)");
    auto entry = test_items::find_item(list->Name, test_items::id_in(*list, {second}), move, 6);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(tap(*entry));
    EXPECT_EQ(state().chooser.selected, 1u);

    state().reason = "Agreed";
    auto sign = test_items::find_item("##dialog", widget_id(*dialog, ui::icons::NO_ICON, "Sign and save\xE2\x80\xA6"), move);
    ASSERT_TRUE(sign);
    ASSERT_TRUE(tap(*sign));
    // The copy lies beside the document, with " - signed" before the extension. The original keeps
    // its name.
    const fs::path copy = dir / "contract - signed.pdf";
    ASSERT_TRUE(fs::exists(copy)) << (app.status ? app.status->text : "");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Signed and saved as contract - signed.pdf.");
    ASSERT_TRUE(app.active);
    // After signing, the open document is the copy, so further work goes on in the signed file.
    EXPECT_EQ(app.active->path, copy);
    // The result is judged by pdfsig, a separate program, and not by the code that made the
    // signature. Finding Bo and not Ann shows that the choice in the list reached the signature.
    const auto verdict = test::run({"pdfsig", copy.string()});
    EXPECT_NE(verdict.out.find("Signature is Valid."), std::string::npos) << verdict.out;
    EXPECT_NE(verdict.out.find("Bo Example"), std::string::npos) << verdict.out;
    EXPECT_EQ(verdict.out.find("Ann Example"), std::string::npos) << verdict.out;
}

// Each certification level reaches the file as its P; none without certification, and none
// on a document that already carries a signature.
TEST_F(SignUi, CertificationLevelsReachTheFile) {
    add_id("Ann Example", now() - 3600, 30);
    // Tells three outcomes apart: no value when the file has no DocMDP entry, -1 when it has one
    // but no number for P is found, and otherwise the number. -1 equals none of the expected
    // values, so it fails the comparison.
    auto docmdp = [](const fs::path& file) -> std::optional<int> {
        const auto json = test::run({"qpdf", "--json", file.string()}).out;
        if (json.find("\"/DocMDP\"") == std::string::npos) return std::nullopt;
        std::smatch m;
        // Only a bare number matches. An annotation's /P points to its page, which qpdf writes as
        // a quoted reference such as "5 0 R", and that is passed over.
        if (!std::regex_search(json, m, std::regex("\"/P\": ([0-9]+)"))) return -1;
        return std::stoi(m[1]);
    };
    struct Case {
        std::uint8_t level;
        std::optional<int> p;
    } cases[] = {{ui::dialogs::kNoCertification, std::nullopt},
                 {ui::dialogs::kChangeNothing, 1},
                 {ui::dialogs::kFillInAndSign, 2},
                 {ui::dialogs::kFillSignComment, 3}};
    for (const auto& c : cases) {
        const std::string stem = "level" + std::to_string(c.level);
        // Each level starts from a new unsigned file with its own name, since a document that is
        // already signed cannot be certified.
        test::write_file(dir / (stem + ".pdf"), test::make_simple_pdf());
        ui::jobs::open_file_by_kind(app, dir / (stem + ".pdf"));
        ASSERT_TRUE(app.active);
        ASSERT_EQ(app.active->path, dir / (stem + ".pdf"));
        ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
        // The state is copied out before the dialog is closed, because the assignment of NoDialog
        // destroys the one inside the App. The action is then run with it directly, without
        // drawing a frame.
        SignDialogState state = std::get<SignDialogState>(app.dialog());
        ASSERT_TRUE(state.may_certify);
        state.certify_level = c.level;
        app.dialog() = ui::dialogs::NoDialog{};
        ui::signing::run_sign_dialog_action(app, std::move(state), ui::dialogs::SignDialogAction::Sign);
        const fs::path copy = dir / (stem + " - signed.pdf");
        // The level is a byte, which a stream would print as a character; the conversion makes the
        // message show its number.
        ASSERT_TRUE(fs::exists(copy)) << int(c.level);
        EXPECT_EQ(docmdp(copy), c.p) << int(c.level);
        EXPECT_NE(test::run({"pdfsig", copy.string()}).out.find("Signature is Valid."), std::string::npos);

        // The signed copy is open now: no certification is offered, and none is written.
        ASSERT_EQ(app.active->path, copy);
        ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {50, 50, 250, 100}});
        EXPECT_FALSE(std::get<SignDialogState>(app.dialog()).may_certify);
        EXPECT_FALSE(ui::dialogs::sign_dialog_view(std::get<SignDialogState>(app.dialog())).certify_choice);
        // Closes the second dialog without signing, so the next level starts with no dialog open.
        app.dialog() = ui::dialogs::NoDialog{};
    }
}

// "Make a new ID" in the add panel: the save dialog's answer makes the ID, which joins the
// list selected, closes the panel and signs, all without leaving the sign dialog.
TEST_F(SignUi, AnIdMadeInThePanelIsSelectedAndSigns) {
    auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
    // The App takes ownership in the next line. This plain pointer stays good for as long as the
    // App keeps that object, and lets the test read which dialog was asked for and set its answer.
    auto* scripted = owned.get();
    app.file_dialogs = std::move(owned);
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    auto state = [&]() -> SignDialogState& { return std::get<SignDialogState>(app.dialog()); };
    auto act = [&](ui::dialogs::SignDialogAction action) {
        // Does by hand what a click leads to: the state is taken out, the dialog closed, and the
        // action run with the state. The state() calls after CreateId work only because the dialog
        // is put back by then.
        SignDialogState taken = std::move(state());
        app.dialog() = ui::dialogs::NoDialog{};
        ui::signing::run_sign_dialog_action(app, std::move(taken), action);
    };
    ASSERT_TRUE(state().chooser.ids.empty());
    // A reference into the current state, for filling in the form only. act() moves that state
    // away, so later lines ask state() again.
    auto& form = state().chooser.form;
    form.mode = 1;
    form.name = "Cai Example";
    form.password = form.repeat_password = "secret";
    // At this point the ID has no place to go: the action asks for a file name first, and the rest
    // happens when the answer is received.
    act(ui::dialogs::SignDialogAction::CreateId);
    ASSERT_EQ(scripted->shown, ui::native::DialogPurpose::DigitalIdSave);
    EXPECT_EQ(state().chooser.form.error, "");
    // Answered without an extension; the file that appears is "cai.pfx", so the extension is added
    // to the given name.
    scripted->reply = std::vector<fs::path>{dir / "cai"};
    ui::frame::receive_dialog_answer(app);
    ASSERT_EQ(state().chooser.ids.size(), 1u) << state().chooser.form.error;
    EXPECT_TRUE(fs::exists(dir / "cai.pfx"));
    EXPECT_EQ(state().chooser.ids[0].label, "Cai Example (self-made, cai.pfx)");
    EXPECT_EQ(state().chooser.ids[0].validity.rfind("Valid until ", 0), 0u) << state().chooser.ids[0].validity;
    EXPECT_EQ(state().chooser.selected, 0u);
    EXPECT_FALSE(state().chooser.adding);
    // The password does not stay in the form once the ID is made.
    EXPECT_TRUE(state().chooser.form.password.empty());
    EXPECT_TRUE(ui::dialogs::sign_dialog_view(state()).confirm_enabled);

    // Signing asks for a file name as well, this time for the signed copy, and goes on when the
    // answer arrives.
    act(ui::dialogs::SignDialogAction::Sign);
    ASSERT_EQ(scripted->shown, ui::native::DialogPurpose::SignedCopy);
    scripted->reply = std::vector<fs::path>{dir / "made.pdf"};
    ui::frame::receive_dialog_answer(app);
    ASSERT_TRUE(fs::exists(dir / "made.pdf")) << (app.status ? app.status->text : "");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Signed and saved as made.pdf.");
    const auto verdict = test::run({"pdfsig", (dir / "made.pdf").string()});
    EXPECT_NE(verdict.out.find("Cai Example"), std::string::npos) << verdict.out;
}
