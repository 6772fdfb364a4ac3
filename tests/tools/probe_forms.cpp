// Probe commands of form fields: listing them, filling them in and flattening.
#include "core/forms/create.hpp"
#include "core/annots/flatten.hpp"
#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/formscript/runner.hpp"
#include "core/formscript/sources.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

using probe::Args;

// Reads the first positional argument, so callers check the number of arguments first.
core::pdf::CoreResult<core::pdf::OpenedPdf> open_input(const Args& args) {
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return std::unexpected(bytes.error());
    // Held in a variable of its own because open_pdf gets only a view of the characters.
    auto password = args.option("password");
    return core::pdf::open_pdf(*bytes, password ? std::optional<std::string_view>(*password) : std::nullopt);
}

// Joins the flags with commas. A required, checked box whose on-state is Yes gives
// "required,checked,on=Yes". With no flag set the result is "-", so the last column of the listing
// is not blank.
std::string flags_text(const core::forms::FormField& f) {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (on) out += (out.empty() ? "" : ",") + std::string(name);
    };
    add(f.read_only, "read-only");
    add(f.required, "required");
    add(f.hidden, "hidden");
    add(f.checked, "checked");
    add(f.is_signed, "signed");
    if (!f.on_state.empty()) out += (out.empty() ? "on=" : ",on=") + f.on_state;
    if (const auto* text = std::get_if<core::forms::kind::Text>(&f.kind)) {
        add(text->multiline, "multiline");
        add(text->password, "password");
    }
    if (const auto* choice = std::get_if<core::forms::kind::Choice>(&f.kind)) {
        add(choice->combo, "combo");
        add(choice->editable, "editable");
    }
    return out.empty() ? "-" : out;
}

// Prints one row for each entry of read_fields, so a name can appear several times, as with the
// buttons of a radio group.
int cmd_fields(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    for (const auto& f : core::forms::read_fields(opened->document))
        std::printf("%s\t%s\t%s\t%s\n", f.name.c_str(), std::string(core::forms::kind_name(f.kind)).c_str(),
                    f.value.c_str(), flags_text(f).c_str());
    return 0;
}

// The words for off are matched exactly as written here; anything else counts as on, "No" and "0"
// included.
bool truthy(const std::string& v) { return v != "Off" && v != "off" && v != "no" && v != "false" && !v.empty(); }

// The result points into the given vector, which therefore has to outlive it. Null means that no
// entry has the name or, for radio buttons, that none has the wanted on-state.
const core::forms::FormField* field_to_fill(const std::vector<core::forms::FormField>& fields, const std::string& name,
                                           const std::string& value) {
    for (const auto& f : fields) {
        if (f.name != name) continue;
        // A radio button is picked by its on-state name; any widget serves for the rest.
        if (std::holds_alternative<core::forms::kind::RadioButton>(f.kind) && truthy(value) && f.on_state != value)
            continue;
        return &f;
    }
    return nullptr;
}

