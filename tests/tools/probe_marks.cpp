// Probe commands of the page marks: stamp a watermark, header, footer, page numbers or Bates
// numbers, take every mark off again, and crop pages, so each can be checked with
// independent tools.
#include "core/annots/marks.hpp"
#include "core/bates/bates.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/page_range.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;
namespace annots = core::annots;
namespace bates = core::bates;
using core::pdf::CoreResult;

// The fallback stands only when the option is absent. strtod reads as far as the text looks like a
// number, so "12pt" gives 12, and text that starts with no number gives 0 rather than the
// fallback.
double number_option(const Args& args, const std::string& name, double fallback) {
    auto text = args.option(name);
    return text ? std::strtod(text->c_str(), nullptr) : fallback;
}

// The codes are 0 for left, 1 for centre in either spelling, and 2 for right, which any other word
// also gives. The caller's fallback counts only without the option: 1 for headers, footers and
// page numbers, 2 for Bates numbers.
std::uint8_t align_option(const Args& args, std::uint8_t fallback) {
    auto text = args.option("align");
    if (!text) return fallback;
    if (*text == "left") return 0;
    if (*text == "centre" || *text == "center") return 1;
    return 2;
}

core::content::Colour colour_option(const Args& args, core::content::Colour fallback) {
    auto hex = args.option("colour");
    // The length test accepts six characters and nothing else, so "#C81E1E", which has seven,
    // gives the fallback.
    if (!hex || hex->size() != 6) return fallback;
    // "C81E1E" is split a byte at a time from the top: 200, 30 and 30, each divided by 255 to give
    // parts from 0 to 1, here about 0.78, 0.12 and 0.12.
    unsigned long v = std::strtoul(hex->c_str(), nullptr, 16);
    return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f};
}

// A family that is not found is no error: the command goes on with the sans-serif face of the same
// weight, as it does without --font.
core::fonts::FaceData face_option(const Args& args, bool bold) {
    using core::fonts::FaceStyle;
    if (auto family = args.option("font"))
        if (auto face = core::fonts::find_face(*family, bold, FaceStyle::Normal)) return std::move(*face);
    return core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, bold, FaceStyle::Normal);
}

CoreResult<std::vector<std::uint64_t>> pages_option(const Args& args, core::pdf::PdfDocument& doc) {
    auto pages = core::pdf::distinct_pages(args.option("pages").value_or(""), core::pdf::page_ids(doc).size());
    if (!pages) return std::unexpected(pages.error());
    // The page numbers are widened to 64 bits here because the mark settings hold them so;
    // crop_command turns them back into size_t. They count from 0.
    return std::vector<std::uint64_t>(pages->begin(), pages->end());
}

// Pages are read before the kind is looked at, so a bad --pages is reported ahead of an unknown
// kind. An error leaves through run_and_save before anything is written to OUT.
CoreResult<void> stamp(core::pdf::PdfDocument& doc, const std::string& kind, const Args& args) {
    auto pages = pages_option(args, doc);
    if (!pages) return std::unexpected(pages.error());
    if (kind == "watermark") {
        annots::Watermark w;
        w.pages = *pages;
        w.opacity = number_option(args, "opacity", 0.25);
        w.angle = number_option(args, "angle", 45);
        // Only the presence of --behind matters, not its value: "--behind 0" also puts the mark
        // behind. --top and unstamp's --bates work the same way.
        w.behind = args.option("behind").has_value();
        if (auto path = args.option("picture")) {
            auto picture = core::content::read_picture_file(*path);
            if (!picture) return std::unexpected(picture.error());
            annots::PictureWatermark p;
            // Each alternative of the picture variant has its own width and height, so visit
            // copies them whichever it holds. This must come before the next line, which moves the
            // picture away.
            std::visit([&](const auto& v) { p.width = v.width, p.height = v.height; }, *picture);
            p.picture = std::move(*picture);
            p.scale = number_option(args, "scale", 0.5);
            w.content = std::move(p);
        } else {
            w.content = annots::TextWatermark{args.option("text").value_or("CONFIDENTIAL"), face_option(args, true),
                                              number_option(args, "size", 64),
                                              colour_option(args, {200 / 255.0f, 30 / 255.0f, 30 / 255.0f})};
        }
        auto done = annots::stamp_watermark(doc, w);
        if (!done) return std::unexpected(done.error());
        std::printf("stamped: %llu\n", static_cast<unsigned long long>(*done));
        return {};
    }
    if (kind == "header" || kind == "footer" || kind == "pagenum") {
        annots::HeaderFooter h;
        // The three kinds share this branch. "pagenum" is a footer whose text defaults to
        // "{page}"; a header or footer without --text gets an empty text.
        h.text = args.option("text").value_or(kind == "pagenum" ? "{page}" : "");
        h.face = face_option(args, false);
        h.pages = *pages;
        h.margin = number_option(args, "margin", 28);
        h.size = number_option(args, "size", 10);
        h.colour = colour_option(args, {});
        h.bottom = kind != "header";
        h.align = align_option(args, 1);
        // The dialog's start number: the first listed page shows it.
        const auto start = static_cast<std::int64_t>(number_option(args, "start", 1));
        // The offset is what must be added to a page's own number to get the number shown. With
        // --start 10 and pages 3-5, front() is 2, so the offset is 10 - 3 = 7 and page 3 shows 10.
        // An empty list has no front(), hence the test.
        if (!pages->empty()) h.offset = start - static_cast<std::int64_t>(pages->front() + 1);
        h.date = args.option("date").value_or(annots::local_date_text());
        auto done = annots::stamp_header_footer(doc, h);
        if (!done) return std::unexpected(done.error());
        std::printf("stamped: %llu\n", static_cast<unsigned long long>(*done));
        return {};
    }
    if (kind == "bates") {
        bates::BatesSettings s;
        s.prefix = args.option("prefix").value_or("");
        s.suffix = args.option("suffix").value_or("");
        s.face = face_option(args, false);
        s.pages = *pages;
        // Read as a 64-bit integer and not through number_option, since a double holds whole
        // numbers exactly only up to 2^53 and a long Bates number could change its last digits.
        s.start = std::strtoull(args.option("start").value_or("1").c_str(), nullptr, 10);
        s.digits = std::strtoull(args.option("digits").value_or("6").c_str(), nullptr, 10);
        s.margin = number_option(args, "margin", 28);
        s.size = number_option(args, "size", 10);
        s.colour = colour_option(args, {});
        s.bottom = !args.option("top").has_value();
        s.align = align_option(args, 2);
        auto done = bates::stamp_numbers(doc, s);
        if (!done) return std::unexpected(done.error());
        std::printf("first: %s\nlast: %s\npages: %llu\nnext: %llu\n", done->first.c_str(), done->last.c_str(),
                    static_cast<unsigned long long>(done->pages), static_cast<unsigned long long>(done->next));
        return {};
    }
    return std::unexpected(core::pdf::CoreError::invalid("unknown mark: " + kind));
}

