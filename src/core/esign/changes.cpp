#include "core/esign/changes.hpp"

#include "core/esign/esign.hpp"
#include "core/esign/overlay.hpp"
#include "core/esign/reach.hpp"
#include "core/esign/read.hpp"
#include "core/pdf/ciphers.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/equality.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace core::esign {

namespace {

bool is_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool only_white_space(std::string_view bytes) { return std::all_of(bytes.begin(), bytes.end(), is_white); }

// Damage must not be mended here: a repaired file would read as whatever the repair made
// of it. Any warning while reading counts as unreadable. The reader reads the caller's bytes
// in place, so they must outlive it.
std::unique_ptr<QPDF> load_strict(std::string_view bytes) {
    try {
        core::pdf::start_ciphers();
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        qpdf->setAttemptRecovery(false);
        qpdf->processMemoryFile("revision", bytes.data(), bytes.size());
        if (qpdf->anyWarnings()) return nullptr;
        return qpdf;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool is_widget(QPDFObjectHandle annotation) {
    return annotation.isDictionary() &&
           (annotation.getKey("/Subtype").isNameAndEquals("/Widget") || annotation.hasKey("/FT"));
}

// Objects that signing and filling in rewrite: fields, signature dictionaries, annotations.
bool is_tolerated_dictionary(QPDFObjectHandle o) {
    if (!o.isDictionary() || o.isStream()) return false;
    if (o.hasKey("/FT") || (o.hasKey("/Kids") && o.hasKey("/T"))) return true;
    QPDFObjectHandle type = o.getKey("/Type");
    if (type.isNameAndEquals("/Sig") || type.isNameAndEquals("/Annot")) return true;
    return o.hasKey("/Subtype") && o.hasKey("/Rect");
}

// A comment (an annotation that is no form widget) as it stands in one revision.
bool is_comment(QPDFObjectHandle o) {
    return is_tolerated_dictionary(o) && !is_widget(o) && !o.getKey("/Type").isNameAndEquals("/Sig");
}

std::set<QPDFObjGen> references_in(QPDFObjectHandle array) {
    std::set<QPDFObjGen> out;
    if (!array.isArray()) return out;
    for (auto& element : array.getArrayAsVector())
        if (element.isIndirect()) out.insert(element.getObjGen());
    return out;
}

std::set<QPDFObjGen> annotations_of(QPDFObjectHandle page) {
    return references_in(page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull());
}

// Whether the page's annotation list in C gained comments over S's, or lost any. Those added
// or taken away may change what the page shows, so they join `drawn`.
bool annotations_gained_comments(QPDF& current, QPDFObjectHandle page_s, QPDFObjectHandle page_c,
                                 std::set<QPDFObjGen>& drawn) {
    const auto before = annotations_of(page_s);
    const auto after = annotations_of(page_c);
    bool comments = false;
    for (const auto& id : after) {
        if (before.contains(id)) continue;
        drawn.insert(id);
        if (!is_widget(current.getObject(id))) comments = true;
    }
    for (const auto& id : before) {
        if (after.contains(id)) continue;
        drawn.insert(id);
        comments = true;
    }
    return comments;
}

// The form's tree in one revision: its fields and widgets by full name, and the objects that
// filling in and signing rewrite (those, and their values). Bounded, so that a looping tree ends.
struct FormTree {
    struct Node {
        std::string name;  // the field's full name; a widget's is its field's
        bool signature = false;
        bool widget = false;
    };
    std::map<QPDFObjGen, Node> nodes;
    std::set<QPDFObjGen> members;  // the nodes and their values
};

FormTree form_tree(QPDF& qpdf) {
    FormTree tree;
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!fields.isArray()) return tree;
    std::vector<std::pair<QPDFObjectHandle, FormTree::Node>> todo;
    for (auto& field : fields.getArrayAsVector()) todo.emplace_back(field, FormTree::Node{});
    for (std::size_t seen = 0; !todo.empty() && seen < 100000; ++seen) {
        auto [field, node] = std::move(todo.back());
        todo.pop_back();
        if (!field.isIndirect() || tree.members.contains(field.getObjGen()) || !field.isDictionary()) continue;
        tree.members.insert(field.getObjGen());
        const std::string own = pdf::text_entry(field, "T").value_or("");
        if (!own.empty()) node.name = node.name.empty() ? own : node.name + "." + own;
        if (QPDFObjectHandle type = field.getKey("/FT"); type.isName()) node.signature = type.getName() == "/Sig";
        node.widget = field.hasKey("/Rect");
        tree.nodes[field.getObjGen()] = node;
        QPDFObjectHandle value = field.getKey("/V");
        if (value.isIndirect()) tree.members.insert(value.getObjGen());
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray())
            for (auto& kid : kids.getArrayAsVector()) todo.emplace_back(kid, FormTree::Node{node.name, node.signature, false});
    }
    return tree;
}

// "the field "Amount"", "the signature field "Seal"".
std::string field_words(const FormTree::Node& node) {
    if (node.name.empty()) return node.signature ? "a signature field" : "a form field";
    return (node.signature ? "the signature field \"" : "the field \"") + node.name + "\"";
}

std::vector<QPDFObjGen> page_list(QPDF& qpdf) {
    std::vector<QPDFObjGen> ids;
    for (auto& page : qpdf.getAllPages()) ids.push_back(page.getObjGen());
    return ids;
}

// Whether every changed object taken for a field, widget or comment is one: named by the
// form's tree or a page's annotation list in either revision. A dictionary the pages' content
// uses (a font, a picture's dictionary) may carry such keys only to pass for one.
bool all_are_fields_or_annotations(QPDF& s, QPDF& c, const FormTree& before, const FormTree& after,
                                   const std::vector<QPDFObjGen>& ids) {
    auto member = [&](QPDFObjGen id) { return before.members.contains(id) || after.members.contains(id); };
    if (std::all_of(ids.begin(), ids.end(), member)) return true;
    std::set<QPDFObjGen> listed;
    for (QPDF* doc : {&s, &c})
        for (QPDFObjGen page : page_list(*doc))
            for (QPDFObjGen id : annotations_of(doc->getObject(page))) listed.insert(id);
    return std::all_of(ids.begin(), ids.end(), [&](QPDFObjGen id) { return member(id) || listed.contains(id); });
}

std::optional<QPDFObjGen> indirect_key(QPDFObjectHandle dictionary, const char* key) {
    if (!dictionary.isDictionary()) return std::nullopt;
    return as_reference(dictionary.getKey(key));
}

// Which objects an update left exactly as they were: the same place in the file, or the same
// slot of an object stream that itself stayed. Only the others need comparing, which keeps a
// check of a large file from reading every page of both revisions.
class UnchangedObjects {
public:
    UnchangedObjects(QPDF& s, QPDF& c) : s_(s.getXRefTable()), c_(c.getXRefTable()) {
        // Both tables are ordered by id, so one walk pairs their entries; an object in an
        // object stream asks after its stream.
        auto b = c_.begin();
        for (const auto& [id, entry] : s_) {
            while (b != c_.end() && b->first < id) ++b;
            const bool paired = b != c_.end() && b->first == id;
            const bool kept = paired && entry.getType() == 1 && b->second.getType() == 1
                                  ? entry.getOffset() == b->second.getOffset()
                                  : paired && (*this)(id);
            if (!kept) changed_.push_back(id);
        }
        for (const auto& [id, entry] : c_)
            if (!s_.contains(id)) added_.push_back(id);
    }
    bool operator()(QPDFObjGen id, int depth = 0) const {
        auto a = s_.find(id), b = c_.find(id);
        if (a == s_.end() || b == c_.end() || a->second.getType() != b->second.getType()) return false;
        if (a->second.getType() == 1) return a->second.getOffset() == b->second.getOffset();
        if (a->second.getType() != 2 || depth > 0) return false;
        return a->second.getObjStreamNumber() == b->second.getObjStreamNumber() &&
               a->second.getObjStreamIndex() == b->second.getObjStreamIndex() &&
               (*this)(QPDFObjGen(a->second.getObjStreamNumber(), 0), depth + 1);
    }
    // The signed revision's objects that are not where they were, in the order of their ids.
    const std::vector<QPDFObjGen>& changed() const { return changed_; }
    // The objects only the current revision has.
    const std::vector<QPDFObjGen>& added() const { return added_; }
    const std::map<QPDFObjGen, QPDFXRefEntry>& signed_table() const { return s_; }
    bool current_empty() const { return c_.empty(); }

private:
    std::map<QPDFObjGen, QPDFXRefEntry> s_, c_;
    std::vector<QPDFObjGen> changed_, added_;
};

// The Pages nodes of the tree (not the pages themselves), or none when the root is no
// reference. Every object was read already while the pages were listed.
std::optional<std::vector<QPDFObjGen>> page_tree_nodes(QPDF& qpdf, const std::set<QPDFObjGen>& pages) {
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    if (!root.isIndirect()) return std::nullopt;
    std::vector<QPDFObjGen> nodes;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> stack{root};
    while (!stack.empty()) {
        QPDFObjectHandle node = stack.back();
        stack.pop_back();
        if (pages.contains(node.getObjGen()) || !seen.insert(node.getObjGen()).second) continue;
        nodes.push_back(node.getObjGen());
        QPDFObjectHandle kids = node.isDictionary() ? node.getKey("/Kids") : QPDFObjectHandle::newNull();
        if (!kids.isArray()) continue;
        for (auto& kid : kids.getArrayAsVector())
            if (kid.isIndirect()) stack.push_back(kid);
    }
    return nodes;
}

// The page and the Annots array it names stayed as they were.
bool page_unchanged(const UnchangedObjects& unchanged, QPDFObjectHandle page, QPDFObjGen id) {
    if (!unchanged(id)) return false;
    auto annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    return !annots.isIndirect() || unchanged(annots.getObjGen());
}

// Whether a changed object may be part of the page tree or a page's annotation list: a page
// or Pages node, anything whose parent is one, or an array other than the form's Fields.
bool may_touch_pages(QPDFObjectHandle o, std::optional<QPDFObjGen> fields, QPDFObjGen id) {
    if (o.isArray()) return !fields || id != *fields;
    if (!o.isDictionary() || o.isStream()) return false;
    auto tree_node = [](QPDFObjectHandle d) {
        return d.isDictionary() &&
               (d.getKey("/Type").isNameAndEquals("/Pages") || (d.hasKey("/Kids") && !d.hasKey("/T")));
    };
    return o.getKey("/Type").isNameAndEquals("/Page") || tree_node(o) || o.hasKey("/MediaBox") ||
           tree_node(o.getKey("/Parent"));
}

// What the object loop needs to know of the signed revision's pages.
struct PageFacts {
    std::vector<QPDFObjGen> pages;  // empty when no page or annotation list changed
    std::set<QPDFObjGen> arrays;    // the pages' Annots arrays and the form's Fields array
};

// Listing the pages reads every page of the signed revision, so it is left out when no
// changed object can touch them: the usual update only fills in and signs fields.
std::optional<PageFacts> page_facts(QPDF& s, QPDF& c, const UnchangedObjects& unchanged,
                                    std::optional<QPDFObjGen> catalog_id, std::optional<QPDFObjGen> fields_id) {
    bool touched = false;
    for (QPDFObjGen id : unchanged.changed()) {
        if (catalog_id && id == *catalog_id) continue;
        if (may_touch_pages(s.getObject(id), fields_id, id) || may_touch_pages(c.getObject(id), fields_id, id)) {
            touched = true;
            break;
        }
    }
    if (!touched) {
        PageFacts facts;
        if (fields_id) facts.arrays.insert(*fields_id);
        return facts;
    }
    // Nothing changes either document, so the reader's page list stays as it was read.
    const auto list = page_list;
    PageFacts facts{list(s), {}};
    const std::set<QPDFObjGen> page_set(facts.pages.begin(), facts.pages.end());
    // With every Pages node where it was, the current list can only differ through a page
    // that changed, which the object loop rejects on its own.
    const auto nodes = page_tree_nodes(s, page_set);
    const bool tree_kept = nodes && std::all_of(nodes->begin(), nodes->end(), [&](QPDFObjGen id) { return unchanged(id); });
    if (!tree_kept && list(c) != facts.pages) return std::nullopt;
    facts.arrays = annots_and_fields_arrays(s, facts.pages);
    return facts;
}

// What the object walk found besides its verdict.
struct Findings {
    // Annotations and widgets added, changed or taken away, whose drawing may have changed
    // what a page shows.
    std::set<QPDFObjGen> drawn;
    bool comments = false;
    // Signature dictionaries of the signed revision that an update rewrote.
    std::vector<QPDFObjGen> signatures;
    std::vector<std::string> fields_added, fields_removed;
};

bool same_trailer_entry(QPDF& s, QPDF& c, const char* key) {
    return pdf::same_object(s.getTrailer().getKey(key), c.getTrailer().getKey(key));
}

// An update that defines nothing but its own cross-reference data leaves the document as it was.
bool nothing_defined(QPDF& s, QPDF& c, const UnchangedObjects& unchanged) {
    auto bookkeeping = [&](QPDFObjGen id) { return pdf::is_xref_or_object_stream(c.getObject(id)); };
    return std::all_of(unchanged.changed().begin(), unchanged.changed().end(),
                       [&](QPDFObjGen id) { return pdf::is_xref_or_object_stream(s.getObject(id)); }) &&
           std::all_of(unchanged.added().begin(), unchanged.added().end(), bookkeeping) &&
           same_trailer_entry(s, c, "/Info") && !c.getTrailer().hasKey("/Encrypt");
}

// The widgets under a field, whose drawing follows its value.
void add_widgets_under(QPDFObjectHandle field, std::set<QPDFObjGen>& drawn) {
    std::vector<QPDFObjectHandle> todo{field};
    std::set<QPDFObjGen> seen;
    for (std::size_t n = 0; !todo.empty() && n < 10000; ++n) {
        QPDFObjectHandle node = todo.back();
        todo.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) continue;
        if (node.isIndirect() && node.hasKey("/Rect")) drawn.insert(node.getObjGen());
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray())
            for (auto& kid : kids.getArrayAsVector()) todo.push_back(kid);
    }
}

