/*
 * Reads the actions and scripts a PDF keeps around its form and turns them into plain FieldAction,
 * ViewerRequest and ScriptInventory values. field_actions finds the action of one trigger and
 * passes it to walk_action_chain, which gives each dictionary on the chain to read_action;
 * document_scripts and field_event_scripts then keep the scripts from those results and add
 * titles. No script is run here, and remove_xfa is the one function that changes the document. The
 * chain, calculation-order and document-script readers catch exceptions and return what they had
 * read by then.
 */
#include "core/formscript/sources.hpp"

#include "core/forms/entries.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <set>

namespace core::formscript {

namespace {

// Counts each entry taken off the stack, readable or not, so a Next chain that leads back to
// itself ends after 32 rounds.
constexpr std::size_t kMaxActions = 32;
constexpr std::size_t kMaxListEntries = 5000;

// Turns a Fields or T value into full field names. It may be an array or a single entry, and an
// entry may be a reference to a field or the name itself as text.
std::vector<std::string> field_name_list(pdf::PdfDocument& doc, QPDFObjectHandle value) {
    std::vector<std::string> names;
    auto name_of_reference = [&](QPDFObjectHandle ref) {
        // A reference that yields no field name is left out, so the list never holds an empty name
        // from a reference.
        if (auto name = forms::field_full_name(doc, ref.getObjGen()); !name.empty()) names.push_back(std::move(name));
    };
    auto resolved = pdf::follow_references(value);
    if (resolved.isArray()) {
        const int n = std::min<int>(resolved.getArrayNItems(), static_cast<int>(kMaxListEntries));
        for (int i = 0; i < n; ++i) {
            auto item = resolved.getArrayItem(i);
            // Asked before the item is resolved: the name is looked up by object id, which only
            // the reference carries.
            if (item.isIndirect())
                name_of_reference(item);
            else if (auto text = pdf::object_as_text(item))
                names.push_back(*text);
        }
    } else if (value.isIndirect()) {
        name_of_reference(value);
    } else if (auto text = pdf::object_as_text(resolved)) {
        names.push_back(*text);
    }
    return names;
}

// The target is either text or a file specification dictionary; in a dictionary UF wins over F
// when both are there.
std::optional<std::string> submit_target_text(pdf::PdfDocument& doc, QPDFObjectHandle f) {
    f = pdf::follow_references(f);
    if (f.isDictionary()) f = pdf::follow_references(f.hasKey("/UF") ? f.getKey("/UF") : f.getKey("/F"));
    return pdf::object_as_text(f);
}

// Reads one action without its Next. Returns nothing for an action with no S name, of a kind not
// handled here, or without the part it needs; the caller then leaves it out but still follows its
// Next.
std::optional<FieldAction> read_action(pdf::PdfDocument& doc, QPDFObjectHandle action) {
    auto s = action.getKey("/S");
    if (!s.isName()) return std::nullopt;
    const std::string kind = s.getName();
    auto flags = action.getKey("/Flags");
    // The lowest bit of Flags: 3 gives true, 2 gives false, and a missing or non-integer Flags
    // gives false. Only the ResetForm branch uses it.
    const bool exclude = flags.isInteger() && (flags.getIntValue() & 1) != 0;
    // The kind starts as RunScript, which is why the JavaScript branch sets nothing but the
    // script.
    FieldAction out;
    if (kind == "/JavaScript") {
        auto text = forms::action_script_text(doc, action);
        if (!text) return std::nullopt;
        out.script = std::move(*text);
        return out;
    }
    if (kind == "/ResetForm") {
        out.kind = FieldAction::Kind::ResetForm;
        if (action.hasKey("/Fields")) out.names = field_name_list(doc, action.getKey("/Fields"));
        out.flag = exclude;
        return out;
    }
    if (kind == "/Hide") {
        out.kind = FieldAction::Kind::HideFields;
        auto h = pdf::follow_references(action.getKey("/H"));
        // Without a boolean H the action hides, which is the default PDF gives this key.
        out.flag = h.isBool() ? h.getBoolValue() : true;
        if (action.hasKey("/T")) out.names = field_name_list(doc, action.getKey("/T"));
        return out;
    }
    // The branches below all make viewer requests. An unknown kind also passes here, but the final
    // return drops `out`.
    out.kind = FieldAction::Kind::Request;
    if (kind == "/URI") {
        auto uri = pdf::object_as_text(pdf::follow_references(action.getKey("/URI")));
        if (!uri) return std::nullopt;
        out.request = {ViewerRequest::Kind::OpenWebPage, *uri, 0};
        return out;
    }
    if (kind == "/GoTo") {
        auto page = named_destination_page(doc, action.getKey("/D"));
        if (!page) return std::nullopt;
        out.request = {ViewerRequest::Kind::GoToPage, {}, *page};
        return out;
    }
    if (kind == "/SubmitForm") {
        auto target = submit_target_text(doc, action.getKey("/F"));
        if (!target) return std::nullopt;
        out.request = submit_request(*target);
        return out;
    }
    if (kind == "/Named") {
        auto name = pdf::object_as_text(pdf::follow_references(action.getKey("/N")));
        if (!name) return std::nullopt;
        out.request = named_action(*name);
        return out;
    }
    return std::nullopt;
}

std::optional<QPDFObjectHandle> dictionary_of(pdf::PdfDocument& doc, QPDFObjectHandle object) {
    auto resolved = pdf::follow_references(object);
    if (!resolved.isDictionary()) return std::nullopt;
    return resolved;
}

}  // namespace

// Walks with an explicit stack, so a long chain uses no call depth. For A with Next [B, C], where
// B has Next D, the result is A, B, D, C.
std::vector<FieldAction> walk_action_chain(pdf::PdfDocument& doc, QPDFObjectHandle action) {
    std::vector<FieldAction> result;
    try {
        std::vector<QPDFObjectHandle> stack{action};
        std::size_t examined = 0;
        while (!stack.empty()) {
            auto top = stack.back();
            stack.pop_back();
            if (examined == kMaxActions) break;
            // Counted before the dictionary check, so entries that are no dictionaries use up the
            // limit too.
            ++examined;
            auto dict = pdf::follow_references(top);
            if (!dict.isDictionary()) continue;
            if (auto made = read_action(doc, dict)) result.push_back(std::move(*made));
            auto next = pdf::follow_references(dict.getKey("/Next"));
            if (next.isDictionary()) {
                stack.push_back(next);
            } else if (next.isArray()) {
                const int n = next.getArrayNItems();
                const int first = std::max(0, n - static_cast<int>(kMaxActions));
                // Pushed from the back so that the earliest entry is on top and is taken next.
                for (int i = n - 1; i >= first; --i) stack.push_back(next.getArrayItem(i));
            }
        }
    } catch (const std::exception&) {
        // The actions read so far.
    }
    return result;
}

// The key "A" reads the object's own A entry; another key, such as "K", is looked up inside its AA
// dictionary. A missing object, dictionary or key gives an empty list.
std::vector<FieldAction> field_actions(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key) {
    try {
        auto dict = doc.qpdf().getObject(id);
        if (!dict.isDictionary()) return {};
        if (key == "A") return dict.hasKey("/A") ? walk_action_chain(doc, dict.getKey("/A")) : std::vector<FieldAction>{};
        auto aa = dictionary_of(doc, dict.getKey("/AA"));
        const std::string k = pdf::pdf_key(key);
        if (!aa || !aa->hasKey(k)) return {};
        return walk_action_chain(doc, aa->getKey(k));
    } catch (const std::exception&) {
        return {};
    }
}

// Seven characters are the length of "mailto:", and a shorter address is simply taken whole. The
// lower-cased copy serves the comparison alone; a submission keeps the address as written.
ViewerRequest submit_request(std::string_view url) {
    std::string lower(url.substr(0, 7));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The address is not passed on: a MailForm request carries no text.
    if (lower == "mailto:") return {ViewerRequest::Kind::MailForm, {}, 0};
    return {ViewerRequest::Kind::Submit, std::string(url), 0};
}

ViewerRequest named_action(std::string_view name) {
    if (name == "Print") return {ViewerRequest::Kind::Print, {}, 0};
    return {ViewerRequest::Kind::NamedAction, std::string(name), 0};
}

// Works in three stages: a name is looked up to get its destination, a dictionary is opened to its
// D, and the first array item is matched to a page. The result counts from 0, and nothing is
// returned when a stage fails.
std::optional<std::size_t> named_destination_page(pdf::PdfDocument& doc, QPDFObjectHandle destination) {
    try {
        auto dest = pdf::follow_references(destination);
        if (auto name = pdf::object_as_text(dest)) {
            auto root = doc.qpdf().getRoot();
            std::optional<QPDFObjectHandle> found;
            // The catalog's own Dests dictionary is asked first; the name tree under Names is
            // searched only when that has no such name.
            if (auto dests = dictionary_of(doc, root.getKey("/Dests")); dests && dests->hasKey(pdf::pdf_key(*name)))
                found = dests->getKey(pdf::pdf_key(*name));
            if (!found)
                if (auto names = dictionary_of(doc, root.getKey("/Names")); names && names->hasKey("/Dests"))
                    for (const auto& entry : pdf::name_tree_entries(names->getKey("/Dests")))
                        if (entry.name == *name) {
                            found = entry.value;
                            break;
                        }
            if (!found) return std::nullopt;
            dest = pdf::follow_references(*found);
        }
        if (dest.isDictionary()) {
            if (!dest.hasKey("/D")) return std::nullopt;
            dest = pdf::follow_references(dest.getKey("/D"));
        }
        if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
        auto first = dest.getArrayItem(0);
        auto pages = pdf::page_ids(doc);
        // A page given by number already counts from 0: in a document of 3 pages, 2 is the last
        // page and 3 leads nowhere.
        if (first.isInteger()) {
            auto n = first.getIntValue();
            if (n >= 0 && static_cast<std::size_t>(n) < pages.size()) return static_cast<std::size_t>(n);
            return std::nullopt;
        }
        // A page given by reference is found by its object id, so its place in the page list is
        // the answer.
        if (first.isIndirect()) {
            auto it = std::find(pages.begin(), pages.end(), first.getObjGen());
            if (it != pages.end()) return static_cast<std::size_t>(it - pages.begin());
        }
    } catch (const std::exception&) {
        // Unreadable counts as on no page.
    }
    return std::nullopt;
}

std::optional<QPDFObjectHandle> acroform_dictionary(pdf::PdfDocument& doc) {
    try {
        return dictionary_of(doc, doc.qpdf().getRoot().getKey("/AcroForm"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Duplicates and the order of the array are kept. Direct entries are skipped because they have no
// object id to return.
std::vector<pdf::ObjectId> calculation_order(pdf::PdfDocument& doc) {
    std::vector<pdf::ObjectId> ids;
    auto acroform = acroform_dictionary(doc);
    if (!acroform) return ids;
    try {
        auto co = pdf::follow_references(acroform->getKey("/CO"));
        if (!co.isArray()) return ids;
        const int n = std::min<int>(co.getArrayNItems(), static_cast<int>(kMaxListEntries));
        for (int i = 0; i < n; ++i)
            if (auto item = co.getArrayItem(i); item.isIndirect()) ids.push_back(item.getObjGen());
    } catch (const std::exception&) {
        // The order read so far.
    }
    return ids;
}

void ScriptInventory::add(std::string title, std::string script) {
    if (closed()) return;
    // A script that is too big sets the budget to 0, which closes the inventory instead of passing
    // over that one script. With 100 bytes left, a script of 150 is refused, and so is one of 10
    // after it; a script of exactly 100 still fits and closes it as well.
    if (script.size() > budget) {
        budget = 0;
        return;
    }
    budget -= script.size();
    entries.emplace_back(std::move(title), std::move(script));
}

// Actions that are not scripts are passed over. The scripts of one chain share the same title.
void ScriptInventory::push_actions(const std::string& title, const std::vector<FieldAction>& actions) {
    for (const auto& action : actions)
        if (action.kind == FieldAction::Kind::RunScript) add(title, action.script);
}

// The order is the named scripts, then the open action, then the first page's opening script. An
// exception ends the gathering and keeps the entries added before it.
ScriptInventory document_scripts(pdf::PdfDocument& doc) {
    ScriptInventory inventory;
    try {
        auto root = doc.qpdf().getRoot();
        if (!root.isDictionary()) return inventory;
        if (auto names = dictionary_of(doc, root.getKey("/Names")); names && names->hasKey("/JavaScript"))
            for (const auto& entry : pdf::name_tree_entries(names->getKey("/JavaScript"))) {
                // Stops early so that no more script text is read for an inventory that would
                // refuse it.
                if (inventory.closed()) break;
                if (auto text = forms::action_script_text(doc, entry.value))
                    inventory.add("The document script \"" + entry.name + "\"", std::move(*text));
            }
        if (root.hasKey("/OpenAction"))
            inventory.push_actions("The script that runs when the document opens",
                                   walk_action_chain(doc, root.getKey("/OpenAction")));
        auto pages = pdf::page_ids(doc);
        if (!pages.empty())
            inventory.push_actions("The script that runs when the first page opens", field_actions(doc, pages[0], "O"));
    } catch (const std::exception&) {
        // What cannot be read here cannot be run either: the inventory lists every script that can.
    }
    return inventory;
}

// K, V, C and F have wordings of their own; any other key, such as the widget's D, U and A, is
// reported as a click.
std::string script_title(std::string_view key, std::string_view field_name) {
    const std::string quoted = "\"" + std::string(field_name) + "\"";
    if (key == "K") return "The script that checks typing in " + quoted;
    if (key == "V") return "The script that checks the value of " + quoted;
    if (key == "C") return "The script that calculates " + quoted;
    if (key == "F") return "The script that formats " + quoted;
    return "The script that runs when " + quoted + " is clicked";
}

ScriptInventory field_event_scripts(pdf::PdfDocument& doc) {
    ScriptInventory inventory;
    // Pairs of object and key already visited. Several widgets can belong to one field, and
    // without this the field's own K, V, C and F scripts would be listed again for each widget.
    std::set<std::pair<pdf::ObjectId, char>> listed;
    for (const auto& field : forms::read_fields(doc)) {
        // When field and widget are the same object, both rows still count, since their key
        // letters do not overlap.
        const std::pair<pdf::ObjectId, const char*> places[] = {{field.field, "KVCF"}, {field.widget, "DUA"}};
        for (const auto& [id, keys] : places)
            for (const char* k = keys; *k; ++k) {
                if (inventory.closed()) return inventory;
                if (!listed.emplace(id, *k).second) continue;
                const std::string key(1, *k);
                inventory.push_actions(script_title(key, field.name), field_actions(doc, id, key));
            }
    }
    return inventory;
}

int is_xfa_form(pdf::PdfDocument& doc) {
    auto acroform = acroform_dictionary(doc);
    if (!acroform || !acroform->hasKey("/XFA")) return 0;
    // An empty field list means the XFA form stands alone.
    return forms::read_fields(doc).empty() ? 2 : 1;
}

pdf::CoreResult<void> remove_xfa(pdf::PdfDocument& doc) {
    // State 2 is left alone as well: without ordinary fields, dropping the XFA part would leave no
    // form at all.
    if (is_xfa_form(doc) != 1) return {};
    auto id = pdf::ensure_acroform(doc);
    if (!id) return std::unexpected(id.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        if (auto acroform = doc.qpdf().getObject(*id); acroform.isDictionary()) acroform.removeKey("/XFA");
        doc.qpdf().getRoot().removeKey("/NeedsRendering");
        return {};
    });
}

}  // namespace core::formscript
