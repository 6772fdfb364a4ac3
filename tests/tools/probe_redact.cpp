// Probe command of the redaction engine: marked areas applied to a file, written with the
// full save.
#include "core/pdf/save.hpp"
#include "core/redact/redact.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using probe::Args;

// "PAGE:X0,Y0,X1,Y1" with the page counted from 1.
bool parse_area(const std::string& text, core::redact::RedactionArea& area) {
    unsigned long page = 0;
    double v[4];
    int used = 0;
    if (std::sscanf(text.c_str(), "%lu:%lf,%lf,%lf,%lf%n", &page, &v[0], &v[1], &v[2], &v[3], &used) != 5) return false;
    if (used != static_cast<int>(text.size()) || page == 0) return false;
    area = {v[0], v[1], v[2], v[3], page - 1};
    return true;
}

int cmd_redact(const Args& args) {
    if (args.positional.size() < 3) return probe::usage();
    core::redact::RedactionOptions options;
    const std::string mode = args.option("options").value_or("full");
    if (mode == "full") {
        options = {core::content::Colour{0, 0, 0}, true, true, true};
    } else if (mode == "uncovered") {
        options = {std::nullopt, true, true, true};
    } else if (mode != "text") {
        return probe::usage();
    }
    std::vector<core::redact::RedactionArea> areas;
    for (std::size_t i = 2; i < args.positional.size(); ++i) {
        core::redact::RedactionArea area;
        if (!parse_area(args.positional[i], area)) return probe::usage();
        areas.push_back(area);
    }
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    auto result = core::redact::apply_redactions(opened->document, areas, options);
    if (!result) return probe::fail(result.error());
    auto saved = core::pdf::save_pdf_file(opened->document, args.positional[1], std::nullopt);
    if (!saved) return probe::fail(saved.error());
    std::printf("removed: %s\n", core::redact::counts_phrase(*result).c_str());
    std::printf("kept geometry: %llu\n", static_cast<unsigned long long>(result->kept_geometry));
    return 0;
}

probe::Registration redact_command{{"redact", "IN OUT [--options full|uncovered|text] PAGE:X0,Y0,X1,Y1...", cmd_redact}};

}  // namespace
