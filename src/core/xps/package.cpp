/*
 * Opens an XPS archive and finds, joins and parses the parts inside it. Part names are lower-cased
 * when the package is opened and again at each lookup, so a reference matches whatever its ASCII
 * case. A part may be split over several archive entries; the package maps each name to its
 * entries in piece order, and reading a part joins them under a size limit. The readers of
 * relationships, content types and source lists build on this and answer with nothing or an empty
 * list when a part is missing or unreadable.
 */
#include "core/xps/package.hpp"

#include "core/package/entries.hpp"
#include "core/package/package.hpp"

#include <algorithm>
#include <charconv>

namespace core::xps {

// Changes only A to Z and leaves other bytes alone, so UTF-8 names stay intact and the locale has
// no influence.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Tells only that entries exist under the name; reading them can still fail.
bool XpsPackage::has_part(std::string_view name) const { return parts.contains(lower_ascii(name)); }

// Splits an entry name into its part and its piece number: "/Pages/1.fpage/[2].last.piece" gives
// "pages/1.fpage" and 2. A name that does not fit the pattern exactly is a part of its own, with
// number 0.
PieceName piece_name(std::string_view entry_name) {
    while (entry_name.starts_with('/')) entry_name.remove_prefix(1);
    std::string name = lower_ascii(entry_name);
    const size_t open = name.rfind("/[");
    if (open == std::string::npos) return {name, 0};
    // `tail` and `digits` look into `name`, so that string must stay unchanged until the number
    // has been read.
    std::string_view tail = std::string_view(name).substr(open + 2);
    std::string_view digits;
    if (tail.ends_with("].last.piece")) digits = tail.substr(0, tail.size() - 12);
    else if (tail.ends_with("].piece")) digits = tail.substr(0, tail.size() - 7);
    else return {name, 0};
    // std::from_chars accepts no plus sign, so one is taken off first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {name, 0};
    }
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too large for 64 bits makes the entry an ordinary part, not a piece in a wrong
    // position.
    if (ec != std::errc() || end != digits.data() + digits.size()) return {name, 0};
    return {name.substr(0, open), number};
}

pdf::CoreError damaged_package_error() {
    return pdf::CoreError::damaged("This XPS document is damaged: none of its pages can be read.");
}

pdf::CoreResult<XpsPackage> open_package(std::string_view bytes) {
    auto archive = zip::ZipArchive::parse(bytes);
    // A package cut short lost its directory, not the parts before the cut.
    if (!archive) {
        auto recovered = zip::ZipArchive::recover(bytes);
        // Reports the error of the normal parse, not the one from the recovery attempt.
        if (!recovered) return std::unexpected(archive.error());
        archive = std::move(recovered);
    }
    XpsPackage package{std::move(*archive), {}};
    // Maps each part to pairs of piece number and entry position, in that order so that sorting
    // the pairs sorts by piece.
    std::unordered_map<std::string, std::vector<std::pair<uint64_t, size_t>>> pieces;
    for (size_t i = 0; i < package.archive.entries.size(); ++i) {
        auto [part, number] = piece_name(package.archive.entries[i].name);
        pieces[std::move(part)].emplace_back(number, i);
    }
    for (auto& [part, list] : pieces) {
        // Pieces may lie anywhere in the archive. If entry 4 holds piece 1 and entry 7 holds piece
        // 0, the positions become 7, 4, the order in which the bytes must be joined.
        std::sort(list.begin(), list.end());
        auto& positions = package.parts[part];
        for (const auto& entry : list) positions.push_back(entry.second);
    }
    return package;
}

namespace {

// The small XML parts recognition reads, without inflating more than this of any.
constexpr size_t kRecognitionBytes = size_t{1} << 20;

// Goes through the piece name so that a split part, or one spelled in capitals, is recognised too.
bool names_xps_part(std::string_view entry_name) {
    const std::string part = piece_name(entry_name).part;
    return part.ends_with(".fdseq") || part.ends_with(".fdoc") || part.ends_with(".fpage");
}

}  // namespace

// Entry names are tried first because that inflates nothing; the two XML parts are read only if no
// name settles it.
bool is_xps_package(const zip::ZipArchive& archive) {
    for (const auto& entry : archive.entries)
        if (names_xps_part(entry.name)) return true;
    // A missing or unreadable entry gives an empty text, in which no search succeeds. The text is
    // searched, not parsed, so a prefix cut off in mid-element does no harm.
    auto lowered = [&](std::string_view name) -> std::string {
        const auto* entry = zip::find_entry(archive.entries, name);
        if (!entry) return {};
        auto data = zip::read_entry_prefix(archive.bytes, *entry, kRecognitionBytes);
        return data ? lower_ascii(*data) : std::string();
    };
    if (lowered("_rels/.rels").find("/fixedrepresentation") != std::string::npos) return true;
    const std::string types = lowered("[Content_Types].xml");
    return types.find("xps-fixed") != std::string::npos || types.find("openxps-fixed") != std::string::npos;
}

