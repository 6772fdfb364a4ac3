/*
 * Places new form fields on a page as AcroForm dictionaries and gives them their first look.
 * create_field chooses a branch by kind; the branch looks up the page, builds a dictionary under a
 * free name and, except for radio buttons, passes it to add_field, which makes it an indirect
 * object and enters it in the page's Annots and then the AcroForm's Fields. For radio buttons
 * Fields lists the group, while the button itself goes into the page's Annots and the group's
 * Kids. Text and choice fields are drawn after they are added, because the drawing functions take
 * an object id; the other kinds get their AP beforehand. A failed step ends the call and its error
 * goes to the caller.
 */
#include "core/forms/create.hpp"

#include "core/base/utf.hpp"
#include "core/forms/appearance.hpp"
#include "core/forms/format.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

// Indexed by the numeric value of PlacementKind, so the order has to follow that enum. A new kind
// needs its entry at the same position, since a blank name is looked up here before the switch can
// turn the kind down.
constexpr const char* kDefaultNames[] = {"Text", "Notes", "Number", "Date", "Check box", "Choice", "Dropdown", "List",
                                         "Signature"};
// Size 0 makes the text as large as fits. The name Helv resolves through the AcroForm's DR, where
// register_field makes sure the font exists.
constexpr const char* kTextDa = "/Helv 0 Tf 0 g";
constexpr const char* kListDa = "/Helv 10 Tf 0 g";

QPDFObjectHandle name(const char* n) { return QPDFObjectHandle::newName(n); }

// Turns a missing page into an error. The creating functions call this before they make any
// object, so a bad page index leaves the document as it was.
pdf::CoreResult<pdf::ObjectId> page_of(pdf::PdfDocument& doc, std::size_t page) {
    auto id = pdf::page_id(doc, page);
    if (!id) return std::unexpected(pdf::CoreError::no_such_page(page));
    return *id;
}

// Gives the entries that tie a widget to its page. P is a reference to the page object, and F 4 is
// the Print flag, without which the field would be left off paper. The result is a direct
// dictionary: callers copy Rect, P and F out of it into the one they store.
QPDFObjectHandle widget_start(pdf::PdfDocument& doc, pdf::ObjectId page, const pdf::Rect& rect) {
    auto w = QPDFObjectHandle::newDictionary();
    w.replaceKey("/Type", name("/Annot"));
    w.replaceKey("/Subtype", name("/Widget"));
    w.replaceKey("/Rect", pdf::rect_to_array(rect));
    w.replaceKey("/P", doc.qpdf().getObject(page));
    w.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    return w;
}

// Grey border (BC) and very light blue fill (BG), as RGB parts from 0 to 1. Being in MK, they are
// also there for whoever redraws the field later.
QPDFObjectHandle look() {
    auto mk = QPDFObjectHandle::newDictionary();
    auto reals = [](double a, double b, double c) {
        auto array = QPDFObjectHandle::newArray();
        for (double v : {a, b, c}) array.appendItem(pdf::single_real(v));
        return array;
    };
    mk.replaceKey("/BC", reals(0.45, 0.45, 0.45));
    mk.replaceKey("/BG", reals(0.96, 0.97, 1));
    return mk;
}

// Adds the widget, links it into the page and lists it in the AcroForm.
pdf::CoreResult<pdf::ObjectId> add_field(pdf::PdfDocument& doc, pdf::ObjectId page, QPDFObjectHandle widget) {
    pdf::ObjectId id;
    auto made = pdf::guarded([&]() -> pdf::CoreResult<void> {
        id = doc.qpdf().makeIndirectObject(widget).getObjGen();
        return {};
    });
    if (!made) return std::unexpected(made.error());
    // Both steps need the id, so the object is made first. The page's Annots make the widget
    // visible and clickable, the AcroForm's Fields make it part of the form; one without the other
    // is not a working field.
    if (auto linked = add_widget_to_page(doc, page, id); !linked) return std::unexpected(linked.error());
    if (auto registered = register_field(doc, id); !registered) return std::unexpected(registered.error());
    return id;
}

