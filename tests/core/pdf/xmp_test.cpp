// The file's own XMP packet updated in place: what the save owns changes, all else stays.
#include "core/pdf/xmp.hpp"

#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <qpdf/Buffer.hh>

#include <gtest/gtest.h>

namespace {

// Lookups go by namespace URI and not by prefix, because a packet may bind any prefix to a
// namespace; one case below uses xap where others use xmp.
constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kPdfaId = "http://www.aiim.org/pdfa/ns/id/";

// Puts the given descriptions inside the packet frame. The three bytes in the begin attribute are
// the byte order mark U+FEFF in UTF-8. An empty argument gives an RDF element without any
// description.
std::string packet(const std::string& descriptions) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           descriptions + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// As an archival file's packet: properties as attributes of self-closing descriptions, the
// creator as an element, and a custom schema.
const std::string kArchival = packet(
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" rdf:about=\"\"><dc:creator><rdf:Seq>"
    "<rdf:li>Ann &amp; Bob</rdf:li></rdf:Seq></dc:creator></rdf:Description>\n"
    "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" rdf:about=\"\" xmp:CreatorTool=\"Builder\" "
    "xmp:CreateDate=\"2016-03-14T17:19:21+01:00\" xmp:ModifyDate=\"2016-03-14T17:19:21+01:00\"/>\n"
    "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" rdf:about=\"\" pdf:Producer=\"Builder 1.0\"/>\n"
    "<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" rdf:about=\"\" pdfaid:part=\"1\" "
    "pdfaid:conformance=\"A\"/>\n"
    "<rdf:Description xmlns:my=\"http://example.com/ns/my/\" rdf:about=\"\"><my:Case>42</my:Case></rdf:Description>");

// The first value is expected back as both ModifyDate and MetadataDate, the second as Producer. No
// title or author is given, so those properties must stay as the packet has them.
const core::pdf::XmpUpdate kUpdate{"2026-01-02T03:04:05Z", "Saver 1", std::nullopt, std::nullopt};

}  // namespace

TEST(UpdatedXmp, OwnedPropertiesChangeInPlaceAndTheRestStays) {
    struct Case {
        const char* name;
        std::string packet;
    } cases[] = {
        {"attributes", kArchival},
        {"elements", packet("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                            "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><xmp:ModifyDate>2001-01-01</xmp:ModifyDate>"
                            "<xmp:CreateDate>2000-01-01</xmp:CreateDate><pdf:Producer>Old</pdf:Producer>"
                            "<xmp:MetadataDate/></rdf:Description>")},
        // An old writer's prefix for the same namespace.
        {"xap prefix", packet("<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">"
                              "<xap:CreateDate>2000-01-01</xap:CreateDate></rdf:Description>")},
        {"no description", packet("")},
        {"prefix taken by another namespace",
         packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://example.com/other/\"><pdf:Producer>Other"
                "</pdf:Producer></rdf:Description>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The five packets cover the ways an owned property may stand before the update: as an
        // attribute, as an element, as an empty element, absent, or hidden behind a prefix that
        // means something else.
        auto out = core::pdf::updated_xmp(c.packet, kUpdate);
        ASSERT_TRUE(out);
        EXPECT_EQ(core::pdf::xmp_simple_value(*out, kXmp, "ModifyDate"), "2026-01-02T03:04:05Z") << *out;
        EXPECT_EQ(core::pdf::xmp_simple_value(*out, kXmp, "MetadataDate"), "2026-01-02T03:04:05Z") << *out;
        // In the last case the prefix pdf belongs to another namespace, so the new Producer has to
        // be bound to the right one in some other way, while the foreign pdf:Producer keeps its
        // value.
        EXPECT_EQ(core::pdf::xmp_simple_value(*out, kPdf, "Producer"), "Saver 1") << *out;
        // The packet's own frame stays.
        EXPECT_EQ(out->rfind("<?xpacket begin=", 0), 0u);
        EXPECT_NE(out->find("<?xpacket end='w'?>"), std::string::npos);
        // Every property the save does not own is kept as it was.
        for (std::string_view kept : {"<xmp:CreateDate>2000-01-01</xmp:CreateDate>", "<xap:CreateDate>2000-01-01",
                                      "<pdf:Producer>Other</pdf:Producer>"})
            if (c.packet.find(kept) != std::string::npos) {
                // Only strings the input had are looked for. The attribute packet has none of
                // them, so its kept values are checked by the next test instead.
                EXPECT_NE(out->find(kept), std::string::npos) << kept;
            }
    }
}

TEST(UpdatedXmp, AnArchivalPacketKeepsItsIdentificationCreatorAndSchemas) {
    auto out = core::pdf::updated_xmp(kArchival, kUpdate);
    ASSERT_TRUE(out);
    EXPECT_EQ(core::pdf::xmp_simple_value(*out, kPdfaId, "part"), "1");
    EXPECT_EQ(core::pdf::xmp_simple_value(*out, kPdfaId, "conformance"), "A");
    EXPECT_EQ(core::pdf::xmp_simple_value(*out, kXmp, "CreatorTool"), "Builder");
    EXPECT_EQ(core::pdf::xmp_simple_value(*out, kXmp, "CreateDate"), "2016-03-14T17:19:21+01:00");
    // The ampersand must still be escaped exactly once: unescaping it would break the XML, and
    // escaping it again would change the name.
    EXPECT_NE(out->find("<rdf:li>Ann &amp; Bob</rdf:li>"), std::string::npos);
    EXPECT_NE(out->find("<my:Case>42</my:Case>"), std::string::npos);
    // Only the three owned values differ.
    EXPECT_EQ(out->find("2016-03-14T17:19:21+01:00"), out->rfind("2016-03-14T17:19:21+01:00")) << *out;
}

TEST(UpdatedXmp, TitleAndAuthorChangeOnlyWhenTheyDiffer) {
    core::pdf::XmpUpdate same = kUpdate;
    // Given as plain text, while the packet holds it as "Ann &amp; Bob". The comparison has to see
    // the two as equal, so the creator element stays as it was.
    same.author = "Ann & Bob";
    auto kept = core::pdf::updated_xmp(kArchival, same);
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("<dc:creator><rdf:Seq><rdf:li>Ann &amp; Bob</rdf:li></rdf:Seq></dc:creator>"),
              std::string::npos);

    core::pdf::XmpUpdate changed = kUpdate;
    changed.author = "Carol";
    // The archival packet has no title, so this one is added. Its angle brackets must come out as
    // entities, inside the language alternative that the format uses for titles.
    changed.title = "A <new> title";
    auto out = core::pdf::updated_xmp(kArchival, changed);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("<dc:creator><rdf:Seq><rdf:li>Carol</rdf:li></rdf:Seq></dc:creator>"), std::string::npos)
        << *out;
    EXPECT_EQ(out->find("Ann &amp; Bob"), std::string::npos);
    EXPECT_NE(out->find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &lt;new&gt; title</rdf:li></rdf:Alt>"
                        "</dc:title>"),
              std::string::npos)
        << *out;
    EXPECT_EQ(core::pdf::xmp_simple_value(*out, kPdfaId, "part"), "1");
}

