/*
 * Keeps redaction steps as dictionaries in an array under one key of the document catalog, reads
 * them back, and measures a saved file against them. redaction_step_object and read_step are the
 * two halves of one format, so a change to a key or to the order of numbers has to be made in
 * both. Reading the record falls back to defaults where entries are missing or damaged, while
 * append_redaction_step and check_saved_file report errors. check_saved_file takes the steps from
 * the bytes and counts the glyphs now centred in their areas; verified joins that fresh count with
 * the results stored in the steps.
 */
#include "core/audit/audit.hpp"

#include "core/pdf/date.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "pki/hash.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::audit {

namespace {

// Brings a number from the file into the unsigned range, because casting a double outside it is
// undefined. The negated test sends NaN to 0 along with zero and negatives. Fractions are cut, so
// 2.9 gives 2.
std::uint64_t to_count(double v) {
    if (!(v > 0)) return 0;
    // The literal is 2 to the power 64, the first value past the range; the largest uint64_t has
    // no exact double to compare with.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Gives a null object instead of throwing, so callers need only one isDictionary test before
// looking up the record key.
QPDFObjectHandle catalog(pdf::PdfDocument& doc) {
    try {
        QPDFObjectHandle root = doc.qpdf().getRoot();
        if (root.isDictionary()) return root;
    } catch (...) {
        // an unreadable catalog reads as none, as a missing one does
    }
    return QPDFObjectHandle::newNull();
}

// The record's number rule; a whole value too large for an integer still reads back as a real.
QPDFObjectHandle coordinate_object(double v) {
    QPDFObjectHandle number = pdf::number_object(v);
    // Digits alone, such as 100000000000000000000, would parse as an integer once saved; the added
    // ".0" keeps the value a real.
    if (number.isReal() && number.getRealValue().find_first_of(".eE") == std::string::npos)
        return QPDFObjectHandle::newReal(number.getRealValue() + ".0");
    return number;
}

// Expects a dictionary, which read_redaction_record makes sure of. Entries are read one by one, so
// a missing one leaves its default and the others still load.
RedactionStep read_step(QPDFObjectHandle dict) {
    RedactionStep step;
    step.when = pdf::text_entry(dict, "/When").value_or("");
    step.by = pdf::text_entry(dict, "/By").value_or("");
    step.source = pdf::text_entry(dict, "/Source").value_or("");
    step.source_sha256 = pdf::text_entry(dict, "/SourceSHA256").value_or("");
    QPDFObjectHandle areas = pdf::follow_references(dict.getKey("/Areas"));
    if (areas.isArray()) {
        for (const auto& item : areas.getArrayAsVector()) {
            const std::vector<double> n = pdf::numbers_in(item);
            // An area is a flat list: page from 0, four coordinates, characters removed,
            // characters left, cover result. [0 72 700 200 720 14 0 1] is an area on the first
            // page with 14 characters removed, none left, and covered. Shorter lists are passed
            // over and numbers after the eighth are ignored.
            if (n.size() < 8) continue;
            RecordedArea a;
            a.page = to_count(n[0]);
            a.rect = pdf::normalised({n[1], n[2], n[3], n[4]});
            a.chars_removed = to_count(n[5]);
            a.chars_left = to_count(n[6]);
            // Only the sign decides, matching the values 1, -1 and 0 of CoverCheck.
            a.cover_check = n[7] > 0 ? CoverCheck::Covered : n[7] < 0 ? CoverCheck::NoCoverBox : CoverCheck::NotCovered;
            step.areas.push_back(a);
        }
    }
    const std::vector<double> removed = pdf::numbers_in(dict.getKey("/Removed"));
    for (std::size_t i = 0; i < 4 && i < removed.size(); ++i) step.removed[i] = to_count(removed[i]);
    QPDFObjectHandle metadata = pdf::follow_references(dict.getKey("/MetadataRemoved"));
    step.metadata_removed = metadata.isBool() && metadata.getBoolValue();
    QPDFObjectHandle kept = pdf::follow_references(dict.getKey("/Kept"));
    if (auto v = pdf::number_value(kept)) step.kept = to_count(*v);
    // redaction_step_object leaves this key out for a count of 0 and never writes
    // /PicturesRemovedWhole, so such a step takes neither branch and keeps removed[1] as read.
    if (auto v = pdf::number_entry(dict, "/PicturesRepainted")) {
        step.pictures_repainted = to_count(*v);
    } else if (auto whole = pdf::number_entry(dict, "/PicturesRemovedWhole")) {
        // Written before repainted pictures had a key of their own: they were the second count.
        step.pictures_repainted = step.removed[1];
        // Has to follow the line above, which saves the old second count first. /Removed [5 3 0 1]
        // with /PicturesRemovedWhole 2 reads as 3 repainted and 2 removed whole.
        step.removed[1] = to_count(*whole);
    }
    return step;
}

}  // namespace

// The list lives outside the try block, so an exception at one entry still returns the steps
// before it. An entry that is not a dictionary is passed over and reading goes on.
std::vector<RedactionStep> read_redaction_record(pdf::PdfDocument& doc) {
    std::vector<RedactionStep> steps;
    try {
        QPDFObjectHandle root = catalog(doc);
        if (!root.isDictionary()) return steps;
        QPDFObjectHandle record = pdf::follow_references(root.getKey(std::string(kRecordKey)));
        if (!record.isArray()) return steps;
        for (const auto& item : record.getArrayAsVector()) {
            QPDFObjectHandle dict = pdf::follow_references(item);
            if (dict.isDictionary()) steps.push_back(read_step(dict));
        }
    } catch (...) {
        // A damaged record reads as far as it went.
    }
    return steps;
}

// Looks for the key alone, so it can be true where read_redaction_record returns no steps, for
// instance when the value is not an array.
bool has_redaction_record(pdf::PdfDocument& doc) {
    try {
        QPDFObjectHandle root = catalog(doc);
        return root.isDictionary() && root.hasKey(std::string(kRecordKey));
    } catch (...) {
        return false;
    }
}

// Counts are capped at INT64_MAX because PDF integers are written from a signed type; a larger
// count would turn negative and read back as 0.
QPDFObjectHandle redaction_step_object(const RedactionStep& step) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/When", pdf::string_to_pdf_text(step.when));
    dict.replaceKey("/By", pdf::string_to_pdf_text(step.by));
    dict.replaceKey("/Source", pdf::string_to_pdf_text(step.source));
    dict.replaceKey("/SourceSHA256", pdf::string_to_pdf_text(step.source_sha256));
    QPDFObjectHandle areas = QPDFObjectHandle::newArray();
    for (const auto& a : step.areas) {
        QPDFObjectHandle item = QPDFObjectHandle::newArray();
        item.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(std::min<std::uint64_t>(a.page, INT64_MAX))));
        for (double v : {a.rect.x0, a.rect.y0, a.rect.x1, a.rect.y1}) item.appendItem(coordinate_object(v));
        item.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(std::min<std::uint64_t>(a.chars_removed, INT64_MAX))));
        item.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(std::min<std::uint64_t>(a.chars_left, INT64_MAX))));
        // The enumerator's own number goes into the file, so renumbering CoverCheck would change
        // the meaning of records already saved.
        item.appendItem(QPDFObjectHandle::newInteger(static_cast<int>(a.cover_check)));
        areas.appendItem(item);
    }
    dict.replaceKey("/Areas", areas);
    QPDFObjectHandle removed = QPDFObjectHandle::newArray();
    for (std::uint64_t n : step.removed)
        removed.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(std::min<std::uint64_t>(n, INT64_MAX))));
    dict.replaceKey("/Removed", removed);
    dict.replaceKey("/MetadataRemoved", QPDFObjectHandle::newBool(step.metadata_removed));
    if (step.pictures_repainted > 0)
        dict.replaceKey("/PicturesRepainted", QPDFObjectHandle::newInteger(static_cast<long long>(
                                                  std::min<std::uint64_t>(step.pictures_repainted, INT64_MAX))));
    if (step.kept > 0)
        dict.replaceKey("/Kept", QPDFObjectHandle::newInteger(static_cast<long long>(std::min<std::uint64_t>(step.kept, INT64_MAX))));
    return dict;
}