// The form's entries that a reader draws fields without an appearance from.
bool form_look_changed(QPDFObjectHandle before, QPDFObjectHandle after) {
    for (const char* key : {"/NeedAppearances", "/DA", "/DR", "/Q"}) {
        const bool was = before.isDictionary() && before.hasKey(key), is = after.isDictionary() && after.hasKey(key);
        if (was != is || (was && !pdf::same_object(before.getKey(key), after.getKey(key)))) return true;
    }
    return false;
}

// Widgets that a reader draws from the form's entries: those without an appearance, and all
// of them while the form asks for appearances to be made anew.
void add_widgets_drawn_from_form(QPDF& c, const FormTree& tree, std::set<QPDFObjGen>& drawn) {
    QPDFObjectHandle root = c.getRoot();
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
    QPDFObjectHandle need = form.isDictionary() ? form.getKey("/NeedAppearances") : QPDFObjectHandle::newNull();
    const bool all = need.isBool() && need.getBoolValue();
    for (const auto& [id, node] : tree.nodes) {
        if (!node.widget) continue;
        QPDFObjectHandle widget = c.getObject(id);
        QPDFObjectHandle appearance = widget.getKey("/AP");
        if (all || !appearance.isDictionary() || !appearance.hasKey("/N")) drawn.insert(id);
    }
}