TEST(UpdatedXmp, APacketWithoutAnRdfBodyIsLeftToBeReplaced) {
    // Without an RDF element there is nowhere to put the properties, so the result is empty
    // instead of a guessed packet. Empty input counts the same way.
    EXPECT_FALSE(core::pdf::updated_xmp("<x:xmpmeta>OLD-PACKET</x:xmpmeta>", kUpdate));
    EXPECT_FALSE(core::pdf::updated_xmp("", kUpdate));
}

// The full save of a file with its own packet writes that packet updated.
TEST(UpdatedXmp, TheFullSaveKeepsTheFilesPacket) {
    // Object 4 is the metadata stream that the catalog names. The header says 1.4, which matters
    // at the end, where the saved file must still be 1.4.
    const std::string file = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         test::stream_object(kArchival, "/Type /Metadata /Subtype /XML")},
        "/Root 1 0 R", "1.4");
    auto opened = core::pdf::open_pdf(file, std::nullopt);
    ASSERT_TRUE(opened);
    auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
    ASSERT_TRUE(saved);
    core::pdf::PdfDocument doc = test::parse(*saved);
    QPDFObjectHandle metadata = doc.qpdf().getRoot().getKey("/Metadata");
    ASSERT_TRUE(metadata.isStream());
    EXPECT_FALSE(metadata.getDict().hasKey("/Filter")) << "the packet stays readable as it is";
    const std::string xmp = core::pdf::buffer_string(metadata.getStreamData(qpdf_dl_generalized));
    EXPECT_EQ(core::pdf::xmp_simple_value(xmp, kPdfaId, "part"), "1");
    EXPECT_EQ(core::pdf::xmp_simple_value(xmp, kPdfaId, "conformance"), "A");
    EXPECT_EQ(core::pdf::xmp_simple_value(xmp, kXmp, "CreatorTool"), "Builder");
    EXPECT_EQ(core::pdf::xmp_simple_value(xmp, kXmp, "CreateDate"), "2016-03-14T17:19:21+01:00");
    EXPECT_NE(xmp.find("<my:Case>42</my:Case>"), std::string::npos);
    EXPECT_EQ(core::pdf::xmp_simple_value(xmp, kPdf, "Producer"), std::string(core::pdf::kProducer));
    // The Info dictionary's date is the same moment as the packet's.
    QPDFObjectHandle info = doc.trailer().getKey("/Info");
    ASSERT_TRUE(info.isDictionary());
    const std::string mod = info.getKey("/ModDate").getUTF8Value();
    const auto xmp_date = core::pdf::xmp_simple_value(xmp, kXmp, "ModifyDate");
    ASSERT_TRUE(xmp_date);
    // The save stamps a fresh time, so the value can only be compared with the Info date and not
    // with a constant.
    EXPECT_NE(*xmp_date, "2016-03-14T17:19:21+01:00");
    std::string digits;
    for (char ch : *xmp_date)
        if (ch >= '0' && ch <= '9') digits += ch;
    // Info dates start with "D:", so 14 digits from index 2 are the date and time. From a packet
    // date such as 2026-01-02T03:04:05Z the loop collects 20260102030405, the same form. Digits of
    // a zone offset would come after these 14 and are cut off.
    EXPECT_EQ(mod.substr(2, 14), digits.substr(0, 14)) << mod << " " << *xmp_date;
    // The creation date the packet gives becomes the Info's, and a PDF/A-1 file stays
    // within its part: version 1.4, no object streams.
    EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value(), "D:20160314171921+01'00'");
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test of the header.
    EXPECT_EQ(saved->rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_EQ(saved->find("/ObjStm"), std::string::npos);
    test::TempDir dir;
    test::write_file(dir / "out.pdf", *saved);
    auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}
