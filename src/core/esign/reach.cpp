/*
 * Answers the question by climbing: from an object to whatever names it, and so on upwards until a
 * page, a Pages node, the catalog or a shown annotation settles it. The first call that needs
 * referencers scans every object the table places in the file and builds one sorted list of edges,
 * named object to naming object. The scan may take something for a reference that is none, so
 * step() looks at each edge again through the model before it counts. Answers about pages, nodes
 * and annotations are cached per object, which holds only while the revision stays unchanged.
 */
#include "core/esign/reach.hpp"

#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace core::esign {

namespace {

// Packs number and generation into one integer that sorts and hashes cheaply: object 12 generation
// 0 becomes 12 × 65536 = 786432. The generation has the low 16 bits to itself, so two different
// ids cannot share a key as long as it stays within 65535.
std::uint64_t key_of(QPDFObjGen id) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getObj())) << 16 |
           static_cast<std::uint16_t>(id.getGen());
}

// The byte classes of the PDF syntax, looked up once per byte of a long file.
enum : std::uint8_t { kRegular = 0, kWhite = 1, kDelimiter = 2 };
// Bytes not listed here keep the value zero, which is kRegular, so letters, digits, signs and
// bytes above 127 all form tokens.
constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) table[c] = kWhite;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) table[c] = kDelimiter;
    return table;
}();

bool is_white(char c) { return kClasses[static_cast<unsigned char>(c)] == kWhite; }
bool is_delimiter(char c) { return kClasses[static_cast<unsigned char>(c)] == kDelimiter; }
bool is_regular(char c) { return kClasses[static_cast<unsigned char>(c)] == kRegular; }

// Reads a token as a whole number or not at all: "0012" gives 12, while "12.5" and "7a" give none
// because characters are left over. At most twelve characters after a leading plus are taken,
// which cannot overflow a long long.
std::optional<long long> integer_token(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty() || token.size() > 12) return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// Where qpdf counts the file's offsets from: "%PDF-", when something precedes it.
std::size_t header_shift(std::string_view bytes) {
    const std::size_t at = bytes.substr(0, 1024).find("%PDF-");
    return at == std::string_view::npos ? 0 : at;
}

// Whether the object, followed through direct arrays and dictionaries only, names `id`.
bool names(QPDFObjectHandle object, QPDFObjGen id, int depth = 0) {
    // An indirect value is compared by its id and never followed, so the walk stays inside one
    // object and cannot loop through references.
    if (object.isIndirect()) return object.getObjGen() == id;
    if (depth > 64) return true;  // nothing sound is nested this deep; assume the worst
    if (object.isArray()) {
        for (auto& item : object.getArrayAsVector())
            if (names(item, id, depth + 1)) return true;
        return false;
    }
    if (object.isDictionary()) {
        for (auto& [key, value] : object.getDictAsMap())
            if (names(value, id, depth + 1)) return true;
    }
    return false;
}

// Whether an array read from the file names `id` among its items.
bool array_names(QPDFObjectHandle array, QPDFObjGen id) {
    // The array itself may be indirect. names() would then only compare the array's own id, so the
    // items are opened here one by one.
    for (auto& item : array.getArrayAsVector())
        if (names(item, id)) return true;
    return false;
}

// The keys of a dictionary (a stream's own) under which it names `id`.
std::vector<std::string> keys_naming(QPDFObjectHandle dictionary, QPDFObjGen id) {
    std::vector<std::string> out;
    // To qpdf a stream is not a dictionary, so without this swap a stream's keys would go
    // unnoticed.
    if (dictionary.isStream()) dictionary = dictionary.getDict();
    if (!dictionary.isDictionary()) return out;
    for (auto& [key, value] : dictionary.getDictAsMap())
        if (names(value, id)) out.push_back(key);
    return out;
}

// The references of an object as the model holds it, for objects whose bytes cannot be read.
void references_of(QPDFObjectHandle object, std::vector<QPDFObjGen>& out, int depth = 0) {
    if (depth > 64) return;
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
        for (auto& item : object.getArrayAsVector()) {
            // References are collected but not entered, as in the text scan: the edges belong to
            // this object alone.
            if (item.isIndirect()) out.push_back(item.getObjGen());
            else references_of(item, out, depth + 1);
        }
    } else if (object.isDictionary()) {
        for (auto& [key, value] : object.getDictAsMap()) {
            if (value.isIndirect()) out.push_back(value.getObjGen());
            else references_of(value, out, depth + 1);
        }
    }
}

}  // namespace

