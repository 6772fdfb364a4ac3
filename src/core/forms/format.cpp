/*
 * Translates between the format and calculation variants and the script calls a document stores
 * for them. format_scripts and calculation_script_text write the calls, quoting user text through
 * js_string_literal, and javascript_action wraps a script as an action. read_calculation goes the
 * other way, from the field's C action through parse_script_call to a variant. The texts written
 * here must stay in step with what match_format and read_calculation recognise, or a field would
 * read back as a custom script.
 */
#include "core/forms/format.hpp"

#include "core/forms/forms.hpp"
#include "core/forms/script_call.hpp"
#include "core/forms/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/base/utf.hpp"

#include <cstdio>

namespace core::forms {

namespace {

std::string decimals_text(uint8_t d) { return std::to_string(static_cast<unsigned>(d)); }

}  // namespace

// Both calls get the same arguments, which recognise_format requires before it names a format.
// Stem "Percent" with "(0, 0);" gives "AFPercent_Keystroke(0, 0);" and "AFPercent_Format(0, 0);".
FormatScripts af_script_pair(std::string_view stem, std::string_view arguments) {
    return {"AF" + std::string(stem) + "_Keystroke" + std::string(arguments),
            "AF" + std::string(stem) + "_Format" + std::string(arguments)};
}

std::optional<FormatScripts> format_scripts(const FieldFormat& format) {
    using namespace format;
    return std::visit(
        [](const auto& f) -> std::optional<FormatScripts> {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Any> || std::is_same_v<T, Scripted>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, Number>) {
                // The missing format script is the mark of this kind: recognise_format takes
                // AFNumber_Keystroke without an F action for Number.
                return FormatScripts{"AFNumber_Keystroke(2, 1, 0, 0, \"\", true);", std::nullopt};
            } else if constexpr (std::is_same_v<T, Date>) {
                auto literal = js_string_literal(f.pattern);
                return FormatScripts{"AFDate_KeystrokeEx(" + literal + ");", "AFDate_FormatEx(" + literal + ");"};
            } else if constexpr (std::is_same_v<T, Time>) {
                auto literal = js_string_literal(f.pattern);
                return FormatScripts{"AFTime_KeystrokeEx(" + literal + ");", "AFTime_FormatEx(" + literal + ");"};
            } else if constexpr (std::is_same_v<T, Amount>) {
                return af_script_pair("Number", "(" + decimals_text(f.decimals) + ", 0, 0, 0, \"\", true);");
            } else if constexpr (std::is_same_v<T, Money>) {
                // The last argument has to be true, since match_format reads a currency with false
                // there as Scripted.
                return af_script_pair("Number", "(" + decimals_text(f.decimals) + ", 0, 0, 0, " +
                                                    js_string_literal(f.currency) + ", true);");
            } else if constexpr (std::is_same_v<T, Percent>) {
                return af_script_pair("Percent", "(" + decimals_text(f.decimals) + ", 0);");
            } else if constexpr (std::is_same_v<T, ZipCode>) {
                // The codes 0, 2 and 3 used for the Special calls are the ones match_format maps
                // back to the same three kinds.
                return af_script_pair("Special", "(0);");
            } else if constexpr (std::is_same_v<T, Phone>) {
                return af_script_pair("Special", "(2);");
            } else {
                // SocialSecurity is what remains here. An alternative added to FieldFormat without
                // its own branch would also land here and compile.
                return af_script_pair("Special", "(3);");
            }
        },
        format);
}

std::string js_string_literal(std::string_view text) {
    std::string out = "\"";
    for (char32_t c : base::utf8_decode(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            std::u16string units;
            base::append_utf16_unchecked(units, c);
            for (char16_t u : units) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned{u});
                out += buffer;
            }
        }
    }
    out += '"';
    return out;
}

QPDFObjectHandle javascript_action(std::string_view script) {
    auto action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/JavaScript"));
    action.replaceKey("/JS", pdf::string_to_pdf_text(script));
    return action;
}

std::vector<std::string> split_field_list(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes text.size() so that the piece after a trailing comma is visited too. For
    // "a," the second pass starts at 2, finds an empty piece, drops it and sets start to 3, which
    // ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        auto piece = base::trim_unicode_white_space(text.substr(start, comma - start));
        if (!piece.empty()) names.emplace_back(piece);
        start = comma + 1;
    }
    return names;
}

// A missing or unreadable script counts as TypedIn. A readable one that is not a two-argument
// AFSimple_Calculate with a known code is kept word for word as Script, so calculation_script_text
// can write it back unchanged.
FieldCalculation read_calculation(pdf::PdfDocument& doc, pdf::ObjectId field) {
    auto actions = field_additional_actions(doc, field);
    if (!actions || !actions->hasKey("/C")) return calc::TypedIn{};
    auto script = action_script_text(doc, actions->getKey("/C"));
    if (!script) return calc::TypedIn{};
    auto call = parse_script_call(*script);
    if (call && call->name == "AFSimple_Calculate" && call->arguments.size() == 2) {
        const auto* code = std::get_if<ScriptString>(&call->arguments[0]);
        std::optional<std::vector<std::string>> names;
        if (const auto* list = std::get_if<ScriptStringList>(&call->arguments[1])) names = list->items;
        // The names may also come as one string: "a, b" gives the same two names as a list of "a"
        // and "b".
        if (const auto* text = std::get_if<ScriptString>(&call->arguments[1])) names = split_field_list(text->text);
        if (code && names) {
            if (code->text == "SUM") return calc::Sum{std::move(*names)};
            if (code->text == "PRD") return calc::Product{std::move(*names)};
            if (code->text == "AVG") return calc::Average{std::move(*names)};
            if (code->text == "MIN") return calc::Minimum{std::move(*names)};
            if (code->text == "MAX") return calc::Maximum{std::move(*names)};
        }
    }
    return calc::Script{std::move(*script)};
}

// Names are written as separate literals, so a comma inside a name does not split it. Sum of "a"
// and "b" gives AFSimple_Calculate("SUM", new Array("a", "b"));
std::optional<std::string> calculation_script_text(const FieldCalculation& calculation) {
    auto simple = [](std::string_view code, const std::vector<std::string>& names) {
        std::string list;
        for (const auto& name : names) list += (list.empty() ? "" : ", ") + js_string_literal(name);
        return "AFSimple_Calculate(\"" + std::string(code) + "\", new Array(" + list + "));";
    };
    return std::visit(
        [&](const auto& c) -> std::optional<std::string> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, calc::TypedIn>) return std::nullopt;
            else if constexpr (std::is_same_v<T, calc::Script>) return c.text;
            else if constexpr (std::is_same_v<T, calc::Sum>) return simple("SUM", c.names);
            else if constexpr (std::is_same_v<T, calc::Product>) return simple("PRD", c.names);
            else if constexpr (std::is_same_v<T, calc::Average>) return simple("AVG", c.names);
            else if constexpr (std::is_same_v<T, calc::Minimum>) return simple("MIN", c.names);
            else return simple("MAX", c.names);
        },
        calculation);
}

}  // namespace core::forms
