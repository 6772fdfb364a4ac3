/*
 * Draws missing field appearances into a separate copy of the document and hands on the original
 * bytes followed by those objects. load_shown parses the bytes for display and passes them to
 * shown_bytes, which loads them again as a PdfDocument, has build_missing_appearances change that
 * copy, and appends what changed. Text, choices and push buttons share one AppearanceBatch, while
 * check boxes and radio buttons go through give_states one by one. When nothing is built or a step
 * fails, shown_bytes returns the very pointer it was given, and load_shown relies on that to skip
 * a second parse.
 */
#include "core/forms/shown.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"

#include <map>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

bool shows_text(const FormField& f) {
    return std::holds_alternative<kind::Text>(f.kind) || std::holds_alternative<kind::Choice>(f.kind);
}

bool has_normal_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget) {
    auto dict = doc.qpdf().getObject(widget);
    if (!dict.isDictionary()) return false;
    auto ap = pdf::follow_references(dict.getKey("/AP"));
    if (!ap.isDictionary()) return false;
    auto n = pdf::follow_references(ap.getKey("/N"));
    // /N is a stream for a single look or a dictionary of looks by state, so either counts; what
    // it holds is not looked into.
    return n.isStream() || n.isDictionary();
}

std::string masked(std::string_view value) {
    std::string out;
    // Counts code points, not bytes: a euro sign and a digit, four bytes in all, give two bullets.
    for (std::size_t n = base::utf8_decode(value).size(); n > 0; --n) out += "\xE2\x80\xA2";
    return out;
}

std::string button_caption(pdf::PdfDocument& doc, pdf::ObjectId widget) {
    auto dict = doc.qpdf().getObject(widget);
    auto mk = pdf::follow_references(dict.getKey("/MK"));
    if (!mk.isDictionary()) return {};
    auto caption = pdf::follow_references(mk.getKey("/CA"));
    return caption.isString() ? pdf::pdf_text_to_string(caption.getStringValue()) : std::string();
}

// A check box or radio button given on and off states. Without an appearance the widget's
// on-state is only named by its AS, or for a check box by its value.
void give_states(pdf::PdfDocument& doc, const FormField& f) {
    auto widget = doc.qpdf().getObject(f.widget);
    if (!widget.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the widget"));
    const bool radio = std::holds_alternative<kind::RadioButton>(f.kind);
    std::string on = f.on_state;
    bool checked = f.checked;
    auto as = widget.getKey("/AS");
    // An /AS other than /Off names the on-state outright. With no /AS, a check box's value names
    // it: the value "Paid" gives the state Paid, checked. A radio button's value belongs to its
    // whole group and may name another button, so it is not used here.
    if (as.isName() && as.getName() != "/Off") {
        on = as.getName().substr(1);
    } else if (!as.isName() && !radio && !f.value.empty() && f.value != "Off") {
        on = f.value;
        checked = true;
    }
    if (on.empty()) on = "Yes";
    widget.replaceKey("/AP", shown_on_off_appearance(doc, f.widget, on, f.rect.x1 - f.rect.x0, f.rect.y1 - f.rect.y0, radio));
    // An /AS already there stays, since it holds the current state; only a missing one is written.
    if (!as.isName()) widget.replaceKey("/AS", QPDFObjectHandle::newName(checked ? "/" + on : "/Off"));
}

// The objects made for the appearances: whatever the widgets' AP reach that the file did not
// hold before.
void collect_new(QPDFObjectHandle obj, const std::map<QPDFObjGen, QPDFXRefEntry>& old, std::set<pdf::ObjectId>& found,
                 int depth) {
    if (depth > 32) return;
    if (obj.isIndirect()) {
        const auto id = obj.getObjGen();
        // found is both the result and the mark of visited objects, so reference loops end here.
        // An object the file already held is not followed further, as the update need not repeat
        // it.
        if (old.contains(id) || !found.insert(id).second) return;
    }
    if (obj.isStream()) obj = obj.getDict();
    if (obj.isDictionary()) {
        for (const auto& key : obj.getKeys()) collect_new(obj.getKey(key), old, found, depth + 1);
    } else if (obj.isArray()) {
        for (int i = 0, n = obj.getArrayNItems(); i < n; ++i) collect_new(obj.getArrayItem(i), old, found, depth + 1);
    }
}

}  // namespace

