/*
 * Runs edits, undo, redo and rewinds on a document record without a window and checks what each
 * one leaves behind. An edit changes the parsed model in place. On success the new bytes become
 * current, the former ones go on the undo list and the generation goes up; on failure the model is
 * rebuilt from the current bytes. The tests therefore look at two sides that could drift apart:
 * the live model and the stored snapshot, which is parsed again for the check. The fixture also
 * keeps the receiving end of the render channel, so messages sent by an edit can be read back.
 */
#include "ui/edit.hpp"

#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/view/view.hpp"

#include <gtest/gtest.h>

namespace {

using ui::view::Document;
using ui::view::Snapshot;

// Objects are numbered in the order of the strings: catalog 1, page tree 2, pages 3 to 5. The
// pages inherit a MediaBox that is not square, so a quarter turn changes their displayed size.
// There is no /Info, so the document starts without a title.
std::string three_pages() {
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 600 800] >>",
                           "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                           "<< /Type /Page /Parent 2 0 R >>"},
                          "/Root 1 0 R");
}

struct Fixture {
    Document doc;
    core::threads::Receiver<ui::worker::RenderRequest> render;
    std::optional<ui::StatusNotice> status;
    // Time is a plain number handed to the edit calls, so the expiry of a notice can be worked out
    // exactly.
    double clock = 100;
};

Fixture open_fixture(const std::string& bytes = three_pages()) {
    auto doc = ui::view::document_record(test::parse(bytes), "a.pdf", std::nullopt);
    // The fatal ASSERT macros only work in functions returning void, hence EXPECT here.
    EXPECT_TRUE(doc.has_value());
    auto [tx, rx] = core::threads::make_channel<ui::worker::RenderRequest>();
    // Swapped in after the record is made, so the channel holds only what later calls send.
    doc->render_channel.requests = std::move(tx);
    return Fixture{std::move(*doc), std::move(rx), std::nullopt, 100};
}

std::optional<std::string> title(core::pdf::PdfDocument& pdf) { return core::pdf::info_text(pdf.trailer().getKey("/Info"), "Title"); }

// The text is captured by value because the returned edit outlives the parameter. The 7 has no
// meaning of its own; it lets a test see that the edit's result comes back through apply_edit_to.
auto set_title(std::string text) {
    return [text](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<int> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", text));
        return 7;
    };
}

// Parses the snapshot afresh, so it sees what was really serialized. The result is nullopt both
// for a missing title and for bytes that cannot be reopened.
std::optional<std::string> title_in(const Snapshot& bytes) {
    auto pdf = ui::view::reopen(*bytes);
    return pdf ? title(*pdf) : std::nullopt;
}

TEST(EditPath, ASuccessfulEditBecomesTheNewStateWithAnUndoStep) {
    auto f = open_fixture();
    f.doc.redo.push_back(f.doc.bytes);  // left over from an earlier undo
    // An empty entry is enough: the test only asks whether the cache survives the edit.
    f.doc.page_textures.insert(0, {});
    Snapshot before = f.doc.bytes;
    auto value = ui::apply_edit_to(f.doc, f.status, f.clock, set_title("New"));
    ASSERT_EQ(value, 7);
    // A fresh document has generation 1 and each successful edit adds one.
    EXPECT_EQ(f.doc.generation, 2u);
    EXPECT_TRUE(f.doc.modified);
    ASSERT_EQ(f.doc.undo.size(), 1u);
    EXPECT_EQ(f.doc.undo[0], before);  // the very buffer, not a copy
    EXPECT_TRUE(f.doc.redo.empty());
    EXPECT_EQ(title_in(f.doc.bytes), "New");
    EXPECT_EQ(f.doc.page_textures.size(), 1u);  // no page changed size
    EXPECT_FALSE(f.status.has_value());          // success notices are the caller's

    std::optional<ui::worker::RenderRequest> sent;
    // The request must already be in the channel when the edit returns, as nothing here waits for
    // it.
    ASSERT_EQ(f.render.try_receive(sent), core::threads::Received::Value);
    auto* open = std::get_if<ui::worker::OpenRequest>(&*sent);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->generation, 2u);
    EXPECT_EQ(open->bytes, f.doc.bytes);
}

