/*
 * Reads qpdf objects into plain numbers, text and lists, writes such values back, and keeps the
 * page tree usable. The readers swallow qpdf's exceptions and answer with null, nothing or an
 * empty list, so one damaged object does not stop a caller. page_ids is the centre of the page
 * code: it takes the tree as listed, and when that fails or the Count disagrees it has
 * mend_page_tree flatten the tree, then lists again. Listing pages can therefore change the
 * document in memory. rebuild_page_tree is a separate step that page_ids does not take: it ignores
 * the tree and gathers page objects from the whole file.
 */
#include "core/pdf/objects.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/text_encoding.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <cmath>

namespace core::pdf {

namespace {

// Kinds without a case of their own, such as operators, are also named "Null".
std::string_view kind_name(QPDFObjectHandle object) {
    switch (object.getTypeCode()) {
        case ::ot_boolean: return "Boolean";
        case ::ot_integer: return "Integer";
        case ::ot_real: return "Real";
        case ::ot_name: return "Name";
        case ::ot_string: return "String";
        case ::ot_array: return "Array";
        case ::ot_dictionary: return "Dictionary";
        case ::ot_stream: return "Stream";
        default: return "Null";
    }
}

}  // namespace

// The handle comes back as it was given, so an indirect object keeps its number and edits through
// the result reach the document.
QPDFObjectHandle follow_references(QPDFObjectHandle object) {
    try {
        // qpdf resolves references itself and reads a missing object as null.
        if (!object.isInitialized() || object.isDestroyed()) return QPDFObjectHandle::newNull();
        // A reference to nothing becomes a direct null, so no caller goes on holding the number of
        // an object that is not there.
        if (object.isIndirect() && object.isNull()) return QPDFObjectHandle::newNull();
        return object;
    } catch (const std::exception&) {
        return QPDFObjectHandle::newNull();
    }
}

// Both "Type" and "/Type" give "/Type"; qpdf's dictionary calls want the slash.
std::string pdf_key(std::string_view key) {
    if (key.starts_with('/')) return std::string(key);
    return "/" + std::string(key);
}

// The whole text must be a number: "1.5x" gives nothing, and so does "1e5", because the fixed
// format stops at the "e" and leaves characters over.
std::optional<double> parse_real_text(std::string_view text) {
    // from_chars takes no leading "+".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // With the plus gone, from_chars would accept the minus and read "+-3" as -3.
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A real is read from its text as stored in the file. An integer beyond 2^53 may be rounded on its
// way into a double.
std::optional<double> number_value(QPDFObjectHandle object) {
    try {
        if (object.isInteger()) return static_cast<double>(object.getIntValue());
        if (object.isReal()) return parse_real_text(object.getRealValue());
    } catch (const std::exception&) {
        // Unreadable counts as no number.
    }
    return std::nullopt;
}

// At most four decimals, no trailing zeros, no exponent and no "-0". Halves round away from zero,
// as std::round does. NaN and infinities come out as "0" so that the content stream stays
// readable.
std::string write_number(double x) {
    if (!std::isfinite(x)) return "0";
    double scaled = std::round(x * 10000.0);
    // Content streams are mostly numbers: below 1e11 the four decimals are written from the
    // scaled whole number, which gives the same digits as formatting the double.
    if (std::fabs(scaled) < 1e15) {
        // The cast is exact here: a rounded double below 1e15 is a whole number that fits a long
        // long.
        long long whole = static_cast<long long>(scaled);
        // Tested before the sign is written, so -0.00001 gives "0" and not "-0".
        if (whole == 0) return "0";
        char buf[32];
        char* p = buf;
        if (whole < 0) {
            *p++ = '-';
            whole = -whole;
        }
        p = std::to_chars(p, buf + sizeof buf, whole / 10000).ptr;
        int fraction = static_cast<int>(whole % 10000);
        if (fraction != 0) {
            *p++ = '.';
            // Digits from the tenths down, ending as soon as the rest is zero. For 12.034 the
            // scaled number is 120340, so fraction is 340: unit 1000 writes 0, unit 100 writes 3,
            // unit 10 writes 4, and the loop stops with "12.034".
            for (int unit = 1000; fraction != 0; unit /= 10) {
                *p++ = static_cast<char>('0' + fraction / unit);
                fraction %= unit;
            }
        }
        return std::string(buf, p);
    }
    // Values too large to scale have no fraction left to round.
    double r = std::isfinite(scaled) ? scaled / 10000.0 : x;
    // Near the top of the double range the multiplication by 10000 overflows to infinity, and x is
    // then taken unscaled.
    if (r == 0) return "0";
    if (r == std::trunc(r) && std::fabs(r) < 1e15) return std::to_string(static_cast<long long>(r));
    // The largest double has 309 digits before the point; with a sign, the point and four decimals
    // it still fits.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 4);
    std::string text(buf, ec == std::errc() ? end : buf);
    // The point ends the trimming, so zeros of the whole part stay: "1000000000000000.0000" loses
    // its decimals and then its point, nothing more.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// Whole values below 1e9 in size become integers, so 612.0 is written 612. Everything else, NaN
// and infinities included, goes to single_real and keeps single precision, about seven digits.
QPDFObjectHandle number_object(double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e9) return QPDFObjectHandle::newInteger(static_cast<long long>(v));
    return single_real(v);
}

// Narrowing to float first gives the shortest text that reads back as the same float: 0.1 is
// written "0.1", without the tail of digits its exact value has.
QPDFObjectHandle single_real(double v) {
    float f = static_cast<float>(v);
    // "nan" or "inf" would make the file unreadable.
    if (!std::isfinite(f)) return QPDFObjectHandle::newReal("0.0");
    // Fixed notation because PDF numbers have no exponent. Even the smallest floats, with some
    // forty zeros after the point, fit in 64 characters.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return QPDFObjectHandle::newReal(std::string(buf, end));
}

// The corners are stored in the order given, without normalising. Each number picks its own form,
// so (0, 0, 612, 792.5) becomes [0 0 612 792.5].
QPDFObjectHandle rect_to_array(double x0, double y0, double x1, double y1) {
    return QPDFObjectHandle::newArray({number_object(x0), number_object(y0), number_object(x1), number_object(y1)});
}

// The byte order mark picks the decoder and is dropped from the result. Bytes without a mark are
// taken as PDFDocEncoding.
std::string pdf_text_to_string(std::string_view bytes) {
    if (bytes.starts_with("\xFE\xFF")) return base::utf32_to_utf8(base::utf16be_decode(bytes.substr(2)));
    if (bytes.starts_with("\xFF\xFE")) return base::utf32_to_utf8(base::utf16le_decode(bytes.substr(2)));
    if (bytes.starts_with("\xEF\xBB\xBF")) return base::utf8_sanitise(bytes.substr(3));
    return pdf_doc_to_utf8(bytes);
}

// Differs from pdf_text_to_string for unmarked bytes: those that are valid UTF-8 are kept
// unchanged. The bytes C3 A9 stay one "é" here, where pdf_text_to_string would hand them to
// pdf_doc_to_utf8.
std::string pdf_text_stream_to_string(std::string_view bytes) {
    const bool marked = bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xEF\xBB\xBF");
    if (!marked && base::utf8_valid(bytes)) return std::string(bytes);
    return pdf_text_to_string(bytes);
}

// Text is stored as plain bytes or as UTF-16BE behind a mark, both of which pdf_text_to_string
// reads back. "é" is stored as FE FF 00 E9.
QPDFObjectHandle string_to_pdf_text(std::string_view text) {
    bool plain = true;
    for (unsigned char c : text) {
        // In this range ASCII and PDFDocEncoding agree, so no mark is needed. One character
        // outside it, a tab included, moves the whole text to UTF-16.
        if (!((c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r')) {
            plain = false;
            break;
        }
    }
    if (plain) return QPDFObjectHandle::newString(std::string(text));
    return QPDFObjectHandle::newString("\xFE\xFF" + base::utf16be_encode(base::utf8_decode(text)));
}

// A name loses its leading slash. Kinds other than names and strings give nothing, so a number is
// not turned into text.
std::optional<std::string> object_as_text(QPDFObjectHandle object) {
    try {
        object = follow_references(object);
        if (object.isName()) return base::utf8_sanitise(std::string_view(object.getName()).substr(1));
        if (object.isString()) return pdf_text_to_string(object.getStringValue());
    } catch (const std::exception&) {
        // Unreadable counts as no text.
    }
    return std::nullopt;
}

// An absent key, a value of another kind and an empty array all look alike to the caller. The
// vector is separate from the array: adding to it or removing from it leaves the document as it
// was.
std::vector<QPDFObjectHandle> dict_array(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        dictionary = follow_references(dictionary);
        if (!dictionary.isDictionary()) return {};
        auto value = follow_references(dictionary.getKey(pdf_key(key)));
        if (value.isArray()) return value.getArrayAsVector();
    } catch (const std::exception&) {
        // Unreadable counts as no array.
    }
    return {};
}

// Walks the tree depth first with its own stack and returns the entries in the order the tree
// lists them. Visited nodes are not remembered; a loop in Kids is ended by the depth and node
// limits. Values are returned as they stand in the array, references unresolved.
std::vector<NameTreeEntry> name_tree_entries(QPDFObjectHandle root) {
    constexpr size_t max_nodes = 10000;
    constexpr size_t max_entries = 5000;
    constexpr int max_depth = 32;

    std::vector<NameTreeEntry> entries;
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{root, 0}};
    size_t taken = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (++taken > max_nodes) break;
        try {
            node = follow_references(node);
            if (!node.isDictionary()) continue;
            auto names = dict_array(node, "/Names");
            // Keys and values alternate. A last key without a value is left out: five items give
            // two pairs.
            for (size_t i = 0; i + 1 < names.size(); i += 2) {
                auto key = follow_references(names[i]);
                std::string text;
                if (key.isString())
                    text = pdf_text_to_string(key.getStringValue());
                else if (key.isName())
                    text = base::utf8_sanitise(std::string_view(key.getName()).substr(1));
                else
                    continue;
                // Past the limit the walk goes on but keeps nothing more.
                if (entries.size() < max_entries) entries.push_back({std::move(text), names[i + 1]});
            }
            // A node at the depth limit still gives its own names; its kids are not followed.
            if (depth < max_depth) {
                auto kids = dict_array(node, "/Kids");
                // Pushed last to first, so that the first kid is popped first.
                for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
            }
        } catch (const std::exception&) {
            // An unreadable node adds nothing; the rest of the tree is still walked.
        }
    }
    return entries;
}

// Stores a reference to the object, not a copy of it, so later edits to that object show through
// this key.
void dict_set_reference(PdfDocument& doc, QPDFObjectHandle dictionary, std::string_view key, ObjectId id) {
    dictionary.replaceKey(pdf_key(key), doc.qpdf().getObject(id));
}

void dict_set_dictionary(QPDFObjectHandle dictionary, std::string_view key, QPDFObjectHandle value) {
    dictionary.replaceKey(pdf_key(key), value);
}

// The result is a zlib stream, the form FlateDecode expects. Nothing is returned when zlib fails,
// for instance on a level it does not know.
std::optional<std::string> flate_compress(std::string_view data, int level) {
    // The worst-case size, so compress2 cannot run out of room. compress2 then replaces it with
    // the size used, to which the string is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        return std::nullopt;
    packed.resize(packed_size);
    return packed;
}

// Copies the bytes, so the string may outlive the buffer. A null buffer gives an empty string.
std::string buffer_string(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer || buffer->getSize() == 0) return {};
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::optional<std::string> deflate_if_smaller(std::string_view raw, int level) {
    auto packed = flate_compress(raw, level);
    // Packing has to save at least 20 bytes: 100 raw bytes are accepted packed to 80 (99 < 100)
    // but not to 81 (100 >= 100).
    if (!packed || packed->size() + 19 >= raw.size()) return std::nullopt;
    return packed;
}

namespace {

// Nothing means the tree cannot be relied on, which is different from an empty list for a document
// whose Count is 0 and has no pages.
std::optional<std::vector<ObjectId>> pages_as_listed(PdfDocument& doc) {
    std::vector<ObjectId> ids;
    try {
        // The cache would otherwise hide edits made to the page tree since the last call.
        doc.qpdf().updateAllPagesCache();
        for (auto& page : doc.qpdf().getAllPages()) ids.push_back(page.getObjGen());
        QPDFObjectHandle count = doc.qpdf().getRoot().getKey("/Pages").getKey("/Count");
        // Other readers believe the Count: one that disagrees would show other pages there.
        if (!count.isInteger() || count.getIntValue() != static_cast<long long>(ids.size())) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ids;
}

}  // namespace

// The mended tree is listed afresh rather than assumed good; if that fails too, the answer is an
// empty list. Object numbers can change hands here, because mending gives a repeated page a copy
// of its own.
std::vector<ObjectId> page_ids(PdfDocument& doc) {
    if (auto ids = pages_as_listed(doc)) return *ids;
    try {
        if (!mend_page_tree(doc)) return {};
    } catch (const std::exception&) {
        return {};
    }
    return pages_as_listed(doc).value_or(std::vector<ObjectId>{});
}

namespace {

// The page attributes PDF lets a page take from its ancestors. Whoever flattens the tree must
// write them onto the pages first, or they go with the nodes in between.
constexpr const char* kInherited[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// Decided by structure when the Type is missing or wrong: whatever has no Kids array is a page. A
// tree root without Kids would pass as well, so callers have to rule that out.
bool is_page_node(QPDFObjectHandle node) {
    return node.getKey("/Type").isNameAndEquals("/Page") || !node.getKey("/Kids").isArray();
}

// Down the first kid that is a dictionary at each level, to a page.
bool first_kids_reach_a_page(QPDFObjectHandle node) {
    // A quick test that follows one path and does not turn back, so false means "not found this
    // way", not "no pages".
    constexpr int kDeepest = 256;
    std::set<ObjectId> seen;
    for (int depth = 0; depth < kDeepest; ++depth) {
        // A node met a second time is a loop.
        if (!node.isIndirect() || !node.isDictionary() || !seen.insert(node.getObjGen()).second) return false;
        if (depth > 0 && is_page_node(node)) return true;
        QPDFObjectHandle next;
        for (auto& kid : dict_array(node, "/Kids"))
            if (kid.isIndirect() && kid.isDictionary()) {
                next = kid;
                break;
            }
        if (!next.isInitialized()) return false;
        node = next;
    }
    return false;
}

// A parent that still lists its kids, every one readable, and not this page: the page was
// taken out of the tree (an edit that left its object behind). A list with a missing entry
// is damaged and says nothing.
bool left_out_by_parent(QPDFObjectHandle page) {
    QPDFObjectHandle parent = page.getKey("/Parent");
    // Without a readable parent there is no sign that the page was removed, so it is kept.
    if (!parent.isIndirect() || !parent.isDictionary()) return false;
    QPDFObjectHandle kids = parent.getKey("/Kids");
    if (!kids.isArray()) return false;
    for (auto& kid : kids.getArrayAsVector()) {
        if (!kid.isIndirect() || !kid.isDictionary()) return false;
        if (kid.getObjGen() == page.getObjGen()) return false;
    }
    // Reached with an empty Kids array too: a parent listing nobody has left this page out.
    return true;
}

// The attributes a page inherits from the parents that survive, written onto it.
void spell_out_inherited(QPDFObjectHandle page) {
    constexpr int kDeepest = 256;  // parents, the page not counted
    // The first ancestor in Lineage's order that has a key settles it, since the page then has the
    // key itself and later ones are skipped. The page's own values are not overwritten.
    for (QPDFObjectHandle node : Lineage(page, 1 + kDeepest, {.once = true})) {
        if (node.getObjGen() == page.getObjGen()) continue;
        for (const char* key : kInherited)
            if (!page.hasKey(key) && node.hasKey(key)) page.replaceKey(key, node.getKey(key));
    }
}

}  // namespace

// Goes from cheap to costly: one path down the tree, then the case of an empty document, then a
// full listing. That last step may mend the tree as page_ids does.
bool page_tree_lost(PdfDocument& doc) {
    QPDFObjectHandle root = doc.qpdf().getRoot().getKey("/Pages");
    if (first_kids_reach_a_page(root)) return false;
    if (root.isIndirect() && root.isDictionary()) {
        QPDFObjectHandle kids = root.getKey("/Kids");
        // An empty Kids array is a document with no pages, not a lost tree.
        if (kids.isArray() && kids.getArrayNItems() == 0) return false;
    }
    return page_ids(doc).empty();
}

// Builds one flat Pages node over every page object found in the file. Nothing is changed when
// there is no catalog or no page is found, and the result is then false.
bool rebuild_page_tree(PdfDocument& doc) {
    QPDF& qpdf = doc.qpdf();
    QPDFObjectHandle catalog = qpdf.getRoot();
    if (!catalog.isDictionary()) return false;
    std::vector<QPDFObjectHandle> all = qpdf.getAllObjects();
    // With the tree gone, object number is the order left to go by.
    std::sort(all.begin(), all.end(),
              [](const QPDFObjectHandle& a, const QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
    std::vector<QPDFObjectHandle> pages;
    std::optional<int> first_page;
    for (auto& object : all) {
        try {
            if (!object.isDictionary()) continue;
            // A linearized file numbers its first page after the others.
            if (object.hasKey("/Linearized")) {
                if (auto o = object.getKey("/O"); o.isInteger()) first_page = o.getIntValueAsInt();
                continue;
            }
            // A Page that has a Kids array is passed over here, unlike in is_page_node.
            if (!object.getKey("/Type").isNameAndEquals("/Page") || object.getKey("/Kids").isArray()) continue;
            if (left_out_by_parent(object)) continue;
            pages.push_back(object);
        } catch (const std::exception&) {
            // An object that cannot be read is no page.
        }
    }
    if (pages.empty()) return false;
    // Moves the first page to the front and keeps the others in order: objects 3, 5, 9 with a
    // first page of 9 become 9, 3, 5.
    if (first_page)
        std::stable_partition(pages.begin(), pages.end(),
                              [&](const QPDFObjectHandle& page) { return page.getObjGen().getObj() == *first_page; });
    QPDFObjectHandle root = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto& page : pages) {
        // Must come before Parent is replaced, since the old parents hold the inherited values.
        spell_out_inherited(page);
        page.replaceKey("/Parent", root);
        kids.appendItem(page);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    catalog.replaceKey("/Pages", root);
    qpdf.updateAllPagesCache();
    return true;
}

namespace {

// Far more than any real tree; a hostile one ends here.
constexpr std::size_t kMostNodes = 4'000'000;

struct FoundPage {
    QPDFObjectHandle node;
    QPDFObjectHandle inherited;  // a dictionary of the attributes handed down to it
};

// Works on a copy, so what one node sets does not leak to its siblings. The node's own value wins
// over the one from above: Rotate 90 above and Rotate 0 here hands down 0.
QPDFObjectHandle handed_down(QPDFObjectHandle node, QPDFObjectHandle inherited) {
    QPDFObjectHandle out = inherited.shallowCopy();
    for (const char* key : kInherited)
        if (node.hasKey(key)) out.replaceKey(key, node.getKey(key));
    return out;
}

// The pages as the other readers find them by the nodes' Counts: a node gives the first
// Count pages under it, each kid node as many as its own Count says. So a node that lists one
// page four times with a Count of 2 gives that page twice. False when the Counts lead
// nowhere: a kid node short of its Count, a loop, a Count that is no whole number.
bool take_by_count(QPDFObjectHandle node, QPDFObjectHandle inherited, long long wanted, std::set<ObjectId>& path,
                   std::vector<FoundPage>& out, std::size_t& budget) {
    for (auto& kid : dict_array(node, "/Kids")) {
        if (wanted == 0) return true;
        // The budget is shared by the whole recursion, so it bounds all kids looked at, not those
        // of one node.
        if (budget == 0 || !kid.isIndirect() || !kid.isDictionary()) return false;
        --budget;
        const bool is_page = kid.getKey("/Type").isNameAndEquals("/Page") || !kid.getKey("/Kids").isArray();
        if (is_page) {
            out.push_back({kid, inherited});
            --wanted;
            continue;
        }
        QPDFObjectHandle count = kid.getKey("/Count");
        if (!count.isInteger() || count.getIntValue() < 0) return false;
        // A kid node gives no more than is still wanted: with a Count of 5 and 2 wanted, it is
        // asked for 2.
        const long long taken = std::min(count.getIntValue(), wanted);
        if (taken == 0) continue;
        // The path holds just the nodes between the root and here. Meeting one again is a loop,
        // while a subtree listed twice side by side is allowed, because it is erased from the path
        // after each visit.
        if (!path.insert(kid.getObjGen()).second) return false;
        const std::size_t before = out.size();
        const bool whole = take_by_count(kid, handed_down(kid, inherited), taken, path, out, budget) &&
                           static_cast<long long>(out.size() - before) == taken;
        path.erase(kid.getObjGen());
        if (!whole) return false;
        wanted -= taken;
    }
    return wanted == 0;
}

// Every page a walk finds, each node once.
std::vector<FoundPage> pages_walked(QPDFObjectHandle root) {
    // Ignores the Counts altogether. The stack takes kids last to first, so pages come out in
    // reading order, each with the attributes gathered on its way down.
    std::vector<FoundPage> todo{{root, QPDFObjectHandle::newDictionary()}};
    std::set<ObjectId> seen_nodes{root.getObjGen()};
    std::vector<FoundPage> pages;
    // At the limit the walk ends and the pages found so far are returned.
    for (std::size_t visited = 0; !todo.empty() && visited < kMostNodes; ++visited) {
        FoundPage item = std::move(todo.back());
        todo.pop_back();
        QPDFObjectHandle node = item.node;
        if (!node.isDictionary()) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        const bool is_page = node.getKey("/Type").isNameAndEquals("/Page") || !kids.isArray();
        if (is_page) {
            // A page written directly into Kids has no object number to be known by and is left
            // out.
            if (node.isIndirect()) pages.push_back(std::move(item));
            continue;
        }
        QPDFObjectHandle inherited = handed_down(node, item.inherited);
        std::vector<QPDFObjectHandle> children = kids.getArrayAsVector();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // A node met again is a loop or a subtree listed twice: its pages are there once.
            if (it->isIndirect() && !it->getKey("/Type").isNameAndEquals("/Page") && it->getKey("/Kids").isArray() &&
                !seen_nodes.insert(it->getObjGen()).second)
                continue;
            todo.push_back({*it, inherited});
        }
    }
    return pages;
}

}  // namespace

// Collects the pages, then hangs them all directly under the existing root, whose object number
// stays the same. The Counts are tried first, to match what other readers show; the plain walk is
// used when there is no positive Count or following the Counts fails.
bool mend_page_tree(PdfDocument& doc) {
    QPDF& qpdf = doc.qpdf();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    // A root with no kids is no tree to mend (it would count itself its own page).
    if (!root.isDictionary() || !root.isIndirect() || !root.getKey("/Kids").isArray()) return false;
    std::vector<FoundPage> found;
    QPDFObjectHandle count = root.getKey("/Count");
    if (count.isInteger() && count.getIntValue() > 0) {
        std::set<ObjectId> path{root.getObjGen()};
        std::size_t budget = kMostNodes;
        if (!take_by_count(root, handed_down(root, QPDFObjectHandle::newDictionary()), count.getIntValue(), path, found,
                           budget))
            found.clear();
    }
    if (found.empty()) found = pages_walked(root);
    std::set<ObjectId> seen_pages;
    std::vector<QPDFObjectHandle> pages;
    for (auto& [page, inherited] : found) {
        QPDFObjectHandle node = page;
        // A page listed again gets a copy under a new number, so each place in the list has its
        // own id and can be edited alone.
        if (!seen_pages.insert(node.getObjGen()).second) node = qpdf.makeIndirectObject(node.shallowCopy());
        for (const char* key : kInherited)
            if (!node.hasKey(key) && inherited.hasKey(key)) node.replaceKey(key, inherited.getKey(key));
        // The nodes in between drop out of the tree, so each page must point straight at the root.
        node.replaceKey("/Parent", root);
        pages.push_back(node);
    }
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    for (auto& page : pages) list.appendItem(page);
    root.replaceKey("/Kids", list);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    // The top of a page tree has no parent.
    root.removeKey("/Parent");
    qpdf.updateAllPagesCache();
    return true;
}

// Annotations written directly into the array have no id and are skipped, so positions here may
// not match those in Annots. An error empties the list rather than returning part of it.
std::vector<ObjectId> page_annot_ids(PdfDocument& doc, ObjectId page) {
    std::vector<ObjectId> ids;
    try {
        for (auto& entry : dict_array(doc.qpdf().getObject(page), "/Annots"))
            if (entry.isIndirect()) ids.push_back(entry.getObjGen());
    } catch (const std::exception&) {
        ids.clear();
    }
    return ids;
}

// The index counts from zero. Each call lists the whole tree, so a loop over pages does better to
// call page_ids once.
CoreResult<ObjectId> page_id(PdfDocument& doc, size_t index) {
    auto ids = page_ids(doc);
    if (index < ids.size()) return ids[index];
    return std::unexpected(CoreError::no_such_page(index));
}

CoreResult<ObjectId> ensure_acroform(PdfDocument& doc) {
    return guarded([&]() -> CoreResult<ObjectId> {
        auto root = doc.qpdf().getRoot();
        auto entry = root.getKey("/AcroForm");
        // An existing form with an object of its own is returned untouched, even if it has no
        // Fields.
        if (entry.isIndirect() && follow_references(entry).isDictionary()) return entry.getObjGen();
        QPDFObjectHandle dict;
        if (entry.isDictionary() && !entry.isIndirect()) {
            // A form written inside the catalog keeps its entries but moves to an object of its
            // own, so that it has an id to return.
            dict = entry.shallowCopy();
        } else {
            // Reached when the entry is missing or is no dictionary; the new form replaces
            // whatever stood there.
            dict = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/Fields", QPDFObjectHandle::newArray());
        }
        auto stored = doc.qpdf().makeIndirectObject(dict);
        root.replaceKey("/AcroForm", stored);
        return stored.getObjGen();
    });
}

// For a Name expected and an Integer found, the message ends "expected type Name but found type
// Integer".
CoreError type_error(std::string_view expected, QPDFObjectHandle found) {
    std::string_view kind = "Null";
    try {
        kind = kind_name(found);
    } catch (const std::exception&) {
        // An unreadable object is named as null.
    }
    return CoreError::pdf(
        fmt::format("object has wrong type; expected type {} but found type {}", expected, kind));
}

}  // namespace core::pdf