// Adds one button to the radio group called wanted, or starts that group. Placing two buttons
// under the name "Size" thus gives one field with two widgets, not "Size" and "Size 2".
pdf::CoreResult<pdf::ObjectId> create_radio(pdf::PdfDocument& doc, std::size_t page_index, const pdf::Rect& rect,
                                            const std::string& wanted) {
    auto page = page_of(doc, page_index);
    if (!page) return std::unexpected(page.error());
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        std::optional<pdf::ObjectId> parent;
        // A radio field that is its own widget is passed over, as it has no separate parent whose
        // Kids could take another button. In that case a new group is started, under a name
        // unique_field_name finds free.
        for (const auto& f : read_fields(doc))
            if (std::holds_alternative<kind::RadioButton>(f.kind) && f.name == wanted && f.field != f.widget) {
                parent = f.field;
                break;
            }
        if (!parent) {
            auto group = QPDFObjectHandle::newDictionary();
            group.replaceKey("/FT", name("/Btn"));
            // 49152 is 32768 (Radio) plus 16384 (NoToggleToOff): clicking the button that is on
            // does not turn it off.
            group.replaceKey("/Ff", QPDFObjectHandle::newInteger(49152));
            group.replaceKey("/T", pdf::string_to_pdf_text(unique_field_name(doc, wanted)));
            group.replaceKey("/V", name("/Off"));
            group.replaceKey("/Kids", QPDFObjectHandle::newArray());
            parent = doc.qpdf().makeIndirectObject(group).getObjGen();
            // Only the group goes into Fields. Its buttons are reached through Kids, and listing
            // them here too would make them fields of their own.
            if (auto registered = register_field(doc, *parent); !registered) return std::unexpected(registered.error());
        }
        std::vector<pdf::ObjectId> widgets;
        collect_widgets(doc, *parent, widgets, 0);
        // The group's V names the on state of the chosen button, so each button needs a state of
        // its own. Counting starts after the number of widgets and skips taken names: with Choice1
        // and Choice3 present, n starts at 3, finds Choice3 taken and settles on Choice4.
        std::set<std::string> taken;
        for (const auto& w : widgets) taken.insert(on_state_name(doc, doc.qpdf().getObject(w)));
        std::string on;
        for (std::size_t n = widgets.size() + 1;; ++n) {
            on = "Choice" + std::to_string(n);
            if (!taken.contains(on)) break;
        }
        auto widget = QPDFObjectHandle::newDictionary();
        widget.replaceKey("/Type", name("/Annot"));
        widget.replaceKey("/Subtype", name("/Widget"));
        // FT, Ff, T and V are left out here because the button inherits them from the group.
        widget.replaceKey("/Parent", doc.qpdf().getObject(*parent));
        auto start = widget_start(doc, *page, rect);
        for (const char* key : {"/Rect", "/P", "/F"}) widget.replaceKey(key, start.getKey(key));
        widget.replaceKey("/AS", name("/Off"));
        widget.replaceKey("/AP", on_off_appearance(doc, on, rect.x1 - rect.x0, rect.y1 - rect.y0, true));
        auto id = doc.qpdf().makeIndirectObject(widget).getObjGen();
        if (auto linked = add_widget_to_page(doc, *page, id); !linked) return std::unexpected(linked.error());
        auto parent_dict = doc.qpdf().getObject(*parent);
        auto kids = pdf::follow_references(parent_dict.getKey("/Kids"));
        // Kids is rebuilt as a new array holding the old entries in order plus the new button. An
        // indirect array is therefore replaced in the group and not changed in place; a missing
        // one counts as empty.
        auto new_kids = QPDFObjectHandle::newArray();
        if (kids.isArray())
            for (auto& kid : kids.getArrayAsVector()) new_kids.appendItem(kid);
        new_kids.appendItem(doc.qpdf().getObject(id));
        parent_dict.replaceKey("/Kids", new_kids);
        return id;
    });
}

}  // namespace

