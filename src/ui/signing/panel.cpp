/*
 * Checks the signatures of the active document and draws the results as cards, followed by the
 * signers of a signature request if there is one. signatures_panel runs once per frame and keeps
 * its results in the document's signatures_panel state, stamped with the document's generation.
 * When the generation differs, check_pass replaces that state and may start a trust check for the
 * certificates; in other frames take_replies collects what the check has answered. A click on a
 * card only records a jump, which becomes a scroll request after the cards are drawn.
 */
#include "ui/signing/panel.hpp"

#include "platform/trust/trust.hpp"
#include "ui/app.hpp"
#include "ui/icons/icons.hpp"
#include "ui/signing/details.hpp"
#include "ui/view/hit.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>

namespace ui::signing {

namespace {

constexpr double kSignatureMargin = 120;
constexpr ImU32 kGrey = widgets::rgb(90, 102, 118);
constexpr ImU32 kCardStroke = widgets::rgb(220, 225, 232);

// ImGui adds its item spacing after the dummy, so that much is taken off first: with a spacing of
// 4, gap(6) makes a dummy 2 high. A gap smaller than the spacing becomes a dummy of height 0.
void gap(float height) { ImGui::Dummy({0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)}); }

std::int64_t now_seconds() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives a negative count, which becomes 0.
    return std::max<std::int64_t>(now.count(), 0);
}

// The card's white frame with its 10-point margin, drawn under the body once its height is known.
void request_section(view::Document& doc) {
    const auto request = view::signature_request(doc);
    if (!request) return;
    gap(4);
    ImGui::PushFont(widgets::semibold_font());
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    ImGui::TextUnformatted("Signature request");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!request->sender_name.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kGrey);
        ImGui::TextUnformatted(("From " + request->sender_name).c_str());
        ImGui::PopStyleColor();
    }
    gap(4);
    for (std::size_t i = 0; i < request->signers.size(); ++i) request_signer_row(i, request->signers[i]);
}

// The background needs the height of the body, which is known only after the body is drawn. So the
// body goes into channel 1, the frame into channel 0 afterwards, and the merge puts channel 0
// underneath. ImGui cannot nest such splits, so the body must not split this draw list again.
void card_frame(const std::function<void()>& body) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({start.x + 10, start.y + 10});
    ImGui::BeginGroup();
    // The body starts 10 in from the left, so taking 20 off the width leaves 10 free at the right
    // too.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 20);
    ImGui::PushItemWidth(width - 20);
    body();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 10;
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, {start.x + width, bottom}, widgets::WHITE, 10);
    painter.AddRect(start, {start.x + width, bottom}, kCardStroke, 10, 0, 1);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, bottom});
    // Moving the cursor alone does not make the window's content grow; an item has to follow, and
    // this empty one is enough.
    ImGui::Dummy({0, 0});
}

// A note box whose text wraps: icon at the left, the text beside it, the tone's fill under both.
void wrapped_note(widgets::NoticeTone tone, std::uint8_t icon, const std::string& text) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    icons::paint_icon(painter, {start.x + 12, start.y + 9}, {start.x + 30, start.y + 27}, icon,
                      widgets::notice_icon_colour(tone));
    ImGui::SetCursorScreenPos({start.x + 36, start.y + 9});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::ICON_TEXT));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // The icon ends 27 below the start, so a short text cannot make the box smaller than that:
    // text ending at 23 still gives a box 27 + 9 = 36 high.
    const float bottom = std::max(ImGui::GetItemRectMax().y, start.y + 27) + 9;
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, {start.x + width, bottom}, widgets::notice_fill(tone), 8);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, bottom});
    ImGui::Dummy({0, 0});
}

}  // namespace

// Runs the signature check at once and leaves only the trust answers to come later through the
// receiver. The generation is stored with the results so that signatures_panel can tell when they
// are out of date.
view::SignaturesPanelState check_pass(core::pdf::PdfDocument& pdf, std::optional<std::string_view> opened, std::uint64_t generation,
                                std::int64_t now, shell::RepaintHandle repaint,
                                const std::filesystem::path& nss_database, const worker::ThreadStarter& start,
                                const std::function<void()>& read_through) {
    auto pass = core::esign::check_signatures(pdf, opened, now, read_through);
    view::SignaturesPanelState state{std::move(pass.results), std::move(pass.note), std::nullopt, generation};
    if (!pass.jobs.empty()) state.receiver = start_trust_check(std::move(pass.jobs), repaint, nss_database, start);
    // Without a receiver, because there were no jobs or the start failed, no reply can arrive, so
    // nothing may stay marked as pending.
    if (!state.receiver)
        for (auto& r : state.results) r.trust_pending = false;
    return state;
}

