// The apply step, the check after saving and the report through the probe, checked with the
// usual outside tools on the files written.
#include "core/audit/audit.hpp"
#include "core/pdf/incremental.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

// Runs the probe program as a separate process on small PDFs in a temporary folder, then judges
// the results by exit codes, printed "name: value" lines, saved bytes and outside PDF tools. The
// input built here shows "Classified" at height 100 and "Public" at height 200 on one page, and
// repeats the first word in the document title. Tests redact the first word by its area and expect
// the second to stay. An extra object follows the five fixed ones as number 6, which signed_file
// relies on.
std::string two_words(const std::string& catalog_extra = "", const std::string& extra_objects = "") {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        test::stream_object("BT /F1 20 Tf 50 100 Td (Classified) Tj ET BT /F1 20 Tf 50 200 Td (Public) Tj ET"),
    };
    if (!extra_objects.empty()) objects.push_back(extra_objects);
    return test::make_pdf(objects, "/Root 1 0 R /Info << /Title (Classified) >>");
}

// The page counted from 1, then left, bottom, right and top in points. The 20-point word starts at
// x 50 on baseline 100 and is about 87 points wide, so it fits; "Public" on baseline 200 is well
// above the top edge at 125.
constexpr const char* kArea = "1:40,90,160,125";

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What a reader of the file could still find of the word.
void expect_gone(const fs::path& file, const std::string& word) {
    EXPECT_EQ(test::run({"pdftotext", file.string(), "-"}).out.find(word), std::string::npos);
    EXPECT_EQ(test::run({"mutool", "draw", "-F", "txt", file.string()}).out.find(word), std::string::npos);
    const fs::path qdf = file.string() + ".qdf";
    // Compressed streams would hide text from a byte search, so they are expanded first and the
    // object streams are written out as plain objects. This search also covers the title, which
    // the two text extractions above do not show.
    ASSERT_EQ(test::run({"qpdf", "--qdf", "--object-streams=disable", file.string(), qdf.string()}).exit_code, 0);
    EXPECT_EQ(test::read_file(qdf).find(word), std::string::npos);
}

// Finds a line by its beginning and returns it without the newline, or an empty string if there is
// none. The newline searched for in front rules out matches in mid-line; the very first line has
// none and is tested apart. For a last line without a newline, the length wraps to a huge number
// and substr stops at the end.
std::string line_of(const std::string& out, const std::string& start) {
    auto at = out.find("\n" + start);
    if (at == std::string::npos) at = out.starts_with(start) ? 0 : std::string::npos; else ++at;
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
}

TEST(RedactProbe, AppliedAndSavedNothingMarkedIsLeftAndTheFileChecksOut) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", two_words());
    const auto applied = test::run({test::probe_path().string(), "redact-apply", (dir / "in.pdf").string(),
                                    (dir / "out.pdf").string(), "--by", "Ann", kArea});
    ASSERT_EQ(applied.exit_code, 0) << applied.out;
    EXPECT_NE(applied.out.find("notice: Redacted and checked: "), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find("save: full"), std::string::npos);
    expect_gone(dir / "out.pdf", "Classified");
    const std::string saved = test::read_file(dir / "out.pdf");
    // An incremental update would add its own end marker, so a single one shows that the file was
    // written in one piece.
    EXPECT_EQ(count_of(saved, "%%EOF"), 1);
    EXPECT_NE(test::run({"pdftotext", (dir / "out.pdf").string(), "-"}).out.find("Public"), std::string::npos);
    const auto json = test::run({"qpdf", "--json", (dir / "out.pdf").string()}).out;
    EXPECT_NE(json.find("PLGN_RedactionLog"), std::string::npos);

    const auto check = test::run({test::probe_path().string(), "redact-check", (dir / "out.pdf").string()});
    EXPECT_EQ(line_of(check.out, "verdict:"), "verdict: VERIFIED") << check.out;
    EXPECT_EQ(line_of(check.out, "sha256:"), "sha256: " + core::audit::sha256_hex(saved));

    const auto report = test::run({test::probe_path().string(), "redact-report", (dir / "out.pdf").string(),
                                   (dir / "report.pdf").string()});
    ASSERT_EQ(report.exit_code, 0) << report.out;
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "report.pdf").string()}).exit_code, 0);
    const auto text = test::run({"pdftotext", (dir / "report.pdf").string(), "-"}).out;
    EXPECT_NE(text.find("VERIFIED: every marked area"), std::string::npos) << text;
    EXPECT_NE(text.find("out.pdf"), std::string::npos);
    EXPECT_NE(text.find("Step 1 - "), std::string::npos);

    // Text drawn again over the area in an update appended to the file: the check and the
    // report both refuse it.
    auto doc = test::parse(saved);
    auto page = doc.qpdf().getAllPages().at(0);
    // The false places the new stream after the existing contents. "Again" starts where the
    // removed word did, inside the recorded area, so its five letters give the "chars left: 5"
    // expected below.
    page.addPageContents(QPDFObjectHandle::newStream(&doc.qpdf(), "BT /F1 20 Tf 50 100 Td (Again) Tj ET"), false);
    auto updated = core::pdf::save_pdf_incremental(saved, doc);
    ASSERT_TRUE(updated);
    test::write_file(dir / "changed.pdf", *updated);
    const auto changed = test::run({test::probe_path().string(), "redact-check", (dir / "changed.pdf").string()});
    EXPECT_EQ(line_of(changed.out, "verdict:"), "verdict: NOT VERIFIED") << changed.out;
    EXPECT_EQ(line_of(changed.out, "earlier versions:"), "earlier versions: 1");
    EXPECT_EQ(line_of(changed.out, "chars left:"), "chars left: 5");
}