ChangeState compare_revisions(QPDF& s, QPDF& c, std::string_view signed_bytes, Findings& found) {
    const UnchangedObjects unchanged(s, c);
    if (unchanged.current_empty()) return ChangeState::pages_changed;

    const auto catalog_id = as_reference(s.getTrailer().getKey("/Root"));
    // A reader of the whole file starts from its last trailer: another catalog there, even one
    // the signed bytes held unused, is another document.
    if (!catalog_id || as_reference(c.getTrailer().getKey("/Root")) != catalog_id) return ChangeState::pages_changed;
    if (nothing_defined(s, c, unchanged)) return ChangeState::unchanged;
    QPDFObjectHandle catalog = catalog_id ? s.getObject(*catalog_id) : QPDFObjectHandle::newNull();
    const auto form_id = indirect_key(catalog, "/AcroForm");
    const auto info_id = as_reference(s.getTrailer().getKey("/Info"));
    // A finishing signer rewrites the request record the signed catalog names.
    const auto request_id = indirect_key(catalog, "/PelagrinRequest");
    QPDFObjectHandle form = catalog.isDictionary() ? catalog.getKey("/AcroForm") : QPDFObjectHandle::newNull();
    const auto fields_id = indirect_key(form, "/Fields");

    const auto facts = page_facts(s, c, unchanged, catalog_id, fields_id);
    if (!facts) return ChangeState::pages_changed;
    const std::set<QPDFObjGen> page_set(facts->pages.begin(), facts->pages.end());
    for (QPDFObjGen id : facts->pages) {
        QPDFObjectHandle page = s.getObject(id);
        if (page_unchanged(unchanged, page, id)) continue;
        if (annotations_gained_comments(c, page, c.getObject(id), found.drawn)) found.comments = true;
    }
    std::vector<QPDFObjGen> tolerated;
    bool form_changed = false;  // in what fields without an appearance are drawn from
    bool form_touched = fields_id && !unchanged(*fields_id);
    // What a role tolerates (the details, the form, a field) is still a change of the pages when
    // the signed pages draw with the same object.
    PageReach reach(s, signed_bytes, unchanged.signed_table());

    for (QPDFObjGen id : unchanged.changed()) {
        QPDFObjectHandle o = s.getObject(id);
        if (pdf::is_xref_or_object_stream(o)) continue;
        QPDFObjectHandle o2 = c.getObject(id);
        if (o2.isNull() && !o.isNull()) return ChangeState::pages_changed;
        if (pdf::same_object(o, o2)) continue;
        if (catalog_id && id == *catalog_id) {
            if (o.isDictionary() && o2.isDictionary() &&
                pdf::same_dictionary_except(o, o2, {"AcroForm", "Perms", "DSS", "Extensions", "PelagrinRequest", "Metadata"}) &&
                !reach.drawn(id)) {
                form_changed = form_changed || form_look_changed(o.getKey("/AcroForm"), o2.getKey("/AcroForm"));
                form_touched = true;
                continue;
            }
            return ChangeState::pages_changed;
        }
        if (page_set.contains(id)) {
            if (o.isDictionary() && o2.isDictionary() && !o.isStream() && !o2.isStream() &&
                pdf::same_dictionary_except(o, o2, {"Annots", "Tabs"}))
                continue;
            return ChangeState::pages_changed;
        }
        if (reach.drawn(id)) return ChangeState::pages_changed;
        if (form_id && id == *form_id) {
            form_changed = form_changed || form_look_changed(o, o2);
            form_touched = true;
            continue;
        }
        if ((info_id && id == *info_id) || (request_id && id == *request_id)) continue;
        if (is_tolerated_dictionary(o)) {
            if (!o2.isDictionary() || o2.isStream()) return ChangeState::pages_changed;
            if (is_comment(o) || is_comment(o2)) found.comments = true;
            if (o.hasKey("/Rect") || o2.hasKey("/Rect")) found.drawn.insert(id);
            // A parent's value is drawn by its widgets.
            add_widgets_under(o2, found.drawn);
            if (o.getKey("/Type").isNameAndEquals("/Sig")) found.signatures.push_back(id);
            tolerated.push_back(id);
            continue;
        }
        if (o.isArray() && facts->arrays.contains(id)) continue;
        return ChangeState::pages_changed;
    }
    // The form's trees are read only when an update touched what they are made of.
    if (!tolerated.empty() || form_touched || !found.drawn.empty()) {
        const FormTree before = form_tree(s), after = form_tree(c);
        if (!all_are_fields_or_annotations(s, c, before, after, tolerated)) return ChangeState::pages_changed;
        for (const auto& [id, node] : after.nodes)
            if (!before.nodes.contains(id)) found.fields_added.push_back(field_words(node));
        for (const auto& [id, node] : before.nodes)
            if (!after.nodes.contains(id)) found.fields_removed.push_back(field_words(node));
        if (form_changed) add_widgets_drawn_from_form(c, after, found.drawn);
    }
    if (s.anyWarnings() || c.anyWarnings()) return ChangeState::pages_changed;
    return found.comments ? ChangeState::comments_added : ChangeState::allowed_changes;
}

