/*
 * Turns the bytes of a file, whose kind the caller has already decided, into a PDF document and a
 * note on what was left out. Word, Excel, EPUB, Kindle and plain text first become a flow
 * document, which the layout then sets in pages; comics and single pictures go to the picture-page
 * builder, and XPS has a converter of its own. Names of things not shown and the importers' own
 * remarks travel beside the result as out parameters, and are joined into one note once the
 * conversion has succeeded.
 */
#include "core/ebook/convert.hpp"

#include "core/base/utf.hpp"
#include "core/docx/document.hpp"
#include "core/ebook/ebook.hpp"
#include "core/ebook/epub.hpp"
#include "core/ebook/mobi.hpp"
#include "core/ebook/picture_book.hpp"
#include "core/flow/flow.hpp"
#include "core/package/budget.hpp"
#include "core/package/entries.hpp"
#include "core/package/package.hpp"
#include "core/rar/rar.hpp"
#include "core/xlsx/workbook.hpp"
#include "core/xml/xml.hpp"
#include "core/xps/xps.hpp"
#include "core/zip/zip.hpp"

#include <array>

namespace core::ebook {

namespace {

// Windows-1252's 0x80-0x9F; the five holes keep their C1 code points.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Text a page of 10 pt lines holds; a budget against files that are nothing but line ends.
constexpr size_t max_text_bytes = size_t{256} << 20;

// Every picture of the archive, whatever folder it is in; unreadable ones count as damaged.
pdf::CoreResult<pdf::PdfDocument> comic_zip_to_pdf(std::string_view bytes, std::vector<std::string>& not_shown) {
    auto archive = zip::Archive::parse(bytes);
    if (!archive)
        return std::unexpected(
            pdf::CoreError::unreadable_part("archive", archive.error()));
    std::vector<package::PictureEntry> entries;
    package::ConversionBudget budget;
    for (const auto& entry : archive->entries) {
        if (!package::is_picture_name(entry.name)) continue;
        // The declared size is charged before the entry is inflated, so an archive that claims
        // more than the budget allows ends here without unpacking that entry.
        if (!budget.take_picture(entry.uncompressed_size)) return std::unexpected(pdf::CoreError::too_large());
        auto data = zip::read_entry(bytes, entry);
        // A picture that cannot be read stays in the list with no bytes, so `pictures_to_pdf`
        // still learns its name.
        entries.push_back({entry.name, data ? std::optional<std::string>(std::move(*data)) : std::nullopt});
    }
    return pictures_to_pdf(std::move(entries), "This comic book", &not_shown);
}


// Encrypted parts other than obfuscated fonts (which every reader may undo) mean a book
// that only its seller's reader can open.
pdf::CoreResult<void> check_epub_not_protected(std::string_view bytes) {
    auto archive = zip::Archive::parse(bytes);
    if (!archive)
        return std::unexpected(
            pdf::CoreError::unreadable_part("archive", archive.error()));
    // The mere presence of this part refuses the book; its content is not looked at.
    if (zip::find_entry(archive->entries, "META-INF/rights.xml")) return std::unexpected(copy_protected_error());
    const auto* entry = zip::find_entry(archive->entries, "META-INF/encryption.xml");
    if (!entry) return {};
    auto data = zip::read_entry(bytes, *entry);
    // A list of encrypted parts that cannot be read or parsed counts as protection, since there is
    // then no telling what it covers.
    if (!data) return std::unexpected(copy_protected_error());
    auto root = package::parse_xml_limited(xml::decode_text(*data));
    if (!root) return std::unexpected(copy_protected_error());
    std::vector<const xml::XmlNode*> methods;
    xml::descendants_named(std::span(&*root, 1), "EncryptionMethod", methods);
    for (const auto* method : methods) {
        const auto algorithm = xml::attribute(method->attributes, "Algorithm").value_or("");
        if (algorithm != "http://www.idpf.org/2008/embedding" && algorithm != "http://ns.adobe.com/pdf/enc#RC") {
            return std::unexpected(copy_protected_error());
        }
    }
    return {};
}

// The PalmDOC header of record 0 names the encryption; anything but none is protected.
pdf::CoreResult<void> check_kindle_not_protected(std::string_view bytes) {
    // Reads n bytes as a big-endian number, so 00 00 01 2C gives 300. It checks no bounds; the
    // size tests below have to come before the calls they cover.
    auto be = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    // 78 bytes of database header plus the first record's 8-byte entry, whose first four bytes are
    // the offset of record 0.
    if (bytes.size() < 86) return std::unexpected(pdf::CoreError::damaged_part("e-book"));
    const uint32_t record0 = be(78, 4);
    // The offset is compared with the size first, so the subtraction cannot wrap round. In a file
    // of 100 bytes an offset of 90 leaves 10 bytes, fewer than the 16 wanted, and the book is
    // reported as damaged.
    if (record0 > bytes.size() || bytes.size() - record0 < 16) {
        return std::unexpected(pdf::CoreError::damaged_part("e-book"));
    }
    if (be(record0 + 12, 2) != 0) return std::unexpected(copy_protected_error());
    return {};
}

// Every kind's converter; the names of comic pages that could not be shown go to
// `not_shown`, an importer's own word on what it could not draw to `left_out`.
pdf::CoreResult<pdf::PdfDocument> convert_document(ImportKind kind, std::string_view bytes, std::vector<std::string>& not_shown,
                                                   std::string& left_out) {
    switch (kind) {
        case ImportKind::Pdf: return std::unexpected(pdf::CoreError::invalid("This file is already a PDF."));
        case ImportKind::Word: {
            auto doc = docx::read_docx(bytes);
            if (!doc) return std::unexpected(doc.error());
            // Set before the layout, which is handed the same string; setting it afterwards would
            // overwrite anything the layout had put there.
            left_out = doc->left_out;
            return flow::layout_document(*doc, left_out);
        }
        case ImportKind::Excel: {
            auto doc = xlsx::read_xlsx(bytes);
            if (!doc) return std::unexpected(doc.error());
            left_out = doc->left_out;
            return flow::layout_document(*doc, left_out);
        }
        case ImportKind::Xps: return xps::convert_xps(bytes);
        case ImportKind::Epub: {
            // Checked before the book is read, so a protected one is reported as protected and not
            // as damaged.
            if (auto ok = check_epub_not_protected(bytes); !ok) return std::unexpected(ok.error());
            package::ConversionBudget budget;
            auto doc = epub_to_flow(bytes, budget, &not_shown);
            if (!doc) return std::unexpected(doc.error());
            left_out = doc->left_out;
            return flow::layout_document(*doc, left_out);
        }
        case ImportKind::Kindle: {
            if (auto ok = check_kindle_not_protected(bytes); !ok) return std::unexpected(ok.error());
            package::ConversionBudget budget;
            auto doc = mobi_to_flow(bytes, budget);
            if (!doc) return std::unexpected(doc.error());
            return flow::layout_document(*doc, left_out);
        }
        case ImportKind::ComicZip: return comic_zip_to_pdf(bytes, not_shown);
        case ImportKind::ComicRar: {
            package::ConversionBudget budget;
            auto entries = rar::read_pictures(bytes, budget);
            if (!entries) return std::unexpected(entries.error());
            return pictures_to_pdf(std::move(*entries), "This comic book", &not_shown);
        }
        case ImportKind::Picture: return pictures_to_pdf({{"picture", std::string(bytes)}});
        case ImportKind::Text: {
            // Tested before decoding, which makes further copies of the text. Exactly 268,435,456
            // bytes still pass.
            if (bytes.size() > max_text_bytes) {
                return std::unexpected(pdf::CoreError::too_large());
            }
            return flow::layout_document(text_to_flow(decode_text_file(bytes)), left_out);
        }
    }
    // Reached only by a value that is none of the kinds above, as each case returns.
    return std::unexpected(pdf::CoreError::unsupported());
}

}  // namespace

std::string decode_text_file(std::string_view bytes) {
    // The marks are looked at first, because UTF-16 text would fail the UTF-8 test and end up as
    // Windows-1252.
    if (bytes.starts_with("\xFF\xFE")) return base::utf32_to_utf8(base::utf16le_decode(bytes.substr(2)));
    if (bytes.starts_with("\xFE\xFF")) return base::utf32_to_utf8(base::utf16be_decode(bytes.substr(2)));
    // Dropped before the validity test, so the mark is gone even when a bad byte further on sends
    // the whole text to Windows-1252.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (base::utf8_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x93 takes entry 19 of the table, U+201C, a left quotation mark. From 0xA0 up, and
        // below 0x80, the byte is its own code point: 0xE9 is U+00E9.
        base::append_utf8(out, b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : char32_t{b});
    }
    return out;
}

