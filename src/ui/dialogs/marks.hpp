// The dialogs of the text and marks written into pages: "Add text" and "Edit text",
// "Watermark", "Header & footer" / "Page numbers" and "Bates numbers", and what each asks
// for when confirmed.
#pragma once

#include "core/bates/bates.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"
#include "core/redact/redact.hpp"
#include "core/render/render.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::dialogs {

using Rgb8 = std::array<std::uint8_t, 3>;

// The line "Edit text" rewrites: a small box per glyph (page space) and its angle.
struct PickedLine {
    std::vector<core::redact::RedactionArea> areas;
    double angle = 0;  // degrees, counter-clockwise as displayed
};

// "Add text" at a point, or "Edit text" of a picked line (origin: its baseline start).
struct TextLineDialog {
    std::string text;
    std::string font_name;
    std::vector<std::string> font_list;
    std::optional<PickedLine> picked_line;
    std::uint64_t page = 0;
    std::array<double, 2> origin{};  // upright view space
    float size = 12;
    bool bold = false, italic = false;
    Rgb8 colour{};
    bool take_focus = true;
};

struct WatermarkDialog {
    std::string text = "CONFIDENTIAL";
    std::string range;
    std::optional<core::content::DecodedPicture> picture;
    float size = 64;
    float opacity = 0.25f;
    float rotation = 45;
    float width_share = 0.5f;
    bool use_picture = false;
    bool behind = false;
    Rgb8 colour{200, 30, 30};
    bool choose_picture = false;  // "Choose picture…" was pressed this frame
};

struct HeaderFooterDialog {
    std::string text;
    std::string range;
    std::int64_t start = 1;
    float distance = 28;
    float size = 10;
    bool page_numbers = false;
    bool top = true;
    std::uint8_t alignment = 1;
    Rgb8 colour{};
    // Where the caret last stood in the text box (bytes), for the insert buttons; none
    // until the box first had the keyboard.
    std::optional<std::size_t> caret;
    // An insert button put its field in: the box takes the keyboard back (asked once) with
    // its caret after the field.
    bool take_keyboard = false;
    bool caret_moved = false;
};

// The field put in at the caret (or at the end without one), the caret then after it.
void insert_at_caret(std::string& text, std::optional<std::size_t>& caret, std::string_view field);

struct BatesDialog {
    std::string prefix, suffix, range;
    std::optional<core::bates::NumbersSummary> existing;
    std::uint64_t start = 1;
    std::uint64_t digits = 6;
    float size = 10;
    float distance = 28;
    bool top = false;
    std::uint8_t align = 2;
    Rgb8 colour{};
    // The settings file could not be read: where the set continues is not known.
    bool next_unknown = false;
};

// What the confirmed dialogs ask for.
struct AddTextLine { TextLineDialog dialog; };
struct ReplaceTextLine { TextLineDialog dialog; };
struct AddWatermark { WatermarkDialog dialog; std::vector<std::uint64_t> pages; };
struct AddHeaderFooter { HeaderFooterDialog dialog; std::vector<std::uint64_t> pages; };
struct NumberPages { BatesDialog dialog; std::vector<std::uint64_t> pages; };
struct RemoveNumbers {};
struct PickWatermarkPicture {};

// The openings, with the values each starts from.
TextLineDialog add_text_dialog(std::uint64_t page, std::array<double, 2> at);
// "Edit text" for a line of the page's text (glyphs [start, end)); nothing for an empty one.
std::optional<TextLineDialog> edit_text_dialog_for_line(const core::render::PageText& text, std::size_t line,
                                                        std::uint64_t page, const core::pdf::PageGeometry& geometry);
HeaderFooterDialog header_footer_dialog(bool page_numbers);

// The pages a range text names (empty or "all": every page), or the notice to show.
struct RangeOutcome {
    std::vector<std::uint64_t> pages;
    std::string error;
};
RangeOutcome mark_range(std::string_view text, std::size_t page_count);

// "Page 1 of 9"-style number text of the Bates dialog's preview.
std::string bates_preview(const BatesDialog& dialog, std::size_t page_count);

// The bodies: 1 confirm, 0 close, 2 stay.
std::uint8_t text_line_dialog_body(TextLineDialog& dialog);
std::uint8_t watermark_dialog_body(WatermarkDialog& dialog);
std::uint8_t header_footer_dialog_body(HeaderFooterDialog& dialog);
// `remove` is set when "Remove the numbers" was pressed this frame.
std::uint8_t bates_dialog_body(BatesDialog& dialog, std::size_t page_count, bool& remove);

}  // namespace ui::dialogs