bool is_name_key(QPDFObjectHandle dictionary, const char* key, const char* name) {
    return dictionary.isDictionary() && dictionary.getKey(key).isNameAndEquals(name);
}

// How the verdict names an annotation: a field by its name, a comment by its kind.
std::string annotation_name(QPDFObjectHandle annotation) {
    for (QPDFObjectHandle node : pdf::Lineage(annotation, pdf::kFieldTreeLevels)) {
        if (node.hasKey("/T") || node.hasKey("/FT")) {
            const bool signature = is_name_key(node, "/FT", "/Sig");
            const std::string name = pdf::text_entry(node, "T").value_or("");
            if (!name.empty()) return (signature ? "the signature field \"" : "the field \"") + name + "\"";
            if (signature) return "a signature field";
        }
    }
    if (is_name_key(annotation, "/Subtype", "/Widget")) return "a form field";
    QPDFObjectHandle subtype = annotation.isDictionary() ? annotation.getKey("/Subtype") : QPDFObjectHandle::newNull();
    if (subtype.isName()) return "a " + subtype.getName().substr(1) + " comment";
    return "a comment";
}

std::optional<pdf::Rect> visible_rect(QPDFObjectHandle annotation) {
    if (!annotation.isDictionary()) return std::nullopt;
    QPDFObjectHandle array = annotation.getKey("/Rect");
    if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
    const auto r = pdf::read_rect(array);
    if (!r || r->width() < 1 || r->height() < 1) return std::nullopt;
    return r;
}