// Fills the fields one after the other as the view does when the user commits a value or
// clicks a box: each runs the field's scripts, and the calculated fields follow. The
// form's messages and the problems of its scripts are printed, then every field's value.
int cmd_fill(const Args& args) {
    if (args.positional.size() < 3) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    // One session serves all the pairs, so what the scripts leave in its state is still there for
    // the next pair.
    auto session = core::formscript::prepare_form_session(doc);
    for (std::size_t i = 2; i < args.positional.size(); ++i) {
        const auto& pair = args.positional[i];
        // The first equals sign divides the pair, so "a=b=c" sets field a to "b=c".
        auto eq = pair.find('=');
        if (eq == std::string::npos) return probe::usage();
        const std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
        // Read afresh for each pair, because the scripts run for the one before may have changed
        // other fields. The vector also has to live until the event has run, since target points
        // into it.
        const auto fields = core::forms::read_fields(doc);
        const auto* target = field_to_fill(fields, name, value);
        if (!target) return probe::fail("no field named " + name + (truthy(value) ? " with that value" : ""));
        // The kind of field chooses the event: boxes and radio buttons are toggled on or off, push
        // buttons are clicked whatever the value says, and the rest have the value committed.
        core::formscript::FormAction action = core::formscript::CommitAction{value};
        if (std::holds_alternative<core::forms::kind::CheckBox>(target->kind) ||
            std::holds_alternative<core::forms::kind::RadioButton>(target->kind))
            action = core::formscript::ToggleAction{truthy(value)};
        else if (std::holds_alternative<core::forms::kind::PushButton>(target->kind))
            action = core::formscript::ClickAction{};
        auto result = core::formscript::run_form_event(*session, doc, *target, std::move(action));
        // There are two layers of failure. An empty outer result means the run broke off; an inner
        // error carries its own message. Only below both is there an outcome to read.
        if (!result) return probe::fail("the scripts of this form stopped unexpectedly");
        if (!*result) return probe::fail(result->error());
        const auto& outcome = **result;
        for (const auto& message : outcome.messages) std::printf("form says: %s\n", message.c_str());
        // A refused value is reported but does not end the command: the remaining pairs are still
        // filled in and the document is saved.
        if (!outcome.accepted) std::printf("refused: %s\n", name.c_str());
        for (const auto& request : outcome.requests)
            std::printf("request: %d %s %zu\n", static_cast<int>(request.kind), request.text.c_str(), request.page);
    }
    for (const auto& problem : session->state.problems) std::printf("problem: %s\n", problem.c_str());
    // Widgets that share a name are printed once, with the value of the first one read.
    std::set<std::string> shown;
    for (const auto& f : core::forms::read_fields(doc))
        if (shown.insert(f.name).second) std::printf("%s = %s\n", f.name.c_str(), f.value.c_str());
    // Saving comes after all the pairs, so a bad pair or an unknown field returns earlier and
    // leaves the output unwritten.
    if (auto saved = core::pdf::save_pdf_file(doc, args.positional[1], std::nullopt); !saved)
        return probe::fail(saved.error());
    std::printf("saved: %s\n", args.positional[1].c_str());
    return 0;
}

// The document's scripts with the titles they are reported by, and the ones that cannot
// be read.
int cmd_scripts(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    auto document = core::formscript::document_scripts(doc);
    auto fields = core::formscript::field_event_scripts(doc);
    auto print = [](const char* kind, const auto& entries) {
        for (const auto& [title, script] : entries) {
            // Only the first 60 bytes are shown, with line breaks turned into blanks to keep each
            // script on one row. The size printed is that of the whole script.
            std::string line = script.substr(0, 60);
            for (char& c : line)
                if (c == '\n' || c == '\r') c = ' ';
            std::printf("%s\t%s\t%zu\t%s\n", kind, title.c_str(), script.size(), line.c_str());
        }
    };
    print("document", document.entries);
    print("field", fields.entries);
    // The document's scripts come first and those of the fields follow, joined in one list so that
    // a single check covers both.
    auto all = document.entries;
    all.insert(all.end(), fields.entries.begin(), fields.entries.end());
    for (const auto& message : core::formscript::check_scripts_compile(all, false))
        std::printf("cannot read: %s\n", message.c_str());
    if (int xfa = core::formscript::is_xfa_form(doc); xfa != 0) std::printf("xfa: %d\n", xfa);
    return 0;
}

int cmd_flatten(const Args& args) {
    // The switch comes last, where it is read as a plain argument.
    const bool comments = args.positional.size() == 3 && args.positional[2] == "--comments-only";
    // Three arguments pass only when the third is the switch; any other third argument gives the
    // usage text.
    if (args.positional.size() != 2 && !comments) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    core::pdf::CoreResult<core::annots::FlattenReport> report;
    if (comments) {
        // flatten_comments works on a list of page indexes counted from 0, so a document of three
        // pages gives 0, 1, 2. The form is flattened without such a list.
        std::vector<std::size_t> pages;
        for (std::size_t i = 0; i < core::pdf::page_ids(doc).size(); ++i) pages.push_back(i);
        report = core::annots::flatten_comments(doc, pages);
    } else {
        report = core::annots::flatten_form(doc);
    }
    // One check serves both branches, as each assigns its result to report; nothing is written if
    // the flattening failed.
    if (!report) return probe::fail(report.error());
    if (auto saved = core::pdf::save_pdf_file(doc, args.positional[1], std::nullopt); !saved)
        return probe::fail(saved.error());
    std::printf("flattened: %zu\nkept undrawable: %zu\nkept signed: %zu\n", report->removed, report->kept_undrawable,
                report->kept_signed);
    return 0;
}

