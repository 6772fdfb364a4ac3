/*
 * Compares the text of the active document with that of a second file on a background thread, and
 * draws the outcome as a one-row bar above two columns of pages. The starter makes a channel,
 * gives the sending end to the thread and keeps the receiving end in app.job, so worker and
 * interface share no mutable state here. The worker turns both documents into lists with one text
 * entry per page, compares the lists and sends the result or an error text. The drawing half works
 * from app.comparison and from the layout passed in for the frame.
 */
#include "ui/jobs/compare_job.hpp"

#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/render/pool.hpp"
#include "ui/app.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ui::jobs {

// Loads the document once just to learn its page count, then pulls the texts from a reader that is
// given that count. The inner block ends the first load before the reader starts.
core::pdf::Checked<std::vector<core::render::PageText>, std::string> page_texts_for_compare(const worker::SharedBytes& bytes) {
    std::size_t count = 0;
    {
        auto display = core::render::load_for_display(bytes);
        if (!display) return std::unexpected(core::pdf::core_error_text(display.error()));
        count = display->page_count();
    }
    std::vector<core::render::PageText> pages;
    pages.reserve(count);
    auto texts = core::render::page_texts(bytes, count, {.thread_name = "compare texts"});
    // The outer value is empty once there are no more pages; the inner one is empty when a single
    // page failed. A failed page still takes a slot, so entry i stays page i and later pages do
    // not shift against the other document.
    while (auto text = texts.next()) {
        // A page that cannot be loaded has no words to compare.
        pages.push_back(*text ? std::move(**text) : core::render::PageText{});
    }
    return pages;
}

void compare_job(CompareJobInput input) {
    // Used for every early exit. The result of the send is dropped on purpose: with no receiver
    // left, there is nobody to tell.
    auto fail = [&](std::string text) { (void)input.sender.send(CompareFailed{std::move(text)}); };
    try {
        std::ifstream in(input.other_path, std::ios::binary);
        if (!in) return fail(std::strerror(errno));
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (in.bad()) return fail(std::strerror(errno));
        std::string file = std::move(buffer).str();
        // Opened without a password, so a protected file ends in the branch below with its own
        // advice instead of the general error text.
        auto opened = core::pdf::open_pdf(file, std::nullopt);
        if (!opened) {
            auto kind = opened.error().kind;
            if (kind == core::pdf::CoreErrorKind::PasswordRequired || kind == core::pdf::CoreErrorKind::WrongPassword)
                return fail(std::string(kComparePasswordProtected));
            return fail(core::pdf::core_error_text(opened.error()));
        }
        // The texts are read from this serialised form, and the same bytes travel in the result,
        // so the page indexes in the result fit the document the receiver gets.
        auto other_bytes = core::pdf::serialize_pdf(opened->document);
        if (!other_bytes) return fail(core::pdf::core_error_text(other_bytes.error()));
        auto left = page_texts_for_compare(input.bytes);
        if (!left) return fail(std::move(left.error()));
        // The string is const once shared, so the message at the end takes a copy of it rather
        // than moving it out.
        auto shared = std::make_shared<const std::string>(std::move(*other_bytes));
        auto right = page_texts_for_compare(shared);
        if (!right) return fail(std::move(right.error()));
        auto result = core::compare::compare_page_texts(*left, *right);
        (void)input.sender.send(Compared{*shared, std::move(result)});
    } catch (...) {
        // Turns an exception from any step above into an ordinary failure message, so the receiver
        // still hears from the job.
        fail(std::string(kCompareStoppedUnexpectedly));
    }
}

void start_comparison(App& app, std::filesystem::path other_path) {
    if (!app.active) return;
    auto [sender, receiver] = core::threads::make_channel<CompareJobMessage>();
    // The path is copied here, not moved, because the job record below needs it too.
    CompareJobInput input{std::move(sender), other_path, app.active->bytes};
    auto started = app.start_thread(core::threads::ThreadKind::Document, "compare",
                                    [input = std::move(input)]() mutable { compare_job(std::move(input)); });
    if (!started) {
        set_error_status(app, "Could not start the comparison.");
        return;
    }
    // Reached only when the thread has started, so a failed start leaves the earlier job in place.
    // The old job is destroyed before the new one is built.
    app.job.reset();
    app.job = Job{"Comparing documents", ComparisonJob{std::move(receiver), std::move(other_path)}};
}

// ---- The bar ---------------------------------------------------------------------------------