// A widget the signed revision showed empty for someone to sign or fill in: an unsigned
// signature field, or a field a signature request gave a signer.
bool set_aside_in(QPDF& s, QPDFObjGen id) {
    QPDFObjectHandle widget = s.getObject(id);
    if (!is_widget(widget)) return false;
    std::optional<bool> signature, valued;
    for (QPDFObjectHandle node : pdf::Lineage(widget, pdf::kFieldTreeLevels)) {
        if (node.hasKey("/PelagrinSigner") && node.hasKey("/PelagrinRole")) return true;
        if (QPDFObjectHandle type = node.getKey("/FT"); !signature && type.isName()) signature = type.getName() == "/Sig";
        if (QPDFObjectHandle value = node.getKey("/V"); !valued && (value.isIndirect() || !value.isNull())) valued = true;
    }
    return signature.value_or(false) && !valued;
}

// What only prints: shown on paper, not on screen.
bool only_prints(QPDFObjectHandle annotation) {
    if (!annotation.isDictionary()) return false;
    QPDFObjectHandle flags = annotation.getKey("/F");
    const long long f = flags.isInteger() ? flags.getIntValue() : 0;
    return (f & 4) && (f & 32) && !(f & 2);
}

// The drawn annotations that now show something else on the signed pages' text or paint.
std::vector<Overlay> overlays_of(QPDF& s, QPDF& c, const std::set<QPDFObjGen>& drawn,
                                 std::string_view signed_bytes, PageComparison& comparison) {
    std::vector<AreaOnPage> areas;
    std::vector<std::string> names;
    std::vector<Overlay> out;
    // Widgets of invisible signatures draw nothing; most updates add nothing else.
    if (std::none_of(drawn.begin(), drawn.end(), [&](QPDFObjGen id) {
            return visible_rect(c.getObject(id)) || visible_rect(s.getObject(id));
        }))
        return out;
    const auto pages = page_list(c);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto now = annotations_of(c.getObject(pages[i]));
        const auto before = annotations_of(s.getObject(pages[i]));
        for (QPDFObjGen id : drawn) {
            if (!now.contains(id) && !before.contains(id)) continue;
            QPDFObjectHandle current = now.contains(id) ? c.getObject(id) : QPDFObjectHandle::newNull();
            QPDFObjectHandle old = before.contains(id) ? s.getObject(id) : QPDFObjectHandle::newNull();
            const bool set_aside = before.contains(id) && now.contains(id) && set_aside_in(s, id);
            const bool prints = only_prints(current) || only_prints(old);
            for (auto& version : {current, old}) {
                const auto rect = visible_rect(version);
                if (!rect) continue;
                areas.push_back({i, *rect, set_aside, prints});
                names.push_back(annotation_name(current.isDictionary() ? current : old));
            }
        }
    }
    if (areas.empty()) return out;
    const auto over = comparison.drawn_over(signed_bytes, areas);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (!over[i]) continue;
        Overlay overlay{areas[i].page, names[i]};
        if (std::find(out.begin(), out.end(), overlay) == out.end()) out.push_back(std::move(overlay));
    }
    return out;
}

}  // namespace