// Earlier steps pass through RedactionStep, so they come out with the current keys: a step in the
// older picture form is written back in the new one. Keys that read_step does not read are not
// carried over.
pdf::CoreResult<void> append_redaction_step(pdf::PdfDocument& doc, const RedactionStep& step) {
    try {
        // Called directly and not through catalog(), which swallows exceptions, so that the
        // message of a failure reaches the caller.
        QPDFObjectHandle root = doc.qpdf().getRoot();
        if (!root.isDictionary()) return std::unexpected(pdf::CoreError::unreadable_catalog());
        QPDFObjectHandle record = QPDFObjectHandle::newArray();
        for (const auto& earlier : read_redaction_record(doc)) record.appendItem(redaction_step_object(earlier));
        record.appendItem(redaction_step_object(step));
        // Comes last, once the new array is complete: an exception while building it leaves the
        // existing record in place.
        root.replaceKey(std::string(kRecordKey), record);
    } catch (const std::exception& e) {
        return std::unexpected(pdf::CoreError::pdf(e.what()));
    }
    return {};
}

bool remove_redaction_record(pdf::PdfDocument& doc) {
    try {
        QPDFObjectHandle root = catalog(doc);
        if (!root.isDictionary() || !root.hasKey(std::string(kRecordKey))) return false;
        root.removeKey(std::string(kRecordKey));
        return true;
    } catch (...) {
        return false;
    }
}

