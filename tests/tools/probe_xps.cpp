// Probe command of the XPS importer: a package converted into a PDF.
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "core/xps/xps.hpp"
#include "tools/probe.hpp"

#include <cstdio>

namespace {

using probe::Args;

// probe xps FILE OUT.pdf
int cmd_xps(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto pdf = core::xps::convert_xps(*bytes);
    if (!pdf) return probe::fail(pdf.error());
    if (int rc = probe::write_pdf(*pdf, args.positional[1])) return rc;
    std::printf("pages: %zu\n", core::pdf::page_ids(*pdf).size());
    return 0;
}

const probe::Registration registration{{"xps", "FILE OUT.pdf", cmd_xps}};

}  // namespace
