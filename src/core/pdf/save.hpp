// Writing a document out: byte snapshots, the full save with fresh metadata and optional
// AES-256 protection, and saving to a file through a temporary file and a rename.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/replace.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::pdf {

inline constexpr std::string_view kProducer = "Pelagrin PDF 0.3.0";

struct Protection {
    std::string user_password;
    std::string owner_password;  // empty: the user password serves for both
    Permissions permissions;
};

// The permission value P written for a protection.
long long permission_value(const Permissions& permissions);

// The document as it stands, every object under its own number and generation, no
// compression or metadata change. Every edit and undo step takes one.
CoreResult<std::string> serialize_pdf(PdfDocument& doc);
// serialize_pdf of a document opened with its encryption, written decrypted: its encryption
// dictionary stays an object of its own that nothing links to, so that no new object takes
// its number (an update of the encrypted file keeps that dictionary).
CoreResult<std::string> serialize_decrypted(PdfDocument& encrypted);

// serialize_pdf of a document just read and not yet changed. When qpdf read its bytes
// without a warning, writing them out again would only give the same objects (and takes a
// tenth of a second on a large file), so they are the answer; bytes qpdf had to mend are
// serialised.
// Shared with the document when they are its source, never copied.
CoreResult<SharedBytes> serialize_opened_pdf(PdfDocument& doc);
// Whether a document just read is its source as it stands: read without a warning, not
// encrypted. serialize_opened_pdf then answers the source itself.
bool is_its_source(PdfDocument& doc);
// A parse of a document's source that has read nothing yet, for a model kept as long as the
// file is open: qpdf keeps every object it has resolved, and opening's checks resolve the
// page tree's root with a reference for every page. None unless is_its_source.
std::optional<PdfDocument> unread_parse(PdfDocument& doc);

// The full save, in the document's own version unless what is written needs a higher one:
// a copy of the document with fresh Info and XMP, unreachable objects
// dropped, streams compressed, a new file identifier, written with a cross-reference
// stream and object streams, or AES-256 with a protection. Without a protection, `keep`
// carries an opened file's encryption over as it was (without object streams, as with a
// protection). The document is not changed.
CoreResult<std::string> save_pdf(PdfDocument& doc, const std::optional<Protection>& protection,
                                 const std::optional<KeptEncryption>& keep = std::nullopt);

// save_pdf of a document whose bytes as it stands are at hand: serialize_pdf's answer for
// it, or its source when is_its_source. They are read again for the copy the save works on,
// instead of serialising the document first (a third of a save's time). Null bytes: save_pdf.
CoreResult<std::string> save_pdf_from(PdfDocument& doc, SharedBytes bytes,
                                      const std::optional<Protection>& protection,
                                      const std::optional<KeptEncryption>& keep = std::nullopt);

// The length of save_pdf's bytes, without keeping them.
CoreResult<std::uint64_t> saved_size(PdfDocument& doc);
// saved_size of a document just read and not yet changed (see serialize_opened_pdf).
CoreResult<std::uint64_t> opened_saved_size(PdfDocument& doc);

// save_pdf of a document no one else holds (a part cut out for a split or an extract):
// the same bytes without the working copy, and the document is changed on the way.
CoreResult<std::string> save_owned_pdf(PdfDocument& doc, const std::optional<Protection>& protection);

// What a save onto a file it read checks before its rename, and what it learns after.
struct ReplaceGuard {
    // The file as it was read or last written; the save is refused (CoreErrorKind::Changed)
    // when another file or other bytes are under its name now. None: not checked.
    std::optional<FileIdentity> expected;
    // The file the save put there, once it did.
    std::optional<FileIdentity> written;
};

// save_pdf, with the bytes written as they are made into a new temporary file beside
// `path`, then renamed over it; the document then carries the version that was written.
CoreResult<void> save_pdf_file(PdfDocument& doc, const std::filesystem::path& path,
                               const std::optional<Protection>& protection,
                               const std::optional<KeptEncryption>& keep = std::nullopt);
