// Probe commands of the document core: opening, saving, snapshots, incremental updates,
// new documents, metadata removal and page ranges.
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/page_range.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/wait.hpp"
#include "tools/probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using probe::Args;

using Bytes = core::pdf::SharedBytes;

// Read once and shared with the document, as the window does: the file mapped, never copied.
// As the window does, what an interrupted save of it left beside it goes.
core::pdf::CoreResult<Bytes> read_input(const std::string& path) {
    (void)core::pdf::remove_stale_temporaries(path);
    return core::pdf::read_shared_bytes(path);
}

// A save back onto the file read checks, as the window's does, that it is still that file.
struct SaveBack {
    core::pdf::ReplaceGuard guard;
    bool onto_input = false;
    core::pdf::ReplaceGuard* get() { return onto_input ? &guard : nullptr; }
};
SaveBack save_back(const std::string& in, const std::string& out, const Bytes& bytes) {
    SaveBack back;
    std::error_code ec;
    back.onto_input = std::filesystem::equivalent(in, out, ec) && !ec;
    if (back.onto_input) back.guard.expected = core::pdf::identify_file(in, *bytes);
    return back;
}

// --ready FILE: made once the input is read; --go FILE: waited for (a minute at most) before
// the save. For runs that must overlap.
int meet_before_saving(const Args& args) {
    if (auto ready = args.option("ready"))
        if (auto made = core::pdf::write_file_atomically(*ready, "ready\n"); !made) return probe::fail(made.error());
    if (auto go = args.option("go"))
        if (!test::wait_until([&] { return std::filesystem::exists(*go); }, std::chrono::minutes(1),
                              std::chrono::milliseconds(5)))
            return probe::fail("no go: " + *go);
    return 0;
}

// As the window opens a file: without a password, a file the object model cannot read is
// read from the renderer's repair of it.
core::pdf::CoreResult<core::render::OpenedOrRepaired> open_or_repair(const Bytes& bytes, const Args& args) {
    if (auto password = args.option("password")) {
        auto opened = core::pdf::open_pdf(bytes, *password);
        if (!opened) return std::unexpected(opened.error());
        return core::render::OpenedOrRepaired{std::move(*opened), nullptr};
    }
    return core::render::open_or_repair(bytes);
}

core::pdf::CoreResult<core::pdf::OpenedPdf> open_bytes(const Bytes& bytes, const Args& args) {
    auto got = open_or_repair(bytes, args);
    if (!got) return std::unexpected(got.error());
    return std::move(got->opened);
}

core::pdf::CoreResult<core::pdf::OpenedPdf> open_input(const std::string& path, const Args& args) {
    auto bytes = read_input(path);
    if (!bytes) return std::unexpected(bytes.error());
    return open_bytes(*bytes, args);
}