// Cuts the first 12 digits at fixed places: four for the year, then two each for month, day, hour
// and minute. Seconds are dropped.
std::string format_pdf_date(std::string_view when) {
    const std::string_view digits = pdf::pdf_date_digits(when);
    if (digits.size() < 12) return std::string(when);
    const std::string d(digits.substr(0, 12));
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(8, 2) + ":" + d.substr(10, 2) +
           " UTC";
}

std::string removed_counts_text(const std::array<std::uint64_t, 4>& c) {
    auto part = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return part(c[0], "character", "characters") + ", " + part(c[1], "picture", "pictures") + ", " +
           part(c[2], "drawing", "drawings") + " and " + part(c[3], "comment or field", "comments or fields");
}

std::string repainted_text(std::uint64_t count) {
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " picture" : " pictures") + " repainted under the marks";
}

// NoCoverBox passes here, so an area without a cover box is judged by its character count alone.
bool area_clean(const RecordedArea& area) {
    return area.chars_left == 0 && area.cover_check != CoverCheck::NotCovered;
}

// With no areas all_of is true, and kept alone decides.
bool step_clean(const RedactionStep& step) {
    return step.kept == 0 && std::all_of(step.areas.begin(), step.areas.end(), area_clean);
}

std::string sha256_hex(std::string_view bytes) {
    const auto digest = pki::hash::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t b : digest) {
        // The high half goes first, so 0x0a becomes "0a"; 32 bytes give 64 digits.
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 15]);
    }
    return text;
}

// Loads the document anew on each call. check_saved_file keeps its own loaded copy instead, as it
// may need many pages.
pdf::CoreResult<render::PageText> page_glyphs(const pdf::SharedBytes& bytes, std::size_t page) {
    auto display = render::load_for_display(bytes);
    if (!display) return std::unexpected(display.error());
    if (page >= display->page_count()) return std::unexpected(pdf::CoreError::no_such_page(page));
    return render::page_text(*display, page);
}

namespace {

// Works on raw UTF-8 bytes. Empty text counts as blank, so chars_under ignores a glyph that
// carries no text.
bool blank_text(std::string_view text) {
    // Any Unicode white space: ASCII blanks, NBSP, the U+2000 block, line and paragraph
    // separators, the ideographic space.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= 9 && c <= 13)) { ++i; continue; }
        // substr stops at the end of the text, so a cut-off sequence simply compares unequal. The
        // branch for 0xe2 indexes bytes directly and needs its length test.
        if (text.substr(i, 2) == "\xc2\xa0" || text.substr(i, 2) == "\xc2\x85") { i += 2; continue; }
        if (text.substr(i, 3) == "\xe3\x80\x80" || text.substr(i, 3) == "\xe1\x9a\x80") { i += 3; continue; }
        if (text.size() - i >= 3 && c == 0xe2) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
            // Third bytes 80 to 8a are U+2000 to U+200A, a8 and a9 the line and paragraph
            // separators, af the narrow no-break space. U+200B, ending in 8b, is not white space
            // and counts as text.
            if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) { i += 3; continue; }
            if (b1 == 0x81 && b2 == 0x9f) { i += 3; continue; }
        }
        return false;
    }
    return true;
}

}  // namespace

