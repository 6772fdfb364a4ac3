/*
 * Compresses page pixels into zlib streams and writes them as the image objects of a PDF that goes
 * to a sink front to back. SheetPdfWriter is used in a fixed order: construct, add_sheet for each
 * sheet, then finish once. Since nothing already sent can be changed, it notes each object's byte
 * position on the way and writes the page tree and cross-reference table last. Those positions are
 * right only if every byte handed to the sink is also counted in offset_. A refusal by the sink
 * sets failed_, which is never cleared, so intermediate results may be ignored.
 */
#include "ui/print/sheet_pdf.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace ui::print {

namespace {

constexpr int PAGES_ROOT = 1;  // written last, referred to by every page
constexpr std::size_t FLUSH_AT = 1 << 20;

// Up to four decimals without needless zeros: 595.3 gives "595.3", and 100 goes from "100.0000" to
// "100." to "100", the point protecting the zeros before it. A tiny negative such as -0.00001 ends
// as "-0" and is written as "0".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Frees zlib's state on every way out of deflate_pixels. Not copyable, because two copies would
// end the same state twice.
struct DeflateStream {
    z_stream z{};
    bool ready = false;
    DeflateStream() { ready = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
    ~DeflateStream() {
        if (ready) deflateEnd(&z);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
};

// Rows converted per call into zlib: small enough to stay in cache.
constexpr std::size_t BAND_BYTES = 1 << 18;

}  // namespace

std::optional<std::string> deflate_pixels(std::span<const std::uint8_t> input, std::size_t bytes_per_pixel,
                                          std::uint32_t width, std::uint32_t height, bool grey) {
    // Widened before multiplying: 70,000 by 70,000 pixels would overflow 32 bits.
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t step = bytes_per_pixel == 3 ? 3 : 4;
    // Dividing avoids an overflow in pixels * step and ignores a partial last pixel: 8 bytes of
    // RGB are 2 pixels, too few for a width of 3. Surplus input is left unread.
    if (input.size() / step < pixels) return std::nullopt;
    // RGB rows go to zlib as they are; only RGBA and grey need converting.
    const bool as_is = step == 3 && !grey;
    const std::size_t channels = grey ? 1 : 3;
    DeflateStream deflate;
    if (!deflate.ready) return std::nullopt;
    // White pages shrink a hundredfold; the bound only matters for noise.
    std::string out;
    // A first guess, doubled whenever it is full. For 2480 x 3508 RGB it is 26,099,520 / 64 =
    // 407,805 bytes.
    out.resize(std::max<std::size_t>(pixels * channels / 64, 1 << 16));
    std::size_t used = 0;
    const std::size_t band_pixels = std::max<std::size_t>(BAND_BYTES / channels, 1);
    std::vector<std::uint8_t> band(as_is ? 0 : band_pixels * channels);
    const std::uint8_t* in = input.data();
    // An empty picture still needs one pass, with a count of 0, so that zlib can write a complete
    // empty stream.
    for (std::size_t done = 0; done < pixels || pixels == 0;) {
        const std::size_t count = std::min(band_pixels, pixels - done);
        std::uint8_t* o = band.data();
        const std::uint8_t* next = in;
        if (as_is) {
            in += count * 3;
        } else if (grey) {
            // The weights add up to 256, so white stays 255 and the result fits a byte; pure red
            // gives 54 * 255 / 256 = 53.
            for (std::size_t i = 0; i < count; ++i, in += step)
                o[i] = static_cast<std::uint8_t>((54u * in[0] + 183u * in[1] + 19u * in[2]) / 256u);
            next = band.data();
        } else {
            for (std::size_t i = 0; i < count; ++i, in += 4, o += 3) {
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
            }
            next = band.data();
        }
        done += count;
        const bool last = done == pixels;
        // zlib's input pointer has no const; it only reads through it.
        deflate.z.next_in = const_cast<Bytef*>(next);
        deflate.z.avail_in = static_cast<uInt>(count * channels);
        int rc = Z_OK;
        // Goes on while input is left, while the output was filled to the brim (zlib may hold
        // more), and on the last band until the stream has ended.
        do {
            if (used == out.size()) out.resize(out.size() * 2);
            // Set afresh each round, as the resize may have moved the buffer.
            deflate.z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            // avail_out is a uInt, so larger room is offered in pieces.
            const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
            deflate.z.avail_out = static_cast<uInt>(room);
            rc = ::deflate(&deflate.z, last ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is not a failure here: it can come when an extra round finds nothing
            // left to write.
            if (rc == Z_STREAM_ERROR) return std::nullopt;
            used += room - deflate.z.avail_out;
        } while (deflate.z.avail_in > 0 || deflate.z.avail_out == 0 || (last && rc != Z_STREAM_END));
        // With no pixels the loop condition stays true, so this is the way out.
        if (last) break;
    }
    out.resize(used);
    return out;
}

SheetPdfWriter::SheetPdfWriter(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {
    // Fills the slot of object 1, so begin_object hands out numbers from 2.
    offsets_.push_back(0);  // the page tree's number is kept for the end
    emit("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// offset_ grows when bytes are queued, not when they are sent, so it is the position in the file
// whatever is still in the buffer.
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
    // Recorded before the header is emitted, because the table must point at the object's number.
    offsets_.push_back(offset_);
    int n = static_cast<int>(offsets_.size());
    emit(std::to_string(n) + " 0 obj\n");
    return n;
}

// Writes picture, content stream and page in that order, so the page can name the numbers of the
// other two. An image fills a unit square, which the content's matrix stretches to the rectangle;
// on a sheet 842 high, a picture 800 high at y = 20 gets the lower edge 842 - 20 - 800 = 22.
bool SheetPdfWriter::add_sheet(const SheetPicture& p) {
    if (failed_) return false;
    // The length is known, so it stays in the dictionary and the buffer goes out as it is.
    int image = begin_object();
    emit("<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.pixel_width) + " /Height " +
         std::to_string(p.pixel_height) + " /ColorSpace " + (p.channels == 1 ? "/DeviceGray" : "/DeviceRGB") +
         " /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(p.deflated.size()) + " >>\nstream\n");
    // The picture bypasses the buffer, so the dictionary queued before it has to go out first, and
    // offset_ is raised by hand.
    if (!flush()) return false;
    offset_ += p.deflated.size();
    if (!p.deflated.empty() && !sink_(p.deflated)) return failed_ = true, false;
    emit("\nendstream\nendobj\n");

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
    // Object 1 does not go through begin_object, so its position is filled in here, just before it
    // is written.
    offsets_[PAGES_ROOT - 1] = offset_;
    std::string kids;
    for (int page : pages_) kids += std::to_string(page) + " 0 R ";
    emit(std::to_string(PAGES_ROOT) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
         std::to_string(pages_.size()) + " >>\nendobj\n");
    int catalog = begin_object();
    emit("<< /Type /Catalog /Pages " + std::to_string(PAGES_ROOT) + " 0 R >>\nendobj\n");
    std::uint64_t xref = offset_;
    // One more than the objects, for the free entry 0. A single sheet makes five objects (tree,
    // picture, content, page, catalogue), hence "0 6".
    std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (std::uint64_t at : offsets_) {
        // Each entry must be exactly 20 bytes, the space before the line end included, because
        // readers find entries by multiplying.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        table += line;
    }
    emit(table);
    emit("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(catalog) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // Sends what is left; the result also covers failures in the emits above.
    return flush();
}

}  // namespace ui::print