// Each case changes the title first and then fails, once by a returned error and once by an
// exception. Both must end in the same state and differ only in the message.
TEST(EditPath, FailuresLeaveTheDocumentAsItWas) {
    struct Case {
        const char* what;
        std::function<core::pdf::CoreResult<void>(core::pdf::PdfDocument&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"error after a half-made change",
         [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
             EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", "half"));
             return std::unexpected(core::pdf::CoreError::unsupported("this kind of field cannot be copied"));
         },
         "this kind of field cannot be copied"},
        {"unexpected stop",
         [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
             EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", "half"));
             throw std::logic_error("broken invariant");
         },
         std::string(ui::kEditFailedUnexpectedly)},
    };
    for (const auto& c : cases) {
        auto f = open_fixture();
        // One good edit first, so there is a state worth keeping: generation 2, one undo entry and
        // a title to fall back to.
        ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, set_title("Good")));
        // The flag is cleared, and redo and the textures are filled, because a successful edit
        // would set the first and empty the second. A failed edit that touched them would show.
        f.doc.modified = false;
        f.doc.redo.push_back(f.doc.undo[0]);
        f.doc.page_textures.insert(1, {});
        // The good edit sent a request of its own. It is taken out here, so that the Empty at the
        // end speaks for the failed edit alone.
        std::optional<ui::worker::RenderRequest> drained;
        (void)f.render.try_receive(drained);
        auto bytes = f.doc.bytes;

        f.clock = 200;
        EXPECT_FALSE(ui::apply_edit_to(f.doc, f.status, f.clock, c.edit)) << c.what;
        ASSERT_TRUE(f.status) << c.what;
        EXPECT_EQ(f.status->text, c.message);
        EXPECT_TRUE(f.status->error);
        // Errors stay for 9 after the clock passed in: 200 + 9 = 209. The first edit's clock of
        // 100 would have given 109.
        EXPECT_EQ(f.status->expiry, 209);
        EXPECT_EQ(f.doc.bytes, bytes);
        EXPECT_EQ(f.doc.generation, 2u);
        EXPECT_FALSE(f.doc.modified);
        EXPECT_EQ(f.doc.undo.size(), 1u);
        EXPECT_EQ(f.doc.redo.size(), 1u);
        EXPECT_EQ(f.doc.page_textures.size(), 1u);
        EXPECT_EQ(title(f.doc.pdf), "Good") << c.what;  // the half-made change is gone
        EXPECT_EQ(f.render.try_receive(drained), core::threads::Received::Empty);
    }
}

// Covers two failures in a row: the edit fails, and so does the reload that should remove its
// half-made change.
TEST(EditPath, AModelThatCouldNotBeReloadedIsNeverBuiltOn) {
    auto f = open_fixture();
    ui::EditPolicy broken;
    // This function is what rebuilds the model from bytes; replacing it makes the reload fail on
    // demand.
    broken.reopen = [](std::string_view) -> core::pdf::CoreResult<core::pdf::PdfDocument> {
        return std::unexpected(core::pdf::CoreError::internal("out of memory"));
    };
    auto half = [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Title", "half"));
        return std::unexpected(core::pdf::CoreError::internal("failed"));
    };
    EXPECT_FALSE(ui::apply_edit_to(f.doc, f.status, f.clock, half, broken));
    EXPECT_TRUE(f.doc.model_stale);
    // The user sees why the edit failed, not the reload error that followed it.
    EXPECT_EQ(f.status->text, "failed");

    // While the reload keeps failing, no edit runs on the half-changed model.
    bool ran = false;
    auto untouched = f.doc.bytes;
    // This edit would succeed if it ran, so the false result can only come from the reload that is
    // tried before it.
    EXPECT_FALSE(ui::apply_edit_to(f.doc, f.status, f.clock, [&](core::pdf::PdfDocument&) -> core::pdf::CoreResult<void> {
        ran = true;
        return {};
    }, broken));
    EXPECT_FALSE(ran);
    EXPECT_EQ(f.status->text, "out of memory");
    EXPECT_EQ(f.doc.bytes, untouched);

    // Once it can be reloaded, the next edit starts from the last good bytes.
    auto subject = [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        EXPECT_TRUE(core::pdf::set_info_entry(pdf, "Subject", "S"));
        return {};
    };
    // No policy is passed, so the default reopen is used and the reload works again.
    ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, subject));
    EXPECT_FALSE(f.doc.model_stale);
    // Had the subject been written on the stale model, the title "half" would have been saved
    // along with it.
    EXPECT_EQ(title_in(f.doc.bytes), std::nullopt);
}

