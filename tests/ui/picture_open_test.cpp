// Opening a picture file makes a new unsaved one-page document of it; a damaged picture
// gives the picture book's message.
#include "ui/app.hpp"

#include "support/test_support.hpp"

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Makes a JPEG of one flat grey in memory. The same row is written for each line, three bytes to a
// pixel.
std::string jpeg_bytes(unsigned width, unsigned height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the compressor is created, because creating it
    // can already report an error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself and may replace it as the data
    // grows. The pointer and size are final only after jpeg_finish_compress, and the caller has to
    // free the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(width * 3, 120);
    while (cinfo.next_scanline < height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

TEST(PictureOpen, APictureFileOpensAsANewDocument) {
    test::TempDir dir;
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    const std::string jpeg = jpeg_bytes(160, 80);
    test::write_file(dir / "scan.jpg", jpeg);
    ui::open_file(app, dir / "scan.jpg");
    ASSERT_TRUE(app.active) << (app.status ? app.status->text : "");
    EXPECT_EQ(app.active->name, "Untitled.pdf");
    EXPECT_FALSE(app.active->path);  // a save never writes over the picture
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(test::read_file(dir / "scan.jpg"), jpeg);
    auto pages = app.active->pdf.qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    // 160 by 80 pixels become 120 by 60 points: three quarters of a point to a pixel, as at 96
    // pixels to the inch.
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 120 60 ]");

    // A correct PNG signature followed by junk, so the file is taken for a picture and fails only
    // when it is decoded.
    test::write_file(dir / "broken.png", std::string("\x89PNG\r\n\x1A\n", 8) + "garbage");
    ui::open_file(app, dir / "broken.png");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text,
              "Cannot open the document: This file has no pictures that can be shown. 1 of its pictures are "
              "damaged or in a format that cannot be shown here (only JPEG and PNG can).");
}

}  // namespace
