#include "ui/print/sheet_pdf.hpp"

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace ui::print {

namespace {

constexpr int PAGES_ROOT = 1;  // written last, referred to by every page
constexpr std::size_t FLUSH_AT = 1 << 20;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

struct DeflateStream {
    z_stream z{};
    bool ready = false;
    DeflateStream() { ready = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
    ~DeflateStream() {
        if (ready) deflateEnd(&z);
    }
};

}  // namespace

SheetPdfWriter::SheetPdfWriter(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {
    offsets_.push_back(0);  // the page tree's number is kept for the end
    emit("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

bool SheetPdfWriter::emit(std::string_view bytes) {
    if (failed_) return false;
    buffer_.append(bytes);
    offset_ += bytes.size();
    return buffer_.size() < FLUSH_AT || flush();
}

bool SheetPdfWriter::flush() {
    if (failed_) return false;
    if (!buffer_.empty() && !sink_(buffer_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

int SheetPdfWriter::begin_object() {
    offsets_.push_back(offset_);
    int n = static_cast<int>(offsets_.size());
    emit(std::to_string(n) + " 0 obj\n");
    return n;
}

bool SheetPdfWriter::add_sheet(const SheetPicture& p) {
    if (failed_) return false;
    // The picture, compressed as it streams out; its length follows as an object of its own.
    int image = begin_object();
    int length = image + 1;
    emit("<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.pixel_width) + " /Height " +
         std::to_string(p.pixel_height) + " /ColorSpace " + (p.channels == 1 ? "/DeviceGray" : "/DeviceRGB") +
         " /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(length) + " 0 R >>\nstream\n");
    DeflateStream deflate;
    if (!deflate.ready) return false;
    std::uint64_t start = offset_;
    auto out = std::make_unique<unsigned char[]>(1 << 18);
    deflate.z.next_in = const_cast<unsigned char*>(p.pixels.data());
    deflate.z.avail_in = static_cast<uInt>(p.pixels.size());
    int rc = Z_OK;
    do {
        deflate.z.next_out = out.get();
        deflate.z.avail_out = 1 << 18;
        rc = ::deflate(&deflate.z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) return failed_ = true, false;
        std::size_t made = (1 << 18) - deflate.z.avail_out;
        if (!emit(std::string_view(reinterpret_cast<const char*>(out.get()), made))) return false;
    } while (rc != Z_STREAM_END);
    std::uint64_t size = offset_ - start;
    emit("\nendstream\nendobj\n");
    begin_object();
    emit(std::to_string(size) + "\nendobj\n");

    // Top-left coordinates turned into the page's own, which start at the bottom.
    std::string content = "q " + number(p.width) + " 0 0 " + number(p.height) + " " + number(p.x) + " " +
                          number(p.sheet_height - p.y - p.height) + " cm /P Do Q\n";
    int stream = begin_object();
    emit("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    int page = begin_object();
    emit("<< /Type /Page /Parent " + std::to_string(PAGES_ROOT) + " 0 R /MediaBox [0 0 " + number(p.sheet_width) + " " +
         number(p.sheet_height) + "] /Resources << /XObject << /P " + std::to_string(image) +
         " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>\nendobj\n");
    pages_.push_back(page);
    return !failed_;
}

bool SheetPdfWriter::finish() {
    if (failed_) return false;
    offsets_[PAGES_ROOT - 1] = offset_;
    std::string kids;
    for (int page : pages_) kids += std::to_string(page) + " 0 R ";
    emit(std::to_string(PAGES_ROOT) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
         std::to_string(pages_.size()) + " >>\nendobj\n");
    int catalog = begin_object();
    emit("<< /Type /Catalog /Pages " + std::to_string(PAGES_ROOT) + " 0 R >>\nendobj\n");
    std::uint64_t xref = offset_;
    std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (std::uint64_t at : offsets_) {
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        table += line;
    }
    emit(table);
    emit("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(catalog) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return flush();
}

}  // namespace ui::print
