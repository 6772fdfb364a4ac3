/*
 * Decides what kind of file some bytes are and supplies the words used for that kind.
 * `decide_kind` goes by signatures first, hands ZIP archives to `package_test` to be told apart by
 * their entries, and leaves what matches nothing to `text_test`. The file name's extension serves
 * to settle doubtful cases and to word refusals, so a wrongly named file still opens as what it
 * is. The order of the tests matters, since a later test is often true of an earlier kind as well.
 */
#include "core/ebook/kind.hpp"

#include "core/base/utf.hpp"
#include "core/package/entries.hpp"
#include "core/package/package.hpp"
#include "core/pdf/error.hpp"
#include "core/xps/package.hpp"
#include "core/zip/zip.hpp"

#include <algorithm>
#include <array>

namespace core::ebook {

namespace {

constexpr std::string_view picture_refusal = "Of pictures, only PNG and JPEG can be opened.";

pdf::CoreError other_kind_refusal(const std::string& extension) {
    if (extension.empty()) return pdf::CoreError::unsupported();
    return pdf::CoreError::unsupported("Files of the kind ." + extension + " cannot be opened.");
}

// Tab, the line ends, vertical tab and form feed (0x09 to 0x0D) do not count, nor does escape
// (0x1B), which begins the colour codes in terminal logs.
bool is_control(unsigned char c) { return c <= 0x08 || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F); }

pdf::CoreResult<ImportKind> text_test(std::string_view bytes, const std::string& extension) {
    // Only the first 64 KiB are judged, however long the file; a shorter file is taken whole.
    const std::string_view window = bytes.substr(0, 65536);
    const bool utf16_mark = bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"));
    const bool control = std::any_of(window.begin(), window.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
    if (control) {
        // UTF-16 text is full of zero bytes, which count as control characters, so its mark has to
        // excuse them.
        if (utf16_mark) return ImportKind::Text;
        return std::unexpected(other_kind_refusal(extension));
    }
    // With one of these extensions, or none, the text need not be valid UTF-8; `decode_text_file`
    // then reads it as Windows-1252.
    static constexpr std::array<std::string_view, 5> text_extensions = {"txt", "log", "csv", "md", "text"};
    // A sequence cut by the window's end counts as invalid: the window is tested as it is.
    if (utf16_mark || extension.empty() || std::ranges::find(text_extensions, extension) != text_extensions.end() ||
        base::utf8_valid(window)) {
        return ImportKind::Text;
    }
    return std::unexpected(other_kind_refusal(extension));
}

ImportKind import_kind(package::OfficeKind kind) {
    // Anything but Word becomes Excel, so a further office kind would need a case of its own here.
    return kind == package::OfficeKind::Word ? ImportKind::Word : ImportKind::Excel;
}

pdf::CoreResult<ImportKind> package_test(std::string_view bytes, const std::string& extension) {
    auto archive = zip::Archive::parse(bytes);
    if (!archive) {
        // A cut or broken .docx or .xps is told as the document it was, not as some archive.
        if (const auto office = package::office_kind_of_extension(extension))
            return std::unexpected(package::damaged_package_error(*office));
        if (extension == "xps" || extension == "oxps") {
            // An XPS file whose archive does not parse gets a second chance through recovery, and
            // is accepted if what was recovered is still an XPS package.
            if (auto recovered = zip::ZipArchive::recover(bytes); recovered && xps::is_xps_package(*recovered))
                return ImportKind::Xps;
            return std::unexpected(xps::damaged_package_error());
        }
        return std::unexpected(
            pdf::CoreError::unreadable_part("archive", archive.error()));
    }
    const auto& entries = archive->entries;
    if (const auto office = package::package_office_kind(*archive)) return import_kind(*office);
    if (zip::find_entry(entries, "META-INF/container.xml")) return ImportKind::Epub;
    // Only the bytes compared are inflated: a huge "mimetype" entry costs nothing.
    if (const auto* mimetype = zip::find_entry(entries, "mimetype")) {
        // 16 bytes are just the length of "application/epub", which `is_epub_mimetype` compares.
        auto head = zip::read_entry_prefix(bytes, *mimetype, 16);
        if (head && is_epub_mimetype(*head)) return ImportKind::Epub;
    }
    auto any = [&](auto pred) { return std::ranges::any_of(entries, [&](const zip::ZipEntry& e) { return pred(e.name); }); };
    if (xps::is_xps_package(*archive)) return ImportKind::Xps;
    if (any([](std::string_view n) { return n.starts_with("ppt/"); })) {
        return std::unexpected(
            pdf::CoreError::unsupported("PowerPoint files cannot be opened. Save the presentation as PDF in PowerPoint first."));
    }
    // Both parts are required; an archive that merely holds a "content.xml" goes on to the tests
    // below.
    if (zip::find_entry(entries, "content.xml") && zip::find_entry(entries, "META-INF/manifest.xml")) {
        return std::unexpected(
            pdf::CoreError::unsupported("OpenDocument files (.odt, .ods) cannot be opened. Save the file as .docx, .xlsx or PDF first."));
    }
    // Before the pictures: a package that lost its main part still holds its media.
    if (const auto office = package::intended_office_kind(*archive)) return std::unexpected(package::damaged_package_error(*office));
    // Comes after the document tests because documents hold pictures too and would otherwise open
    // as comics.
    if (any(package::is_picture_name)) return ImportKind::ComicZip;
    // Here the extension only words the error. An archive named .docx with nothing but page
    // pictures in it has already been taken as a comic.
    if (const auto office = package::office_kind_of_extension(extension))
        return std::unexpected(package::damaged_package_error(*office));
    return std::unexpected(
        pdf::CoreError::unsupported("This archive holds nothing that can be shown as pages (no PNG or JPEG pictures, no document)."));
}

}  // namespace

std::string_view kind_name(ImportKind kind) {
    switch (kind) {
        case ImportKind::Pdf: return "";
        case ImportKind::Word: return "Word document";
        case ImportKind::Excel: return "Excel workbook";
        case ImportKind::Epub: return "EPUB book";
        case ImportKind::Kindle: return "Kindle book";
        case ImportKind::ComicZip:
        case ImportKind::ComicRar: return "comic book archive";
        case ImportKind::Xps: return "XPS document";
        case ImportKind::Picture: return "picture";
        case ImportKind::Text: return "text file";
    }
    return "";
}

// Unlike `kind_name`, this keeps the two comic archives apart and has a word for PDF.
std::string_view kind_key(ImportKind kind) {
    switch (kind) {
        case ImportKind::Pdf: return "pdf";
        case ImportKind::Word: return "word";
        case ImportKind::Excel: return "excel";
        case ImportKind::Epub: return "epub";
        case ImportKind::Kindle: return "kindle";
        case ImportKind::ComicZip: return "cbz";
        case ImportKind::ComicRar: return "cbr";
        case ImportKind::Xps: return "xps";
        case ImportKind::Picture: return "picture";
        case ImportKind::Text: return "text";
    }
    return "";
}

std::string misnamed_pdf_notice(ImportKind kind, std::string_view file_name) {
    if (kind == ImportKind::Pdf || package::file_extension(file_name) != "pdf") return {};
    if (kind == ImportKind::Text) return "This file is not a PDF; it was opened as text.";
    // Chosen by sound, so XPS takes "an" as well: "it was opened as an EPUB book", but "a Kindle
    // book".
    const bool vowel = kind == ImportKind::Excel || kind == ImportKind::Epub || kind == ImportKind::Xps;
    return "This file is not a PDF; it was opened as " + std::string(vowel ? "an " : "a ") + std::string(kind_name(kind)) + ".";
}

bool is_epub_mimetype(std::string_view mimetype) { return mimetype.starts_with("application/epub"); }

pdf::CoreResult<ImportKind> decide_kind(std::string_view bytes, std::string_view file_name) {
    const size_t n = bytes.size();
    const std::string extension = package::file_extension(file_name);
    if (n == 0) return std::unexpected(pdf::CoreError::damaged("The file is empty."));
    // The mark may stand anywhere in the first 1024 bytes, as some PDF files carry other bytes
    // before it.
    if (n >= 5 && bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return ImportKind::Pdf;
    if (n == 1) return text_test(bytes, extension);
    if (n == 2 || n == 3) {
        // Of two or three bytes, only the exact three-byte JPEG start is a picture; the rest fall
        // through to the text test.
        if (bytes == "\xFF\xD8\xFF") return ImportKind::Picture;
    } else {
        if (bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF")) return ImportKind::Picture;
        // The type and creator fields at bytes 60 to 67. The size test has to stand first, as
        // `substr` throws when it starts past the end.
        if (n >= 68 && (bytes.substr(60, 8) == "BOOKMOBI" || bytes.substr(60, 8) == "TEXtREAd")) return ImportKind::Kindle;
        using namespace std::string_view_literals;
        // The "sv" suffix keeps the zero bytes. As a plain C string the first signature would lose
        // its last byte and match the second format too.
        if (bytes.starts_with("Rar!\x1A\x07\x00"sv) || bytes.starts_with("Rar!\x1A\x07\x01\x00"sv)) return ImportKind::ComicRar;
        // The second signature is that of an archive without entries, which has no file header to
        // begin with.
        if (bytes.starts_with("PK\x03\x04"sv) || bytes.starts_with("PK\x05\x06"sv)) return package_test(bytes, extension);
        if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
            // Word and Excel keep a password-protected package in the old formats' container.
            if (package::is_encrypted_package(bytes)) return std::unexpected(package::password_protected_error());
            return std::unexpected(pdf::CoreError::unsupported(
                "This is a file in the old Office format (.doc, .xls, .ppt). Open it in its program and save it as .docx, "
                ".xlsx or PDF first."));
        }
        if (bytes.starts_with("{\\rtf")) {
            return std::unexpected(
                pdf::CoreError::unsupported("Rich Text files (.rtf) cannot be opened. Save the file as .docx or PDF first."));
        }
        if (bytes.starts_with("GIF8")) return std::unexpected(pdf::CoreError::unsupported(std::string(picture_refusal)));
    }
    using namespace std::string_view_literals;
    // "BM" alone is too weak a sign, as a text may begin with "BMW", so the extension must agree.
    // WEBP is found at byte 8, behind the RIFF mark and size; the last two are TIFF in its two
    // byte orders.
    if ((extension == "bmp" && bytes.starts_with("BM")) || (n >= 13 && bytes.substr(8, 4) == "WEBP") ||
        (n >= 4 && (bytes.starts_with("II*\x00"sv) || bytes.starts_with("MM\x00*"sv)))) {
        return std::unexpected(pdf::CoreError::unsupported(std::string(picture_refusal)));
    }
    return text_test(bytes, extension);
}

}  // namespace core::ebook