// The oldest snapshot is at the front. Entries go from there until the count is within its limit
// and the bytes are below theirs, but the newest one is kept whatever its size.
TEST(UndoHistory, TrimmingByCountAndBytes) {
    auto sized = [](std::size_t n) { return ui::view::make_snapshot(std::string(n, 'x')); };
    struct Case { std::vector<std::size_t> sizes; ui::UndoLimits limits; std::size_t kept; };
    // The limits are entries, then bytes. In the last case the sum is 420; dropping the two tens
    // gives 410 and then 400, which is under 403, so two stay.
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, {4, 1000}, 4},    // one over the count: the oldest goes
        {{1, 1, 1}, {4, 1000}, 3},
        {{250, 250}, {40, 403}, 1},         // two together reach the limit
        {{201, 201}, {40, 403}, 2},         // one byte under it
        {{500}, {40, 403}, 1},              // a single entry of any size stays
        {{500, 500, 500}, {40, 403}, 1},
        {{10, 10, 300, 100}, {40, 403}, 2}, // dropped oldest first until under
    };
    for (const auto& c : cases) {
        std::vector<Snapshot> undo;
        for (auto n : c.sizes) undo.push_back(sized(n));
        auto newest = undo.back();
        ui::trim_undo(undo, c.limits);
        ASSERT_EQ(undo.size(), c.kept) << c.sizes.size() << " entries";
        EXPECT_EQ(undo.back(), newest);
    }
}

TEST(UndoHistory, EditsUndoRedoWithSmallLimits) {
    auto f = open_fixture();
    ui::EditPolicy policy;
    policy.limits.max_entries = 3;
    Snapshot original = f.doc.bytes;
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, set_title("T" + std::to_string(i)), policy));
    // The five edits pushed the original and T1 to T4, the state before each one. With room for
    // three, T2, T3 and T4 remain while T5 is current.
    ASSERT_EQ(f.doc.undo.size(), 3u);
    EXPECT_EQ(title_in(f.doc.undo.front()), "T2");  // the original and T1 can no longer be reached
    EXPECT_NE(f.doc.undo.front(), original);
    EXPECT_EQ(f.doc.generation, 6u);

    f.doc.modified = false;
    f.doc.page_textures.insert(0, {});
    ASSERT_TRUE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    EXPECT_EQ(title(f.doc.pdf), "T4");
    EXPECT_TRUE(f.doc.modified);
    EXPECT_TRUE(f.doc.page_textures.empty());  // undo always drops the page images
    // Undo counts as a new state too, so the generation goes up and never back to an earlier
    // number.
    EXPECT_EQ(f.doc.generation, 7u);
    ASSERT_TRUE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    ASSERT_TRUE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    EXPECT_EQ(title(f.doc.pdf), "T2");
    // The three entries are used up. An empty list gives false and leaves the document at T2.
    EXPECT_FALSE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    // Redo now holds T5, T4 and T3, with T3 last, so that is the one the next redo brings back.
    EXPECT_EQ(f.doc.redo.size(), 3u);
    ASSERT_TRUE(ui::undo_redo_document(f.doc, ui::UndoDirection::Redo, f.status, f.clock));
    EXPECT_EQ(title(f.doc.pdf), "T3");
    EXPECT_EQ(title_in(f.doc.bytes), "T3");

    // An edit after an undo empties the redo list.
    ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, set_title("X"), policy));
    EXPECT_TRUE(f.doc.redo.empty());
    EXPECT_FALSE(ui::undo_redo_document(f.doc, ui::UndoDirection::Redo, f.status, f.clock));
    // Running out of steps is not an error, so no notice appears.
    EXPECT_FALSE(f.status.has_value());
}

TEST(UndoHistory, AFailedRestoreKeepsBothLists) {
    auto f = open_fixture();
    ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, set_title("A")));
    // Undo takes the last entry, so the damaged one is tried first although a good one lies below
    // it.
    auto damaged = ui::view::make_snapshot("not a pdf at all");
    f.doc.undo.push_back(damaged);
    auto current = f.doc.bytes;
    EXPECT_FALSE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    ASSERT_TRUE(f.status);
    // Searching from position 0 only makes this a test for the beginning; the reason after the
    // colon is left open.
    EXPECT_EQ(f.status->text.rfind("Undo failed: ", 0), 0u);
    EXPECT_TRUE(f.status->error);
    EXPECT_EQ(f.doc.bytes, current);
    ASSERT_EQ(f.doc.undo.size(), 2u);
    EXPECT_EQ(f.doc.undo.back(), damaged);
    EXPECT_TRUE(f.doc.redo.empty());
}

