// The paragraph rewrite on small generated pages: what the page shows afterwards, what
// stays put, repeated rewrites of the same block, and the refusals that leave the document
// as it was.
#include "core/content/content.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/reread.hpp"
#include "core/paragraph/rewrite.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace paragraph = core::paragraph;
namespace render = core::render;

namespace {

// Three blocks in three faces, so a test can tell them apart by index. With a leading of 14, their
// baselines are 720 and 706, 660 and 646, and 600; the size is 12, 12 and 10. The position checks
// below rely on these numbers.
const std::string kThreeParagraphs =
    "BT /F1 12 Tf 14 TL 72 720 Td (The first paragraph is set in Helvetica and) Tj T* (runs over two lines.) Tj ET\n"
    "BT /F2 12 Tf 14 TL 72 660 Td (A second paragraph in Times Roman sits here,) Tj T* (also on two lines.) Tj ET\n"
    "BT /F3 10 Tf 72 600 Td (Courier text ends the page.) Tj ET\n";

// page_extra lands inside the page dictionary (such as /Rotate) and contents_extra inside the
// content stream's dictionary (such as /Filter). Both are pasted in as raw PDF syntax.
std::string page_pdf(const std::string& content, const std::string& page_extra = "",
                     const std::string& contents_extra = "") {
    // The order of this list matters: the references inside the strings count on the page being
    // object 3, its content 4 and the fonts 5 to 7.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra +
                " /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
            test::stream_object(content, contents_extra),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        },
        "/Root 1 0 R");
}

// A page as the view reads it: its text and paragraphs from the renderer's parse.
struct Shown {
    // The paragraphs' lines hold indexes into this text's glyphs, so the two members belong to the
    // same reading and must not be mixed with those of another.
    render::PageText text;
    std::vector<paragraph::PageParagraph> paragraphs;
};

// Reads the page through the renderer, not through the PDF document that a rewrite edits, so the
// tests judge a result by what a view would show. The page's rotation goes into the paragraph
// search in tenths.
Shown show(const std::string& bytes) {
    auto doc = render::load_for_display(std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(doc.has_value());
    auto geometry = render::display_geometry(*doc, 0);
    auto text = render::page_text(*doc, 0);
    EXPECT_TRUE(text.has_value());
    Shown out{*text, {}};
    out.paragraphs = paragraph::find_paragraphs(out.text, paragraph::display_rotation_tenths(geometry->rotation));
    return out;
}

// Serialises the document in its present state. The refusal test compares two of these strings, so
// an untouched document has to give the same bytes each time.
std::string bytes_of(core::pdf::PdfDocument& doc) {
    auto bytes = core::pdf::serialize_pdf(doc);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

// Whether every glyph of paragraph `k` of `before` is in `after` at the same place.
bool paragraph_kept(const Shown& before, std::size_t k, const Shown& after) {
    for (const auto& line : before.paragraphs[k].lines)
        for (std::size_t g : line) {
            // Glyph indexes shift once another paragraph's text changes, so the glyph is looked up
            // by its text and its first corner, within 0.05 on each axis, and never by index.
            const auto& want = before.text.glyphs[g];
            bool found = false;
            for (const auto& have : after.text.glyphs)
                found = found || (have.text == want.text && std::abs(have.quad[0].x - want.quad[0].x) <= 0.05 &&
                                  std::abs(have.quad[0].y - want.quad[0].y) <= 0.05);
            if (!found) return false;
        }
    return true;
}

struct Rewritten {
    paragraph::RewriteOutcome outcome;
    std::string bytes;
};

// Takes a zero-based paragraph index. The glyphs and paragraphs come from the renderer's reading,
// while the edit is made on a separate parse of the same bytes, so the input string stays usable
// for further rewrites. A refusal fails the test here and yields a default outcome.
Rewritten rewrite(const std::string& bytes, std::size_t k, const std::string& text,
                  const paragraph::RewriteOptions& options = {}) {
    const Shown shown = show(bytes);
    auto doc = test::parse(bytes);
    auto outcome = paragraph::rewrite_paragraph(doc, 0, shown.text, shown.paragraphs.at(k), text, options);
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : core::pdf::core_error_text(outcome.error()));
    return {outcome ? *outcome : paragraph::RewriteOutcome{}, bytes_of(doc)};
}

int embedded_type0_fonts(const std::string& bytes) {
    auto doc = test::parse(bytes);
    int n = 0;
    // Looks through the whole file, not just the page's resources. The pages built here use only
    // Type1 fonts, so each Type0 dictionary found was added by a rewrite.
    for (auto& object : doc.qpdf().getAllObjects())
        if (object.isDictionary() && object.getKey("/Subtype").isName() &&
            object.getKey("/Subtype").getName() == "/Type0")
            ++n;
    return n;
}

// The X, W, I, L and S properties of the page's first rewrite block.
std::vector<double> block_properties(const std::string& bytes) {
    auto doc = test::parse(bytes);
    auto page = core::pdf::page_id(doc, 0);
    const std::string content = core::content::page_content_bytes(doc, *page);
    std::vector<double> out;
    // Only a BDC with an inline dictionary counts as a block; one that names its properties is
    // passed over. The result is empty if there is none.
    for (const auto& op : core::content::parse_content(std::string_view(content)))
        if (op.op == core::content::Operator::BDC && op.operands.size() == 2 && op.operands[1].dictionary()) {
            // A and J are skipped and the keys are dropped, so two results are compared value by
            // value in the dictionary's own order.
            for (const auto& [key, value] : *op.operands[1].dictionary())
                if (value.number() && key != "A" && key != "J") out.push_back(*value.number());
            break;
        }
    return out;
}

}  // namespace

