// Paragraph rewrite.
#include "core/paragraph/rewrite.hpp"

#include "core/content/content.hpp"
#include "core/fonts/substitute.hpp"
#include "core/pages/pages.hpp"
#include "core/paragraph/blocks.hpp"
#include "core/paragraph/fit.hpp"
#include "core/paragraph/metrics.hpp"
#include "core/paragraph/placement.hpp"
#include "core/paragraph/removal.hpp"
#include "core/paragraph/reread.hpp"
#include "core/paragraph/splice.hpp"
#include "core/paragraph/surroundings.hpp"
#include "core/paragraph/words.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/redact/redact.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace core::paragraph {

using content::Operator;

namespace {

using pdf::CoreResult;

// Replaces a paragraph's text by taking the old glyphs out of a working copy, laying out the new
// text and writing it in the old one's place. rewrite_paragraph first checks the selection and
// reads the stored layout and font name while the old text is still there. It then removes the
// text, by dropping operators or by redaction, and tests each attempt against the original glyphs.
// Only a finished copy is moved into the caller's document.
std::unexpected<pdf::CoreError> refuse(std::string_view text) {
    return std::unexpected(pdf::CoreError::refused(std::string(text)));
}

// The tolerance is per axis, and a NaN coordinate is never near.
bool near(pdf::Point a, pdf::Point b) { return std::abs(a.x - b.x) <= 0.05 && std::abs(a.y - b.y) <= 0.05; }

// Uses the same 22% rise as rotate_glyph but stays in page space, where it can be compared with
// the origins in the content.
pdf::Point baseline_start(const render::Glyph& g) {
    const auto& q = g.quad;
    return {q[0].x + 0.22 * (q[3].x - q[0].x), q[0].y + 0.22 * (q[3].y - q[0].y)};
}

// One redaction pass over the areas, then the re-read and the untouched-text test.
CoreResult<std::pair<PageReread, std::vector<std::size_t>>> redact_and_check(
    pdf::PdfDocument& copy, std::size_t page_index, const std::vector<pdf::Rect>& areas,
    const render::PageText& text, const GlyphIndexSet& own) {
    std::vector<redact::RedactionArea> marked;
    for (const auto& a : areas) marked.push_back({a, page_index});
    // The copy is already changed when the check below fails. Callers must then give it up, as
    // rewrite_paragraph does by returning.
    if (auto done = redact::apply_redactions(copy, marked, {}); !done) return std::unexpected(done.error());
    auto reread = reread_page(copy, page_index);
    if (!reread) return std::unexpected(reread.error());
    auto left = check_rest_untouched(text.glyphs, own, *reread);
    if (!left) return std::unexpected(left.error());
    return std::pair{std::move(*reread), std::move(*left)};
}

}  // namespace

