// Probe commands of the package readers and writer: listing and reading ZIP entries,
// packing files into a new package, repacking one, and the outline of an XML part.
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"
#include "tools/probe.hpp"

#include <cstdio>

namespace {

using probe::Args;

// The package is read into memory whole and parsed from there. A read or parse error goes to
// probe::fail before a line is printed, so a failed listing prints no partial output.
int cmd_zip_list(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto archive = core::zip::Archive::parse(*bytes);
    if (!archive) return probe::fail(archive.error());
    std::printf("entries: %zu\n", archive->entries.size());
    for (const auto& e : archive->entries) {
        // The casts give %llu the argument type it demands whatever type the sizes have. The
        // method is passed to %u uncast, so its type must not grow wider than unsigned int.
        std::printf("entry: %s method=%u size=%llu packed=%llu%s\n", e.name.c_str(), e.method,
                    static_cast<unsigned long long>(e.uncompressed_size), static_cast<unsigned long long>(e.compressed_size),
                    e.encrypted ? " encrypted" : "");
    }
    return 0;
}

// Writes one entry's bytes to --out, or to standard output.
int cmd_zip_read(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto archive = core::zip::Archive::parse(*bytes);
    if (!archive) return probe::fail(archive.error());
    const auto* entry = core::zip::find_entry(archive->entries, args.positional[1]);
    // A null entry means the name was not found; the message repeats the name as typed.
    if (!entry) return probe::fail("The file has no part named " + args.positional[1] + ".");
    // The entry says which part is meant, while its data still lies in the package bytes, so both
    // are passed and bytes must stay alive up to here.
    auto data = core::zip::read_entry(*bytes, *entry);
    if (!data) return probe::fail(data.error());
    if (auto out = args.option("out")) {
        if (auto w = core::pdf::write_file_atomically(*out, *data); !w) return probe::fail(w.error());
        std::printf("bytes: %zu\n", data->size());
    } else {
        // Without --out the data itself goes to standard output, so no size line is printed that
        // would mix with it. The length is passed explicitly, which lets zero bytes through.
        std::fwrite(data->data(), 1, data->size(), stdout);
    }
    return 0;
}

// Last step of zip-pack and zip-repack, to be called once the parts are added. The path is not
// touched until finish() has succeeded, and the size is printed after the write.
int write_package(core::zip::ZipWriter& writer, const std::string& path) {
    auto bytes = writer.finish();
    if (!bytes) return probe::fail(bytes.error());
    if (auto w = core::pdf::write_file_atomically(path, *bytes); !w) return probe::fail(w.error());
    std::printf("bytes: %zu\n", bytes->size());
    return 0;
}

// OUT NAME=FILE...: each file under the part name given; --stored NAME keeps one uncompressed.
int cmd_zip_pack(const Args& args) {
    // OUT and at least one NAME=FILE are needed.
    if (args.positional.size() < 2) return probe::usage();
    core::zip::ZipWriter writer;
    auto stored = args.option("stored");
    for (size_t i = 1; i < args.positional.size(); ++i) {
        const std::string& spec = args.positional[i];
        size_t eq = spec.find('=');
        // The first '=' splits the pair: "a=b=c" gives part "a" and file "b=c", so a part name
        // cannot hold one itself. "=x" has no name and is refused.
        if (eq == std::string::npos || eq == 0) return probe::usage();
        const std::string name = spec.substr(0, eq);
        auto data = core::pdf::read_file_bytes(spec.substr(eq + 1));
        if (!data) return probe::fail(data.error());
        // The last argument asks for compression: it is false for the part whose name equals
        // --stored. A --stored name that matches no part changes nothing.
        if (auto added = writer.add_file(name, *data, !(stored && *stored == name)); !added) return probe::fail(added.error());
    }
    return write_package(writer, args.positional[0]);
}

// Every entry of IN read with our reader and written again with our writer, in order;
// pictures stored, everything else deflated, as the exports do.
int cmd_zip_repack(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto archive = core::zip::Archive::parse(*bytes);
    if (!archive) return probe::fail(archive.error());
    core::zip::ZipWriter writer;
    for (const auto& entry : archive->entries) {
        // A name ending in '/' is a folder entry in a ZIP. It has no data and is left out of the
        // new package.
        if (entry.name.ends_with('/')) continue;
        auto data = core::zip::read_entry(*bytes, entry);
        // One unreadable entry ends the command before write_package, so OUT is not written with
        // parts missing.
        if (!data) return probe::fail(data.error());
        const bool picture = entry.name.ends_with(".png") || entry.name.ends_with(".jpeg") || entry.name.ends_with(".jpg");
        // Besides pictures the mimetype part is stored, as package formats such as ODF and EPUB
        // expect it uncompressed.
        if (auto added = writer.add_file(entry.name, *data, !picture && entry.name != "mimetype"); !added) {
            return probe::fail(added.error());
        }
    }
    return write_package(writer, args.positional[1]);
}

// The element tree of an XML file, one element per line, indented by depth.
int cmd_xml_outline(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto root = core::xml::parse(core::xml::decode_text(*bytes));
    if (!root) return probe::fail(root.error());
    // A stack of its own instead of recursion, so deep nesting cannot exhaust the call stack. The
    // pointers lead into root, which must stay alive and unchanged during the walk.
    std::vector<std::pair<const core::xml::XmlNode*, size_t>> stack{{&*root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // An empty string padded to the given width makes the indent: depth 3 gives six spaces,
        // depth 0 none.
        std::printf("%*s%s", static_cast<int>(depth * 2), "", node->name.c_str());
        for (const auto& [name, value] : node->attributes) std::printf(" %s=\"%s\"", name.c_str(), value.c_str());
        std::printf("\n");
        // Children are pushed last to first, so the first is popped next and lines come in
        // document order. The test before the decrement keeps the unsigned index from wrapping at
        // zero.
        for (size_t i = node->children.size(); i-- > 0;) {
            if (node->children[i].is_element()) stack.emplace_back(&node->children[i], depth + 1);
        }
    }
    return 0;
}

const probe::Registration registrations[] = {
    probe::Registration({"zip-list", "FILE", cmd_zip_list}),
    probe::Registration({"zip-read", "FILE PART [--out PATH]", cmd_zip_read}),
    probe::Registration({"zip-pack", "OUT NAME=FILE... [--stored NAME]", cmd_zip_pack}),
    probe::Registration({"zip-repack", "IN OUT", cmd_zip_repack}),
    probe::Registration({"xml-outline", "FILE", cmd_xml_outline}),
};

}  // namespace
