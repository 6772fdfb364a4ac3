// A small command-line front end over the core library, so tests and people can drive
// real operations on real files and check the output with independent tools.
// Output: "key: value" lines; on failure "error: " and the user text, exit 1.
#include "core/document.hpp"
#include "core/incremental.hpp"
#include "core/page_range.hpp"
#include "core/save.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

Args parse_args(int argc, char** argv, int first) {
    Args args;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            args.options[a.substr(2)] = argv[++i];
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

int fail(const core::CoreError& error) {
    std::printf("error: %s\n", core::core_error_text(error).c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: probe open FILE [--password P]\n"
                 "       probe save IN OUT [--password P] [--user-password U] [--owner-password O] [--deny LIST]\n"
                 "       probe snapshot IN OUT\n"
                 "       probe incremental IN OUT --set-title T\n"
                 "       probe new OUT\n"
                 "       probe strip-metadata IN OUT\n"
                 "       probe pages RANGE COUNT\n");
    return 2;
}

core::CoreResult<core::OpenedPdf> open_input(const std::string& path, const Args& args) {
    auto bytes = core::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::optional<std::string_view> password;
    if (auto it = args.options.find("password"); it != args.options.end()) password = it->second;
    return core::open_pdf(*bytes, password);
}

std::string permission_names(const core::Permissions& p) {
    std::string out;
    auto add = [&out](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += ',';
        out += name;
    };
    add(p.print, "print");
    add(p.modify, "modify");
    add(p.copy, "copy");
    add(p.annotate, "annotate");
    add(p.fill_forms, "fill_forms");
    add(p.assemble, "assemble");
    return out;
}

int cmd_open(const Args& args) {
    if (args.positional.size() != 1) return usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return fail(opened.error());
    std::printf("pages: %zu\n", opened->document.qpdf().getAllPages().size());
    std::printf("encrypted: %s\n", opened->was_encrypted ? "yes" : "no");
    if (opened->permissions) std::printf("permissions: %s\n", permission_names(*opened->permissions).c_str());
    return 0;
}

int cmd_save(const Args& args) {
    if (args.positional.size() != 2) return usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return fail(opened.error());
    std::optional<core::Protection> protection;
    auto user = args.options.find("user-password");
    auto owner = args.options.find("owner-password");
    if (user != args.options.end() || owner != args.options.end()) {
        core::Protection p;
        if (user != args.options.end()) p.user_password = user->second;
        if (owner != args.options.end()) p.owner_password = owner->second;
        if (auto deny = args.options.find("deny"); deny != args.options.end()) {
            std::string list = deny->second + ",";
            size_t start = 0;
            for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
                std::string name = list.substr(start, comma - start);
                if (name == "print") p.permissions.print = false;
                else if (name == "modify") p.permissions.modify = false;
                else if (name == "copy") p.permissions.copy = false;
                else if (name == "annotate") p.permissions.annotate = false;
                else if (name == "fill_forms") p.permissions.fill_forms = false;
                else if (name == "assemble") p.permissions.assemble = false;
                else if (!name.empty()) {
                    std::printf("error: unknown permission %s\n", name.c_str());
                    return 1;
                }
            }
        }
        protection = p;
    }
    auto saved = core::save_pdf_file(opened->document, args.positional[1], protection);
    if (!saved) return fail(saved.error());
    std::printf("saved: %s\n", args.positional[1].c_str());
    return 0;
}

int cmd_snapshot(const Args& args) {
    if (args.positional.size() != 2) return usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return fail(opened.error());
    auto bytes = core::serialize_pdf(opened->document);
    if (!bytes) return fail(bytes.error());
    if (auto w = core::write_file_atomically(args.positional[1], *bytes); !w) return fail(w.error());
    std::printf("bytes: %zu\n", bytes->size());
    return 0;
}

int cmd_incremental(const Args& args) {
    if (args.positional.size() != 2) return usage();
    auto bytes = core::read_file_bytes(args.positional[0]);
    if (!bytes) return fail(bytes.error());
    std::optional<std::string_view> password;
    if (auto it = args.options.find("password"); it != args.options.end()) password = it->second;
    auto opened = core::open_pdf(*bytes, password);
    if (!opened) return fail(opened.error());
    if (auto it = args.options.find("set-title"); it != args.options.end())
        core::set_info_entry(opened->document, "Title", it->second);
    auto updated = core::save_pdf_incremental(*bytes, opened->document);
    if (!updated) return fail(updated.error());
    if (auto w = core::write_file_atomically(args.positional[1], *updated); !w) return fail(w.error());
    std::printf("appended: %zu\n", updated->size() - bytes->size());
    return 0;
}

int cmd_new(const Args& args) {
    if (args.positional.size() != 1) return usage();
    core::OpenedPdf blank = core::new_pdf();
    auto bytes = core::serialize_pdf(blank.document);
    if (!bytes) return fail(bytes.error());
    if (auto w = core::write_file_atomically(args.positional[0], *bytes); !w) return fail(w.error());
    std::printf("bytes: %zu\n", bytes->size());
    return 0;
}

int cmd_strip_metadata(const Args& args) {
    if (args.positional.size() != 2) return usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return fail(opened.error());
    core::strip_metadata(opened->document);
    auto saved = core::save_pdf_file(opened->document, args.positional[1], std::nullopt);
    if (!saved) return fail(saved.error());
    std::printf("saved: %s\n", args.positional[1].c_str());
    return 0;
}

int cmd_pages(const Args& args) {
    if (args.positional.size() != 2) return usage();
    char* end = nullptr;
    unsigned long long count = std::strtoull(args.positional[1].c_str(), &end, 10);
    if (!end || *end) return usage();
    auto range = core::PageRange::parse(args.positional[0], count);
    if (!range) return fail(range.error());
    std::string list;
    for (size_t index : range->pages) {
        if (!list.empty()) list += ',';
        list += std::to_string(index + 1);
    }
    std::printf("pages: %s\n", list.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    Args args = parse_args(argc, argv, 2);
    if (cmd == "open") return cmd_open(args);
    if (cmd == "save") return cmd_save(args);
    if (cmd == "snapshot") return cmd_snapshot(args);
    if (cmd == "incremental") return cmd_incremental(args);
    if (cmd == "new") return cmd_new(args);
    if (cmd == "strip-metadata") return cmd_strip_metadata(args);
    if (cmd == "pages") return cmd_pages(args);
    return usage();
}
