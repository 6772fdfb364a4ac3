/*
 * Redacts a copy of a document, checks the saved result and records what was done.
 * `redact_and_check` parses the given bytes, applies the marks, serializes, and then compares the
 * text and the drawn picture of the marked pages between the two byte versions. Page workers do
 * the reading and drawing, while the calling thread judges the areas in page order. The findings
 * become a `RedactionStep` that is appended to the document before it is serialized a second time.
 * `describe_source` fills in the origin of the file beforehand, and `apply_notice` puts the
 * outcome into words.
 */
#include "core/audit/apply.hpp"

#include "core/pdf/date.hpp"
#include "core/pdf/save.hpp"
#include "core/render/pool.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::audit {

// With a readable path, the name and hash are those of the file on disk, which may differ from
// `bytes_before`. Without a path, or when the file cannot be read, the source counts as not saved
// before and the hash is taken from the bytes in memory.
void describe_source(ApplyInput& input, const std::optional<std::filesystem::path>& path) {
    if (path) {
        if (auto bytes = pdf::read_file_bytes(*path)) {
            const auto name = path->filename();
            // A path that ends in a separator has no file name, so the whole path is recorded.
            input.source = name.empty() ? path->string() : name.string();
            input.source_sha256 = sha256_hex(*bytes);
            return;
        }
    }
    input.source = std::string(kNotSavedBefore);
    input.source_sha256 = input.bytes_before ? sha256_hex(*input.bytes_before) : sha256_hex("");
}

CoverCheck cover_check(const render::RenderedPage& picture, const render::DisplayGeometry& g, float scale,
                       const redact::RedactionArea& area) {
    const double cx0 = g.x0, cy0 = g.y0, cx1 = g.x0 + g.width, cy1 = g.y0 + g.height;
    // Starts inverted, so the first corner sets all four sides. All corners go through the mapping
    // because a rotation can change which of them is the top left.
    pdf::Rect box{1e300, 1e300, -1e300, -1e300};
    for (double x : {area.rect.x0, area.rect.x1}) {
        for (double y : {area.rect.y0, area.rect.y1}) {
            double px = 0, py = 0;
            // Page space runs upwards and the picture downwards, so unrotated pages flip y: with
            // the top at 800, y from 700 to 720 becomes 80 to 100 before scaling. At 90 and 270
            // the two axes also change places.
            switch (g.rotation) {
                case 90: px = y - cy0; py = x - cx0; break;
                case 180: px = cx1 - x; py = y - cy0; break;
                case 270: px = cy1 - y; py = cx1 - x; break;
                default: px = x - cx0; py = cy1 - y; break;
            }
            box = pdf::unite(box, pdf::Point{px * scale, py * scale});
        }
    }
    auto whole = [](double v) -> std::uint64_t {
        // Written this way round so that NaN gives 0 as well. Together with the upper limit this
        // keeps the conversion to an integer defined for huge or broken coordinates.
        if (!(v > 0)) return 0;
        return static_cast<std::uint64_t>(std::min(v, 4294967295.0));
    };
    // Edge pixels blend with their surroundings, so the area is drawn in by 1.5 pixels and then
    // rounded inwards. From 10.2 to 20.7 this gives 12 up to but not including 19.
    const std::uint64_t c0 = whole(std::ceil(box.x0 + 1.5)), r0 = whole(std::ceil(box.y0 + 1.5));
    const std::uint64_t c1 = std::min<std::uint64_t>(whole(std::floor(box.x1 - 1.5)), picture.width);
    const std::uint64_t r1 = std::min<std::uint64_t>(whole(std::floor(box.y1 - 1.5)), picture.height);
    // An area that is too thin after this, or lies outside the picture, has no pixel to judge and
    // is reported as covered.
    if (!(c0 < c1 && r0 < r1)) return CoverCheck::Covered;
    constexpr int cover = 0;  // black
    const std::uint64_t step = picture.format == render::PixelFormat::rgb ? 3 : 4;
    for (std::uint64_t r = r0; r < r1; ++r) {
        const std::uint8_t* row = picture.pixels.data() + r * picture.width * step;
        for (std::uint64_t c = c0; c < c1; ++c) {
            const std::uint8_t* p = row + c * step;
            // The three colour channels are compared and a fourth is ignored. A value of 10 still
            // passes as black and 11 does not; one such pixel decides the result.
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(p[k]) - cover) > 10) return CoverCheck::NotCovered;
        }
    }
    return CoverCheck::Covered;
}