// Trims the name, falls back to "Field" when nothing is left, and otherwise counts up from 2: with
// "Total" and "Total 2" in use, "Total" becomes "Total 3". The comparison is exact, case included.
// Call it before the new field is registered, or the field's own name counts as taken.
std::string unique_field_name(pdf::PdfDocument& doc, std::string_view wanted) {
    std::set<std::string> names;
    for (const auto& f : read_fields(doc)) names.insert(f.name);
    std::string base(base::trim_unicode_white_space(wanted));
    if (base.empty()) base = "Field";
    if (!names.contains(base)) return base;
    for (std::size_t n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!names.contains(candidate)) return candidate;
    }
}

// Appends the field without looking whether it is already listed, so call it once per field, and
// for a radio group with the group, not its buttons.
pdf::CoreResult<void> register_field(pdf::PdfDocument& doc, pdf::ObjectId field) {
    auto acroform_id = pdf::ensure_acroform(doc);
    if (!acroform_id) return std::unexpected(acroform_id.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto acroform = doc.qpdf().getObject(*acroform_id);
        // Throws if the object is no dictionary, before any key has been changed.
        acroform.assertDictionary();
        auto dr = pdf::follow_references(acroform.getKey("/DR"));
        auto fonts = dr.isDictionary() ? pdf::follow_references(dr.getKey("/Font")) : QPDFObjectHandle::newNull();
        // An existing Helv is kept, whatever font it names. Otherwise DR and its Font dictionary
        // are copied before the entry is added: the document's other fonts and resources stay, and
        // a dictionary that other objects also refer to is not altered.
        if (!(fonts.isDictionary() && fonts.hasKey("/Helv"))) {
            auto helv = QPDFObjectHandle::newDictionary();
            helv.replaceKey("/Type", name("/Font"));
            helv.replaceKey("/Subtype", name("/Type1"));
            helv.replaceKey("/BaseFont", name("/Helvetica"));
            helv.replaceKey("/Encoding", name("/WinAnsiEncoding"));
            auto new_dr = dr.isDictionary() ? dr.shallowCopy() : QPDFObjectHandle::newDictionary();
            auto new_fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
            new_fonts.replaceKey("/Helv", doc.qpdf().makeIndirectObject(helv));
            new_dr.replaceKey("/Font", new_fonts);
            acroform.replaceKey("/DR", new_dr);
        }
        // A default the document already has is left alone, since its existing fields may inherit
        // it.
        if (!acroform.hasKey("/DA")) acroform.replaceKey("/DA", QPDFObjectHandle::newString(kTextDa));
        auto fields = pdf::follow_references(acroform.getKey("/Fields"));
        auto list = QPDFObjectHandle::newArray();
        if (fields.isArray())
            for (auto& item : fields.getArrayAsVector()) list.appendItem(item);
        list.appendItem(doc.qpdf().getObject(field));
        acroform.replaceKey("/Fields", list);
        return {};
    });
}

// Touches only the page's Annots; the widget's own P entry must already point to the same page. As
// Annots may be an indirect array, the page gets a new direct one with the old entries first.
pdf::CoreResult<void> add_widget_to_page(pdf::PdfDocument& doc, pdf::ObjectId page_id, pdf::ObjectId widget) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto page = doc.qpdf().getObject(page_id);
        page.assertDictionary();
        auto annots = pdf::follow_references(page.getKey("/Annots"));
        auto list = QPDFObjectHandle::newArray();
        if (annots.isArray())
            for (auto& item : annots.getArrayAsVector()) list.appendItem(item);
        list.appendItem(doc.qpdf().getObject(widget));
        page.replaceKey("/Annots", list);
        return {};
    });
}

// An empty stream that draws nothing. The min and max keep the box corners in order when a side is
// negative: w -50 and h 20 give the box -50 0 0 20.
pdf::ObjectId blank_appearance(pdf::PdfDocument& doc, double w, double h) {
    return form_xobject(doc, pdf::rect_to_array(std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h)),
                        "");
}