// An area on page 3 of a one-page input has to fail without creating the output. A report on a
// file that was never redacted must create none either.
TEST(RedactProbe, AFailedApplyChangesNothingAndWritesNothing) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", two_words());
    const auto failed = test::run({test::probe_path().string(), "redact-apply", (dir / "in.pdf").string(),
                                   (dir / "out.pdf").string(), "3:0,0,10,10"});
    EXPECT_NE(failed.exit_code, 0);
    EXPECT_NE(failed.out.find("error: page 3 does not exist"), std::string::npos) << failed.out;
    // Skips the 13-character label and its space; the "after" label is one character shorter,
    // hence 13 there. If a line is absent, line_of returns an empty string and substr throws, so
    // two missing lines cannot pass as equal.
    const std::string before = line_of(failed.out, "bytes before:").substr(14);
    EXPECT_EQ(line_of(failed.out, "bytes after:").substr(13), before);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));

    const auto no_record = test::run({test::probe_path().string(), "redact-report", (dir / "in.pdf").string(),
                                      (dir / "report.pdf").string()});
    EXPECT_NE(no_record.out.find("This document has no redaction record."), std::string::npos) << no_record.out;
    EXPECT_FALSE(fs::exists(dir / "report.pdf"));
}

// A file with one signature over everything but its Contents, made with openssl cms.
std::string signed_file(const fs::path& dir) {
    const std::size_t hex_length = 16384;
    const std::string placeholder = "<" + std::string(hex_length, '0') + ">";
    // The ten-digit fields let the real offsets replace the zeros without changing the length,
    // which would shift the offsets already worked out.
    const std::string marker = "/ByteRange [0 0000000000 0000000000 0000000000]";
    std::string bytes = two_words("/AcroForm << /Fields [6 0 R] /SigFlags 3 >>",
                                  "<< /FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /V 7 0 R >>");
    // The signature value goes in as object 7 through a small update written by hand.
    const std::size_t startxref_at = bytes.rfind("startxref");
    // The word and its newline take 10 characters, so this is the old table's offset as text. As
    // /Prev it leads readers to objects 1 to 6.
    const std::string prev = bytes.substr(startxref_at + 10, bytes.find('\n', startxref_at + 10) - startxref_at - 10);
    const std::size_t object_at = bytes.size();
    bytes += "7 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + marker +
             " /Contents " + placeholder + " >>\nendobj\n";
    const std::size_t xref_at = bytes.size();
    // A table entry must be exactly 20 bytes, hence the space before its newline. Size is one more
    // than the highest object number, 7.
    bytes += fmt::format("xref\n7 1\n{:010} 00000 n \ntrailer\n<< /Size 8 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n",
                         object_at, prev, xref_at);
    const std::size_t contents_at = bytes.find(placeholder);
    const std::size_t after = contents_at + placeholder.size();
    // The range leaves out the placeholder with both angle brackets: the first part is [0,
    // contents_at), the second runs from after to the end. It has to be filled in before the
    // signed part is written, because the range text is itself among the signed bytes.
    bytes.replace(bytes.find(marker), marker.size(),
                  fmt::format("/ByteRange [0 {:010} {:010} {:010}]", contents_at, after, bytes.size() - after));
    test::write_file(dir / "signed_part", bytes.substr(0, contents_at) + bytes.substr(after));
    const auto key = test::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Signer",
                                "-days", "2", "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    EXPECT_EQ(key.exit_code, 0) << key.out;
    const auto sign = test::run({"openssl", "cms", "-sign", "-binary", "-in", (dir / "signed_part").string(), "-signer",
                                 (dir / "cert.pem").string(), "-inkey", (dir / "key.pem").string(), "-outform", "DER",
                                 "-out", (dir / "sig.der").string()});
    EXPECT_EQ(sign.exit_code, 0) << sign.out;
    std::string hex;
    for (unsigned char c : test::read_file(dir / "sig.der")) hex += fmt::format("{:02x}", c);
    // Zeros fill the unused room, so the replacement is as long as the placeholder and the offsets
    // in ByteRange stay right.
    hex.resize(hex_length, '0');
    bytes.replace(contents_at + 1, hex_length, hex);
    return bytes;
}

TEST(RedactProbe, ASignedFileIsWarnedAboutAndRewrittenWhole) {
    test::TempDir dir;
    const std::string original = signed_file(dir.path());
    test::write_file(dir / "signed.pdf", original);
    const auto sig = test::run({"pdfsig", (dir / "signed.pdf").string()});
    ASSERT_NE(sig.out.find("Signature is Valid"), std::string::npos) << sig.out;

    const auto applied = test::run({test::probe_path().string(), "redact-apply", (dir / "signed.pdf").string(),
                                    (dir / "out.pdf").string(), kArea});
    ASSERT_EQ(applied.exit_code, 0) << applied.out;
    EXPECT_TRUE(applied.out.starts_with("warning: ")) << applied.out;
    EXPECT_NE(applied.out.find("save: full"), std::string::npos);
    const std::string saved = test::read_file(dir / "out.pdf");
    EXPECT_EQ(count_of(saved, "%%EOF"), 1);
    // An incremental save would keep the original bytes as its beginning; comparing up to their
    // first end marker is enough to rule that out.
    EXPECT_FALSE(saved.starts_with(original.substr(0, original.find("%%EOF"))));
    expect_gone(dir / "out.pdf", "Classified");
}

}  // namespace