std::string permission_names(const core::pdf::Permissions& p) {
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

int write_output(const std::string& path, const std::string& bytes) {
    if (auto w = core::pdf::write_file_atomically(path, bytes); !w) return probe::fail(w.error());
    std::printf("bytes: %zu\n", bytes.size());
    return 0;
}

int cmd_open(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = read_input(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto got = open_or_repair(*bytes, args);
    if (!got) return probe::fail(got.error());
    core::pdf::OpenedPdf* opened = &got->opened;
    std::printf("pages: %zu\n", core::pdf::page_ids(opened->document).size());
    if (got->repaired) std::printf("repaired: yes\n");
    std::printf("encrypted: %s\n", opened->was_encrypted ? "yes" : "no");
    if (opened->permissions) std::printf("permissions: %s\n", permission_names(*opened->permissions).c_str());
    return 0;
}

// The permissions a "--deny print,copy" list leaves.
std::optional<core::pdf::Permissions> permissions_denying(const std::string& list) {
    core::pdf::Permissions p;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(start, comma - start);
        if (name == "print") p.print = false;
        else if (name == "modify") p.modify = false;
        else if (name == "copy") p.copy = false;
        else if (name == "annotate") p.annotate = false;
        else if (name == "fill_forms") p.fill_forms = false;
        else if (name == "assemble") p.assemble = false;
        else if (!name.empty()) return std::nullopt;
        start = comma + 1;
    }
    return p;
}

// The bytes the window keeps for a document it has just opened, as it saves from them: the
// file itself when it reads as it stands, else none (save_pdf serialises it, as opening would).
core::pdf::SharedBytes as_opened(core::pdf::PdfDocument& doc) {
    return core::pdf::is_its_source(doc) ? doc.source() : nullptr;
}

int cmd_save(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = read_input(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    SaveBack back = save_back(args.positional[0], args.positional[1], *bytes);
    auto opened = open_bytes(*bytes, args);
    if (!opened) return probe::fail(opened.error());
    if (auto title = args.option("set-title"))
        if (auto set = core::pdf::set_info_entry(opened->document, "Title", *title); !set) return probe::fail(set.error());
    if (int rc = meet_before_saving(args)) return rc;
    std::optional<core::pdf::Protection> protection;
    auto user = args.option("user-password");
    auto owner = args.option("owner-password");
    if (user || owner) {
        auto permissions = permissions_denying(args.option("deny").value_or(""));
        if (!permissions) return probe::fail("unknown permission in " + args.option("deny").value_or(""));
        protection = core::pdf::Protection{user.value_or(""), owner.value_or(""), *permissions};
    }
    // As the window saves: a protected file stays protected as it was, passwords and permissions.
    std::optional<core::pdf::KeptEncryption> keep;
    if (!protection) keep = opened->encryption;
    // A changed document is no longer its source.
    const Bytes as_it_stands = args.option("set-title") ? nullptr : as_opened(opened->document);
    auto saved = core::pdf::save_pdf_file_from(opened->document, as_it_stands, args.positional[1], protection, keep,
                                               back.get());
    if (!saved) return probe::fail(saved.error());
    std::printf("saved: %s\n", args.positional[1].c_str());
    return 0;
}

// As the Protect dialog hands it on: the change password falls back to the open one.
int cmd_protect(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto open = args.option("open").value_or("");
    auto change = args.option("change").value_or("");
    if (open.empty() && change.empty()) return probe::fail("give --open or --change");
    auto permissions = permissions_denying(args.option("deny").value_or(""));
    if (!permissions) return probe::fail("unknown permission in " + args.option("deny").value_or(""));
    auto opened = open_input(args.positional[0], args);
    if (!opened) return probe::fail(opened.error());
    core::pdf::Protection protection{open, change.empty() ? open : change, *permissions};
    auto saved = core::pdf::save_pdf_file_from(opened->document, as_opened(opened->document), args.positional[1], protection);
    if (!saved) return probe::fail(saved.error());
    std::printf("protected: %s P=%lld\n", args.positional[1].c_str(), core::pdf::permission_value(*permissions));
    return 0;
}

int cmd_snapshot(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return probe::fail(opened.error());
    auto bytes = core::pdf::serialize_pdf(opened->document);
    if (!bytes) return probe::fail(bytes.error());
    return write_output(args.positional[1], *bytes);
}

int cmd_incremental(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = read_input(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto got = open_or_repair(*bytes, args);
    if (!got) return probe::fail(got.error());
    core::pdf::OpenedPdf* opened = &got->opened;
    if (auto title = args.option("set-title")) {
        if (auto set = core::pdf::set_info_entry(opened->document, "Title", *title); !set) return probe::fail(set.error());
    }
    // A repaired file is updated on top of its repair: the damaged bytes hold no base.
    // A protected file's update is written with its protection, read with the password that opened it.
    const std::string password = opened->encryption ? opened->encryption->password : std::string();
    // Only the update is made in memory: the file is written from the mapping, then the update.
    const Bytes& base = got->repaired ? got->repaired : *bytes;
    auto tail = core::pdf::incremental_tail(base, opened->document, password);
    if (!tail) return probe::fail(tail.error());
    SaveBack back = save_back(args.positional[0], args.positional[1], *bytes);
    if (int rc = meet_before_saving(args)) return rc;
    if (auto w = core::pdf::write_file_atomically(args.positional[1], base, tail->bytes, back.get()); !w)
        return probe::fail(w.error());
    std::printf("bytes: %zu\n", base->size() + tail->bytes.size());
    return 0;
}

int cmd_new(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    core::pdf::OpenedPdf blank = core::pdf::new_pdf();
    auto bytes = core::pdf::serialize_pdf(blank.document);
    if (!bytes) return probe::fail(bytes.error());
    return write_output(args.positional[0], *bytes);
}

int cmd_strip_metadata(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto opened = open_input(args.positional[0], args);
    if (!opened) return probe::fail(opened.error());
    core::pdf::strip_metadata(opened->document);
    auto saved = core::pdf::save_pdf_file(opened->document, args.positional[1], std::nullopt);
    if (!saved) return probe::fail(saved.error());
    std::printf("saved: %s\n", args.positional[1].c_str());
    return 0;
}

// A save that never ends: its temporary beside TARGET is written, READY is made, then it
// waits (a minute at most) for the signal that ends it. TARGET is left alone.
int cmd_hold_temporary(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    const std::string ready = args.positional[1];
    auto held = core::pdf::replace_file(
        args.positional[0],
        [&](int fd) -> core::pdf::CoreResult<void> {
            if (auto w = core::pdf::write_to_descriptor(fd, "half of a file"); !w) return w;
            if (auto made = core::pdf::write_file_atomically(ready, "ready\n"); !made) return made;
            std::this_thread::sleep_for(std::chrono::minutes(1));
            return std::unexpected(core::pdf::CoreError::internal("no signal came"));
        },
        [] { return false; });
    if (!held) return probe::fail(held.error());
    return 1;
}

int cmd_pages(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    char* end = nullptr;
    unsigned long long count = std::strtoull(args.positional[1].c_str(), &end, 10);
    if (!end || *end) return probe::usage();
    auto range = core::pdf::PageRange::parse(args.positional[0], count);
    if (!range) return probe::fail(range.error());
    std::string list;
    for (size_t index : range->pages) {
        if (!list.empty()) list += ',';
        list += std::to_string(index + 1);
    }
    std::printf("pages: %s\n", list.c_str());
    return 0;
}

const probe::Registration registrations[] = {
    probe::Registration({"open", "FILE [--password P]", cmd_open}),
    probe::Registration({"save", "IN OUT [--password P] [--user-password U] [--owner-password O] [--deny LIST] "
                                 "[--set-title T] [--ready FILE] [--go FILE]",
                         cmd_save}),
    probe::Registration({"protect", "IN OUT [--open P] [--change C] [--deny LIST] [--password P]", cmd_protect}),
    probe::Registration({"snapshot", "IN OUT [--password P]", cmd_snapshot}),
    probe::Registration({"incremental", "IN OUT [--password P] [--set-title T] [--ready FILE] [--go FILE]", cmd_incremental}),
    probe::Registration({"new", "OUT", cmd_new}),
    probe::Registration({"strip-metadata", "IN OUT [--password P]", cmd_strip_metadata}),
    probe::Registration({"pages", "RANGE COUNT", cmd_pages}),
    probe::Registration({"hold-temporary", "TARGET READY", cmd_hold_temporary}),
};

}  // namespace