// Opens a[0], lets work change the document in memory, then saves it to a[1]. The number needed
// must be at least 2, as both are read here. If work fails the save is never reached; what work
// prints comes out before the save is tried.
int run_and_save(const Args& args, std::size_t needed, auto&& work) {
    const auto& a = args.positional;
    if (a.size() < needed) return probe::usage();
    auto opened = core::pdf::open_pdf_file(a[0]);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    if (auto done = work(doc); !done) return probe::fail(done.error());
    if (auto saved = core::pdf::save_pdf_file(doc, a[1], std::nullopt); !saved) return probe::fail(saved.error());
    return 0;
}

int stamp_command(const Args& args) {
    // Asking for three arguments is what makes positional[2], the kind, exist by the time the
    // lambda runs.
    return run_and_save(args, 3, [&](core::pdf::PdfDocument& doc) { return stamp(doc, args.positional[2], args); });
}

int unstamp_command(const Args& args) {
    return run_and_save(args, 2, [&](core::pdf::PdfDocument& doc) -> CoreResult<void> {
        auto report = args.option("bates") ? bates::remove_all_numbers(doc) : bates::remove_all_marks(doc);
        if (!report) return std::unexpected(report.error());
        std::printf("pages: %llu\n", static_cast<unsigned long long>(report->pages));
        // Skipped pages are held from 0 and printed from 1, so index 4 prints as 5.
        for (auto page : report->skipped) std::printf("skipped: %llu\n", static_cast<unsigned long long>(page + 1));
        return {};
    });
}

int crop_command(const Args& args) {
    const auto& a = args.positional;
    if (a.size() < 6) return probe::usage();
    return run_and_save(args, 6, [&](core::pdf::PdfDocument& doc) -> CoreResult<void> {
        auto pages = pages_option(args, doc);
        if (!pages) return std::unexpected(pages.error());
        std::array<double, 4> f{};
        // The four numbers are arguments 2 to 5, right after IN and OUT, which is why six are
        // needed.
        for (int i = 0; i < 4; ++i) f[i] = std::strtod(a[2 + i].c_str(), nullptr);
        return core::pages::crop_pages(doc, std::vector<std::size_t>(pages->begin(), pages->end()), f);
    });
}

// The options of all kinds are listed together, and stamp reads just those its kind uses: --digits
// and --top count for bates alone, --opacity and --picture for watermark alone, and --date for
// header, footer and pagenum.
probe::Registration stamp_registration{
    {"stamp",
     "IN OUT watermark|header|footer|pagenum|bates [--pages R] [--text T] [--size S] [--colour RRGGBB] "
     "[--align left|centre|right] [--margin M] [--start N] [--date D] [--font FAMILY] [--opacity O] [--angle A] "
     "[--behind 1] [--picture FILE] [--scale S] [--prefix P] [--suffix S] [--digits D] [--top 1]",
     stamp_command}};
probe::Registration unstamp_registration{{"unstamp", "IN OUT [--bates 1]", unstamp_command}};
probe::Registration crop_registration{{"crop", "IN OUT FX0 FY0 FX1 FY1 [--pages R]", crop_command}};

}  // namespace