namespace {

template <class Found>
void each_reference(std::string_view text, bool headerless, Found&& found) {
    // Two integers are remembered because a reference is known only at its third token. In "1 2 3
    // R" the pair has moved on to 2 and 3 when R arrives, so object 2 generation 3 is reported.
    // Anything else but white space and comments clears the pair.
    std::optional<long long> before_last, last;  // the two tokens before, when integers
    auto reset = [&] { before_last = last = std::nullopt; };
    bool header_seen = headerless;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (is_white(c)) {
            ++i;
            continue;
        }
        // A comment counts as white space, so the pair survives it and a reference split by a
        // comment is still found.
        if (c == '%') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        if (c == '(') {
            int depth = 0;
            for (; i < n; ++i) {
                // A backslash takes the next byte with it, so an escaped parenthesis does not
                // change the depth. Balanced inner ones do: "(a(b)c)" ends at its last byte. A
                // string that never closes uses up the rest of the text.
                if (text[i] == '\\') ++i;
                else if (text[i] == '(') ++depth;
                else if (text[i] == ')' && --depth == 0) break;
            }
            ++i;
            reset();
            continue;
        }
        if (c == '<') {
            // Two signs open a dictionary, whose contents must be scanned, so only the signs are
            // skipped. A single one opens a hex string, which is skipped whole, or to the end of
            // the text when it is not closed.
            if (i + 1 < n && text[i + 1] == '<') i += 2;
            else if (const auto close = text.find('>', i + 1); close != std::string_view::npos) i = close + 1;
            else i = n;
            reset();
            continue;
        }
        if (c == '/') {
            // A name is consumed with its slash, so the name /R is never taken for the R that ends
            // a reference.
            ++i;
            while (i < n && is_regular(text[i])) ++i;
            reset();
            continue;
        }
        if (is_delimiter(c)) {
            ++i;
            reset();
            continue;
        }
        std::size_t j = i;
        while (j < n && is_regular(text[j])) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (auto value = integer_token(token)) {
            before_last = last;
            last = value;
            continue;
        }
        // The bounds keep both casts to int exact. Object number 0 is refused, as no real object
        // has it.
        if (token == "R" && before_last && last && *before_last > 0 && *before_last <= 0x7fffffff && *last >= 0 &&
            *last <= 0xffff)
            found(QPDFObjGen(static_cast<int>(*before_last), static_cast<int>(*last)));
        // Stopping at "stream" keeps the scan out of the stream's data, where any bytes may look
        // like references.
        if (!headerless && (token == "endobj" || token == "stream")) break;
        if (!headerless && token == "obj") {
            // The text handed in runs on to the end of the file, so an object without "endobj"
            // would otherwise be credited with its neighbours' references.
            if (header_seen) break;  // the next object: this one never closed
            header_seen = true;
        }
        reset();
    }
}

}  // namespace

std::vector<QPDFObjGen> references_in_text(std::string_view text, bool headerless) {
    std::vector<QPDFObjGen> out;
    each_reference(text, headerless, [&](QPDFObjGen id) { out.push_back(id); });
    return out;
}

PageReach::PageReach(QPDF& revision, std::string_view bytes, const std::map<QPDFObjGen, QPDFXRefEntry>& table)
    : q_(revision), bytes_(bytes), table_(table) {
    // When the catalog or its Pages entry is not an indirect reference, root_ or tree_ stays
    // empty. Without tree_, is_tree_node() accepts nothing.
    QPDFObjectHandle root = q_.getTrailer().getKey("/Root");
    if (root.isIndirect()) {
        root_ = root.getObjGen();
        QPDFObjectHandle tree = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
        if (tree.isIndirect()) tree_ = tree.getObjGen();
    }
}