// save_pdf_file through save_pdf_from.
CoreResult<void> save_pdf_file_from(PdfDocument& doc, SharedBytes as_it_stands,
                                    const std::filesystem::path& path, const std::optional<Protection>& protection,
                                    const std::optional<KeptEncryption>& keep = std::nullopt,
                                    ReplaceGuard* guard = nullptr);
// save_owned_pdf into `path` as save_pdf_file writes: for a document made only to be
// written (a merge of files), which is changed on the way.
CoreResult<void> save_owned_pdf_file(PdfDocument& doc, const std::filesystem::path& path,
                                     const std::optional<Protection>& protection);
// save_owned_pdf's bytes written into an open file as they are made (the file stays open).
CoreResult<void> write_owned_pdf(PdfDocument& doc, int fd, const std::optional<Protection>& protection);
// The same for a document whose unfiltered streams were compressed as they were made
// (`streams_compressed`), such as the parts of a split: the save then walks no object for
// them.
CoreResult<void> write_owned_pdf(PdfDocument& doc, int fd, const std::optional<Protection>& protection,
                                 bool streams_compressed);

// A file made new beside a target, open for writing (and reading). Anyone who can write into the
// target's folder could plant a link at a name known in advance, so the name is random and
// the file is created with O_EXCL and O_NOFOLLOW: no existing file or link is ever opened.
// The descriptor holds a lock on it, which tells a live save's file from one left behind.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
};
// Created with the permissions of the file it will replace (when there is one) and never
// more open than the process's default for a new file.
CoreResult<TemporaryFile> create_temporary_beside(const std::filesystem::path& target);
// Whether a file name is of the form create_temporary_beside gives for `target`.
bool is_temporary_for(const std::filesystem::path& target, const std::filesystem::path& candidate);

// Writes `path` through a new temporary file beside it and a rename: `fill` writes into the
// open descriptor (and leaves it open); `cancelled` is asked before and again before the
// rename. The temporary file is removed on every failure and on a cancel (and on a signal
// that ends the program meanwhile), and the target stays as it was. Temporaries of `path`
// that earlier saves left behind go first. With a guard, the target is checked under the
// folder's lock just before the rename. False when cancelled.
CoreResult<bool> replace_file(const std::filesystem::path& path, const std::function<CoreResult<void>(int fd)>& fill,
                              const std::function<bool()>& cancelled, ReplaceGuard* guard = nullptr);

// The sentence of a save refused because the file changed under it.
std::string changed_file_text(const std::filesystem::path& path);

// Writes bytes to a path through replace_file; the target is never left half-written.
CoreResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                       ReplaceGuard* guard = nullptr);

// The same for a file that is `head` followed by `tail` (an incremental save of a mapped
// file): the head's pages are let go as they are written, so it is never resident whole.
CoreResult<void> write_file_atomically(const std::filesystem::path& path, const SharedBytes& head, std::string_view tail,
                                       ReplaceGuard* guard = nullptr);

// The same for a job that can be cancelled. False when cancelled.
CoreResult<bool> write_file_unless_cancelled(const std::filesystem::path& path, std::string_view bytes,
                                             const std::function<bool()>& cancelled);

// Writes all of `bytes` to an open descriptor.
CoreResult<void> write_to_descriptor(int fd, std::string_view bytes);

// Sets one Info entry to a text, or removes it when there is none.
CoreResult<void> set_info_entry(PdfDocument& doc, std::string_view key, std::optional<std::string_view> text);

// Stores a new XMP packet around `body` and points the catalog at it.
void set_xmp_metadata(PdfDocument& doc, std::string_view body);

// The text of one Info entry (a direct string only).
std::optional<std::string> info_text(QPDFObjectHandle info, std::string_view key);

std::string xml_escape(std::string_view text);

// A blank one-page A4 document.
OpenedPdf new_pdf();

// Removes document information and document- and page-level metadata.
void strip_metadata(PdfDocument& doc);

}  // namespace core::pdf
