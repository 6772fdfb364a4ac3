/*
 * Paints annotations into page content and then takes them out of the document. One routine does
 * the work for the three public calls, which differ in the kinds they take. For each page it
 * decides what happens to every annotation, collects the drawing operators, appends them once and
 * writes a new Annots array. Objects are removed after the last page, together with field parents
 * left without children, and the nulls this leaves in lists are cleared last.
 */
#include "core/annots/flatten.hpp"

#include "core/annots/comments.hpp"
#include "core/content/content.hpp"
#include "core/content/picture.hpp"
#include "core/forms/appearance.hpp"
#include "core/forms/forms.hpp"
#include "core/forms/shown.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace core::annots {

namespace {

// The normal appearance stream the annotation shows now, or null.
QPDFObjectHandle normal_appearance(pdf::PdfDocument& doc, QPDFObjectHandle annot) {
    // N is either the stream itself or a dictionary of states, from which AS picks one: with AS
    // /Yes the stream under /Yes is taken. A missing AS, or one naming a state that N lacks, gives
    // null.
    auto ap = pdf::follow_references(annot.getKey("/AP"));
    if (!ap.isDictionary()) return QPDFObjectHandle::newNull();
    auto n_entry = ap.getKey("/N");
    auto n = pdf::follow_references(n_entry);
    if (n.isStream()) return n;
    if (!n.isDictionary()) return QPDFObjectHandle::newNull();
    auto as = annot.getKey("/AS");
    if (!as.isName() || !n.hasKey(as.getName())) return QPDFObjectHandle::newNull();
    auto stream = pdf::follow_references(n.getKey(as.getName()));
    return stream.isStream() ? stream : QPDFObjectHandle::newNull();
}

// "q <placement> cm /name Do Q" for the appearance fitted into the annotation's rectangle.
std::optional<std::string> drawing(pdf::PdfDocument& doc, pdf::ObjectId page, QPDFObjectHandle annot,
                                   QPDFObjectHandle appearance, bool& resource_failed, pdf::CoreError& error) {
    // An empty result has two meanings: the annotation cannot be drawn and may stay, or, with
    // resource_failed set, the page could not take the resource and the caller must stop with the
    // error.
    auto rect = pdf::read_rect(annot.getKey("/Rect"));
    if (!rect) return std::nullopt;
    auto bbox = pdf::read_rect(appearance.getDict().getKey("/BBox"));
    if (!bbox) return std::nullopt;
    pdf::Matrix matrix = pdf::identity_matrix;
    auto m = pdf::follow_references(appearance.getDict().getKey("/Matrix"));
    if (m.isArray() && m.getArrayNItems() == 6) {
        bool numbers = true;
        double read[6] = {};
        for (int i = 0; i < 6; ++i) {
            auto v = pdf::number_value(pdf::follow_references(m.getArrayItem(i)));
            if (!v) numbers = false;
            else read[i] = *v;
        }
        // One entry that is not a number discards the whole matrix; a half-read one would distort
        // the drawing.
        matrix = numbers ? pdf::Matrix{read[0], read[1], read[2], read[3], read[4], read[5]} : pdf::identity_matrix;
    }
    // The Do operator applies the form's own Matrix, so the placement maps the box as it lies
    // after that matrix. Example: BBox 0 0 100 50 with Matrix [0 1 -1 0 0 0] becomes -50 0 0 100;
    // for Rect 200 300 250 400 both scales are 1 and the offset is 200 + 50 = 250 across and 300
    // up.
    auto t = content::transformed_bbox(matrix, *bbox);
    const double tw = t.x1 - t.x0, th = t.y1 - t.y0;
    // The scales divide by these extents, so a box without width or height counts as not drawable.
    if (std::abs(tw) < 1e-9 || std::abs(th) < 1e-9) return std::nullopt;
    const double sx = (rect->x1 - rect->x0) / tw, sy = (rect->y1 - rect->y0) / th;
    pdf::Matrix place{sx, 0, 0, sy, rect->x0 - sx * t.x0, rect->y0 - sy * t.y0};
    auto name = content::add_page_resource(doc, page, "XObject", appearance.getObjGen());
    if (!name) {
        resource_failed = true;
        error = name.error();
        return std::nullopt;
    }
    // The q and Q pair keeps this placement from carrying over to the next annotation's drawing,
    // which follows in the same string.
    return "q\n" + content::matrix_operator(place) + "/" + *name + " Do\nQ\n";
}

// Direct dictionaries inside an object (an AcroForm written into the catalog) count too.
void drop_nulls_in(QPDFObjectHandle dict, int depth) {
    for (const char* key : {"/Kids", "/Fields", "/Annots", "/CO"}) {
        auto array = dict.getKey(key);
        // Arrays held by reference are passed over; those written directly into the dictionary are
        // handled. A reference to a removed object reads as null, which is how its entry is found.
        if (!array.isArray() || array.isIndirect()) continue;
        bool has_null = false;
        for (auto& item : array.getArrayAsVector()) has_null = has_null || item.isNull();
        if (!has_null) continue;
        auto kept = QPDFObjectHandle::newArray();
        for (auto& item : array.getArrayAsVector())
            if (!item.isNull()) kept.appendItem(item);
        dict.replaceKey(key, kept);
    }
    // Direct dictionaries are followed down to the fourth level below the starting object.
    // Referenced ones are not entered, since they get their own turn in the walk over all objects,
    // and so a loop of references cannot trap the recursion.
    if (depth >= 4) return;
    for (const auto& key : dict.getKeys()) {
        auto value = dict.getKey(key);
        if (value.isDictionary() && !value.isIndirect()) drop_nulls_in(value, depth + 1);
    }
}

void drop_nulls_in_lists(pdf::PdfDocument& doc) {
    for (auto& object : doc.qpdf().getAllObjects())
        if (object.isDictionary()) drop_nulls_in(object, 0);
}

// Which annotations a run takes. Links stay under all three choices.
enum class Take : std::uint8_t { AllButLinks, Widgets, Comments };

pdf::CoreResult<FlattenReport> flatten_annots(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages,
                                              Take take) {
    FlattenReport report;
    std::map<pdf::ObjectId, forms::FormField> records;
    // The key is the widget's object id, so the loop below can find the field for an annotation.
    // If a widget is listed twice, its first record is kept.
    for (auto& f : forms::read_fields(doc)) records.emplace(f.widget, std::move(f));
    // Gathered over all the pages; the parents can be judged only when it is complete.
    std::set<pdf::ObjectId> removed;
    // A form that asks viewers to rebuild appearances shows its values only through them:
    // the stored streams may be empty, so text and choice fields are redrawn from V.
    const bool rebuild_text = forms::form_asks_for_appearances(doc);
    return pdf::guarded([&]() -> pdf::CoreResult<FlattenReport> {
        for (std::size_t index : pages) {
            auto page_id = pdf::page_id(doc, index);
            if (!page_id) return std::unexpected(page_id.error());
            std::string content;
            // Each entry's fate in Annots order; a popup waits for the note it belongs to.
            enum class Fate { Keep, Remove, Popup };
            std::vector<std::pair<QPDFObjectHandle, Fate>> fates;
            // Annotations that keep their place on this page, looked up when the fate of the
            // popups is settled.
            std::set<pdf::ObjectId> staying;
            for (const auto& id : pdf::page_annot_ids(doc, *page_id)) {
                auto annot = doc.qpdf().getObject(id);
                // Such an entry gets no fate, so it drops out of the new Annots without being
                // counted.
                if (!annot.isDictionary()) continue;
                auto subtype_entry = annot.getKey("/Subtype");
                std::string subtype = subtype_entry.isName() ? subtype_entry.getName() : "";
                auto f_entry = annot.getKey("/F");
                const bool hidden = f_entry.isInteger() && (f_entry.getIntValue() & 2);
                const bool widget = subtype == "/Widget";
                // This test comes before the one for hidden annotations, so a hidden link stays,
                // and so does anything outside the chosen kind. None of these is counted in the
                // report.
                if (subtype == "/Link" || (take == Take::Widgets && !widget) || (take == Take::Comments && widget)) {
                    fates.emplace_back(annot, Fate::Keep);
                    staying.insert(id);
                    continue;
                }
                auto record = records.find(id);
                // Also ahead of the hidden test: a signed field that is hidden is kept rather than
                // removed.
                if (record != records.end() && record->second.is_signed) {
                    // A signature covers the bytes it was made over; it stays a live field.
                    fates.emplace_back(annot, Fate::Keep);
                    staying.insert(id);
                    ++report.kept_signed;
                    continue;
                }
                if (subtype == "/Popup") {
                    fates.emplace_back(annot, Fate::Popup);
                    continue;
                }
                if (hidden) {
                    fates.emplace_back(annot, Fate::Remove);
                    continue;
                }
                // What a reader would build for the field is built and drawn: its value as this
                // program draws it.
                if (record != records.end() && forms::needs_built_appearance(doc, record->second, rebuild_text))
                    (void)forms::build_value_appearance(doc, record->second);
                // Read after the rebuild above, so that a newly made stream is the one drawn.
                auto appearance = normal_appearance(doc, annot);
                // A field still without a usable stream gets another attempt; an error from it
                // counts as nothing built, and the field then ends up as undrawable.
                if (appearance.isNull() && record != records.end() && forms::build_value_appearance(doc, record->second).value_or(false))
                    appearance = normal_appearance(doc, annot);
                // Another program's comment may rely on the viewer to draw it: it gets the drawing
                // this program would make for its kind.
                if (appearance.isNull() && !widget) {
                    auto built = build_comment_appearance(doc, id);
                    if (built && *built) appearance = normal_appearance(doc, annot);
                }
                std::optional<std::string> drawn;
                bool resource_failed = false;
                pdf::CoreError error;
                if (!appearance.isNull()) drawn = drawing(doc, *page_id, annot, appearance, resource_failed, error);
                // Ends the whole run, unlike a missing drawing, which leaves just this annotation
                // in place.
                if (resource_failed) return std::unexpected(error);
                if (!drawn) {
                    fates.emplace_back(annot, Fate::Keep);
                    staying.insert(id);
                    ++report.kept_undrawable;
                    continue;
                }
                // Drawings are joined in Annots order, so a later annotation paints over an
                // earlier one, as it did when live.
                content += *drawn;
                fates.emplace_back(annot, Fate::Remove);
            }
            // A popup stays with a note that could not be drawn, so that note keeps its text.
            auto kept = QPDFObjectHandle::newArray();
            // A second pass is needed because a popup may stand before its note in Annots, when
            // the note's fate is not yet known. A popup whose parent is missing or not staying is
            // removed.
            for (auto& [annot, fate] : fates) {
                if (fate == Fate::Popup) {
                    auto parent = pdf::parent_of(annot);
                    fate = parent && staying.contains(parent->getObjGen()) ? Fate::Keep : Fate::Remove;
                }
                if (fate == Fate::Keep) {
                    kept.appendItem(annot);
                } else {
                    removed.insert(annot.getObjGen());
                    // Counts hidden annotations and popups too, although nothing was drawn for
                    // them.
                    ++report.removed;
                }
            }
            if (!content.empty())
                if (auto appended = content::append_page_content(doc, *page_id, content, false); !appended)
                    return std::unexpected(appended.error());
            auto page = doc.qpdf().getObject(*page_id);
            if (!page.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the page"));
            page.replaceKey("/Annots", kept);
        }

        std::set<pdf::ObjectId> ancestors;
        for (const auto& id : removed) {
            bool first = true;
            // The walk starts at the removed annotation itself, which is skipped, and goes up
            // through its parents. It stops at a parent already recorded, as an earlier walk went
            // on from there.
            for (QPDFObjectHandle node : pdf::Lineage(doc.qpdf().getObject(id), 1 + pdf::kFieldTreeLevels)) {
                if (std::exchange(first, false)) continue;
                if (!ancestors.insert(node.getObjGen()).second) break;
            }
        }
        std::set<pdf::ObjectId> doomed = removed;
        for (const auto& id : ancestors) {
            // A parent stays while one of its referenced kids was not removed. With two widgets of
            // which one is flattened it stays; with both flattened, or with no Kids array, it goes
            // too.
            auto kids = pdf::follow_references(doc.qpdf().getObject(id).getKey("/Kids"));
            bool keeps_one = false;
            if (kids.isArray())
                for (auto& kid : kids.getArrayAsVector())
                    keeps_one = keeps_one || (kid.isIndirect() && !removed.contains(kid.getObjGen()));
            if (!keeps_one) doomed.insert(id);
        }
        pages::remove_objects(doc, doomed);
        // Has to follow the removal, because the references turn null only then.
        drop_nulls_in_lists(doc);
        return report;
    });
}

}  // namespace

pdf::CoreResult<FlattenReport> flatten_page(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages,
                                            bool forms_only) {
    return flatten_annots(doc, pages, forms_only ? Take::Widgets : Take::AllButLinks);
}

pdf::CoreResult<FlattenReport> flatten_comments(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages) {
    return flatten_annots(doc, pages, Take::Comments);
}

pdf::CoreResult<FlattenReport> flatten_form(pdf::PdfDocument& doc) {
    std::vector<std::size_t> all(pdf::page_ids(doc).size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // Just widgets are taken, so the counts tested below speak of widgets alone; comments and
    // links pass through uncounted.
    auto report = flatten_page(doc, all, true);
    if (!report) return report;
    // A field left on a page (signed, or not drawable) still needs its form dictionary.
    if (report->removed > 0 && report->kept_signed == 0 && report->kept_undrawable == 0) {
        try {
            doc.qpdf().getRoot().removeKey("/AcroForm");
        } catch (const std::exception&) {
            // The form dictionary stays with no fields in it; the pages are flat all the same.
        }
    }
    return report;
}

}  // namespace core::annots
