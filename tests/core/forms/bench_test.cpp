// Reading and filling a large form, timed against qpdf --json of the same file.
#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/pdf/document.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace core;

namespace {

// 2,000 single-line text fields, 40 to a page.
std::string big_form(int count) {
    // The division rounds up, so a part-filled last page still counts: 2000 fields give 50 pages,
    // 2001 give 51.
    const int per_page = 40, pages = (count + per_page - 1) / per_page;
    // Object n sits at index n - 1. Catalog, page tree and font take 1 to 3, then come the pages
    // and then the fields; for 2000 fields the pages are 4 to 53 and the fields 54 to 2053.
    std::vector<std::string> objects(static_cast<std::size_t>(3 + pages + count));
    std::string kids, fields;
    for (int p = 0; p < pages; ++p) {
        const int page_id = 4 + p;
        kids += std::to_string(page_id) + " 0 R ";
        std::string annots;
        for (int row = 0; row < per_page && p * per_page + row < count; ++row) {
            // Rows are 18 points apart and 14 high, so the last one, row 39, spans 44 to 58 and
            // still lies on the page.
            const int i = p * per_page + row, id = 4 + pages + i, y = 760 - row * 18;
            annots += std::to_string(id) + " 0 R ";
            fields += std::to_string(id) + " 0 R ";
            objects[static_cast<std::size_t>(id - 1)] =
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + std::to_string(i) + ") /Rect [50 " +
                std::to_string(y - 14) + " 300 " + std::to_string(y) + "] /P " + std::to_string(page_id) +
                " 0 R /DA (/Helv 0 Tf 0 g) >>";
        }
        objects[static_cast<std::size_t>(page_id - 1)] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv 3 0 R >> >> >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return test::make_pdf(objects, "/Root 1 0 R");
}

}  // namespace

TEST(FormsBenchmark, ReadingAndFillingTwoThousandFieldsAgainstQpdfJson) {
    test::TempDir dir;
    const auto file = dir / "big.pdf";
    test::write_file(file, big_form(2000));
    using clock = std::chrono::steady_clock;

    // The measured span covers opening, reading and storing all values, but not saving.
    const auto ours_begin = clock::now();
    auto opened = pdf::open_pdf_file(file);
    ASSERT_TRUE(opened);
    auto& doc = opened->document;
    const auto fields = forms::read_fields(doc);
    // The entries point into fields, which therefore has to outlive the store call and must not be
    // resized.
    std::vector<formscript::FieldValue> values;
    for (const auto& f : fields) values.push_back({&f, "value of " + f.name});
    ASSERT_TRUE(formscript::store_field_values(doc, values));
    const auto ours = clock::now() - ours_begin;
    ASSERT_EQ(fields.size(), 2000u);

    const auto qpdf_begin = clock::now();
    // The time for qpdf includes starting its process and collecting its output, so the ratio is a
    // coarse limit and depends on the machine's load.
    auto json = test::run({"qpdf", "--json", file.string()});
    const auto qpdf = clock::now() - qpdf_begin;
    ASSERT_EQ(json.exit_code, 0);
    const double ratio = std::chrono::duration<double>(ours) / std::chrono::duration<double>(qpdf);
    RecordProperty("ratio", std::to_string(ratio));
    EXPECT_LE(ratio, 1.0) << "ours " << std::chrono::duration<double>(ours).count() << " s, qpdf "
                          << std::chrono::duration<double>(qpdf).count() << " s";
}