// Field and widget are one dictionary here, so the id returned serves as both.
pdf::CoreResult<pdf::ObjectId> create_text_widget_field(pdf::PdfDocument& doc, std::size_t page_index, const pdf::Rect& rect,
                                                        std::string_view wanted, bool multiline) {
    auto page = page_of(doc, page_index);
    if (!page) return std::unexpected(page.error());
    auto widget = widget_start(doc, *page, rect);
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("/Annot"));
    dict.replaceKey("/Subtype", name("/Widget"));
    dict.replaceKey("/FT", name("/Tx"));
    dict.replaceKey("/T", pdf::string_to_pdf_text(unique_field_name(doc, wanted)));
    for (const char* key : {"/Rect", "/P", "/F"}) dict.replaceKey(key, widget.getKey(key));
    // 4096 is the Multiline flag. The same choice is passed to the drawing below, so that flag and
    // picture agree.
    dict.replaceKey("/Ff", QPDFObjectHandle::newInteger(multiline ? 4096 : 0));
    dict.replaceKey("/DA", QPDFObjectHandle::newString(kTextDa));
    dict.replaceKey("/MK", look());
    auto id = add_field(doc, *page, dict);
    if (!id) return id;
    // Must follow add_field: the drawing reads the style from the stored widget and replaces its
    // appearance.
    if (auto drawn = text_field_appearance(doc, *id, "", multiline); !drawn) return std::unexpected(drawn.error());
    return id;
}

// Makes a dropdown when combo is set, else a list box, with three starting options to be replaced
// later.
pdf::CoreResult<pdf::ObjectId> create_choice_widget_field(pdf::PdfDocument& doc, std::size_t page_index,
                                                          const pdf::Rect& rect, std::string_view wanted, bool combo) {
    auto page = page_of(doc, page_index);
    if (!page) return std::unexpected(page.error());
    auto widget = widget_start(doc, *page, rect);
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("/Annot"));
    dict.replaceKey("/Subtype", name("/Widget"));
    dict.replaceKey("/FT", name("/Ch"));
    dict.replaceKey("/T", pdf::string_to_pdf_text(unique_field_name(doc, wanted)));
    for (const char* key : {"/Rect", "/P", "/F"}) dict.replaceKey(key, widget.getKey(key));
    // 131072 is the Combo flag; without it a choice field is a list box.
    dict.replaceKey("/Ff", QPDFObjectHandle::newInteger(combo ? 131072 : 0));
    auto options = QPDFObjectHandle::newArray();
    // The same strings go into Opt and into the drawing, so a list box shows exactly the options
    // it holds.
    std::vector<std::string> rows;
    for (int i = 1; i <= 3; ++i) {
        rows.push_back("Option " + std::to_string(i));
        options.appendItem(pdf::string_to_pdf_text(rows.back()));
    }
    dict.replaceKey("/Opt", options);
    // A dropdown shows a single line that can be fitted to its box, while a list box sets several
    // rows and gets a fixed size of 10.
    dict.replaceKey("/DA", QPDFObjectHandle::newString(combo ? kTextDa : kListDa));
    dict.replaceKey("/MK", look());
    auto id = add_field(doc, *page, dict);
    if (!id) return id;
    // No V has been set, so the dropdown is drawn with empty text and the list with no row
    // highlighted.
    auto drawn = combo ? text_field_appearance(doc, *id, "", false) : list_box_appearance(doc, *id, rows, std::nullopt);
    if (!drawn) return std::unexpected(drawn.error());
    return id;
}

pdf::CoreError unplaceable_field_kind() { return pdf::CoreError::unsupported("this kind of field cannot be placed"); }

