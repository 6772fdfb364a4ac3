// The open document of a tab: its object model, its byte snapshots with the generation, the
// undo and redo lists, and the one road by which its bytes change.
//
// WAITING FOR ISSUE 8 (view and render thread): the page column, the per-page caches beyond
// the page images, the render and reader requests and the form-field and signature-request
// caches join this module there. Until then the render channel carries only the new bytes.
#pragma once

#include "core/document.hpp"
#include "core/pages.hpp"
#include "core/save.hpp"
#include "ui/channel.hpp"
#include "ui/shell.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui::view {

// One complete serialisation, never changed once made; shared, never copied, between the
// undo lists, the workers and the jobs. Two snapshots are the same only as the same buffer.
using Snapshot = std::shared_ptr<const std::string>;

Snapshot make_snapshot(std::string bytes);

// What the render thread is sent after every change of the bytes. WAITING FOR ISSUE 8: the
// full render protocol replaces this message.
struct OpenBytes {
    std::uint64_t generation = 0;
    Snapshot bytes;
};

// A page image on the GPU with the generation and scale it was rendered for.
struct PageTexture {
    shell::Texture texture;
    std::uint64_t generation = 0;
    float scale = 0;
};

// One comment or link of a page, as the view, the comments list and the hit tests use it.
// Form-field widgets and comment popups are not among them.
struct PageAnnotation {
    std::string subtype;  // the Subtype name; empty when missing
    std::string contents;
    std::string author;   // the T entry
    // Links only: "page:" and the 1-based destination page, or the address of a URI action.
    std::optional<std::string> target;
    std::uint32_t object_number = 0;  // 0 for a dictionary written inside the Annots array
    std::uint16_t generation_number = 0;
    double rect[4] = {0, 0, 0, 0};  // page space, x0 <= x1 and y0 <= y1
};

// Shared and read-only: the cache entry can be replaced while an older list is drawn.
using AnnotationList = std::shared_ptr<const std::vector<PageAnnotation>>;

struct RedactionArea {
    double rect[4] = {0, 0, 0, 0};
    std::uint64_t page = 0;
};

struct Document {
    core::PdfDocument pdf;
    std::string name;
    std::optional<std::filesystem::path> path;
    Snapshot bytes;
    std::uint64_t generation = 1;
    std::vector<Snapshot> undo;  // oldest first
    std::vector<Snapshot> redo;  // most recently undone last
    bool modified = false;
    std::vector<core::pages::PageGeometry> pages;
    std::vector<RedactionArea> redaction_marks;
    // New protection set by the Protect tool: the next save is a full one with it.
    std::optional<core::Protection> protection;
    // A protected file as opened: saves without new protection keep its encryption as it
    // was, passwords and permissions included.
    std::optional<core::KeptEncryption> kept_encryption;
    // The file as opened, kept when it is not encrypted and carries signatures.
    Snapshot opened_bytes;
    bool signed_file = false;
    Sender<OpenBytes> render_channel;
    std::optional<std::string> scan_notice;
    std::optional<std::string> render_error;
    std::unordered_map<std::uint64_t, PageTexture> page_textures;
    std::unordered_map<std::uint64_t, PageTexture> thumbnails;
    std::unordered_map<std::uint64_t, AnnotationList> annotations;
    // The model no longer matches `bytes` (a failed edit whose reload failed too): the next
    // edit or save first reloads from `bytes`, never building on the half-changed model.
    bool model_stale = false;
};

// A new record: serialises the document, reads its pages, generation 1.
core::CoreResult<Document> new_document(core::PdfDocument pdf, std::string name,
                                        std::optional<std::filesystem::path> path);

// The displayed size of a page: its crop box, turned when the rotation is a quarter turn.
std::pair<double, double> displayed_size(const core::pages::PageGeometry& page);

// Makes `bytes` (which already match `pdf`) current, raises the generation and resets all
// that was derived from the old bytes. Cannot fail.
void install_document_bytes(Document& doc, Snapshot bytes);

// Reopens the model from a snapshot and installs it (undo and redo).
core::CoreResult<void> restore_snapshot(Document& doc, Snapshot snapshot);

// Back to a snapshot that may lie anywhere in the undo list (form test and form actions).
core::CoreResult<void> rewind_to_snapshot(Document& doc, Snapshot snapshot, bool modified);

// The comments and links of a page in the order of its Annots array, read on first use and
// kept until the bytes change. Never fails: an unreadable page gives an empty list.
AnnotationList page_annotations(Document& doc, std::uint64_t page);

// The Contents of that annotation of the page; nothing when it is not listed there.
std::optional<std::string> annotation_text(Document& doc, std::uint64_t page, std::uint32_t object_number,
                                           std::uint16_t generation_number);

// Parses bytes the program made itself: no password.
core::CoreResult<core::PdfDocument> reopen(const std::string& bytes);

}  // namespace ui::view