ChangeCheck::ChangeCheck(std::string_view bytes) : bytes_(bytes) {}

ChangeCheck::~ChangeCheck() = default;

namespace {

// The signature dictionary of a signature in one revision: through its field's /V (its own or
// a parent's), else by its own number; null when the revision has none.
QPDFObjectHandle signature_in(QPDF& revision, const SignatureInfo& info) {
    if (info.field_id.getObj() > 0) {
        for (QPDFObjectHandle node : pdf::Lineage(revision.getObject(info.field_id), pdf::kFieldTreeLevels)) {
            QPDFObjectHandle value = node.getKey("/V");
            if (value.isIndirect() || !value.isNull()) return pdf::follow_references(value);
        }
    }
    if (info.value_id) return revision.getObject(*info.value_id);
    return QPDFObjectHandle::newNull();
}

// What of a signature dictionary differs between two revisions, in the panel's words and order.
std::vector<std::string> rewritten_entries(QPDFObjectHandle before, QPDFObjectHandle after) {
    if (pdf::same_object(before, after)) return {};
    if (!before.isDictionary() || !after.isDictionary()) return {"whole dictionary"};
    static const std::pair<const char*, const char*> words[] = {
        {"/Reference", "certification level"}, {"/Name", "name"}, {"/Reason", "reason"}, {"/Location", "place"},
        {"/M", "time"}, {"/ContactInfo", "contact details"}, {"/Filter", "format"}, {"/SubFilter", "format"},
        {"/ByteRange", "byte range"}, {"/Contents", "signature value"}, {"/Cert", "certificates"}};
    std::set<std::string> keys;
    for (const auto& key : before.getKeys()) keys.insert(key);
    for (const auto& key : after.getKeys()) keys.insert(key);
    std::vector<std::string> out;
    auto add = [&](const std::string& word) {
        if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(word);
    };
    auto differs = [&](const std::string& key) {
        return before.hasKey(key) != after.hasKey(key) ||
               (before.hasKey(key) && !pdf::same_object(before.getKey(key), after.getKey(key)));
    };
    for (const auto& [key, word] : words)
        if (differs(key)) add(word);
    for (const auto& key : keys)
        if (differs(key) && std::none_of(std::begin(words), std::end(words), [&](auto& w) { return key == w.first; }))
            add("other entries");
    return out;
}

}  // namespace