// Takes the mean of the four corners as the centre, so a glyph that only brushes the rectangle is
// not counted. One reaching from x 10 to 20 has its centre at 15: within a rectangle that ends at
// 16, outside one that ends at 14.
std::uint64_t chars_under(const render::PageText& text, const pdf::Rect& rect) {
    std::uint64_t count = 0;
    for (const auto& g : text.glyphs) {
        if (g.recognised || blank_text(g.text)) continue;
        double cx = 0, cy = 0;
        for (const auto& p : g.quad) {
            cx += p.x;
            cy += p.y;
        }
        cx *= 0.25;
        cy *= 0.25;
        if (rect.contains({cx, cy})) ++count;
    }
    return count;
}

// Uses two readings of the same bytes: the opened document gives the record and page count, the
// renderer gives the text. A page whose text cannot be read ends in an error and is not taken for
// an empty one.
pdf::CoreResult<SavedFileCheck> check_saved_file(const pdf::SharedBytes& bytes) {
    SavedFileCheck check;
    auto opened = pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    check.steps = read_redaction_record(opened->document);
    std::size_t page_count = 0;
    try {
        page_count = opened->document.qpdf().getAllPages().size();
    } catch (const std::exception& e) {
        return std::unexpected(pdf::CoreError::pdf(e.what()));
    }
    std::vector<RecordedArea> areas;
    for (const auto& step : check.steps) areas.insert(areas.end(), step.areas.begin(), step.areas.end());
    // Brings the areas of all steps on one page together, so a single held text serves them. Pages
    // 0, 2, 0 become 0, 0, 2 and need two reads, not three.
    std::stable_sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
    // The renderer parses the file once; each page's text is read once.
    std::optional<render::DisplayDocument> display;
    std::optional<std::uint64_t> held_page;
    render::PageText held;
    for (const auto& area : areas) {
        // Pages count from 0, so page_count itself is already past the end. Such an area adds
        // nothing to chars_left.
        if (area.page >= page_count) continue;
        // An empty optional differs from every number, so the first area causes a read even on
        // page 0.
        if (held_page != area.page) {
            if (!display) {
                auto loaded = render::load_for_display(bytes);
                if (!loaded) return std::unexpected(loaded.error());
                display.emplace(std::move(*loaded));
            }
            // The renderer has parsed the file for itself, and its page count need not agree with
            // the one above.
            if (area.page >= display->page_count())
                return std::unexpected(pdf::CoreError::no_such_page(area.page));
            auto text = render::page_text(*display, area.page);
            if (!text) return std::unexpected(text.error());
            held = std::move(*text);
            held_page = area.page;
        }
        // A glyph under two overlapping areas is counted twice.
        check.chars_left += chars_under(held, area.rect);
    }
    std::uint64_t markers = 0;
    // An incremental update appends its own %%EOF, so three markers mean two earlier versions. The
    // test for 0 below keeps the unsigned subtraction from wrapping.
    for (std::size_t at = bytes->find("%%EOF"); at != std::string::npos; at = bytes->find("%%EOF", at + 1)) ++markers;
    check.earlier_versions = markers > 0 ? markers - 1 : 0;
    check.sha256 = sha256_hex(*bytes);
    return check;
}

// chars_left here is the new count, while step_clean looks at the stored ones; both must hold. A
// record without steps satisfies all_of, so a caller has to rule that case out itself, as
// report_flow does.
bool verified(const SavedFileCheck& check) {
    return check.chars_left == 0 && check.earlier_versions == 0 &&
           std::all_of(check.steps.begin(), check.steps.end(), step_clean);
}

}  // namespace core::audit