namespace {

constexpr ImU32 TITLE = widgets::rgb(161, 53, 122);
constexpr ImU32 ONLY_LEFT = widgets::rgb(192, 52, 43);
constexpr ImU32 ONLY_RIGHT = widgets::rgb(31, 122, 74);
constexpr ImU32 GREY = widgets::rgb(90, 102, 118);
// Two packed colours in one value: the first in the upper 32 bits, the second in the lower. The
// cast must come before the shift, as shifting a 32-bit value by 32 is undefined.
constexpr AccentPair ACCENTS =
    (static_cast<AccentPair>(widgets::rgb(161, 53, 122)) << 32) | widgets::rgb(251, 228, 242);

// The text is aligned to the frame padding so that it sits on the same baseline as framed items in
// the row.
void coloured(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

bool bar_button(std::uint8_t icon, std::string_view label) {
    return widgets::tool_button(icon, label, false, ACCENTS).clicked;
}

}  // namespace

void comparison_bar(App& app) {
    if (!app.comparison) return;
    view::ComparisonState& state = *app.comparison;
    auto next = [] { ImGui::SameLine(); };
    const std::string left = app.active ? app.active->name : std::string();
    const std::string& right = state.other.name;
    ImFont* bold = widgets::semibold_font();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 size = bold->CalcTextSizeA(13, FLT_MAX, 0, "Comparison");
    // The title is painted straight into the draw list, which moves no cursor, so this reserves
    // its place in the row. A text 13 high starts (32 - 13) / 2 = 9.5 below the top.
    ImGui::Dummy({size.x, 32});
    ImGui::GetWindowDrawList()->AddText(bold, 13, {at.x, at.y + (32 - size.y) / 2}, TITLE, "Comparison");
    next();
    toolbar::ribbon_separator();
    next();
    const auto& result = state.result;
    if (result.left_changed == 0 && result.right_changed == 0) {
        coloured(ImGui::GetColorU32(ImGuiCol_Text), "The text of \"" + left + "\" and \"" + right + "\" is identical.");
        next();
    } else {
        coloured(ONLY_LEFT, std::to_string(result.left_changed) + " words only in \"" + left + "\" (left)");
        next();
        coloured(ONLY_RIGHT, std::to_string(result.right_changed) + " words only in \"" + right + "\" (right)");
        next();
        toolbar::ribbon_separator();
        next();
        if (bar_button(85, "Previous change")) step_change(state, false);
        next();
        if (bar_button(14, "Next change")) step_change(state, true);
        next();
        coloured(GREY, std::to_string(state.changed_pages.size()) + " page(s) differ");
        next();
        if (!result.whole_document) {
            coloured(ImGui::GetColorU32(ImGuiCol_Text), "(documents differ a lot: compared page by page)");
            next();
        }
    }
    toolbar::ribbon_separator();
    next();
    // Must stay the last step: state, result and right all refer into app.comparison and dangle
    // after the reset.
    if (bar_button(88, "Close comparison")) {
        app.comparison.reset();
        app.comparison_shown = false;
    }
}

// ---- The two columns ---------------------------------------------------------------------

void comparison_pages(const ComparisonPages& in) {
    // Straight (229, 41, 41) and (29, 169, 70) at alpha 80.
    constexpr ImU32 TINT[2] = {IM_COL32(229, 41, 41, 80), IM_COL32(29, 169, 70, 80)};
    view::Document* sides[2] = {&in.left, in.right};
    const std::vector<core::compare::PageDifferences>* changes[2] = {&in.left_changes, &in.right_changes};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Claims the whole content size so the scroll area knows its extent; the pages are then
    // painted over it by hand. Both sides are kept at 1 or more.
    ImGui::Dummy({std::max(in.content_width - 16, 1.0f), std::max(in.content_height, 1.0f)});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();
    const float s = in.scale;
    std::optional<std::pair<std::size_t, std::size_t>> shown;  // first and last row painted
    for (std::size_t i = 0; i < in.row_tops.size(); ++i) {
        const float top = origin.y + in.row_tops[i];
        // A missing right document ends this loop after the left column.
        for (int side = 0; side < 2 && sides[side]; ++side) {
            view::Document& doc = *sides[side];
            if (i >= doc.pages.size()) continue;
            auto [w, h] = view::displayed_size(doc.pages[i]);
            // Centres the page in its column. With a column width of 600 and a page 400 wide at
            // scale 1, the left page starts at 100 and the right one at 700.
            const float left = origin.x + static_cast<float>(side) * in.column_width +
                               (in.column_width - static_cast<float>(w) * s) / 2;
            view::ScreenRect rect{left, top, left + static_cast<float>(w) * s, top + static_cast<float>(h) * s};
            if (rect.bottom < clip_min.y || rect.top > clip_max.y) continue;
            view::paint_page(painter, doc, i, rect, s, in.pixels_per_point);
            // Rows come in ascending order, so the first index is kept and the last overwritten:
            // painting rows 3, 4 and 5 leaves {3, 5}.
            shown = {shown ? shown->first : i, i};
            // The change list may be shorter than the document; the page itself is already painted
            // and counted by now.
            if (i >= changes[side]->size()) continue;
            view::PagePlacement placement{rect, doc.pages[i], s, i};
            // Painted after the page so the translucent tint lies over the words. All four corners
            // are converted, not just a bounding box, so slanted areas keep their shape.
            for (const auto& quad : (*changes[side])[i].areas) {
                auto corners = view::page_rect_to_screen(
                    placement, {quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y, quad[3].x, quad[3].y});
                painter.AddQuadFilled({corners[0].x, corners[0].y}, {corners[1].x, corners[1].y},
                                      {corners[2].x, corners[2].y}, {corners[3].x, corners[3].y}, TINT[side]);
            }
        }
    }
    // Scrolling through two long documents would otherwise keep every page image of both.
    if (shown)
        for (auto* doc : sides)
            if (doc) view::evict_far_textures(*doc, shown->first, shown->second);
    // Drawn last, over the pages, and only as tall as the visible part.
    const float divider = origin.x + in.column_width;
    painter.AddLine({divider, clip_min.y}, {divider, clip_max.y}, IM_COL32(150, 150, 150, 255), 1);
}

}  // namespace ui::jobs