TEST(OpenDocument, InstallingBytesKeepsOrDropsWhatDependsOnThem) {
    auto f = open_fixture();
    ASSERT_EQ(f.doc.pages.size(), 3u);
    // Each mark is a rectangle and a page index. They are out of page order on purpose, so that
    // keeping the list order can be told from sorting by page.
    f.doc.redaction_marks = {{{0, 0, 1, 1}, 2}, {{0, 0, 2, 2}, 0}, {{0, 0, 3, 3}, 1}};
    f.doc.page_textures.insert(0, {});
    f.doc.thumbnails.insert(2, {});
    f.doc.render_error = "could not be read";
    f.doc.pending.insert({ui::worker::RequestKind::TextLayer, 1});
    f.doc.text_layers[1] = f.doc.raw_text_layers[1] = std::make_shared<const core::render::PageText>();
    f.doc.pictures[0] = std::make_shared<const std::vector<ui::view::PagePicture>>();

    // Turning the non-square first page changes its displayed size.
    ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        auto first = core::pdf::page_ids(pdf).at(0);
        pdf.qpdf().getObject(first).replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        return {};
    }));
    // A title edit keeps the page images; a changed page size makes them unusable.
    EXPECT_TRUE(f.doc.page_textures.empty());
    EXPECT_TRUE(f.doc.thumbnails.empty());
    EXPECT_FALSE(f.doc.render_error);
    EXPECT_TRUE(f.doc.pending.empty());
    EXPECT_TRUE(f.doc.text_layers.empty());
    EXPECT_TRUE(f.doc.raw_text_layers.empty());
    EXPECT_TRUE(f.doc.pictures.empty());
    // The marks are the user's own work and cannot be made again from the bytes, so they stay
    // while their pages exist.
    EXPECT_EQ(f.doc.redaction_marks.size(), 3u);

    // Removing the last page drops the marks on it, the others stay in order.
    ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        auto ids = core::pdf::page_ids(pdf);
        // This is page index 2, so the first mark in the list goes and those on pages 0 and 1 move
        // up.
        pdf.qpdf().removePage(pdf.qpdf().getObject(ids.back()));
        return {};
    }));
    ASSERT_EQ(f.doc.pages.size(), 2u);
    ASSERT_EQ(f.doc.redaction_marks.size(), 2u);
    EXPECT_EQ(f.doc.redaction_marks[0].page, 0u);
    EXPECT_EQ(f.doc.redaction_marks[1].page, 1u);
    EXPECT_EQ(ui::view::displayed_size(f.doc.pages[0]), std::make_pair(800.0, 600.0));
}

TEST(OpenDocument, RewindingToASnapshot) {
    auto f = open_fixture();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(ui::apply_edit_to(f.doc, f.status, f.clock, set_title("T" + std::to_string(i))));
    ASSERT_TRUE(ui::undo_redo_document(f.doc, ui::UndoDirection::Undo, f.status, f.clock));
    // Undo holds the original, T1, T2 and T3; T4 is current and T5 is on the redo list.
    ASSERT_EQ(f.doc.undo.size(), 4u);

    // The current snapshot: nothing changes, not even redo.
    auto generation = f.doc.generation;
    ASSERT_TRUE(ui::view::rewind_to_snapshot(f.doc, f.doc.bytes, false));
    EXPECT_EQ(f.doc.redo.size(), 1u);
    EXPECT_EQ(f.doc.generation, generation);

    // Index 2 is T2. Rewinding to it leaves only the entries before it, the original and T1.
    auto third = f.doc.undo[2];
    ASSERT_TRUE(ui::view::rewind_to_snapshot(f.doc, third, false));
    EXPECT_EQ(f.doc.undo.size(), 2u);
    EXPECT_TRUE(f.doc.redo.empty());
    EXPECT_EQ(f.doc.bytes, third);
    // With false as the last argument the document counts as unmodified, though the edits had set
    // the flag.
    EXPECT_FALSE(f.doc.modified);
    EXPECT_EQ(title(f.doc.pdf), "T2");
}

}  // namespace