ChangeReport ChangeCheck::since(std::uint64_t end, SignatureInfo* signature) {
    ChangeReport report;
    if (end >= bytes_.size() || only_white_space(bytes_.substr(end))) return report;
    report.state = ChangeState::pages_changed;
    // The reader would take bytes behind the last end-of-file mark in without a word.
    const auto last_eof = bytes_.rfind("%%EOF");
    if (last_eof == std::string_view::npos || last_eof < end || !only_white_space(bytes_.substr(last_eof + 5)))
        return report;
    auto signed_revision = load_strict(bytes_.substr(0, end));
    if (!signed_revision) return report;
    if (!whole_read_) {
        whole_ = load_strict(bytes_);
        whole_read_ = true;
    }
    if (!whole_) return report;
    bool clean = false;
    try {
        std::optional<QPDFObjGen> own;
        if (signature) {
            // What the signer wrote is what a later update cannot take back.
            QPDFObjectHandle as_signed = signature_in(*signed_revision, *signature);
            if (as_signed.isIndirect()) own = as_signed.getObjGen();
            if (as_signed.isDictionary()) {
                read_signature_entries(as_signed, *signature);
                report.rewritten_entries = rewritten_entries(as_signed, signature_in(*whole_, *signature));
            }
        }
        Findings found;
        report.state = compare_revisions(*signed_revision, *whole_, bytes_.substr(0, end), found);
        if (report.state != ChangeState::pages_changed) {
            if (!found.drawn.empty()) {
                if (!pages_) pages_ = std::make_unique<PageComparison>(bytes_);
                report.overlays = overlays_of(*signed_revision, *whole_, found.drawn, bytes_.substr(0, end), *pages_);
            }
            report.fields_added = std::move(found.fields_added);
            report.fields_removed = std::move(found.fields_removed);
            report.other_signatures_rewritten = static_cast<std::size_t>(std::count_if(
                found.signatures.begin(), found.signatures.end(), [&](QPDFObjGen id) { return id != own; }));
        }
        clean = true;
    } catch (const std::exception&) {
        report = {};
        report.state = ChangeState::pages_changed;
    }
    // A reader that warned or failed is read anew for the next signature: an object it
    // holds already would not warn again there.
    if (!clean || whole_->anyWarnings()) {
        whole_.reset();
        whole_read_ = false;
    }
    return report;
}

ChangeReport changes_since_signing(std::string_view bytes, std::uint64_t end) { return ChangeCheck(bytes).since(end); }

ChangeState classify_changes(std::string_view bytes, std::uint64_t end) { return changes_since_signing(bytes, end).state; }

}  // namespace core::esign
