// A page's resources cut to what its content draws with, for pages that leave the pages they
// shared them with: an office document hangs every page's fonts and pictures on one
// dictionary, and a part of one page would otherwise carry the pictures of all.
#include "core/pages/pages.hpp"

#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace core::pages {

using content::Operator;

namespace {

// Kind of resource ("/Font") to the names drawn with ("/F1").
using Names = std::map<std::string, std::set<std::string>>;

constexpr std::string_view kKinds[] = {"/Font", "/XObject", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading",
                                       "/Properties"};

// The colour spaces an operator names without a resource, an inline image's abbreviations among them.
bool named_without_resource(std::string_view name) {
    for (std::string_view device : {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern", "G", "RGB", "CMYK"})
        if (name == device) return true;
    return false;
}

// Whether drawing the resource uses the resources of whatever draws it: a form, a tiling
// pattern, a soft mask's group or a Type3 font without resources of its own.
bool borrows_resources(QPDFObjectHandle object) {
    object = pdf::follow_references(object);
    if (object.isStream()) {
        auto dict = object.getDict();
        const bool form = dict.getKey("/Subtype").isNameAndEquals("/Form");
        const bool tiling = dict.getKey("/PatternType").isInteger() && dict.getKey("/PatternType").getIntValue() == 1;
        return (form || tiling) && !dict.hasKey("/Resources");
    }
    if (!object.isDictionary()) return false;
    if (object.getKey("/Subtype").isNameAndEquals("/Type3")) return !object.hasKey("/Resources");
    auto mask = pdf::follow_references(object.getKey("/SMask"));
    return mask.isDictionary() && borrows_resources(mask.getKey("/G"));
}

// The names the content draws with; none when something drawn borrows the page's resources.
std::optional<Names> names_drawn(std::string_view content, QPDFObjectHandle resources) {
    Names names;
    bool borrowed = false;
    auto add = [&](std::string_view kind, const content::ContentOperand& operand) {
        const std::string* name = operand.name();
        if (!name) return;
        const std::string key = "/" + *name;
        names[std::string(kind)].insert(key);
        auto listed = pdf::follow_references(resources.getKey(std::string(kind)));
        if (listed.isDictionary() && borrows_resources(listed.getKey(key))) borrowed = true;
    };
    content::OperationReader reader(content);
    while (auto operation = reader.next()) {
        const auto& operands = operation->operands;
        const Operator op = operation->op;
        if (op == Operator::BI && operation->inline_image) {
            const content::ContentOperand* space = content::inline_image_colour_space(operation->inline_image->entries);
            if (space && space->name() && !named_without_resource(*space->name())) add("/ColorSpace", *space);
            continue;
        }
        if (operands.empty()) continue;
        if (op == Operator::Tf) add("/Font", operands[0]);
        else if (op == Operator::Do) add("/XObject", operands[0]);
        else if (op == Operator::gs) add("/ExtGState", operands[0]);
        else if (op == Operator::sh) add("/Shading", operands[0]);
        else if ((op == Operator::cs || op == Operator::CS) && operands[0].name() && !named_without_resource(*operands[0].name()))
            add("/ColorSpace", operands[0]);
        else if (op == Operator::scn || op == Operator::SCN) add("/Pattern", operands.back());
        else if ((op == Operator::BDC || op == Operator::DP) && operands.size() >= 2) add("/Properties", operands[1]);
        if (borrowed) return std::nullopt;
    }
    return names;
}

}  // namespace

QPDFObjectHandle resources_drawn(pdf::PdfDocument& doc, pdf::ObjectId page) {
    auto inherited = pdf::inherited_attribute(doc, page, "/Resources");
    if (!inherited) return QPDFObjectHandle::newNull();
    const QPDFObjectHandle own = *inherited;
    try {
        auto resources = pdf::follow_references(own);
        if (!resources.isDictionary()) return own;
        // Content that cannot be decoded cannot say what it draws with.
        std::string content;
        for (pdf::ObjectId id : content::page_content_ids(doc, page)) {
            auto stream = doc.qpdf().getObject(id);
            if (!stream.isStream()) continue;
            content += pdf::buffer_string(stream.getStreamData(qpdf_dl_all));
            content += '\n';
        }
        auto names = names_drawn(content, resources);
        if (!names) return own;
        auto kept = QPDFObjectHandle::newDictionary();
        for (const auto& key : resources.getKeys()) {
            auto value = resources.getKey(key);
            auto listed = pdf::follow_references(value);
            if (std::find(std::begin(kKinds), std::end(kKinds), key) == std::end(kKinds) || !listed.isDictionary()) {
                kept.replaceKey(key, value);
                continue;
            }
            auto drawn = QPDFObjectHandle::newDictionary();
            for (const auto& name : (*names)[key])
                if (listed.hasKey(name)) drawn.replaceKey(name, listed.getKey(name));
            if (!drawn.getKeys().empty()) kept.replaceKey(key, drawn);
        }
        return kept;
    } catch (const std::exception&) {
        return own;
    }
}

}  // namespace core::pages