// `bytes_before` must be set, as it is used without a test. A mark found not clean is no error:
// the outcome comes back with `passed` false, and the caller has to look at it.
pdf::CoreResult<ApplyOutcome> redact_and_check(const ApplyInput& input) {
    auto opened = pdf::open_pdf(*input.bytes_before, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    pdf::PdfDocument work = std::move(opened->document);

    // The fill has to stay black, since `cover_check` compares the pixels with black.
    const redact::RedactionOptions options{content::Colour{0, 0, 0}, true, true, true};
    auto removed = redact::apply_redactions(work, input.marks, options);
    if (!removed) return std::unexpected(removed.error());
    if (input.remove_metadata) pdf::strip_metadata(work);

    // The check works on a fresh parse of the written bytes, not on `work`, so it sees what a
    // reader of the saved file would get. Metadata is stripped before this, so that change is in
    // the checked version too.
    auto after = pdf::serialize_pdf(work);
    if (!after) return std::unexpected(after.error());
    auto after_bytes = std::make_shared<const std::string>(std::move(*after));
    auto check_doc = pdf::open_pdf(*after_bytes, std::nullopt);
    if (!check_doc) return std::unexpected(check_doc.error());
    std::size_t page_count = 0;
    try {
        page_count = check_doc->document.qpdf().getAllPages().size();
    } catch (const std::exception& e) {
        return std::unexpected(pdf::CoreError::pdf(e.what()));
    }

    RedactionStep step;
    step.when = pdf::pdf_date(input.now);
    step.by = input.by;
    step.source = input.source;
    step.source_sha256 = input.source_sha256;
    step.removed = {removed->characters, removed->pictures_removed_whole, removed->drawings,
                    removed->comments_and_fields};
    // Pictures touched but not removed whole: of 5 touched with 2 removed, 3 were repainted.
    step.pictures_repainted = removed->pictures - removed->pictures_removed_whole;
    step.metadata_removed = input.remove_metadata;
    step.kept = removed->kept_geometry;

    // The set gives each marked page once, in rising order. The item number handed to the workers
    // is the position in this list.
    std::set<std::uint64_t> marked;
    for (const auto& m : input.marks) marked.insert(m.page);
    const std::vector<std::uint64_t> pages(marked.begin(), marked.end());
    // The marked pages are read and drawn on the page workers, each with its own parse of
    // both versions; the areas are judged here, page by page in order.
    struct PageCheck {
        render::PageText before, after;
        render::DisplayGeometry geometry;
        render::RenderedPage picture;
        float used = 1;
    };
    // Holds `pages` by reference, so the list must outlive the run and stay unchanged. shown[0] is
    // the version before and shown[1] the one after, in the order of the byte buffers given to
    // `checks`.
    auto check_page = [&pages](std::span<render::DisplayDocument> shown, std::size_t item) -> pdf::CoreResult<PageCheck> {
        const std::uint64_t p = pages[item];
        if (p >= shown[0].page_count() || p >= shown[1].page_count())
            return std::unexpected(pdf::CoreError::no_such_page(p));
        PageCheck check;
        auto glyphs_before = render::page_text(shown[0], p);
        if (!glyphs_before) return std::unexpected(glyphs_before.error());
        check.before = std::move(*glyphs_before);
        auto glyphs_after = render::page_text(shown[1], p);
        if (!glyphs_after) return std::unexpected(glyphs_after.error());
        check.after = std::move(*glyphs_after);
        auto geometry = render::display_geometry(shown[1], p);
        if (!geometry) return std::unexpected(geometry.error());
        check.geometry = *geometry;
        // The longer side is drawn at up to 1400 pixels, with the scale limited to 1.4: a side of
        // 2000 gives 0.7, and one of 800 would give 1.75 and gets 1.4. The 1.0 prevents a division
        // by zero.
        const float scale = static_cast<float>(
            std::min(1400.0 / std::max({geometry->width, geometry->height, 1.0}), 1.4));
        auto picture = render::render_page(shown[1], p, scale, {}, render::PixelFormat::rgb);
        if (!picture) return std::unexpected(picture.error());
        check.picture = std::move(*picture);
        // The scale really used can differ from the one asked for, and mapping areas to pixels
        // with the wrong one would test the wrong place.
        check.used = render::effective_scale(*geometry, scale);
        return check;
    };
    render::PageRun<PageCheck> checks({input.bytes_before, after_bytes}, pages.size(), check_page,
                                      {.thread_name = "redact check"});
    for (std::uint64_t p : pages) {
        if (p >= page_count) return std::unexpected(pdf::CoreError::no_such_page(p));
        // Results are taken in the order of `pages`, so exactly one must be fetched per turn to
        // keep page and result together.
        auto checked = checks.next();
        if (!checked) return std::unexpected(pdf::CoreError::internal());
        if (!*checked) return std::unexpected(checked->error());
        const PageCheck& c = **checked;
        for (const auto& m : input.marks) {
            if (m.page != p) continue;
            RecordedArea a;
            a.page = p;
            a.rect = m.rect;
            // The check uses ordered corners, while the record keeps the rectangle as it was
            // marked.
            const pdf::Rect r = pdf::normalised(m.rect);
            a.chars_removed = chars_under(c.before, r);
            a.chars_left = chars_under(c.after, r);
            a.cover_check = cover_check(c.picture, c.geometry, c.used, {r, p});
            step.areas.push_back(a);
        }
    }

    // The record can only be added after the check, whose results it holds. The final bytes are
    // therefore a second serialization, which differs from the checked one by this step.
    if (auto recorded = append_redaction_step(work, step); !recorded) return std::unexpected(recorded.error());
    auto final_bytes = pdf::serialize_pdf(work);
    if (!final_bytes) return std::unexpected(final_bytes.error());
    // Worked out before the return, because `step` is moved into the outcome ahead of this value.
    const bool passed = step_clean(step);
    return ApplyOutcome{std::move(work), std::move(*final_bytes), *removed, std::move(step), passed};
}

// Both wordings give the counts; repainted pictures are mentioned only when there are some. The
// invitation to save appears only when the check passed.
std::string apply_notice(const ApplyOutcome& outcome) {
    std::string counts = removed_counts_text(outcome.step.removed) + " removed for good";
    if (outcome.step.pictures_repainted > 0) counts += ", " + repainted_text(outcome.step.pictures_repainted);
    if (outcome.passed)
        return "Redacted and checked: " + counts + ". Save to write the cleaned file; \"Record\" gives you a report.";
    return "Redacted (" + counts +
           "), but the check afterwards still found content under a marked area. Open \"Record\" for details and do "
           "not pass this file on.";
}

}  // namespace core::audit