void PageReach::index() {
    indexed_ = true;
    const std::size_t shift = header_shift(bytes_);
    std::map<int, std::vector<QPDFObjGen>> in_streams;  // object stream → its live members
    edges_.reserve(table_.size() * 2);
    // Only objects in the table are scanned, so bytes of replaced objects add no edges. Type 1
    // entries lie in the file at an offset, type 2 entries inside an object stream.
    for (const auto& [id, entry] : table_) {
        if (entry.getType() == 1) {
            // Table offsets start at the header while bytes_ starts at the file's first byte: with
            // 10 bytes before the header, offset 100 is byte 110. An offset past the end gives no
            // edges.
            const auto at = static_cast<std::uint64_t>(entry.getOffset()) + shift;
            if (at >= bytes_.size()) continue;
            each_reference(bytes_.substr(at), false, [&](QPDFObjGen to) { edges_.emplace_back(key_of(to), id); });
        } else if (entry.getType() == 2) {
            in_streams[entry.getObjStreamNumber()].push_back(id);
        }
    }
    // The members of an object stream are read from its decoded text; a stream that cannot be
    // decoded has its members read through the model.
    for (const auto& [stream, members] : in_streams) {
        // These are views into `data`, which is therefore filled once and not changed while they
        // are in use.
        std::map<int, std::string_view> texts;
        std::string data;
        try {
            QPDFObjectHandle holder = q_.getObject(stream, 0);
            QPDFObjectHandle first = holder.isStream() ? holder.getDict().getKey("/First") : QPDFObjectHandle::newNull();
            if (first.isInteger() && first.getIntValue() >= 0) {
                data = pdf::buffer_string(holder.getStreamData(qpdf_dl_generalized));
                const auto start = static_cast<std::size_t>(first.getIntValue());
                std::vector<std::pair<int, std::size_t>> places;  // (number, offset)
                std::optional<long long> number;
                // The header before /First holds pairs of object number and offset, the offsets
                // counted from /First. With /First 10 and the header "7 0 9 15", object 7 takes
                // bytes 10 to 25 and object 9 runs from 25 to the end.
                const std::string_view header = std::string_view(data).substr(0, std::min(start, data.size()));
                for (std::size_t i = 0; i < header.size();) {
                    while (i < header.size() && is_white(header[i])) ++i;
                    std::size_t j = i;
                    while (j < header.size() && !is_white(header[j])) ++j;
                    auto value = integer_token(header.substr(i, j - i));
                    i = j;
                    // Trailing white space gives an empty token and ends the loop here. Something
                    // that is no integer does too, and the pairs read so far are kept.
                    if (!value) break;
                    if (!number) number = value;
                    else places.emplace_back(static_cast<int>(*number), static_cast<std::size_t>(*value)), number.reset();
                }
                for (std::size_t k = 0; k < places.size(); ++k) {
                    const std::size_t from = start + places[k].second;
                    const std::size_t to = k + 1 < places.size() ? start + places[k + 1].second : data.size();
                    // A member whose range is empty, reversed or past the data gets no text, and
                    // is read through the model below.
                    if (from < to && to <= data.size()) texts[places[k].first] = std::string_view(data).substr(from, to - from);
                }
            }
        } catch (const std::exception&) {
            texts.clear();
        }
        // The members come from the table, not from the stream's header, so an object that has
        // since moved elsewhere is not read from this stream.
        for (QPDFObjGen id : members) {
            auto add = [&](QPDFObjGen to) { edges_.emplace_back(key_of(to), id); };
            if (auto text = texts.find(id.getObj()); text != texts.end()) {
                each_reference(text->second, true, add);
                continue;
            }
            std::vector<QPDFObjGen> found;
            try {
                references_of(q_.getObject(id), found);
            } catch (const std::exception&) {
                continue;  // an unreadable object draws nothing for a reader either
            }
            for (QPDFObjGen to : found) add(to);
        }
    }
    // referencers() searches by halves and depends on this order; edges added later would need a
    // new sort.
    std::sort(edges_.begin(), edges_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Repeats side by side collapse, as when one object names `id` twice, but callers must not rely on
// a list free of duplicates. An object nobody names gives an empty list.
std::vector<QPDFObjGen> PageReach::referencers(QPDFObjGen id) {
    if (!indexed_) index();
    const auto key = key_of(id);
    auto from = std::lower_bound(edges_.begin(), edges_.end(), key, [](const auto& e, std::uint64_t k) { return e.first < k; });
    std::vector<QPDFObjGen> out;
    for (; from != edges_.end() && from->first == key; ++from)
        if (out.empty() || out.back() != from->second) out.push_back(from->second);
    return out;
}

// A page (`page`) or a Pages node of the revision's own tree: its parents lead to the tree's
// root, each naming its child among its Kids.
bool PageReach::is_tree_node(QPDFObjGen id, bool page) {
    // The two questions have separate caches, since the same object can be asked about as a page
    // and as a node.
    auto& cache = page ? pages_ : nodes_;
    if (auto known = cache.find(key_of(id)); known != cache.end()) return known->second;
    bool yes = false;
    QPDFObjectHandle node = q_.getObject(id);
    const bool has_kids = node.isDictionary() && node.getKey("/Kids").isArray();
    // Kids tell the two kinds apart: a page must have none, a node must have them.
    if (node.isDictionary() && !node.isStream() && has_kids != page && tree_) {
        std::optional<QPDFObjectHandle> below;
        for (QPDFObjectHandle up : pdf::Lineage(node, pdf::kPageTreeLevels)) {
            // The first turn has no child to check. From then on the parent must list the child,
            // so an object that merely points its /Parent into the tree is not accepted.
            if (below) {
                QPDFObjectHandle kids = up.getKey("/Kids");
                if (!kids.isArray()) break;
                const auto list = kids.getArrayAsVector();
                if (std::none_of(list.begin(), list.end(), [&](QPDFObjectHandle kid) {
                        return kid.isIndirect() && kid.getObjGen() == below->getObjGen();
                    }))
                    break;
            }
            if (up.getObjGen() == *tree_) {
                yes = true;
                break;
            }
            below = up;
        }
    }
    cache[key_of(id)] = yes;
    return yes;
}

// An annotation a page of the revision lists in its Annots, directly or in the array it names.
bool PageReach::is_shown_annotation(QPDFObjGen id) {
    if (auto known = annotations_.find(key_of(id)); known != annotations_.end()) return known->second;
    bool yes = false;
    // keys_naming() looks through direct arrays, so a list written inside the page is found under
    // /Annots just like a reference to a separate array.
    auto lists_it = [&](QPDFObjGen page, QPDFObjGen listed) {
        if (!is_tree_node(page, true)) return false;
        const auto keys = keys_naming(q_.getObject(page), listed);
        return std::find(keys.begin(), keys.end(), "/Annots") != keys.end();
    };
    for (QPDFObjGen r : referencers(id)) {
        QPDFObjectHandle holder = q_.getObject(r);
        if (holder.isDictionary() && lists_it(r, id)) yes = true;
        // Here the list is an object of its own. If page 3 has /Annots 8 0 R and object 8 is [9 0
        // R], annotation 9 is reached from array 8, whose referencers include page 3.
        if (holder.isArray() && array_names(holder, id))
            for (QPDFObjGen page : referencers(r))
                if (lists_it(page, r)) yes = true;
        if (yes) break;
    }
    annotations_[key_of(id)] = yes;
    return yes;
}

PageReach::Step PageReach::step(QPDFObjGen referencer, QPDFObjGen object) {
    QPDFObjectHandle holder = q_.getObject(referencer);
    // An array has no keys to judge by, so whoever names the array decides.
    if (holder.isArray()) return {false, array_names(holder, object)};
    const auto keys = keys_naming(holder, object);
    if (keys.empty()) return {};  // the bytes named it inside a string or stream data
    auto any_key = [&](std::initializer_list<std::string_view> wanted) {
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return std::find(wanted.begin(), wanted.end(), key) != wanted.end();
        });
    };
    auto any_other = [&](std::initializer_list<std::string_view> unwanted) {
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return std::find(unwanted.begin(), unwanted.end(), key) == unwanted.end();
        });
    };
    QPDFObjectHandle dictionary = holder.isStream() ? holder.getDict() : holder;
    // A cross-reference stream's dictionary doubles as the trailer and draws nothing, so the climb
    // ends there.
    if (holder.isStream() && dictionary.getKey("/Type").isNameAndEquals("/XRef")) return {};
    // The order of these tests matters: the catalog, pages and nodes end the climb whatever the
    // key, so they must be told apart before the last line lets ordinary objects pass.
    if (root_ && referencer == *root_) return {any_key({"/OCProperties"}), false};
    // /Annots is left out because being listed does not make all of an annotation's entries
    // drawing; its /AP is judged below. /Parent only leads back up the tree.
    if (is_tree_node(referencer, true)) return {any_other({"/Annots", "/Parent"}), false};
    if (is_tree_node(referencer, false)) return {any_key({"/Resources", "/MediaBox", "/CropBox", "/Rotate"}), false};
    // An annotation's other keys do not draw by themselves, but the annotation may in turn be
    // named by something that does, so it passes.
    if (is_shown_annotation(referencer) && any_key({"/AP"})) return {true, false};
    return {false, true};
}

bool PageReach::drawn(QPDFObjGen id) {
    try {
        // A Pages node passes its resources and boxes down to the pages under it.
        if (is_tree_node(id, true) || is_tree_node(id, false)) return true;
        std::set<std::uint64_t> seen{key_of(id)};
        // Image 30 named by resource dictionary 12, which page 4 names under /Resources: step(12,
        // 30) passes, 12 is queued, and step(4, 12) draws, so the answer is true.
        std::deque<QPDFObjGen> todo{id};
        while (!todo.empty()) {
            const QPDFObjGen object = todo.front();
            todo.pop_front();
            for (QPDFObjGen r : referencers(object)) {
                const Step s = step(r, object);
                if (s.drawing) return true;
                // The set ends loops, such as a field and its kid naming each other. An object is
                // marked only when it passes, so one that did not pass for one object is judged
                // afresh for another.
                if (s.passes && seen.insert(key_of(r)).second) todo.push_back(r);
            }
        }
        return false;
    } catch (const std::exception&) {
        return true;  // what cannot be read cannot be cleared
    }
}

}  // namespace core::esign
