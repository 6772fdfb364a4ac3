// A PDF of page pictures written front to back, one sheet at a time, so that a print job can
// stream it to the queue while later pages are still being rendered. The pictures are
// compressed beforehand (on the rendering threads), so writing a sheet only copies bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::print {

// A picture on a sheet: the sheet's size and the picture's rectangle from the sheet's top-left
// corner, in points; the picture's pixels, `channels` (1 grey, 3 RGB) bytes each, rows from
// the top, as one zlib stream.
struct SheetPicture {
    double sheet_width = 0, sheet_height = 0;
    double x = 0, y = 0, width = 0, height = 0;
    std::uint32_t pixel_width = 0, pixel_height = 0;
    int channels = 3;
    std::string deflated;
};

// The zlib stream of RGB (3 bytes a pixel) or RGBA (4) rows, top first, as RGB, or as grey
// with the eye's weights (54 R + 183 G + 19 B) / 256; the rows are converted a band at a
// time, never as a second copy of the page. Nothing when the pixels are fewer than the size
// says or zlib fails.
std::optional<std::string> deflate_pixels(std::span<const std::uint8_t> input, std::size_t bytes_per_pixel,
                                          std::uint32_t width, std::uint32_t height, bool grey);

class SheetPdfWriter {
public:
    // `sink` takes every byte in order; false stops the writer (every later call fails).
    explicit SheetPdfWriter(std::function<bool(std::string_view)> sink);

    bool add_sheet(const SheetPicture& picture);
    // The page tree, the catalogue and the cross-reference table.
    bool finish();

private:
    bool emit(std::string_view bytes);
    bool flush();
    int begin_object();

    std::function<bool(std::string_view)> sink_;
    std::string buffer_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint64_t> offsets_;  // by object number - 1
    std::vector<int> pages_;
    bool failed_ = false;
};

}  // namespace ui::print