// The name is trimmed first, so one of nothing but spaces also gets the default for its kind.
// Except for radio buttons, the name then goes through unique_field_name and the field may end up
// with a number added.
pdf::CoreResult<pdf::ObjectId> create_field(pdf::PdfDocument& doc, std::size_t page_index, const pdf::Rect& rect,
                                            PlacementKind kind, std::string_view wanted_name) {
    std::string wanted(base::trim_unicode_white_space(wanted_name));
    if (wanted.empty()) wanted = kDefaultNames[static_cast<int>(kind)];
    switch (kind) {
    case PlacementKind::Text:
    case PlacementKind::Notes:
    case PlacementKind::Number:
    case PlacementKind::Date: {
        auto id = create_text_widget_field(doc, page_index, rect, wanted, kind == PlacementKind::Notes);
        // Returns failures as well as finished Text and Notes fields; only numbers and dates go on
        // to get scripts.
        if (!id || (kind != PlacementKind::Number && kind != PlacementKind::Date)) return id;
        auto scripted = pdf::guarded([&]() -> pdf::CoreResult<void> {
            auto widget = doc.qpdf().getObject(*id);
            // A placed number is an amount with two decimals: a keystroke test alone would
            // leave every reader showing the value as typed.
            auto scripts = format_scripts(kind == PlacementKind::Number ? FieldFormat{format::Amount{2}}
                                                                        : FieldFormat{format::Date{"dd/mm/yyyy"}});
            // K runs on keystrokes and F formats the value for display. F is left out when the
            // format has no such script.
            auto aa = QPDFObjectHandle::newDictionary();
            aa.replaceKey("/K", javascript_action(scripts->keystroke));
            if (scripts->format) aa.replaceKey("/F", javascript_action(*scripts->format));
            widget.replaceKey("/AA", aa);
            if (kind == PlacementKind::Number) {
                // Q 2 aligns right. The field was drawn before Q was set, so it has to be drawn
                // again; a date keeps its first drawing.
                widget.replaceKey("/Q", QPDFObjectHandle::newInteger(2));
                if (auto drawn = text_field_appearance(doc, *id, "", false); !drawn)
                    return std::unexpected(drawn.error());
            }
            return {};
        });
        if (!scripted) return std::unexpected(scripted.error());
        return id;
    }
    case PlacementKind::CheckBox: {
        auto page = page_of(doc, page_index);
        if (!page) return std::unexpected(page.error());
        auto start = widget_start(doc, *page, rect);
        auto dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", name("/Annot"));
        dict.replaceKey("/Subtype", name("/Widget"));
        dict.replaceKey("/FT", name("/Btn"));
        dict.replaceKey("/T", pdf::string_to_pdf_text(unique_field_name(doc, wanted)));
        for (const char* key : {"/Rect", "/P", "/F"}) dict.replaceKey(key, start.getKey(key));
        dict.replaceKey("/V", name("/Off"));
        // AS picks the stream to show from the AP's N, and V holds the field's value. Both start
        // as Off and must change together; when ticked, both are Yes, the on state named in the
        // next line.
        dict.replaceKey("/AS", name("/Off"));
        dict.replaceKey("/AP", on_off_appearance(doc, "Yes", rect.x1 - rect.x0, rect.y1 - rect.y0, false));
        return add_field(doc, *page, dict);
    }
    case PlacementKind::RadioButton:
        return create_radio(doc, page_index, rect, wanted);
    case PlacementKind::Dropdown:
    case PlacementKind::List:
        return create_choice_widget_field(doc, page_index, rect, wanted, kind == PlacementKind::Dropdown);
    case PlacementKind::Signature: {
        auto page = page_of(doc, page_index);
        if (!page) return std::unexpected(page.error());
        auto start = widget_start(doc, *page, rect);
        auto dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", name("/Annot"));
        dict.replaceKey("/Subtype", name("/Widget"));
        dict.replaceKey("/FT", name("/Sig"));
        dict.replaceKey("/T", pdf::string_to_pdf_text(unique_field_name(doc, wanted)));
        for (const char* key : {"/Rect", "/P", "/F"}) dict.replaceKey(key, start.getKey(key));
        auto ap = QPDFObjectHandle::newDictionary();
        // With no V the field is unsigned, and the blank stream gives it a normal appearance of
        // the right size that shows nothing.
        ap.replaceKey("/N", doc.qpdf().getObject(blank_appearance(doc, rect.x1 - rect.x0, rect.y1 - rect.y0)));
        dict.replaceKey("/AP", ap);
        return add_field(doc, *page, dict);
    }
    }
    // Reached only for a kind that matches no case, because each case returns.
    return std::unexpected(unplaceable_field_kind());
}

}  // namespace core::forms
