// Saving as an incremental update: the bytes as opened stay untouched and only the
// objects that changed are appended, so existing signatures stay valid.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/writer.hpp"

#include <string>
#include <string_view>

namespace core::pdf {

// An encrypted file's update is encrypted as the file is; only a file whose protection is of
// another kind than the standard password handler's is refused.
inline constexpr std::string_view kEncryptionNotCarried =
    "this file's protection cannot be carried into an update; save it as a new file instead";

// The bytes as opened followed by an update holding every object of `doc` that is new or
// differs from the object with the same number and generation in those bytes. An encrypted
// file is read with `password` (as its security handler took it) and its update is written
// with its own encryption, its encryption dictionary and identifier kept.
CoreResult<std::string> save_pdf_incremental(std::string_view opened_bytes, PdfDocument& doc,
                                             const std::string& password = "");
// The same over bytes already shared, which are then read in place rather than copied.
CoreResult<std::string> save_pdf_incremental(const SharedBytes& opened_bytes, PdfDocument& doc,
                                             const std::string& password = "");

// The same bytes with the place of every appended object, in the order written; each
// object runs from its offset to the next one's (the last to the cross-reference section,
// at `xref_offset`). Signing finds its placeholders by these offsets.
struct IncrementalUpdate {
    std::string bytes;
    std::vector<writer::XrefEntry> objects;
    std::uint64_t xref_offset = 0;
};
CoreResult<IncrementalUpdate> append_incremental_update(std::string_view opened_bytes, PdfDocument& doc,
                                                        const std::string& password = "");
CoreResult<IncrementalUpdate> append_incremental_update(const SharedBytes& opened_bytes, PdfDocument& doc,
                                                        const std::string& password = "");

// Only what an incremental save appends: the new file is the opened bytes followed by
// `bytes`, and the objects' offsets are the whole file's. The opened bytes are never copied,
// so a large file is not held twice (`write_file_atomically` writes the two).
CoreResult<IncrementalUpdate> incremental_tail(const SharedBytes& opened_bytes, PdfDocument& doc,
                                               const std::string& password = "");

// The document's own bytes followed by an update holding the listed objects as they are now:
// for a document changed in memory by a caller who knows what it changed, without comparing
// every object with the file.
CoreResult<std::string> append_objects(PdfDocument& doc, const std::vector<ObjectId>& objects);

}  // namespace core::pdf
