// The probe: a command-line front end over the libraries. Each area adds its commands in
// a probe_<area>.cpp file of its own through a static ProbeRegistration.
// Output: "key: value" lines; on failure "error: " and the user text, exit 1.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <cstdio>
#include <filesystem>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace probe {

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--name value" pairs, without the dashes
    std::vector<std::pair<std::string, std::string>> repeated;  // every pair in order, repeats kept

    std::optional<std::string> option(const std::string& name) const;
};

struct Command {
    const char* name;
    const char* usage;  // the arguments, for the usage text
    int (*run)(const Args& args);
};

struct Registration {
    explicit Registration(Command command);
};

// Prints "error: " and the error's user text; returns the failure exit code.
int fail(const core::pdf::CoreError& error);
int fail(const std::string& text);
// Writes the document with compressed and object streams through a temporary file;
// 0, or the failure exit code after printing the error.
// With `streams_as_they_are`, streams keep their own encoding (picture bytes pass through).
int write_pdf(core::pdf::PdfDocument& doc, const std::filesystem::path& out, bool streams_as_they_are = false);
// A stdio stream of its own over a temporary's descriptor (which `replace_file` keeps open),
// for writers that take one; the caller closes it.
core::pdf::CoreResult<std::FILE*> own_stream(int fd);
// Prints the usage text; returns 2.
int usage();

}  // namespace probe