TEST(ParagraphRewrite, NewTextTakesTheOldPlaceAndNothingElseMoves) {
    const std::string original = page_pdf(kThreeParagraphs);
    const Shown before = show(original);
    ASSERT_EQ(before.paragraphs.size(), 3u);
    const auto result = rewrite(original, 0, "Fresh words in place of the old.");
    const Shown after = show(result.bytes);
    ASSERT_EQ(after.paragraphs.size(), 3u);
    EXPECT_EQ(after.paragraphs[0].text, "Fresh words in place of the old.");
    EXPECT_TRUE(paragraph_kept(before, 1, after));
    EXPECT_TRUE(paragraph_kept(before, 2, after));
    // The new text starts at the old left edge and first baseline (baseline 0.22 em up).
    EXPECT_NEAR(after.paragraphs[0].bbox.x0, 72, 0.05);
    // The bounds run from 0.22 em under the last baseline to 0.78 em above the first. For one line
    // of size 12 on baseline 720 that is 717.36 to 729.36, so the two checks together also pin the
    // size and the single line.
    EXPECT_NEAR(result.outcome.bounds.y0 + 0.22 * 12, 720, 0.05);
    EXPECT_NEAR(result.outcome.bounds.y1 - 0.78 * 12, 720, 0.05);
    EXPECT_EQ(result.outcome.font_name, "Liberation Sans");
    EXPECT_EQ(result.outcome.line_count, 1u);
    EXPECT_EQ(embedded_type0_fonts(result.bytes), 1);
}

// Rewrites the output of a rewrite. The second pass has to find the block left by the first and
// replace it whole, instead of stacking another one on the page.
TEST(ParagraphRewrite, SecondRewriteReusesTheStoredBlockAndDropsTheOldOne) {
    const std::string original = page_pdf(kThreeParagraphs);
    const auto first = rewrite(original, 0, "One two three four five six seven eight nine ten eleven twelve thirteen "
                                            "fourteen fifteen sixteen seventeen eighteen.");
    // The first text must wrap, so that the one-line second text really leaves lines to be taken
    // out.
    ASSERT_GE(first.outcome.line_count, 2u);
    const auto second = rewrite(first.bytes, 0, "Short.");
    EXPECT_EQ(show(second.bytes).paragraphs[0].text, "Short.");
    // Compared exactly, unlike the positions elsewhere. The left and top edges are the block's
    // anchor; the bottom is left out because fewer lines move it.
    EXPECT_EQ(second.outcome.bounds.x0, first.outcome.bounds.x0);
    EXPECT_EQ(second.outcome.bounds.y1, first.outcome.bounds.y1);

    auto doc = test::parse(second.bytes);
    auto page = core::pdf::page_id(doc, 0);
    const std::string content = core::content::page_content_bytes(doc, *page);
    const auto ops = core::content::parse_content(std::string_view(content));
    int blocks = 0;
    // The generated page has no marked content of its own, so each BDC counted here comes from a
    // rewrite.
    for (const auto& op : ops) blocks += op.op == core::content::Operator::BDC;
    EXPECT_EQ(blocks, 1) << content;
    // The first rewrite's font left the page's resources with its block.
    auto fonts = doc.qpdf().getObject(*page).getKey("/Resources").getKey("/Font");
    // Three page fonts plus the second block's font make four; a leftover font from the first
    // rewrite would make five.
    EXPECT_EQ(fonts.getKeys().size(), 4u);
    // Same edge, width and leading: the first rewrite's block properties come back unchanged.
    EXPECT_EQ(block_properties(second.bytes), block_properties(first.bytes));
}

