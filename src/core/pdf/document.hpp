// The PDF object model document and the one road by which a PDF enters the program.
#pragma once

#include "core/pdf/bytes.hpp"
#include "core/pdf/error.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::pdf {

using ObjectId = QPDFObjGen;

// How the cross-reference section of the file was written when it was loaded; the
// snapshot and incremental writers keep that form.
enum class XrefForm { Table, Stream };

// One object model document. qpdf's handles point back at their QPDF, so the QPDF lives
// behind a pointer and the document is move-only. The bytes it was parsed from are kept
// alive with it, since qpdf reads stream data from them lazily.
class PdfDocument {
public:
    PdfDocument(std::unique_ptr<QPDF> qpdf, SharedBytes source,
                XrefForm xref_form, std::string version);
    PdfDocument(PdfDocument&&) noexcept = default;
    PdfDocument& operator=(PdfDocument&&) noexcept = default;
    ~PdfDocument();

    QPDF& qpdf() { return qpdf_ ? *qpdf_ : parse_again(); }
    const QPDF& qpdf() const { return qpdf_ ? *qpdf_ : parse_again(); }
    QPDFObjectHandle trailer() { return qpdf().getTrailer(); }
    // The bytes the document was read from; they no longer describe it once it is changed.
    const SharedBytes& source() const { return source_; }

    XrefForm xref_form() const { return xref_form_; }
    void set_xref_form(XrefForm form) { xref_form_ = form; }
    const std::string& version() const { return version_; }
    void set_version(std::string version) { version_ = std::move(version); }

    // A document that is still exactly what its source says (nothing changed, `is_its_source`:
    // in particular not encrypted) may let its parse go while nothing reads it: its next use
    // reads the source again, as opening did. Handles taken from the old parse die with it.
    void let_parse_go() { qpdf_.reset(); }
    bool parse_held() const { return qpdf_ != nullptr; }

private:
    QPDF& parse_again() const;

    SharedBytes source_;
    mutable std::unique_ptr<QPDF> qpdf_;
    XrefForm xref_form_;
    std::string version_;
};

struct Permissions {
    bool print = true;
    bool modify = true;
    bool copy = true;
    bool annotate = true;
    bool fill_forms = true;
    bool assemble = true;

    friend bool operator==(const Permissions&, const Permissions&) = default;
};

// Permissions from a standard security handler's P value.
Permissions permissions_from_p(long long p);

// An encrypted file as opened and the password that opened it, so that a full save without
// new protection can carry its encryption over unchanged (both passwords, permissions).
struct KeptEncryption {
    SharedBytes bytes;
    std::string password;  // as the security handler took it
};

struct OpenedPdf {
    PdfDocument document;
    std::optional<Permissions> permissions;  // present only when the file was encrypted
    bool was_encrypted = false;
    std::optional<KeptEncryption> encryption;  // present only when the file was encrypted
    // The password given was the permissions (owner) password, or the file is not encrypted:
    // the permissions do not bind, and the protection may be changed.
    bool full_access = true;
};

CoreResult<OpenedPdf> open_pdf(std::string_view bytes, std::optional<std::string_view> password);
// The same without a copy: the document reads from these bytes for as long as it lives.
CoreResult<OpenedPdf> open_pdf(SharedBytes bytes, std::optional<std::string_view> password);
CoreResult<OpenedPdf> open_pdf_file(const std::filesystem::path& path);

// An error of the object model met while opening, as the user should read it.
CoreError classify_open_error(const std::exception& error, bool password_supplied);

// Parses bytes exactly as they are, with the load options of opening and the given raw
// password bytes; the document keeps whatever encryption state it has. For callers that
// must look at a file as stored (the incremental save's base). Throws the object model's
// errors; use inside a try.
PdfDocument load_pdf_raw(SharedBytes bytes, const std::string& password);

// A file whose trailer names an encryption that is no encryption (not a dictionary, or one
// without a /Filter name) is read as the plain file it is: the document without that entry,
// written out. None for any other file, a truly encrypted one included.
std::optional<std::string> without_damaged_encryption(std::string_view bytes);

// Reads a whole file; errors carry the system's error. A file that does not fit in memory is
// refused as too large rather than ending the program.
inline constexpr std::string_view kFileTooLargeText = "This file is too large to open in the memory available.";
CoreResult<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace core::pdf