const probe::Registration registrations[] = {
    probe::Registration({"fields", "FILE [--password P]", cmd_fields}),
    probe::Registration({"fill", "IN OUT NAME=VALUE...", cmd_fill}),
    probe::Registration({"scripts", "FILE", cmd_scripts}),
    probe::Registration({"flatten", "IN OUT [--comments-only]", cmd_flatten}),
};

}  // namespace

namespace {

// Reading every field and filling every text field, timed; bench/forms_compare.sh sets it
// beside qpdf --json of the same file.
int cmd_fields_bench(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    using clock = std::chrono::steady_clock;
    // Started before the file is opened, so "read ms" covers reading the file, opening the
    // document and listing its fields. A steady clock is not disturbed when the system time is
    // set.
    const auto begin = clock::now();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    const auto fields = core::forms::read_fields(doc);
    const auto read = clock::now();
    // Each value holds a pointer into fields, so that vector must stay unchanged until the values
    // have been stored.
    std::vector<core::formscript::FieldValue> values;
    for (const auto& f : fields)
        if (std::holds_alternative<core::forms::kind::Text>(f.kind)) values.push_back({&f, "value " + f.name});
    // All the values go in with one call, and the document is not saved, so "filled ms" holds no
    // time for writing a file.
    if (auto done = core::formscript::store_field_values(doc, values); !done) return probe::fail(done.error());
    const auto filled = clock::now();
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("fields: %zu\nread ms: %.1f\nfilled ms: %.1f\n", fields.size(), ms(read - begin), ms(filled - read));
    return 0;
}

// A blank page with one field of every kind near its lower left corner, for filling and
// looking at.
int cmd_sample_form(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto created = core::pdf::new_pdf();
    auto& doc = created.document;
    using K = core::forms::PlacementKind;
    // Each rectangle gives left, bottom, right and top, measured upwards from the page's lower
    // left corner. The two radio buttons share the name pick, so the ten entries make nine names,
    // and a fill has to choose between the two by on-state.
    const std::tuple<K, core::pdf::Rect, const char*> kinds[] = {
        {K::Text, {10, 260, 140, 280}, "name"},      {K::Notes, {150, 220, 290, 290}, "notes"},
        {K::Number, {10, 230, 140, 250}, "amount"},  {K::Date, {10, 200, 140, 220}, "when"},
        {K::CheckBox, {10, 170, 24, 184}, "agree"},  {K::RadioButton, {40, 170, 54, 184}, "pick"},
        {K::RadioButton, {70, 170, 84, 184}, "pick"}, {K::Dropdown, {10, 130, 140, 150}, "menu"},
        {K::List, {150, 100, 290, 160}, "list"},     {K::Signature, {10, 20, 140, 60}, "sign here"},
    };
    // The fields are made in the order of the table on page index 0, and the first that cannot be
    // made ends the command before anything is saved.
    for (const auto& [kind, rect, name] : kinds)
        if (auto made = core::forms::create_field(doc, 0, rect, kind, name); !made) return probe::fail(made.error());
    if (auto saved = core::pdf::save_pdf_file(doc, args.positional[0], std::nullopt); !saved)
        return probe::fail(saved.error());
    std::printf("saved: %s\n", args.positional[0].c_str());
    return 0;
}

const probe::Registration bench_registration({"fields-bench", "FILE", cmd_fields_bench});
const probe::Registration sample_registration({"sample-form", "OUT", cmd_sample_form});

}  // namespace
