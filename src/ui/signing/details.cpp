/*
 * Turns the result of a signature check into English text and draws it as one card with Dear
 * ImGui. The text functions keep no state: times become UTC strings, and the check becomes one
 * sentence and a list of rows. A helper with nothing to say returns an empty string, and
 * detail_rows drops such rows at the end. signature_card draws heading, verdict, rows and jump
 * button from the current ImGui cursor down, so a window must be open around it. A click leaves
 * only through `jump`.
 */
#include "ui/signing/details.hpp"

#include "core/base/calendar.hpp"
#include "core/pdf/date.hpp"
#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

namespace ui::signing {

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds towards minus infinity, where C++ division rounds towards zero. For -1 and 86400 the
// quotient is 0 and the remainder -1; the signs differ, so 1 is taken off and the last second of
// 1969 falls on day -1. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::string date_text(std::int64_t seconds) {
    std::int64_t year = 0;
    int month = 0, day = 0;
    // The month must come back as 1 to 12, because it indexes kMonths directly on the next line.
    core::base::civil_from_days(floor_div(seconds, 86400), year, month, day);
    return std::to_string(day) + " " + std::string(kMonths[month - 1]) + " " + std::to_string(year);
}

std::string date_time_text(std::int64_t seconds) {
    // Seconds since midnight, 0 to 86399 even before 1970: for -1 this is -1 + 86400 = 86399,
    // shown as 23:59. A plain remainder would be negative there.
    const std::int64_t in_day = seconds - floor_div(seconds, 86400) * 86400;
    // Five characters and the terminator fit, since in_day keeps the hours at 23 or less and the
    // minutes at 59 or less.
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60));
    return date_text(seconds) + " " + clock + " UTC";
}

// Picks year, month and day out by position: 20240305 gives "2024", month 0 * 10 + 3 = 3 and day
// "05". No time zone is applied, so the day is the one written in the PDF, unlike the UTC day of
// date_text.
std::string pdf_date_text(std::string_view text) {
    const std::string_view digits = core::pdf::pdf_date_digits(text);
    if (digits.size() < 8) return {};
    const int month = (digits[4] - '0') * 10 + (digits[5] - '0');
    std::string_view day = digits.substr(6, 2);
    while (!day.empty() && day.front() == '0') day.remove_prefix(1);
    // Two digits can say 0 to 99, so the month is held inside the table: 00 reads as Jan and 13 as
    // Dec.
    const std::string_view name = month <= 0 ? kMonths[0] : month > 12 ? kMonths[11] : kMonths[month - 1];
    return std::string(day) + " " + std::string(name) + " " + std::string(digits.substr(0, 4));
}

std::string signature_subtitle(const core::esign::SignatureCheck& check, std::size_t position) {
    // The check's own time wins because it carries a clock time; the PDF's text is the fallback
    // and gives a day only. If neither yields a date, the subtitle stops after the number.
    std::string date = check.signing_time ? date_time_text(*check.signing_time) : pdf_date_text(check.info.signing_time);
    std::string out = "Signature " + std::to_string(position + 1);
    // The escaped bytes are the UTF-8 form of the middle dot.
    if (!date.empty()) out += " \xc2\xb7 " + date;
    return out;
}

// The first matching test wins, so a broken certification hides every later finding and rewritten
// entries hide overlays. Moving a test changes which sentence is shown when several apply.
std::string since_text(const core::esign::SignatureCheck& check) {
    using core::esign::ChangeState;
    if (check.certification_broken) return "changes were made that the certification does not allow.";
    if (!check.rewritten_entries.empty() || check.other_signatures_rewritten > 0)
        return "a later update rewrote what a signature says of itself.";
    // When the pages changed, this test is passed over so that the switch can return its empty
    // text, which removes the row.
    if (!check.overlays.empty() && check.changes != ChangeState::pages_changed)
        return "fields, signatures or comments were added that draw over the signed pages.";
    switch (check.changes) {
        case ChangeState::unchanged: return "nothing was added to the file.";
        case ChangeState::allowed_changes:
            return "only fields were filled in, signatures or document details added. The pages are as signed.";
        case ChangeState::comments_added:
            return "comments were added to the pages; fields, signatures or document details may have been too.";
        case ChangeState::pages_changed: return {};
    }
    // Reached only by a value outside the enumerators; it too leaves the row out.
    return {};
}

