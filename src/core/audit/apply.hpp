// Applying marked areas for good: the engine on a working copy, the metadata, the check of
// every area read back from the result, and the step added to the record.
#pragma once

#include "core/audit/audit.hpp"
#include "core/redact/redact.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace core::audit {

struct ApplyInput {
    pdf::SharedBytes bytes_before;  // the document's current snapshot
    std::span<const redact::RedactionArea> marks;     // in marking order
    bool remove_metadata = true;
    std::string by;
    std::string source;         // the file's name, or kNotSavedBefore
    std::string source_sha256;  // of the file on disk, or of the bytes before
    std::int64_t now = 0;       // Unix seconds
};

struct ApplyOutcome {
    pdf::PdfDocument document;  // the redacted working copy, matching `bytes`
    std::string bytes;
    redact::RedactionResult removed;
    RedactionStep step;
    bool passed = false;
};

// Source and fingerprint of the step: the file's name and the SHA-256 of its bytes as they
// are on disk now, or "(not saved before)" and the fingerprint of the bytes before.
void describe_source(ApplyInput& input, const std::optional<std::filesystem::path>& path);

// Everything happens on a copy opened from the bytes before: an error leaves nothing changed.
pdf::CoreResult<ApplyOutcome> redact_and_check(const ApplyInput& input);

// The notice the apply step shows.
std::string apply_notice(const ApplyOutcome& outcome);

// The cover check of one area on a page picture: every pixel inside the area, shrunk by 1.5
// pixels, within 10 of the cover colour (black).
CoverCheck cover_check(const render::RenderedPage& picture, const render::DisplayGeometry& geometry, float scale,
                       const redact::RedactionArea& area);

}  // namespace core::audit
