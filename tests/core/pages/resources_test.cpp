// A page's resources cut to what its content draws with, and the parts and extracts that
// carry only those.
#include "core/pages/pages.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace core;
using namespace core::pdf;

namespace {

// One page (object 3) drawing `content`, with resources of every kind on the page tree's root
// for it to inherit; `extra` objects follow from 5.
std::string page_with(const std::string& content, const std::string& resources,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + resources + " >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                        test::stream_object(content)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

// Kind ("/Font") to the names the dictionary holds; entries of other kinds as "=" their kind.
std::map<std::string, std::set<std::string>> listed(QPDFObjectHandle resources) {
    std::map<std::string, std::set<std::string>> out;
    resources = follow_references(resources);
    for (const auto& kind : resources.getKeys()) {
        auto value = follow_references(resources.getKey(kind));
        auto& names = out[kind];
        if (!value.isDictionary() || kind == "/ProcSet") {
            names.insert("=");
            continue;
        }
        for (const auto& name : value.getKeys()) names.insert(name);
    }
    return out;
}

const std::string kEveryKind =
    "<< /ProcSet [/PDF /Text] /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font "
    "/Subtype /Type1 /BaseFont /Courier >> >> /XObject << /Im1 << /Length 0 >> /Im2 << /Length 0 >> >> "
    "/ExtGState << /GS1 << /CA 0.5 >> /GS2 << /ca 0.5 >> >> /ColorSpace << /CS1 [/ICCBased 5 0 R] /CS2 /DeviceRGB "
    "/CS3 /DeviceGray >> /Pattern << /P1 << /PatternType 2 >> /P2 << /PatternType 2 >> >> /Shading << /Sh1 << "
    "/ShadingType 2 >> /Sh2 << /ShadingType 2 >> >> /Properties << /MC1 << /Name (a) >> /MC2 << /Name (b) >> >> >>";

}  // namespace

// Each operator that names a resource keeps that name of its kind and no other; a kind the
// content never names goes, entries that are not kinds of names stay.
TEST(ResourcesDrawn, KeepsWhatEachOperatorNames) {
    using Listed = std::map<std::string, std::set<std::string>>;
    struct Case {
        std::string content;
        Listed expected;
    };
    const Case cases[] = {
        {"BT /F2 12 Tf (a) Tj ET /Im1 Do", {{"/ProcSet", {"="}}, {"/Font", {"/F2"}}, {"/XObject", {"/Im1"}}}},
        {"/GS2 gs /CS1 cs 0.5 sc /Pattern CS /P2 SCN /Sh1 sh /Span /MC1 BDC EMC /Tag /MC2 DP",
         {{"/ProcSet", {"="}},
          {"/ExtGState", {"/GS2"}},
          {"/ColorSpace", {"/CS1"}},
          {"/Pattern", {"/P2"}},
          {"/Shading", {"/Sh1"}},
          {"/Properties", {"/MC1", "/MC2"}}}},
        // Device spaces and the pattern space are no resources; an inline image names its own.
        {"/DeviceRGB cs /DeviceCMYK CS BI /W 1 /H 1 /CS /CS3 /BPC 8 ID \x01 EI",
         {{"/ProcSet", {"="}}, {"/ColorSpace", {"/CS3"}}}},
        {"BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI 0 0 m 9 9 l S", {{"/ProcSet", {"="}}}},
        // A name the dictionary does not hold adds nothing.
        {"BT /F9 12 Tf ET", {{"/ProcSet", {"="}}}},
    };
    for (const Case& c : cases) {
        auto doc = test::parse(page_with(c.content, kEveryKind, {test::stream_object("", "/N 3")}));
        EXPECT_EQ(listed(pages::resources_drawn(doc, ObjectId(3, 0))), c.expected) << c.content;
        // The page itself keeps what it had.
        EXPECT_EQ(listed(*inherited_attribute(doc, ObjectId(3, 0), "/Resources")).at("/Font").size(), 2u);
    }
}

// What cannot say what it draws with keeps everything: a form or a Type3 font without
// resources of its own (drawn with the page's), and content that cannot be decoded.
TEST(ResourcesDrawn, KeepsEverythingWhenTheContentCannotTell) {
    struct Case {
        const char* what;
        std::string content;
        std::string resources;
    };
    const Case cases[] = {
        {"a form without resources", "/Fm1 Do",
         "<< /Font << /F1 6 0 R >> /XObject << /Fm1 5 0 R >> >>"},
        {"a Type3 font without resources", "BT /T3 12 Tf (a) Tj ET",
         "<< /Font << /F1 6 0 R /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
         "/CharProcs << >> /Encoding << >> /FirstChar 0 /LastChar 0 /Widths [0] >> >> >>"},
        {"a soft mask whose group has no resources", "/GS1 gs",
         "<< /Font << /F1 6 0 R >> /ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>"},
    };
    const std::string form = test::stream_object("BT /F1 9 Tf (x) Tj ET", "/Type /XObject /Subtype /Form /BBox [0 0 9 9]");
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (const Case& c : cases) {
        auto doc = test::parse(page_with(c.content, c.resources, {form, font}));
        auto kept = pages::resources_drawn(doc, ObjectId(3, 0));
        EXPECT_TRUE(listed(kept).at("/Font").contains("/F1")) << c.what;
    }
    // Flate data that is not Flate.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R /Resources << "
                                        "/Font << /F1 5 0 R /F2 5 0 R >> >> >>",
                                        test::stream_object("not deflated", "/Filter /FlateDecode"), font};
    auto damaged = test::parse(test::make_pdf(objects, "/Root 1 0 R"));
    EXPECT_EQ(listed(pages::resources_drawn(damaged, ObjectId(3, 0))).at("/Font"), (std::set<std::string>{"/F1", "/F2"}));
}