// Every error return comes before `doc` is assigned, so a failure discards the working copy and
// the caller keeps its document. The order matters: layout and font name must be read before the
// removal, and the surroundings measured after it.
CoreResult<RewriteOutcome> rewrite_paragraph(pdf::PdfDocument& doc, std::size_t page_index,
                                             const render::PageText& text, const PageParagraph& paragraph,
                                             std::string_view new_text, const RewriteOptions& options) {
    // Checks on the selection.
    auto page = pdf::page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    const pdf::PageGeometry geometry = pdf::page_geometry(doc, *page);
    // Brought to 0, 90, 180 or 270: -90 becomes 270.
    int page_angle = geometry.rotation % 360;
    if (page_angle < 0) page_angle += 360;
    page_angle = page_angle / 90 * 90;
    // Only text that stands upright as the page is displayed goes on. The negated comparison also
    // refuses a NaN angle.
    if (!(std::abs(paragraph.angle - page_angle) < 0.05) || paragraph.turned) return refuse(kTurnedText);
    auto usable = [](double v) { return std::isfinite(v) && v > 0; };
    if (!usable(paragraph.font_size) || !usable(paragraph.line_spacing)) return refuse(kPageChanged);
    const Frame turned = frame_of(page_angle);
    const ParagraphFrame frame = paragraph_frame(turned);
    const auto& glyphs = text.glyphs;
    // Sized for the whole page so that indices select the same glyph in both lists, but only the
    // paragraph's own entries are filled in.
    std::vector<RotatedGlyph> rotated(glyphs.size());
    for (const auto& line : paragraph.lines)
        for (std::size_t k : line) {
            // An index past the end means that the selection belongs to another state of the page.
            // Recognised glyphs are refused here too.
            if (k >= glyphs.size() || glyphs[k].recognised) return refuse(kPageChanged);
            rotated[k] = rotate_glyph(glyphs[k], turned);
        }
    const GlyphContext context{glyphs, rotated, glyphs.size()};
    std::vector<LineMeasure> measures;
    for (const auto& line : paragraph.lines)
        if (auto m = measure_line(context, line)) measures.push_back(*m);
    if (measures.empty()) return refuse(kPageChanged);
    auto to_page = [&](double u, double v) { return pdf::transform_point(frame.to_page, {u, v}); };
    // The start of the first measured line, in page space. It finds the stored block below and
    // places the empty bounds when the new text is blank.
    const pdf::Point anchor = to_page(measures.front().start, measures.front().baseline);

    // Reading the page before any change.
    if (!content_decodes(doc, *page)) return refuse(kUnreadableContent);
    std::optional<LayoutParameters> stored;
    const std::string original_content = content::page_content_bytes(doc, *page);
    {
        const auto ops = content::parse_content(std::string_view(original_content));
        for (const auto& block : find_stored_blocks(ops)) {
            // One line origin at the anchor is enough, so a paragraph that begins on a later line
            // of a block still finds it.
            if (std::none_of(block.line_origins.begin(), block.line_origins.end(),
                             [&](const pdf::Point& p) { return near(p, anchor); }))
                continue;
            if (block.layout) {
                stored = block.layout;
                // The stored `i` is kept only when the paragraph begins at the block's first
                // origin.
                if (!(block.first_origin && near(*block.first_origin, anchor))) stored->i = 0;
            }
            // The first matching block decides. If it carries no layout, `stored` stays empty and
            // the frame is measured instead.
            break;
        }
    }
    std::optional<std::string> voted;
    {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        if (auto r = pdf::inherited_attribute(doc, *page, "Resources"); r && r->isDictionary()) resources = *r;
        std::vector<TextStart> starts;
        walk_text_starts(doc, starts, content::page_content_bytes(doc, *page), resources, pdf::identity_matrix);
        std::map<std::string, std::size_t> votes;
        for (const auto& line : paragraph.lines) {
            // Leading blanks are skipped, and the point is then worked out as rotate_glyph does
            // it, so that it can meet a text start.
            auto first = std::find_if(line.begin(), line.end(),
                                      [&](std::size_t k) { return k < glyphs.size() && !rotated[k].blank; });
            if (first == line.end()) continue;
            const auto& g = glyphs[*first];
            const auto s = baseline_start(g);
            const auto& q = g.quad;
            const pdf::Point e{q[1].x + 0.22 * (q[2].x - q[1].x), q[1].y + 0.22 * (q[2].y - q[1].y)};
            const pdf::Point point = to_page(std::min(turned.u(s.x, s.y), turned.u(e.x, e.y)),
                                                (turned.v(s.x, s.y) + turned.v(e.x, e.y)) / 2);
            for (const auto& start : starts)
                if (near(start.origin, point)) {
                    // A line votes once, with its glyph count as weight: a line of 40 glyphs in
                    // one font outvotes two lines of 15 in another.
                    votes[start.base_font] += line.size();
                    break;
                }
        }
        const std::pair<const std::string, std::size_t>* best = nullptr;
        for (const auto& entry : votes)
            if (!best || entry.second >= best->second) best = &entry;
        if (best) {
            // Drops a subset tag, so "ABCDEF+Name" becomes "Name".
            const auto plus = best->first.find('+');
            voted = plus == std::string::npos ? best->first : best->first.substr(plus + 1);
        }
    }

    // Taking the old text out, on a working copy.
    auto serialised = pdf::serialize_pdf(doc);
    if (!serialised) return std::unexpected(serialised.error());
    auto opened = pdf::open_pdf(*serialised, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    pdf::PdfDocument copy = std::move(opened->document);
    auto copy_page = pdf::page_id(copy, page_index);
    if (!copy_page) return std::unexpected(copy_page.error());
    const GlyphIndexSet own = glyph_index_set(paragraph.lines);
    std::vector<pdf::Point> origins;
    for (std::size_t k : own)
        if (k < glyphs.size()) origins.push_back(baseline_start(glyphs[k]));

    std::optional<PageReread> reread;
    std::vector<std::size_t> leftovers;
    {
        // The gentler way first: where the old text was set by a stored block, its own show
        // operators can be dropped without redacting anything.
        const std::string before = content::page_content_bytes(copy, *copy_page);
        const auto ops = content::parse_content(std::string_view(before));
        std::vector<bool> marked(ops.size(), false);
        bool any = false;
        for (const auto& block : find_stored_blocks(ops)) {
            bool flag = false;
            for (std::size_t k = block.first_op; k < block.last_op; ++k) {
                // Each Tm sets the flag anew, so a TJ is marked only if the latest Tm before it in
                // the block lies at the origin of one of the paragraph's glyphs.
                if (ops[k].op == Operator::Tm) {
                    auto m = content::operands_matrix(ops[k].operands);
                    flag = m && std::any_of(origins.begin(), origins.end(),
                                            [&](const pdf::Point& p) { return near(p, {(*m).e, (*m).f}); });
                } else if (ops[k].op == Operator::TJ && flag) {
                    marked[k] = any = true;
                }
            }
        }
        if (any) {
            std::string rewritten;
            for (std::size_t k = 0; k < ops.size(); ++k)
                if (!marked[k]) {
                    rewritten.append(ops[k].source);
                    rewritten += '\n';
                }
            if (auto set = content::set_page_contents(copy, *copy_page, rewritten); !set)
                return std::unexpected(set.error());
            auto again = reread_page(copy, page_index);
            if (!again) return std::unexpected(again.error());
            // A failed check here is not an error: the saved content is put back, `reread` stays
            // empty and the redaction below takes over. A page that cannot be re-read does end the
            // rewrite.
            if (auto left = check_rest_untouched(glyphs, own, *again)) {
                reread = std::move(*again);
                leftovers = std::move(*left);
            } else if (auto back = content::set_page_contents(copy, *copy_page, before); !back) {
                return std::unexpected(back.error());
            }
        }
    }
    if (!reread) {
        std::vector<pdf::Rect> areas;
        // The factor 0.02 keeps each area close to the glyph's centre and off its neighbours: a
        // glyph 10 wide gets an area 0.4 wide.
        for (std::size_t k : own)
            if (k < glyphs.size()) areas.push_back(glyph_removal_area(glyphs[k], 0.02));
        auto pass = redact_and_check(copy, page_index, areas, text, own);
        if (!pass) return std::unexpected(pass.error());
        reread = std::move(pass->first);
        leftovers = std::move(pass->second);
    }
    // Whatever the re-read shows beyond the untouched text gets one more pass, with larger areas
    // taken from where the re-read found it. At 0.25 a glyph 10 wide gets an area 5 wide. If
    // anything is left after that, the rewrite is refused.
    if (!leftovers.empty()) {
        std::vector<pdf::Rect> areas;
        for (std::size_t k : leftovers)
            if (k < reread->text.glyphs.size()) areas.push_back(glyph_removal_area(reread->text.glyphs[k], 0.25));
        auto pass = redact_and_check(copy, page_index, areas, text, own);
        if (!pass) return std::unexpected(pass.error());
        if (!pass->second.empty()) return refuse(kNotTakenOut);
        reread = std::move(pass->first);
    }

    // Preparing the new text.
    restore_figure_alt_texts(doc, copy);
    // Has to follow the removal, which is what leaves blocks without text.
    if (auto dropped = drop_emptied_blocks(copy, *copy_page); !dropped) return std::unexpected(dropped.error());
    // The painted boxes come from the last re-read, taken after the removal, so the old text is
    // not among what the new text must keep clear of.
    const ParagraphSurroundings around =
        collect_surroundings(text, paragraph.lines, reread->painted_boxes, geometry, frame);
    LayoutParameters layout = stored ? *stored : measure_text_frame(paragraph, measures, around);
    if (options.size && std::isfinite(*options.size) && *options.size > 0.1) {
        // `l` is scaled before `s` is overwritten, because the ratio needs the old value: going
        // from 10 to 12 turns an `l` of 14 into 16.8.
        layout.l *= *options.size / layout.s;
        layout.s = *options.size;
    }
    if (options.alignment) {
        layout.align = *options.alignment;
        // An alignment asked for replaces justification as well; otherwise a justified paragraph
        // would stay justified.
        layout.justify = layout.justify_last = false;
    }
    const std::string cleaned = clean_typed_text(new_text);
    // Blank text means deleting the paragraph: the copy with the old text gone is the result, with
    // bounds of no extent at the anchor.
    if (is_blank(cleaned)) {
        doc = std::move(copy);
        RewriteOutcome out;
        out.size = layout.s;
        out.bounds = {anchor.x, anchor.y, anchor.x, anchor.y};
        return out;
    }
    const render::GlyphStyle style{paragraph.serif, paragraph.mono, paragraph.bold, paragraph.italic};
    // With no font asked for, the voted name and the paragraph's style choose the face. `voted` is
    // empty when no text start matched a line.
    fonts::FaceData face = options.font ? *options.font : fonts::substitute_family(voted, style);
    auto loaded = fonts::load_substitute_font(copy, *copy_page, std::move(face), cleaned);
    if (!loaded) return std::unexpected(loaded.error());
    // Set in what the paragraph's own glyphs show, unless another face was asked for; its
    // own lines then fit its width as they did.
    if (!options.font) adopt_metrics(*loaded, own_metrics(text, paragraph, turned), cleaned);
    if (!options.size) fit_own_lines(layout, *loaded, paragraph, measures, around);

    // Setting the new text.
    FitInput in;
    in.layout = layout;
    in.to_page = frame.to_page;
    in.first_baseline = measures.front().baseline;
    in.old_size = paragraph.font_size;
    in.old_last_baseline = measures.back().baseline;
    // The finite test comes first because clamp would let a NaN through. A min_scale of 0.1 is
    // raised to 0.2, and 1.0 means no shrinking.
    in.least_scale = options.allow_shrink
                         ? (std::isfinite(options.min_scale) ? std::clamp(options.min_scale, 0.2, 1.0) : 1.0)
                         : 1.0;
    in.kept_breaks = kept_line_breaks(own_line_words(paragraph, around), cleaned);
    if (options.colour)
        in.colour = {(*options.colour)[0], (*options.colour)[1], (*options.colour)[2]};
    else
        in.colour = {paragraph.colour[0] / 255.0f, paragraph.colour[1] / 255.0f, paragraph.colour[2] / 255.0f};
    // Text that does not fit is still set; `fits` only reaches the caller as `overflows`.
    FittedText fitted = fit_text(*loaded, cleaned, in, around);
    RewriteOutcome out;
    out.font_name = loaded->family;
    // Must come before embed, which is called on the moved-from font.
    out.unshown = loaded->count_unshown(cleaned);
    if (auto embedded = std::move(*loaded).embed(copy); !embedded) return std::unexpected(embedded.error());
    // In the old text's place in the content, so that what reads the page in order reads it
    // there; at the end only when no place can be found.
    const std::string now = content::page_content_bytes(copy, *copy_page);
    // `original_content` was read before the removal and still holds the old text, which `now` has
    // lost, so both are needed to find the place.
    if (auto spliced = splice_block(original_content, now, fitted.content)) {
        if (auto set = content::set_page_contents(copy, *copy_page, *spliced); !set) return std::unexpected(set.error());
    } else if (auto appended = content::append_page_content(copy, *copy_page, fitted.content, false); !appended) {
        return std::unexpected(appended.error());
    }
    // Nothing after this can fail, so the caller gets either the whole change or none of it.
    doc = std::move(copy);
    out.size = fitted.size;
    out.line_count = fitted.line_count;
    out.bounds = fitted.bounds;
    out.shrunk = fitted.scale < 1;
    out.overflows = !fitted.fits;
    return out;
}

}  // namespace core::paragraph