// Reads until the channel is empty, so several replies can be taken in one frame. Without a
// receiver there is nothing left to wait for, and the answer is false.
bool take_replies(view::SignaturesPanelState& state) {
    if (!state.receiver) return false;
    bool changed = false;
    for (;;) {
        std::optional<core::esign::TrustReply> reply;
        const core::threads::Received got = state.receiver->try_receive(reply);
        if (got == core::threads::Received::Empty) break;
        // The sending side has finished. Results that got no reply stop pending and keep the trust
        // value they had; dropping the receiver makes later calls return at once.
        if (got == core::threads::Received::Closed) {
            for (auto& r : state.results) r.trust_pending = false;
            state.receiver.reset();
            return true;
        }
        // A reply must name an existing result: with three results, index 3 is passed over and
        // does not count as a change.
        if (reply->index >= state.results.size()) continue;
        state.results[reply->index].trust = reply->verdict;
        state.results[reply->index].trust_pending = false;
        changed = true;
    }
    return changed;
}

// A rectangle 500 below the top gives 380, and one 80 below gives 0 rather than a negative offset.
double scroll_to_signature(const core::pdf::PageGeometry& page, const core::pdf::Rect& r) {
    return std::max(view::rect_below_top(page, r) - kSignatureMargin, 0.0);
}

void request_signer_row(std::size_t position, const core::esign::RequestSigner& signer) {
    constexpr ImU32 kAccent = widgets::rgb(67, 83, 196);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({18, 18});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddCircleFilled({at.x + 9, at.y + 9}, 8, widgets::rgb(226, 230, 253));
    if (signer.done) icons::paint_icon(painter, {at.x + 3, at.y + 3}, {at.x + 15, at.y + 15}, 5, kAccent);
    else painter.AddCircle({at.x + 9, at.y + 9}, 8, kAccent, 0, 1);
    ImGui::SameLine();
    // Positions count from 0, so a nameless signer at position 0 is shown as "Signer 1".
    ImGui::TextUnformatted(signer.name.empty() ? ("Signer " + std::to_string(position + 1)).c_str() : signer.name.c_str());
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, signer.done ? widgets::SUCCESS_GREEN : kGrey);
    ImGui::TextUnformatted(signer.done ? ("signed " + pdf_date_text(signer.signed_at)).c_str() : "waiting");
    ImGui::PopStyleColor();
}

void signatures_panel(App& app) {
    if (widgets::panel_header(70, "Signatures", Tool::Sign)) app.show_side_list = false;
    if (!app.active) return;
    view::Document& doc = *app.active;
    // The check of what the file carries keeps the bytes as opened that the revisions are read from.
    if (doc.signatures_unchecked) view::check_signatures(doc);
    auto& state = doc.signatures_panel;
    // True the first time the panel meets a document and again once its generation has moved on.
    // Assigning the new state also drops the old receiver, so late replies of an earlier pass
    // cannot land in the new results.
    if (!state || state->generation != doc.generation) {
        // The checks read the revisions without a password: a protected file's are not checked here.
        const auto opened = doc.opened_bytes && !doc.kept_encryption ? std::optional<std::string_view>(*doc.opened_bytes)
                                                                     : std::nullopt;
        state = check_pass(doc.pdf, opened, doc.generation, now_seconds(), app.repaint,
                           platform::trust::default_nss_database(), app.start_thread,
                           [&] { doc.opened_bytes.let_pages_go(); });
    } else {
        take_replies(*state);
    }

    // A note alone is enough to hide this text, since it already says something about the check.
    if (!state->note && state->results.empty()) {
        gap(6);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kGrey));
        ImGui::TextUnformatted("No digital signatures.");
        gap(4);
        ImGui::TextWrapped("%s", "A digital signature is made with a digital ID (a certificate). It shows who signed "
                                 "and reveals any later change.");
        ImGui::PopStyleColor();
    }
    if (state->note) wrapped_note(widgets::NoticeTone::Warning, 0, *state->note);
    if (doc.modified && !state->results.empty()) {
        wrapped_note(widgets::NoticeTone::Information, 36,
                     "You have unsaved changes. The results below describe the saved file.");
        gap(6);
    }

    std::optional<SignatureJump> jump;
    for (std::size_t i = 0; i < state->results.size(); ++i) {
        const auto& check = state->results[i];
        // The cards may hold widgets with the same labels; the index keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        card_frame([&] { signature_card(core::esign::verdict(check), core::esign::signer_name(check), check, i, jump); });
        ImGui::PopID();
        gap(8);
    }
    // The page number comes from the check, so it is compared with the document's pages before it
    // is used as an index.
    if (jump && jump->page < doc.pages.size())
        app.scroll_request = ScrollRequest{jump->page, scroll_to_signature(doc.pages[jump->page], jump->rect)};
    request_section(doc);
}

}  // namespace ui::signing