// Types are lower-cased before the substring search, so `kind` must be given in lower case. A type
// set for one part by name takes precedence over the default for its extension.
std::vector<std::string> parts_of_type(const XpsPackage& package, std::string_view kind) {
    std::vector<std::string> names;
    auto types = read_part_xml(package, "[Content_Types].xml");
    if (!types) return names;
    std::unordered_map<std::string, std::string> by_extension, by_name;
    for (const auto& child : types->children) {
        if (!child.is_element()) continue;
        const auto type = lower_ascii(xml::attribute(child.attributes, "ContentType").value_or(""));
        if (xml::local_name(child.name) == "Default")
            by_extension[lower_ascii(xml::attribute(child.attributes, "Extension").value_or(""))] = type;
        else if (xml::local_name(child.name) == "Override")
            by_name[lower_ascii(zip::resolve_part_path("", xml::attribute(child.attributes, "PartName").value_or("")))] = type;
    }
    for (const auto& [name, entries] : package.parts) {
        auto type = by_name.find(name);
        if (type == by_name.end()) {
            // The last dot counts only if it comes after the last slash: "a.b/c" has no extension
            // and is passed over.
            const auto slash = name.rfind('/'), dot = name.rfind('.');
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) continue;
            type = by_extension.find(name.substr(dot + 1));
            if (type == by_extension.end()) continue;
        }
        if (type->second.find(kind) != std::string::npos) names.push_back(name);
    }
    // Sorted by name so that the result does not depend on the order in which the map yields its
    // parts.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return package::natural_name_order(a, b) < 0; });
    return names;
}

// The limit is applied twice: to the sum of the declared sizes before anything is inflated, and to
// the real size of each piece as it arrives.
std::optional<std::string> read_part(const XpsPackage& package, std::string_view name, uint64_t limit) {
    auto found = package.parts.find(lower_ascii(name));
    if (found == package.parts.end()) return std::nullopt;
    uint64_t total = 0;
    for (size_t i : found->second) {
        const uint64_t size = package.archive.entries[i].uncompressed_size;
        // The sum sticks at the maximum instead of wrapping, since forged sizes could otherwise
        // add up to a small number and pass the limit.
        total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
    }
    if (total > limit) return std::nullopt;
    std::string bytes;
    for (size_t i : found->second) {
        auto piece = zip::read_entry(package.archive.bytes, package.archive.entries[i]);
        // One unreadable piece fails the whole part; joining the others would give content with a
        // hole in it.
        if (!piece) return std::nullopt;
        // The declared size is what was checked; an entry that inflates past it is refused.
        if (piece->size() > limit - bytes.size()) return std::nullopt;
        // Each piece is checked before it is added, so `bytes` never exceeds the limit and the
        // subtraction above cannot wrap. With a limit of 100 and 60 bytes read, a piece of 50 is
        // refused.
        bytes += *piece;
    }
    return bytes;
}

// A part that is absent, over the size limit or not well-formed gives the same empty answer, so
// callers cannot tell these cases apart.
std::optional<xml::XmlNode> read_part_xml(const XpsPackage& package, std::string_view name) {
    auto bytes = read_part(package, name, max_xml_part);
    if (!bytes) return std::nullopt;
    auto root = package::parse_xml_limited(xml::decode_text(*bytes));
    if (!root) return std::nullopt;
    return std::move(*root);
}

std::optional<std::string> read_package_rels(const XpsPackage& package, std::string_view suffix) {
    auto rels = read_part_xml(package, "_rels/.rels");
    if (!rels) return std::nullopt;
    for (const auto& child : rels->children) {
        if (!child.is_element() || xml::local_name(child.name) != "Relationship") continue;
        auto type = xml::attribute(child.attributes, "Type");
        // Only the end of the type is compared, so the same relationship is found under different
        // namespace prefixes. The type is lower-cased, so `suffix` must be in lower case.
        if (!type || type->empty() || !lower_ascii(*type).ends_with(suffix)) continue;
        auto target = xml::attribute(child.attributes, "Target");
        // The first relationship of the right type decides: if its target is missing, the search
        // ends without trying later ones.
        if (!target) return std::nullopt;
        std::string part = zip::resolve_part_path("", *target);
        if (!package.has_part(part)) return std::nullopt;
        return part;
    }
    return std::nullopt;
}

// Compares with the stored lower-case names, so a suffix containing capitals would match nothing.
std::vector<std::string> parts_with_suffix(const XpsPackage& package, std::string_view suffix) {
    std::vector<std::string> names;
    for (const auto& [name, entries] : package.parts) {
        if (name.ends_with(suffix)) names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return package::natural_name_order(a, b) < 0; });
    return names;
}

// Keeps the trailing slash: "documents/1/a.fdoc" gives "documents/1/", and a name without a slash
// gives an empty view. The result points into `part` and must not outlive it.
std::string_view base_folder(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

std::vector<std::string> read_source_list(const XpsPackage& package, std::string_view part, std::string_view local) {
    std::vector<std::string> names;
    auto root = read_part_xml(package, part);
    if (!root) return names;
    std::vector<const xml::XmlNode*> found;
    // The search below starts at the children, so the root has to be tested separately.
    if (xml::local_name(root->name) == local) found.push_back(&*root);
    xml::descendants_named(root->children, local, found);
    for (const auto* element : found) {
        auto source = xml::attribute(element->attributes, "Source");
        if (!source) continue;
        std::string name = zip::resolve_part_path(base_folder(part), *source);
        // Sources are resolved against the folder of the listing part; those naming a part the
        // package lacks are left out, so every name returned exists.
        if (package.has_part(name)) names.push_back(std::move(name));
    }
    return names;
}

// Joins the words with single spaces and trims both ends, so a, two line breaks and b become "a
// b", and blank text becomes empty. The casts to unsigned char matter: std::isspace is undefined
// for the negative values a plain char can hold.
std::string element_text(const xml::XmlNode& element) {
    const std::string text = xml::text_content(element.children);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (start < i) {
            if (!out.empty()) out += ' ';
            out.append(text, start, i - start);
        }
    }
    return out;
}

}  // namespace core::xps