TEST(ParagraphRewrite, EmptyTextRemovesTheParagraph) {
    const std::string original = page_pdf(kThreeParagraphs);
    // Text of nothing but spaces and line breaks counts as empty. The call succeeds as a removal:
    // no lines, no font, and bounds without width. The Courier paragraph then moves from index 2
    // to index 1.
    const auto result = rewrite(original, 1, " \n ");
    const Shown after = show(result.bytes);
    ASSERT_EQ(after.paragraphs.size(), 2u);
    EXPECT_EQ(after.paragraphs[1].text, "Courier text ends the page.");
    EXPECT_EQ(result.outcome.line_count, 0u);
    EXPECT_TRUE(result.outcome.font_name.empty());
    EXPECT_EQ(result.outcome.bounds.x0, result.outcome.bounds.x1);
}

TEST(ParagraphRewrite, FontVotePicksTheKindOfFace) {
    const std::string original = page_pdf(kThreeParagraphs);
    // Each call starts again from the original bytes, so the choice rests on the old paragraph's
    // own font: Helvetica, Times and Courier in turn.
    EXPECT_EQ(rewrite(original, 0, "Sans").outcome.font_name, "Liberation Sans");
    EXPECT_EQ(rewrite(original, 1, "Serif").outcome.font_name, "Liberation Serif");
    EXPECT_EQ(rewrite(original, 2, "Mono").outcome.font_name, "Liberation Mono");
}

TEST(ParagraphRewrite, MissingCharactersTakeTheFallbackOrCountAsUnshown) {
    const std::string original = page_pdf(kThreeParagraphs);
    const auto result = rewrite(original, 0, "Hello \xe4\xb8\xad\xe6\x96\x87 \xf3\xb0\x80\x80");  // 中文, U+F0000
    // The two Chinese characters are shown through a second face, hence two Type0 fonts; only the
    // private-use character, which neither face shows, is counted.
    EXPECT_EQ(result.outcome.unshown, 1u);
    EXPECT_EQ(embedded_type0_fonts(result.bytes), 2);
    EXPECT_NE(show(result.bytes).paragraphs[0].text.find("\xe4\xb8\xad\xe6\x96\x87"), std::string::npos);
}

TEST(ParagraphRewrite, ShrinksOnlyWhenAllowedAndReportsOverflow) {
    const std::string original = page_pdf(kThreeParagraphs);
    std::string longer;
    // Two hundred characters, far more than two lines of this column hold at size 12.
    for (int k = 0; k < 40; ++k) longer += "word ";
    const auto plain = rewrite(original, 0, longer);
    // Text that does not fit is still written: the overflow is reported in the outcome and is not
    // a refusal.
    EXPECT_TRUE(plain.outcome.overflows);
    EXPECT_FALSE(plain.outcome.shrunk);
    EXPECT_EQ(plain.outcome.size, 12);
    paragraph::RewriteOptions shrink;
    shrink.allow_shrink = true;
    // The scale is relative to the old size, so 0.5 of 12 gives the floor of 6 checked below.
    shrink.min_scale = 0.5;
    const auto smaller = rewrite(original, 0, longer, shrink);
    EXPECT_TRUE(smaller.outcome.shrunk);
    EXPECT_FALSE(smaller.outcome.overflows);
    EXPECT_LT(smaller.outcome.size, 12);
    EXPECT_GE(smaller.outcome.size, 6);
}

