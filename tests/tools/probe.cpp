/*
 * Finds the command named by the first argument and runs it with the remaining ones. Static
 * Registration objects fill one shared list before main starts, and main searches that list by
 * name. Shared helpers print errors and save documents, so a command can return their exit code
 * directly: 0 for success, 1 for a failure, 2 for wrong usage.
 */
#include "tools/probe.hpp"

#include "core/pdf/ciphers.hpp"
#include "core/pdf/save.hpp"

#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace probe {

namespace {

// The list is a function-local static, built on the first call. Registrations in other source
// files run in no fixed order, and a plain global might not exist yet when the first one arrives.
std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

Args parse_args(int argc, char** argv, int first) {
    Args args;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // An option needs a name after the dashes and a value after it, so a lone "--" or a last
        // "--text" becomes positional. A coordinate such as "-5" has one dash and stays positional
        // too.
        if (a.rfind("--", 0) == 0 && a.size() > 2 && i + 1 < argc) {
            // A repeated option overwrites its value here, so option() gives the last one.
            args.options[a.substr(2)] = argv[i + 1];
            args.repeated.emplace_back(a.substr(2), argv[++i]);
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

}  // namespace

std::optional<std::string> Args::option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

Registration::Registration(Command command) { commands().push_back(command); }

int fail(const core::pdf::CoreError& error) { return fail(core::pdf::core_error_text(error)); }

int fail(const std::string& text) {
    std::printf("error: %s\n", text.c_str());
    return 1;
}

core::pdf::CoreResult<std::FILE*> own_stream(int fd) {
    // The copy lets the caller's fclose leave the descriptor it was given open.
    const int own = ::dup(fd);
    std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
    if (!file) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        if (own >= 0) ::close(own);
        return std::unexpected(core::pdf::CoreError::io_error({error, std::generic_category()}));
    }
    return file;
}

// Written with compressed streams and object streams, straight into a new temporary file.
int write_pdf(core::pdf::PdfDocument& doc, const std::filesystem::path& out, bool streams_as_they_are) {
    auto written = core::pdf::replace_file(
        out,
        [&](int fd) -> core::pdf::CoreResult<void> {
            auto stream = own_stream(fd);
            if (!stream) return std::unexpected(stream.error());
            std::FILE* file = *stream;
            try {
                core::pdf::start_ciphers();  // the file's identifier is a digest
                // The last argument hands the stream to the writer, which closes it; no fclose
                // belongs here.
                QPDFWriter writer(doc.qpdf(), out.c_str(), file, true);
                if (streams_as_they_are) writer.setDecodeLevel(qpdf_dl_none);
                writer.setObjectStreamMode(qpdf_o_generate);
                writer.forcePDFVersion("2.0");
                writer.write();
            } catch (const std::exception& e) {
                return std::unexpected(core::pdf::core_error_from_pdf_error(e));
            }
            return {};
        },
        [] { return false; });
    if (!written) return probe::fail(written.error());
    return 0;
}

int usage() {
    auto sorted = commands();
    // Names are compared as strings; comparing the char pointers would order them by address.
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    std::fprintf(stderr, "usage:\n");
    for (const auto& c : sorted) std::fprintf(stderr, "  probe %s %s\n", c.name, c.usage);
    return 2;
}

}  // namespace probe

PELAGRIN_CIPHERS_ON_FIRST_USE

int main(int argc, char** argv) {
    if (argc < 2) return probe::usage();
    std::string name = argv[1];
    probe::Args args = probe::parse_args(argc, argv, 2);
    for (const auto& c : probe::commands())
        if (name == c.name) return c.run(args);
    return probe::usage();
}