// Pages that hang every picture on the page tree's root (as office documents do) leave for a
// part or an extract with their own picture only, and draw as before.
TEST(ResourcesDrawn, PartsAndExtractsCarryOnlyTheirPagesPictures) {
    constexpr int kPages = 3;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string pictures, kids;
    for (int i = 0; i < kPages; ++i) {
        // Each picture a different grey, so each page's own shows in its part.
        objects.push_back(test::stream_object(std::string(1, static_cast<char>(40 + 80 * i)),
                                              "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                              "/DeviceGray /BitsPerComponent 8"));
        pictures += "/Im" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R ";
        objects.push_back(test::stream_object("q 50 0 0 50 10 10 cm /Im" + std::to_string(i) + " Do Q BT /F1 9 Tf 70 70 Td (P" +
                                              std::to_string(i + 1) + ") Tj ET"));
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                 " /MediaBox [0 0 100 100] /Resources << /Font << /F1 3 0 R >> /XObject << " + pictures + ">> >> >>";
    const std::string file = test::make_pdf(objects, "/Root 1 0 R");
    auto doc = test::parse(file);
    // The pictures a document holds.
    auto pictures_in = [](PdfDocument& part) {
        std::set<std::string> greys;
        for (auto& object : part.qpdf().getAllObjects())
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
                greys.insert(buffer_string(object.getStreamData(qpdf_dl_all)));
        return greys;
    };
    auto parts = pages::split_every(doc, 1, kPages);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), static_cast<std::size_t>(kPages));
    auto extract = pages::extract_pages(doc, {2});
    ASSERT_TRUE(extract);
    test::TempDir dir;
    for (int i = 0; i <= kPages; ++i) {
        PdfDocument& part = i < kPages ? (*parts)[i] : *extract;
        const int page = i < kPages ? i : 2;
        EXPECT_EQ(pictures_in(part), (std::set<std::string>{std::string(1, static_cast<char>(40 + 80 * page))})) << i;
        // Drawn by an independent renderer as the page of the whole file is.
        const auto saved = dir / ("part" + std::to_string(i) + ".pdf");
        ASSERT_TRUE(save_pdf_file(part, saved, std::nullopt));
        const auto whole = dir / "whole.pdf";
        test::write_file(whole, file);
        auto drawn = test::run({"mutool", "draw", "-q", "-r", "36", "-F", "pgm", "-o", (dir / "a.pgm").string(),
                                saved.string(), "1"});
        auto original = test::run({"mutool", "draw", "-q", "-r", "36", "-F", "pgm", "-o", (dir / "b.pgm").string(),
                                   whole.string(), std::to_string(page + 1)});
        ASSERT_EQ(drawn.exit_code, 0) << drawn.out;
        ASSERT_EQ(original.exit_code, 0) << original.out;
        EXPECT_EQ(test::read_file(dir / "a.pgm"), test::read_file(dir / "b.pgm")) << i;
    }
    // The source keeps every picture on its root.
    EXPECT_EQ(pictures_in(doc).size(), static_cast<std::size_t>(kPages));
}
