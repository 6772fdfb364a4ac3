/*
 * Holds the tool tables and the rules that move a `ToolState` from one tool or mode to another.
 * Activating a tool sets its default mode and then lets `reset_tool` pick the colour that goes
 * with that mode. What the state alone cannot carry out, such as opening a dialog or discarding a
 * comparison, is returned to the caller as flags. Typed page numbers are parsed here as well,
 * without any check against a document.
 */
#include "ui/tool_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ui {

// Rows follow the order of the `Tool` enumerators, as do the two accent tables below, which
// `accent_pair` indexes by the tool's value. A new tool needs its row at the same position in all
// three.
const std::array<ToolInfo, TOOL_COUNT> TOOLS = {{
    {Tool::Home, "Home", 34, "Open files and start a task"},
    {Tool::View, "View", 21, "Read, search and copy text"},
    {Tool::Comment, "Comment", 8, "Highlight, underline, notes, shapes, drawing"},
    {Tool::Edit, "Edit", 17, "Change text and pictures, add links, watermarks, headers and page numbers"},
    {Tool::Pages, "Pages", 52, "Reorder, rotate, delete, crop, split, merge"},
    {Tool::Forms, "Forms", 30, "Fill in a form or design your own"},
    {Tool::Sign, "Sign", 72, "Sign, ask others to sign, check signatures"},
    {Tool::Redact, "Redact", 59, "Permanently remove confidential content"},
    {Tool::Protect, "Protect", 44, "Password and permissions"},
    {Tool::Tools, "Tools", 80, "Text recognition, compare, merge, split, properties"},
}};

const std::array<std::uint32_t, TOOL_COUNT> LIGHT_ACCENTS = {
    0xE6ECF7, 0xDCEEFB, 0xFFF1CC, 0xD9F4EE, 0xECE5FC, 0xDFF5E1, 0xE2E6FD, 0xFDE4E4, 0xFDEBDA, 0xFBE4F2,
};
const std::array<std::uint32_t, TOOL_COUNT> DARK_ACCENTS = {
    0x3D5A99, 0x1D6FB0, 0x946500, 0x12766B, 0x6B46C1, 0x23803D, 0x4353C4, 0xB4281E, 0xA85210, 0xA1357A,
};

namespace {

// Splits 0xRRGGBB into channels: 0xE6ECF7 gives red 0xE6, green 0xEC and blue 0xF7, with alpha
// 255.
ImU32 opaque(std::uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, 255); }

}  // namespace

AccentPair accent_pair(Tool tool) {
    auto i = static_cast<std::size_t>(tool);
    // The dark colour is widened to 64 bits before the shift; shifting a 32-bit value by 32 would
    // be undefined.
    return AccentPair{opaque(LIGHT_ACCENTS[i])} | (AccentPair{opaque(DARK_ACCENTS[i])} << 32);
}

bool mode_has_variant(ToolMode mode) {
    return mode == ToolMode::Markup || mode == ToolMode::Shape || mode == ToolMode::PlaceField ||
           mode == ToolMode::PlaceRequestField;
}

ToolMode default_mode(Tool tool) {
    switch (tool) {
        case Tool::Comment: return ToolMode::Markup;
        case Tool::Edit: return ToolMode::SelectPicture;
        case Tool::Redact: return ToolMode::MarkText;
        default: return ToolMode::Select;
    }
}

// The colour depends on the mode and the variant, so both must be set before the call. Modes
// without a case keep the colour that was in use.
void reset_tool(ToolState& state) {
    bool keeps = (std::holds_alternative<FieldSelection>(state.selection) && state.tool_mode == ToolMode::Select) ||
                 (std::holds_alternative<PictureSelection>(state.selection) &&
                  (state.tool_mode == ToolMode::SelectPicture || state.tool_mode == ToolMode::CropPicture));
    if (keeps) return;
    state.selection = NoSelection{};
    switch (state.tool_mode) {
        case ToolMode::Markup: state.tool_colour = state.tool_variant == 0 ? Rgb{255, 221, 51} : Rgb{220, 38, 38}; break;
        case ToolMode::Note: state.tool_colour = {255, 221, 51}; break;
        case ToolMode::Shape: state.tool_colour = {220, 38, 38}; break;
        case ToolMode::TextBox: state.tool_colour = {0, 0, 0}; break;
        case ToolMode::Pen: state.tool_colour = {26, 64, 200}; break;
        default: break;
    }
}

ToolActivation activate_tool(ToolState& state, Tool tool) {
    ToolActivation result;
    // Done before the early returns below, so choosing the tool that is already active still ends
    // a comparison.
    if (state.comparison_shown) {
        state.comparison_shown = false;
        result.comparison_ended = true;
    }
    if (tool != Tool::Home && !state.document_open) {
        // The active tool stays as it is here; the requested one is only noted until a document is
        // there.
        state.pending_tool = static_cast<std::uint8_t>(tool);
        result.open_file_dialog = true;
        return result;
    }
    // Choosing the active tool again keeps its mode, variant and selection.
    if (tool == state.tool) return result;
    result.switched = true;
    state.tool = tool;
    state.selection = NoSelection{};
    state.tool_mode = default_mode(tool);
    state.tool_variant = 0;
    // With the selection already emptied, the call cannot return early and goes on to the colour:
    // Comment starts in Markup with variant 0, which gives 255, 221, 51.
    reset_tool(state);
    return result;
}


std::optional<std::uint64_t> parse_page_number(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // One sign at most is dropped, and blanks after it are not: " +12 " gives 12, while "++12" and
    // "+ 12" are refused. "0" is accepted, so callers must handle it.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;  // beyond 64 bits
    return value;
}

}  // namespace ui