std::vector<DetailRow> detail_rows(const core::esign::SignatureCheck& check) {
    std::vector<DetailRow> rows;
    // A signature without a range says nothing of what came after it.
    if (!check.info.unusable) rows.push_back({"Since then:", since_text(check)});
    // The certificate rows need both a completed check and a signer; otherwise only what the
    // signature says of itself is listed.
    if (check.checked() && check.signer) {
        const auto& s = *check.signer;
        rows.push_back({"ID issued by:", s.self_signed ? "self-made ID (not from a certificate authority)" : s.issuer_name});
        rows.push_back({"ID valid:", date_text(s.not_before) + " to " + date_text(s.not_after)});
        rows.push_back({"E-mail:", s.email.value_or("")});
    }
    rows.push_back({"Reason:", check.info.reason});
    rows.push_back({"Place:", check.info.location});
    // These are the PDF DocMDP permission levels. Any number other than 1 or 2 gets the wording of
    // level 3.
    if (check.info.doc_mdp)
        rows.push_back({"Certified:", *check.info.doc_mdp == 1   ? "no changes are allowed."
                                      : *check.info.doc_mdp == 2 ? "filling in and signing are allowed."
                                                                 : "filling in, signing and commenting are allowed."});
    if (!check.info.widget) rows.push_back({"Shown:", "nowhere on the pages (invisible signature)."});
    // Runs after all rows are in, so the code above can push missing values freely and the order
    // of the rest is kept.
    std::erase_if(rows, [](const DetailRow& row) { return row.value.empty(); });
    return rows;
}

namespace {

constexpr ImU32 kLabel = widgets::rgb(90, 102, 118);
constexpr ImU32 kValue = widgets::rgb(44, 62, 90);
constexpr ImU32 kLink = widgets::rgb(13, 110, 253);

// `strong` colours the icon and the verdict's text, `light` the disc behind the icon.
struct ToneColours {
    std::uint8_t icon;
    ImU32 strong, light;
};

ToneColours colours_of(core::esign::Tone tone) {
    switch (tone) {
        case core::esign::Tone::error: return {88, widgets::rgb(192, 52, 43), widgets::rgb(253, 228, 228)};
        case core::esign::Tone::warning: return {0, widgets::rgb(138, 90, 0), widgets::rgb(255, 241, 204)};
        case core::esign::Tone::valid: return {5, widgets::rgb(31, 122, 74), widgets::rgb(223, 245, 230)};
    }
    // A tone outside the enumerators looks like a warning.
    return {0, widgets::rgb(138, 90, 0), widgets::rgb(255, 241, 204)};
}

void coloured_wrapped(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    // The text goes in as an argument, not as the format, so a percent sign in a signer's reason
    // is printed as it stands.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

void detail_row(const DetailRow& row) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kLabel));
    ImGui::TextUnformatted(row.label.c_str());
    ImGui::PopStyleColor();
    const float label_width = ImGui::GetItemRectSize().x;
    // The value joins the label's line only if label, a gap of 4 and value fit the width.
    // Otherwise SameLine is skipped and the value wraps below, over the full width. The label's
    // size has to be read before another item is submitted.
    if (label_width + 4 + widgets::text_size(widgets::regular_font(), ImGui::GetFontSize(), row.value).x <
        ImGui::GetContentRegionAvail().x)
        ImGui::SameLine(0, 4);
    coloured_wrapped(kValue, row.value);
}

void heading(core::esign::Tone tone, const std::string& name, const core::esign::SignatureCheck& check,
             std::size_t position) {
    const ToneColours c = colours_of(tone);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting on the draw list does not move the cursor, so the Dummy reserves the square that
    // the disc of radius 11 and the 14 by 14 icon then fill.
    ImGui::Dummy({22, 22});
    painter.AddCircleFilled({at.x + 11, at.y + 11}, 11, c.light);
    icons::paint_icon(painter, {at.x + 4, at.y + 4}, {at.x + 18, at.y + 18}, c.icon, c.strong);
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    const ImVec2 title_at = ImGui::GetCursorScreenPos();
    const ImVec2 title = widgets::text_size(widgets::semibold_font(), 13.5f, name);
    ImGui::Dummy({std::min(title.x, ImGui::GetContentRegionAvail().x), title.y});
    // A name wider than the card is cut at its right edge instead of wrapping, which keeps the
    // title one line high.
    painter.PushClipRect(title_at, {title_at.x + ImGui::GetContentRegionAvail().x, title_at.y + title.y}, true);
    widgets::draw_text(painter, widgets::semibold_font(), 13.5f, title_at, ImGui::GetColorU32(ImGuiCol_Text), name);
    painter.PopClipRect();
    coloured_wrapped(kLabel, signature_subtitle(check, position));
    ImGui::EndGroup();
}

}  // namespace

void signature_card(const core::esign::Verdict& verdict, const std::string& name,
                    const core::esign::SignatureCheck& check, std::size_t position,
                    std::optional<SignatureJump>& jump) {
    heading(verdict.tone, name, check, position);
    ImGui::Dummy({0, 4});
    coloured_wrapped(colours_of(verdict.tone).strong, verdict.text);
    for (const DetailRow& row : detail_rows(check)) detail_row(row);
    // An invisible signature has no widget and so gets no button. Pages count from 0 inside and
    // from 1 in the label. `jump` is written only on a click, so the caller's value survives
    // otherwise. The label also serves as the ImGui ID, so cards on the same page need separate ID
    // scopes from the caller.
    if (check.info.widget) {
        const std::string label = "Show on page " + std::to_string(check.info.widget->page + 1);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kLink));
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        if (ImGui::SmallButton(label.c_str())) jump = SignatureJump{check.info.widget->page, check.info.widget->rect};
        ImGui::PopStyleColor(2);
    }
}

}  // namespace ui::signing
