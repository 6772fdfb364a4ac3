// Reading one dictionary entry as a given kind, and the walk up Parent links that inherited
// entries (a page's through the page tree, a field's through the field tree) are read by.
//
// Every reader follows references (of the dictionary and of the entry), reads a stream as no
// dictionary, counts an object it cannot read as missing, and gives nothing for a wrong kind.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core::pdf {

// An Integer, references followed; a Real, even a whole one, is a wrong kind.
std::optional<long long> integer_value(QPDFObjectHandle object);
// A Name's bytes without the leading "/", as stored, references followed.
std::optional<std::string> name_value(QPDFObjectHandle object);

// The entry under the key, references followed; Null when missing or when `dictionary` is
// not a dictionary.
QPDFObjectHandle entry(QPDFObjectHandle dictionary, std::string_view key);

// The entry read as integer_value, number_value, name_value, a Boolean, a text, a rectangle,
// numbers.
std::optional<long long> integer_entry(QPDFObjectHandle dictionary, std::string_view key);
std::optional<double> number_entry(QPDFObjectHandle dictionary, std::string_view key);
std::optional<std::string> name_entry(QPDFObjectHandle dictionary, std::string_view key);
std::optional<bool> boolean_entry(QPDFObjectHandle dictionary, std::string_view key);
// A String as UTF-8 text (see pdf_text_to_string); a Name is a wrong kind.
std::optional<std::string> text_entry(QPDFObjectHandle dictionary, std::string_view key);
// A rectangle array (see read_rect).
std::optional<Rect> rect_entry(QPDFObjectHandle dictionary, std::string_view key);
// An Array whose every element (references followed) is an Integer or a Real.
std::optional<std::vector<double>> numbers_entry(QPDFObjectHandle dictionary, std::string_view key);
// The lenient reading, for values other programs write loosely: the numbers among an
// Array's elements (references followed), the rest passed over; empty for anything else.
std::vector<double> numbers_in(QPDFObjectHandle array);

// How many dictionaries a walk up the tree reads at most: deeper chains are damaged, and the
// bound also ends a chain that loops.
inline constexpr int kPageTreeLevels = 64;
inline constexpr int kFieldTreeLevels = 32;

// What a walk may add to its bound. A chain that loops ends at the bound unless `once` ends
// it at the first dictionary met again.
struct Climb {
    // Each dictionary (the node included) given at most once, known by its object number:
    // of those written in place, only the first.
    bool once = false;
    bool direct_parents = false;  // a Parent written in place leads on too
};

// The node and then each ancestor, nearest first. A Parent leads on only when it is an
// indirect dictionary (or a direct one, by the rules); a node that is not a dictionary ends
// the walk before it, and at most `levels` dictionaries are given. Reading never throws: an
// unreadable Parent ends the walk.
class Lineage {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QPDFObjectHandle;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(QPDFObjectHandle node, int levels, Climb rules);
        QPDFObjectHandle operator*() const { return node_; }
        iterator& operator++();
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& i, std::default_sentinel_t) { return i.left_ <= 0; }

    private:
        QPDFObjectHandle node_;
        int left_ = 0;
        Climb rules_;
        std::set<QPDFObjGen> met_;  // with `once` only
    };

    Lineage(QPDFObjectHandle node, int levels, Climb rules = {})
        : node_(std::move(node)), levels_(levels), rules_(rules) {}
    iterator begin() const { return {node_, levels_, rules_}; }
    std::default_sentinel_t end() const { return {}; }

private:
    QPDFObjectHandle node_;
    int levels_;
    Climb rules_;
};

// The Parent a walk up the tree leads on to from the node; nothing at the top.
std::optional<QPDFObjectHandle> parent_of(QPDFObjectHandle node);

struct Inherited {
    QPDFObjectHandle value;   // references followed
    QPDFObjectHandle holder;  // the dictionary that holds the key
};

// The key on the node or on its nearest ancestor holding it (a key whose value is null or a
// missing object is not held), within `levels` dictionaries.
std::optional<Inherited> inherited_entry(QPDFObjectHandle node, std::string_view key, int levels);

}  // namespace core::pdf