TEST(ParagraphRewrite, TurnedPageWithUprightText) {
    // The matrix sends (x, y) to (612 - y, x). The first line's start at (72, 560) therefore lands
    // at (52, 72) on the page and its text runs upward, which /Rotate 90 shows as upright.
    const std::string turned = "q 0 1 -1 0 612 0 cm\n"
                               "BT /F1 12 Tf 14 TL 72 560 Td (Upright in the view of a turned page) Tj T* (and a "
                               "second line.) Tj ET\nBT /F3 10 Tf 72 440 Td (Courier below.) Tj ET\nQ\n";
    const std::string original = page_pdf(turned, "/Rotate 90");
    const Shown before = show(original);
    ASSERT_EQ(before.paragraphs.size(), 2u);
    EXPECT_EQ(before.paragraphs[0].angle, 90);
    const auto result = rewrite(original, 0, "Rewritten on a turned page");
    const Shown after = show(result.bytes);
    EXPECT_EQ(after.paragraphs[0].text, "Rewritten on a turned page");
    EXPECT_EQ(after.paragraphs[0].angle, 90);
    EXPECT_TRUE(paragraph_kept(before, 1, after));
    // The text runs up the page from the old start.
    EXPECT_NEAR(result.outcome.bounds.y0, 72, 0.05);
    // Bounds are in the page's unrotated space, so a single line is taller than it is wide.
    EXPECT_GT(result.outcome.bounds.y1 - result.outcome.bounds.y0, result.outcome.bounds.x1 - result.outcome.bounds.x0);
}

TEST(ParagraphRewrite, RefusalsLeaveTheDocumentAsItWas) {
    const std::string original = page_pdf(kThreeParagraphs);
    const Shown shown = show(original);
    struct Case {
        const char* name;
        std::string bytes;
        // Applied to a copy of the paragraph just before the call, to imitate a selection that
        // does not suit the page.
        std::function<void(paragraph::PageParagraph&)> change;
        std::string_view message;
    };
    // A FreeText-like appearance draws text that the page content does not hold.
    const std::string annotated = test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] /Resources << "
            "/Font << /F1 5 0 R >> >> >>",
            test::stream_object("BT /F1 12 Tf 72 600 Td (Page text stays.) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Annot /Subtype /FreeText /Rect [72 700 300 720] /DA (/F1 12 Tf) /AP << /N 7 0 R >> >>",
            test::stream_object("BT /F1 12 Tf 2 5 Td (Comment words.) Tj ET",
                                "/Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << /F1 5 0 R >> >>"),
        },
        "/Root 1 0 R");
    // The first four cases spoil only the paragraph handed in and leave the file alone. The last
    // two keep the paragraph as read and put the obstacle in the file: content that is not Flate
    // data despite its filter, and words drawn by an annotation.
    const std::vector<Case> cases = {
        {"turned", original, [](auto& p) { p.turned = true; }, paragraph::kTurnedText},
        {"slanted", original, [](auto& p) { p.angle = 0.05; }, paragraph::kTurnedText},
        {"stale glyph index", original, [](auto& p) { p.lines[0].push_back(100000); }, paragraph::kPageChanged},
        {"no size", original, [](auto& p) { p.font_size = 0; }, paragraph::kPageChanged},
        {"undecodable content", page_pdf("not flate at all " + kThreeParagraphs, "", "/Filter /FlateDecode"),
         [](auto&) {}, paragraph::kUnreadableContent},
        {"comment text", annotated, [](auto&) {}, paragraph::kNotTakenOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s = c.bytes == original ? shown : show(c.bytes);
        if (std::string(c.name) == "undecodable content") s = shown;  // the view's last good reading
        ASSERT_FALSE(s.paragraphs.empty());
        std::size_t k = 0;
        // The annotation's words are found by their text, since their place among the page's
        // paragraphs is not assumed.
        if (std::string(c.name) == "comment text")
            while (k < s.paragraphs.size() && s.paragraphs[k].text != "Comment words.") ++k;
        ASSERT_LT(k, s.paragraphs.size());
        // This has to be a copy: the cases share one reading of the original page, and an edit in
        // place would reach the glyph text's companion list.
        auto picked = s.paragraphs[k];
        c.change(picked);
        auto doc = test::parse(c.bytes);
        // Taken from the same document object before the call, so the last check covers the
        // document in memory as a whole and would catch a refusal that came after a partial edit.
        const std::string before = bytes_of(doc);
        auto outcome = paragraph::rewrite_paragraph(doc, 0, s.text, picked, "New", {});
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(core::pdf::core_error_text(outcome.error()), c.message);
        EXPECT_EQ(bytes_of(doc), before);
    }
}
