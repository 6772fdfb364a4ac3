/*
 * Gives typed, non-throwing reads of PDF dictionary entries and walks up Parent links. The keyed
 * readers go through entry, which resolves references on both the dictionary and the value, and
 * then check the kind. A failure inside their reads comes back as null or nullopt, so callers
 * can't tell a missing entry from a broken one. For the walk, parent_by decides whether one step
 * up is possible, Lineage::iterator adds the bound and the loop rule, and inherited_entry searches
 * along the result.
 */
#include "core/pdf/entries.hpp"

#include "core/pdf/objects.hpp"

namespace core::pdf {

QPDFObjectHandle entry(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        dictionary = follow_references(dictionary);
        if (!dictionary.isDictionary()) return QPDFObjectHandle::newNull();
        return follow_references(dictionary.getKey(pdf_key(key)));
    } catch (const std::exception&) {
        return QPDFObjectHandle::newNull();
    }
}

std::optional<long long> integer_value(QPDFObjectHandle object) {
    try {
        object = follow_references(object);
        if (object.isInteger()) return object.getIntValue();
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return std::nullopt;
}

std::optional<std::string> name_value(QPDFObjectHandle object) {
    try {
        object = follow_references(object);
        // The object model returns names with their slash, so "/Widget" comes back as "Widget".
        if (object.isName()) return object.getName().substr(1);
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return std::nullopt;
}

std::optional<long long> integer_entry(QPDFObjectHandle dictionary, std::string_view key) {
    return integer_value(entry(dictionary, key));
}

std::optional<double> number_entry(QPDFObjectHandle dictionary, std::string_view key) {
    return number_value(entry(dictionary, key));
}

std::optional<std::string> name_entry(QPDFObjectHandle dictionary, std::string_view key) {
    return name_value(entry(dictionary, key));
}

std::optional<bool> boolean_entry(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        auto value = entry(dictionary, key);
        if (value.isBool()) return value.getBoolValue();
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return std::nullopt;
}

std::optional<std::string> text_entry(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        auto value = entry(dictionary, key);
        if (value.isString()) return pdf_text_to_string(value.getStringValue());
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return std::nullopt;
}

std::optional<Rect> rect_entry(QPDFObjectHandle dictionary, std::string_view key) {
    return read_rect(entry(dictionary, key));
}

std::optional<std::vector<double>> numbers_entry(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        auto value = entry(dictionary, key);
        if (!value.isArray()) return std::nullopt;
        std::vector<double> numbers;
        numbers.reserve(static_cast<std::size_t>(value.getArrayNItems()));
        for (auto& element : value.getArrayAsVector()) {
            auto number = number_value(follow_references(element));
            // One element that is no number discards the whole array, since callers rely on
            // positions: [1 /X 3] gives nothing here, while numbers_in gives 1 and 3.
            if (!number) return std::nullopt;
            numbers.push_back(*number);
        }
        return numbers;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<double> numbers_in(QPDFObjectHandle array) {
    std::vector<double> numbers;
    try {
        array = follow_references(array);
        if (!array.isArray()) return numbers;
        // Skipped elements leave no gap, so an index in the result need not be the index in the
        // array.
        for (auto& element : array.getArrayAsVector())
            if (auto number = number_value(follow_references(element))) numbers.push_back(*number);
    } catch (const std::exception&) {
        // Unreadable counts as missing: the numbers read before it stand.
    }
    return numbers;
}

namespace {

std::optional<QPDFObjectHandle> parent_by(QPDFObjectHandle node, bool direct_parents) {
    try {
        if (!node.isDictionary()) return std::nullopt;
        // A missing key reads as null, which fails the dictionary test below and so counts as the
        // top.
        auto parent = node.getKey("/Parent");
        if ((direct_parents || parent.isIndirect()) && parent.isDictionary()) return parent;
    } catch (const std::exception&) {
        // Unreadable counts as the top.
    }
    return std::nullopt;
}

}  // namespace

std::optional<QPDFObjectHandle> parent_of(QPDFObjectHandle node) { return parent_by(node, false); }

// A node that is no dictionary starts with left_ at 0, which already equals the end sentinel, so a
// loop over it runs zero times.
Lineage::iterator::iterator(QPDFObjectHandle node, int levels, Climb rules)
    : node_(std::move(node)), left_(levels), rules_(rules) {
    try {
        if (!node_.isDictionary()) left_ = 0;
    } catch (const std::exception&) {
        left_ = 0;
    }
    // The starting node is recorded too, so a chain that leads back to it stops there.
    if (left_ > 0 && rules_.once) met_.insert(node_.getObjGen());
}

Lineage::iterator& Lineage::iterator::operator++() {
    // The count drops before the parent is read: with 3 levels the walk gives the node and two
    // ancestors, and the third increment stops without reading another Parent.
    auto parent = --left_ > 0 ? parent_by(node_, rules_.direct_parents) : std::nullopt;
    if (parent && rules_.once && !met_.insert(parent->getObjGen()).second) parent.reset();
    // At the end node_ keeps its last value; left_ alone marks the walk as finished.
    if (parent) node_ = *parent;
    else left_ = 0;
    return *this;
}

// Uses the default Climb, so a looping chain is reread until `levels` runs out. The holder is
// returned beside the value because it may be an ancestor, not the node asked about.
std::optional<Inherited> inherited_entry(QPDFObjectHandle node, std::string_view key, int levels) {
    const std::string name = pdf_key(key);
    try {
        for (QPDFObjectHandle dict : Lineage(node, levels))
            if (dict.hasKey(name)) return Inherited{follow_references(dict.getKey(name)), dict};
    } catch (const std::exception&) {
        // Unreadable counts as not inherited.
    }
    return std::nullopt;
}

}  // namespace core::pdf
