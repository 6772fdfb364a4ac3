// The redaction record kept inside a document, and the check of a saved file against it.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::audit {

inline constexpr std::string_view kRecordKey = "/PLGN_RedactionLog";
inline constexpr std::string_view kNotSavedBefore = "(not saved before)";

enum class CoverCheck : std::int8_t { NotCovered = 0, Covered = 1, NoCoverBox = -1 };

struct RecordedArea {
    std::uint64_t page = 0;
    pdf::Rect rect;
    std::uint64_t chars_removed = 0;
    std::uint64_t chars_left = 0;
    CoverCheck cover_check = CoverCheck::Covered;
    friend bool operator==(const RecordedArea&, const RecordedArea&) = default;
};

struct RedactionStep {
    std::string when;
    std::string by;
    std::string source;
    std::string source_sha256;
    std::vector<RecordedArea> areas;
    // Characters, pictures removed whole, drawings, comments or fields.
    std::array<std::uint64_t, 4> removed{};
    bool metadata_removed = false;
    // Geometry the engine had to leave under an area (clips, shadings, deep forms): such a
    // step is never called clean, whatever the text and pixel checks found.
    std::uint64_t kept = 0;
    // Pictures whose pixels under the areas were painted over in a copy (not among removed[1]).
    std::uint64_t pictures_repainted = 0;
    friend bool operator==(const RedactionStep&, const RedactionStep&) = default;
};

// The whole record, oldest first. Never fails: anything missing or of the wrong kind reads
// as absent.
std::vector<RedactionStep> read_redaction_record(pdf::PdfDocument& doc);
bool has_redaction_record(pdf::PdfDocument& doc);
// One step as the dictionary the record array holds.
QPDFObjectHandle redaction_step_object(const RedactionStep& step);
// Rewrites the record whole with `step` after the readable earlier steps.
pdf::CoreResult<void> append_redaction_step(pdf::PdfDocument& doc, const RedactionStep& step);
// True when the key was there.
bool remove_redaction_record(pdf::PdfDocument& doc);

// "2024-01-31 09:45 UTC" from "D:20240131094507Z"; anything without 12 digits unchanged.
std::string format_pdf_date(std::string_view when);
// "1 character, 0 pictures, 2 drawings and 1 comment or field".
std::string removed_counts_text(const std::array<std::uint64_t, 4>& counts);
// "1 picture repainted under the marks"; empty for none.
std::string repainted_text(std::uint64_t count);

bool area_clean(const RecordedArea& area);
bool step_clean(const RedactionStep& step);

// ---- The check of a saved file ----------------------------------------------------------

std::string sha256_hex(std::string_view bytes);

// The text of a page (from 0) as the renderer reads the bytes.
pdf::CoreResult<render::PageText> page_glyphs(const pdf::SharedBytes& bytes, std::size_t page);
// Glyphs not skipped, with text beyond white space, whose centre lies inside the rectangle
// (edges included).
std::uint64_t chars_under(const render::PageText& text, const pdf::Rect& rect);

struct SavedFileCheck {
    std::vector<RedactionStep> steps;
    std::string sha256;
    std::uint64_t chars_left = 0;
    std::uint64_t earlier_versions = 0;
};

// Reads the bytes as saved: the record they hold, the characters now under its areas, the
// versions kept by incremental updates and the fingerprint.
pdf::CoreResult<SavedFileCheck> check_saved_file(const pdf::SharedBytes& bytes);
bool verified(const SavedFileCheck& check);

}  // namespace core::audit
