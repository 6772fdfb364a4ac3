// Where a document keeps its form scripts and other field actions: action chains with Next,
// field and widget triggers, the calculation order, the document-level scripts and the field
// scripts with their titles, and the XFA state of the form. Every reader is bounded and
// skips what it cannot read.
#pragma once

#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::formscript {

// What a form asks of the viewer; the view only ever shows notices for sending and opening.
struct ViewerRequest {
    enum class Kind : uint8_t { Print, Submit, MailForm, OpenWebPage, GoToPage, NamedAction };
    Kind kind = Kind::Print;
    std::string text;  // Submit and OpenWebPage: the address; NamedAction: the name
    std::size_t page = 0;

    friend bool operator==(const ViewerRequest&, const ViewerRequest&) = default;
};

struct FieldAction {
    enum class Kind : uint8_t { RunScript, ResetForm, HideFields, Request };
    Kind kind = Kind::RunScript;
    std::string script;
    std::vector<std::string> names;
    bool flag = false;  // ResetForm: exclude the names; HideFields: hide (else show)
    ViewerRequest request;
};

// The actions of one trigger: "A" the dictionary's own A, any other key its AA entry.
std::vector<FieldAction> field_actions(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key);
// An action with its Next chain, depth first, at most 32 actions.
std::vector<FieldAction> walk_action_chain(pdf::PdfDocument& doc, QPDFObjectHandle action);

// "mailto:" in any case asks for mail; anything else is a submission to that address.
ViewerRequest submit_request(std::string_view url);
ViewerRequest named_action(std::string_view name);

// The page a destination (a name, a string, an array or a dictionary with D) leads to.
std::optional<std::size_t> named_destination_page(pdf::PdfDocument& doc, QPDFObjectHandle destination);

// The AcroForm dictionary, when the catalog has one.
std::optional<QPDFObjectHandle> acroform_dictionary(pdf::PdfDocument& doc);

// The object ids of the AcroForm's CO array (first 5,000 entries, references only).
std::vector<pdf::ObjectId> calculation_order(pdf::PdfDocument& doc);

// Scripts with the titles a failure is reported by, within 32 MiB of script text and at most
// 5,000 entries; the first one that does not fit closes the inventory.
struct ScriptInventory {
    std::vector<std::pair<std::string, std::string>> entries;  // (title, script)
    std::size_t budget = 0x2000000;

    void add(std::string title, std::string script);
    void push_actions(const std::string& title, const std::vector<FieldAction>& actions);
    bool closed() const { return budget == 0 || entries.size() >= 5000; }
};

// The named scripts, the open action and the first page's open action.
ScriptInventory document_scripts(pdf::PdfDocument& doc);
// Every field's K, V, C and F scripts, then its widget's D, U and A scripts.
ScriptInventory field_event_scripts(pdf::PdfDocument& doc);

// The title a script of the trigger key is reported by.
std::string script_title(std::string_view key, std::string_view field_name);

// 0 no XFA, 1 XFA beside ordinary fields, 2 XFA alone.
int is_xfa_form(pdf::PdfDocument& doc);
// Drops the XFA form (and the catalog's NeedsRendering) when ordinary fields stand beside it;
// nothing to do otherwise. A failure leaves the XFA form, which no longer agrees with the fields.
pdf::CoreResult<void> remove_xfa(pdf::PdfDocument& doc);

}  // namespace core::formscript
