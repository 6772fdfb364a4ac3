// A file past 2 GiB: one read of its bytes, shared by the object model and the renderer.
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// A valid one-page PDF whose cross-reference section sits past 2^31 bytes, the gap between
// filled with NULs (white space to a parser). Written sparse, so it costs no disk.
void write_padded_pdf(const std::filesystem::path& path, std::uint64_t xref_at) {
    const std::string content = "BT /F1 48 Tf 20 80 Td (Big) Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string head = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(head.size());
        head += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::string tail = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        tail += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    tail += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref_at) + "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.seekp(static_cast<std::streamoff>(xref_at));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
}

std::size_t inked_bytes(const core::render::RenderedPage& page) {
    return static_cast<std::size_t>(std::count_if(page.pixels.begin(), page.pixels.end(), [](std::uint8_t v) { return v < 128; }));
}

}  // namespace

// Past 2^31 the renderer's own memory stream sought to the wrong place (and faulted), and
// opening held the file three times over.
TEST(LargeFile, PastTwoGigabytesOpensRendersAndSaves) {
    test::TempDir dir;
    const std::uint64_t xref_at = (std::uint64_t{1} << 31) + 4096;
    write_padded_pdf(dir / "big.pdf", xref_at);
    ASSERT_GT(std::filesystem::file_size(dir / "big.pdf"), xref_at);

    {
        auto opened = core::pdf::open_pdf_file(dir / "big.pdf");
        ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
        EXPECT_EQ(opened->document.qpdf().getAllPages().size(), 1u);

        // The renderer reads the very buffer the object model holds, and so does the tab.
        auto shared = core::pdf::serialize_opened_pdf(opened->document);
        ASSERT_TRUE(shared);
        EXPECT_EQ(*shared, opened->document.source());
        {
            auto display = core::render::load_for_display(*shared);
            ASSERT_TRUE(display) << core::pdf::core_error_text(display.error());
            ASSERT_EQ(display->page_count(), 1u);
            auto page = core::render::render_page(*display, 0, 1.0f);
            ASSERT_TRUE(page) << core::pdf::core_error_text(page.error());
            EXPECT_GT(inked_bytes(*page), 0u) << "the page's text is not drawn";
        }

        ASSERT_TRUE(core::pdf::save_pdf_file(opened->document, dir / "saved.pdf", std::nullopt));
    }
    auto saved = core::pdf::open_pdf_file(dir / "saved.pdf");
    ASSERT_TRUE(saved);
    auto display = core::render::load_for_display(saved->document.source());
    ASSERT_TRUE(display);
    auto page = core::render::render_page(*display, 0, 1.0f);
    ASSERT_TRUE(page);
    EXPECT_GT(inked_bytes(*page), 0u);
}