bool form_asks_for_appearances(pdf::PdfDocument& doc) {
    try {
        auto acroform = pdf::follow_references(doc.qpdf().getRoot().getKey("/AcroForm"));
        if (!acroform.isDictionary()) return false;
        auto need = pdf::follow_references(acroform.getKey("/NeedAppearances"));
        return need.isBool() && need.getBoolValue();
    } catch (const std::exception&) {
        return false;
    }
}

bool needs_built_appearance(pdf::PdfDocument& doc, const FormField& f, bool form_asks) {
    if (f.hidden || std::holds_alternative<kind::Signature>(f.kind)) return false;
    // When the form asks, text and choice fields are built even over an appearance they have;
    // buttons are built only if they have none.
    if (form_asks && shows_text(f)) return true;
    try {
        return !has_normal_appearance(doc, f.widget);
    } catch (const std::exception&) {
        return false;
    }
}

pdf::CoreResult<bool> add_value_appearance(AppearanceBatch& batch, const FormField& f) {
    if (const auto* text = std::get_if<kind::Text>(&f.kind)) {
        if (auto added = batch.add_text(f.widget, text->password ? masked(f.value) : f.value, text->multiline); !added)
            return std::unexpected(added.error());
        return true;
    }
    const auto* choice = std::get_if<kind::Choice>(&f.kind);
    if (!choice) return false;
    std::vector<std::string> rows;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < choice->options.size(); ++i) {
        rows.push_back(choice->options[i].second);
        // The first text is compared with the stored value, the second gets drawn: with ("de",
        // "Germany"), ("fr", "France") and the value "fr", selected is 1 and a combo shows
        // "France". Of equal export values the first wins.
        if (!selected && choice->options[i].first == f.value) selected = i;
    }
    // A combo value that matches no option is drawn as it stands, since such a field may hold
    // typed text; a list then has no row selected.
    auto added = choice->combo ? batch.add_text(f.widget, selected ? rows[*selected] : f.value, false)
                               : batch.add_list(f.widget, rows, selected);
    if (!added) return std::unexpected(added.error());
    return true;
}

pdf::CoreResult<bool> build_value_appearance(pdf::PdfDocument& doc, const FormField& f) {
    if (std::holds_alternative<kind::CheckBox>(f.kind) || std::holds_alternative<kind::RadioButton>(f.kind)) {
        auto given = pdf::guarded([&]() -> pdf::CoreResult<void> {
            give_states(doc, f);
            return {};
        });
        if (!given) return std::unexpected(given.error());
        return true;
    }
    const bool button = std::holds_alternative<kind::PushButton>(f.kind);
    if (!button && !shows_text(f)) return false;
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (button) {
        auto caption = pdf::guarded([&]() -> pdf::CoreResult<std::string> { return button_caption(doc, f.widget); });
        if (!caption) return std::unexpected(caption.error());
        if (auto added = batch->add_button(f.widget, *caption); !added) return std::unexpected(added.error());
    } else if (auto added = add_value_appearance(*batch, f); !added) {
        return std::unexpected(added.error());
    }
    // finish is called on an rvalue and uses the batch up, so it comes after the last add.
    if (auto finished = std::move(*batch).finish(); !finished) return std::unexpected(finished.error());
    return true;
}