flow::FlowDocument text_to_flow(std::string_view text) {
    flow::FlowDocument doc;
    doc.margin_top = doc.margin_bottom = doc.margin_left = doc.margin_right = 56.7;  // 2 cm
    // An empty line still becomes a paragraph with an empty run, so blank lines are kept.
    auto line = [&](std::string_view s) {
        flow::FlowParagraph p;
        flow::FlowRun run;
        run.text = std::string(s);
        run.size = 10;
        // The value of `FontClass::Monospace`.
        run.generic_family = 2;
        p.runs.push_back(std::move(run));
        p.tab_interval = 48;  // eight characters of 10 pt monospace
        doc.blocks.push_back({std::move(p)});
    };
    size_t start = 0;
    // Runs one step past the last character, where a line end is pretended, so that a last line
    // without one is still written.
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char c = end ? '\n' : text[i];
        if (c != '\n' && c != '\r' && c != '\f') continue;
        // A real line end writes its line even when empty; a form feed or the end of the text does
        // so only when characters are waiting. So "a\n\nb" gives three paragraphs, "a\n" one, and
        // empty text none.
        if ((c != '\f' && !end) || start < i) line(text.substr(start, i - start));
        // "\r\n" is one line end. The skip comes before `start` is set, or the "\n" would add an
        // empty line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (c == '\f') doc.blocks.push_back({flow::PageBreak{}});
        start = i + 1;
    }
    return doc;
}

pdf::CoreResult<pdf::PdfDocument> convert_to_pdf(ImportKind kind, std::string_view bytes) {
    auto converted = convert_file(kind, bytes);
    if (!converted) return std::unexpected(converted.error());
    return std::move(converted->document);
}

pdf::CoreResult<Conversion> convert_file(ImportKind kind, std::string_view bytes) {
    std::vector<std::string> not_shown;
    std::string left_out;
    auto document = convert_document(kind, bytes, not_shown, left_out);
    if (!document) return std::unexpected(document.error());
    // The note on pages follows the importer's own with a space between, or stands alone when
    // there is no other.
    const std::string pages = pages_not_shown_note(not_shown);
    if (!pages.empty()) left_out += (left_out.empty() ? "" : " ") + pages;
    return Conversion{std::move(*document), std::move(left_out)};
}

}  // namespace core::ebook