pdf::CoreResult<std::vector<pdf::ObjectId>> build_missing_appearances(pdf::PdfDocument& doc) {
    const bool asks = form_asks_for_appearances(doc);
    std::vector<const FormField*> states;  // check boxes and radio buttons
    std::vector<pdf::ObjectId> built;
    std::set<pdf::ObjectId> seen;
    const auto fields = read_fields(doc);
    std::optional<AppearanceBatch> batch;
    for (const auto& f : fields) {
        // A widget listed on two pages, or twice, is drawn once.
        if (!needs_built_appearance(doc, f, asks) || seen.contains(f.widget)) continue;
        if (std::holds_alternative<kind::CheckBox>(f.kind) || std::holds_alternative<kind::RadioButton>(f.kind)) {
            seen.insert(f.widget);
            states.push_back(&f);
            continue;
        }
        // Started at the first widget that needs it, so a form where only check boxes lack a look
        // makes no batch.
        if (!batch) {
            auto started = AppearanceBatch::start(doc);
            if (!started) return std::unexpected(started.error());
            batch.emplace(std::move(*started));
        }
        // A widget that cannot be drawn keeps the look it had; the others are drawn all the same.
        if (std::holds_alternative<kind::PushButton>(f.kind)) {
            std::string caption;
            try {
                caption = button_caption(doc, f.widget);
            } catch (const std::exception&) {
                // Drawn without a caption.
            }
            if (!batch->add_button(f.widget, caption)) continue;
        } else if (auto added = add_value_appearance(*batch, f); !added || !*added) {
            continue;
        }
        // Marked only once drawn, so a widget that failed is tried again if it is listed a second
        // time.
        seen.insert(f.widget);
        built.push_back(f.widget);
    }
    // A failure here returns before any check box or radio button is changed, and the list in
    // built is dropped with it.
    if (batch)
        if (auto finished = std::move(*batch).finish(); !finished) return std::unexpected(finished.error());
    for (const FormField* f : states) {
        try {
            give_states(doc, *f);
            built.push_back(f->widget);
        } catch (const std::exception&) {
            // This one keeps the look it had.
        }
    }
    return built;
}

pdf::SharedBytes shown_bytes(const pdf::SharedBytes& bytes, render::DisplayDocument& parsed) {
    if (!bytes || !render::form_lacks_appearances(parsed)) return bytes;
    try {
        // A file the renderer reads (none that needs a password) is read so too; an encrypted
        // one has its update encrypted as it is.
        pdf::PdfDocument doc = pdf::load_pdf_raw(bytes, "");
        // Taken before anything is built: collect_new tells new objects from old by this table.
        // Read later, it could list the new ones as well, and the update would refer to objects it
        // leaves out.
        const auto old = doc.qpdf().getXRefTable();
        auto built = build_missing_appearances(doc);
        if (!built || built->empty()) return bytes;
        // The widgets go in first, being old objects whose /AP changed. collect_new would skip
        // them as already in the file, so it starts from their /AP.
        std::set<pdf::ObjectId> written(built->begin(), built->end());
        for (const auto& widget : *built) collect_new(doc.qpdf().getObject(widget).getKey("/AP"), old, written, 0);
        auto appended = pdf::append_objects(doc, std::vector<pdf::ObjectId>(written.begin(), written.end()));
        if (!appended) return bytes;
        return std::make_shared<const std::string>(std::move(*appended));
    } catch (const std::exception&) {
        // The object model cannot read what the renderer can: the file shows as it is.
        return bytes;
    }
}

pdf::SharedBytes shown_bytes(const pdf::SharedBytes& bytes) {
    auto parsed = render::load_for_display(bytes);
    if (!parsed) return bytes;
    return shown_bytes(bytes, *parsed);
}

pdf::CoreResult<ShownDocument> load_shown(pdf::SharedBytes bytes) {
    auto parsed = render::load_for_display(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    auto shown = shown_bytes(bytes, *parsed);
    // Compares pointers, not contents: the same pointer means no update was made and the first
    // parse still fits.
    if (shown == bytes) return ShownDocument{std::move(*parsed), std::move(bytes)};
    auto again = render::load_for_display(shown);
    // If the extended bytes do not parse, the first parse is returned with the original bytes, so
    // the pair still matches.
    if (!again) return ShownDocument{std::move(*parsed), std::move(bytes)};
    return ShownDocument{std::move(*again), std::move(shown)};
}

}  // namespace core::forms
