// The probe's export command on a document LibreOffice made (tests/fixtures/export/source.pdf),
// checked with python-docx, openpyxl, LibreOffice's own reading of our files and pdftotext's
// words.
#include "core/zip/zip.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs the probe as a child process to export PDFs to docx, xlsx or txt, and judges the files
// mostly by what other programs read in them. The usual order is that probe writes into a TempDir,
// its exit code and message are checked, and then a Python module, LibreOffice or pdftotext turns
// a file into text to search or compare. The Python scripts print either one fact a line or a
// score from 0 to 1. Files in the TempDir are reused between the steps of a test, so the order of
// the steps matters.
test::CommandResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

fs::path source_pdf() { return fs::path(PELAGRIN_FIXTURES_DIR) / "export" / "source.pdf"; }

// Asks the same /usr/bin/python3 that later runs the scripts, so a module installed only for
// another Python doesn't count.
bool has_module(const char* module) {
    return test::run({"/usr/bin/python3", "-c", std::string("import ") + module}).exit_code == 0;
}

// LibreOffice's reading of our file, written into dir/lo with its own profile in dir.
test::CommandResult soffice_convert(const test::TempDir& dir, const std::string& filter, const fs::path& file) {
    // With a profile of its own the run doesn't meet a LibreOffice that is already open under the
    // user's profile. The result takes the input's name with the new ending: "ours.docx" converted
    // to txt is found as lo/ours.txt.
    return test::run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                      "--convert-to", filter, "--outdir", (dir / "lo").string(), file.string()});
}

// How far two texts' word sequences agree, from 0 to 1.
double word_similarity(const fs::path& a, const fs::path& b) {
    // The ratio is twice the matching words over the words of both texts: two texts of 10 words
    // with 9 matching in order give 0.9. A byte order mark is removed because it would stick to
    // the first word and spoil its match. autojunk is off since difflib would otherwise set aside
    // words that are frequent in a long text.
    static const char* kScript = R"(
import difflib, sys
words = [open(p, encoding="utf-8", errors="replace").read().replace("\ufeff", "").split() for p in sys.argv[1:3]]
print(difflib.SequenceMatcher(None, words[0], words[1], autojunk=False).ratio())
)";
    auto result = test::run({"/usr/bin/python3", "-c", kScript, a.string(), b.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    // Zero after a failed run stays below the minimum each caller asks for, so the caller's check
    // fails as well.
    return result.exit_code == 0 ? std::stod(result.out) : 0;
}

// The share of the reference's words (runs of letters and digits, counted with repeats) that
// the text holds too.
double word_recall(const fs::path& text, const fs::path& reference) {
    // Subtracting counters keeps only what the text lacks, so extra words in it cost nothing and
    // order plays no part. For the reference "a a b" and the text "a b c" one word of three is
    // missing, which gives 0.67. The max avoids a division by zero: an empty reference scores 1.
    static const char* kScript = R"(
import collections, re, sys
words = [collections.Counter(re.findall(r"\w+", open(p, encoding="utf-8", errors="replace").read())) for p in sys.argv[1:3]]
print(1 - sum((words[1] - words[0]).values()) / max(1, sum(words[1].values())))
)";
    auto result = test::run({"/usr/bin/python3", "-c", kScript, text.string(), reference.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    return result.exit_code == 0 ? std::stod(result.out) : 0;
}

// What python-docx finds in the file, one fact a line.
constexpr const char* kDocxFacts = R"(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
numbering = d.part.numbering_part.element
def fmt(p):
    num = p._p.pPr.numPr if p._p.pPr is not None else None
    if num is None: return None
    nid = num.numId.val
    for n in numbering.findall(qn("w:num")):
        if int(n.get(qn("w:numId"))) == nid:
            aid = n.find(qn("w:abstractNumId")).get(qn("w:val"))
    for a in numbering.findall(qn("w:abstractNum")):
        if a.get(qn("w:abstractNumId")) == aid:
            return a.find(qn("w:lvl")).find(qn("w:numFmt")).get(qn("w:val"))
print("title:", d.core_properties.title)
for p in d.paragraphs:
    if p.style.name.startswith("Heading"): print("heading:", p.style.name, "|", p.text)
    if fmt(p): print("list:", fmt(p), "|", p.text)
    for r in p.runs:
        if r.bold and not p.style.name.startswith("Heading"): print("bold:", r.text)
        if r.italic: print("italic:", r.text)
    if p.text.startswith("The wrapped paragraph"): print("wrapped:", p.text)
breaks = len(d.element.body.findall(".//" + qn("w:pageBreakBefore")))
breaks += len([b for b in d.element.body.iter(qn("w:br")) if b.get(qn("w:type")) == "page"])
print("page breaks:", breaks)
for s in d.inline_shapes: print("picture: %.0f x %.0f" % (s.width.pt, s.height.pt))
for t in d.tables: print("table:", " / ".join(" | ".join(c.text for c in r.cells) for r in t.rows))
print("cell words in paragraphs:", any("1,234.50" in p.text or p.text == "Amount" for p in d.paragraphs))
sec = d.sections[0]
print("page: %.0f x %.0f, left margin %.0f" % (sec.page_width.pt, sec.page_height.pt, sec.left_margin.pt))
print("top margin within the heading's space:", 72 <= sec.top_margin.pt <= 100)
)";

TEST(ProbeExport, WordFileHoldsWhatTheSourceShows) {
    TEST_NEEDS(has_module("docx"), "python3-docx");
    test::TempDir dir;
    const fs::path out = dir / "source.docx";
    auto made = probe({"export", source_pdf().string(), out.string(), "docx"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // The whole output is compared, so one more line of any kind fails the test. The notice names
    // the file without its folder.
    EXPECT_EQ(made.out, "notice: Exported to source.docx.\n");
    // For a list the script follows the paragraph's numId to its abstractNum and prints the format
    // of the first level. Page breaks are counted in both forms, as a paragraph property and as a
    // break inside a run, so the writer may use either.
    auto facts = test::run({"/usr/bin/python3", "-c", kDocxFacts, out.string()});
    ASSERT_EQ(facts.exit_code, 0) << facts.out;
    const std::string& f = facts.out;
    // Each fact is searched with its line end, so that a value has to stop where it should: "page
    // breaks: 2" doesn't pass for 20.
    for (const char* expected : {
             "title: Quarterly Figures\n",
             "heading: Heading 1 | Quarterly Figures Report\n",
             "heading: Heading 2 | Figures Table\n",
             "heading: Heading 2 | Picture Page\n",
             "bold: bold words\n",
             "italic: slanted words\n",
             "list: bullet | Apples from the north orchard\n",
             "list: bullet | Plums from the hill\n",
             "list: decimal | Count the crates\n",
             "list: decimal | Ship the crates\n",
             // The paragraph wrapped over four lines comes back as one.
             "wrapped: The wrapped paragraph runs across several lines of the page so that the export has to join "
             "its lines again into one paragraph, without breaking it where the printed lines ended, and without "
             "losing any of the words that were set on the page by the layout.\n",
             "page breaks: 2\n",
             "picture: 144 x 108\n",
             "table: Item | Amount | Change / Apples | 1,234.50 | 12% / Pears | 980.00 | (7.25) / Plums | 45.10 | 3%\n",
             "cell words in paragraphs: False\n",
             "page: 612 x 792, left margin 90\n",
             "top margin within the heading's space: True\n",
         })
        EXPECT_NE(f.find(expected), std::string::npos) << expected << "\nin:\n" << f;
    EXPECT_EQ(f.find("bold: Quarterly"), std::string::npos) << "a heading's boldness is its style's";
}

// What openpyxl reads: the sheets, and each non-empty row as value:format cells.
constexpr const char* kXlsxFacts = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets:", len(wb.worksheets))
for ws in wb.worksheets:
    for row in ws.iter_rows():
        cells = ["%r:%s" % (c.value, c.number_format) for c in row if c.value is not None]
        if cells: print(ws.title, "|", "  ".join(cells))
)";

TEST(ProbeExport, ExcelSheetsHoldTheTableAsNumbersAndOtherPagesAsLines) {
    TEST_NEEDS(has_module("openpyxl"), "python3-openpyxl");
    test::TempDir dir;
    const fs::path out = dir / "source.xlsx";
    auto made = probe({"export", source_pdf().string(), out.string(), "xlsx"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    EXPECT_EQ(made.out, "notice: Exported to source.xlsx.\n");
    auto facts = test::run({"/usr/bin/python3", "-c", kXlsxFacts, out.string()});
    ASSERT_EQ(facts.exit_code, 0) << facts.out;
    // The script prints values as Python writes them, with quotes around text and none around
    // numbers. So 1234.5 beside #,##0.00 shows that "1,234.50" was stored as a number, with its
    // look kept in the format. The fact for -7.25 stops after the colon and leaves the format
    // open; the CSV below shows its effect.
    for (const char* expected : {
             "sheets: 3\n",
             "Page 1 | 'Quarterly Figures Report':General\n",
             "Page 1 | 'were set on the page by the layout.':General\n",
             "Page 2 | 'Item':General  'Amount':General  'Change':General\n",
             "Page 2 | 'Apples':General  1234.5:#,##0.00  0.12:0%\n",
             "Page 2 | 'Pears':General  980:0.00  -7.25:",
             "Page 3 | 'A closing line under the picture.':General\n",
         })
        EXPECT_NE(facts.out.find(expected), std::string::npos) << expected << "\nin:\n" << facts.out;

    TEST_NEEDS(test::run({"soffice", "--version"}).exit_code == 0, "LibreOffice");
    auto converted = soffice_convert(dir, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,2", out);
    ASSERT_EQ(converted.exit_code, 0) << converted.out;
    // The second sheet, its cells as their formats show them.
    const std::string csv = test::read_file(dir / "lo" / "source-Page 2.csv");
    // The formats are applied here: 980 shows as 980.00 and -7.25 as (7.25). "1,234.50" is in
    // quotes because it holds the separator.
    EXPECT_NE(csv.find("Apples,\"1,234.50\",12%\nPears,980.00,(7.25)\n"), std::string::npos) << csv;
}

TEST(ProbeExport, OtherReadersFindTheSourcesWords) {
    test::TempDir dir;
    // One file serves for each document in turn, so pdftotext has to run for a document before
    // anything is compared with it.
    const fs::path reference = dir / "reference.txt";
    ASSERT_EQ(test::run({"pdftotext", source_pdf().string(), reference.string()}).exit_code, 0);

    // Plain text keeps pdftotext's words; the table reads row by row, where pdftotext leaves
    // its last column for after the table.
    const fs::path text = dir / "ours.txt";
    auto made = probe({"export", source_pdf().string(), text.string(), "txt"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // Recall fits here because it ignores order, and the two readers take the table in different
    // orders. At most one word in a hundred may be missing.
    EXPECT_GE(word_recall(text, reference), 0.99);
    EXPECT_NE(test::read_file(text).find("Item\tAmount\tChange\nApples\t1,234.50\t12%\nPears\t980.00\t(7.25)\n"),
              std::string::npos)
        << test::read_file(text);
    const fs::path corpus = test::corpus_dir() / "pdf" / "004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    ASSERT_EQ(test::run({"pdftotext", corpus.string(), reference.string()}).exit_code, 0);
    ASSERT_EQ(probe({"export", corpus.string(), text.string(), "txt"}).exit_code, 0);
    // This document is held to the order of its words too, not just to having them.
    EXPECT_GE(word_similarity(text, reference), 0.98);
    // A text-rich book full of formulas, whose words are often set only a thin space apart.
    const fs::path formulas = test::corpus_dir() / "pdf" / "009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
    ASSERT_EQ(test::run({"pdftotext", formulas.string(), reference.string()}).exit_code, 0);
    ASSERT_EQ(probe({"export", formulas.string(), text.string(), "txt"}).exit_code, 0);
    // Two words run together count as two lost ones, since the joined word matches neither; a
    // reader that misses thin spaces would soon drop below this share.
    EXPECT_GE(word_recall(text, reference), 0.94);

    // LibreOffice reads our Word file to the source's words.
    TEST_NEEDS(test::run({"soffice", "--version"}).exit_code == 0, "LibreOffice");
    // The reference holds the formula book's words by now, so the source's are written again.
    ASSERT_EQ(test::run({"pdftotext", source_pdf().string(), reference.string()}).exit_code, 0);
    const fs::path word = dir / "ours.docx";
    ASSERT_EQ(probe({"export", source_pdf().string(), word.string(), "docx"}).exit_code, 0);
    auto converted = soffice_convert(dir, "txt:Text (encoded):UTF8", word);
    ASSERT_EQ(converted.exit_code, 0) << converted.out;
    EXPECT_GE(word_similarity(dir / "lo" / "ours.txt", reference), 0.9);
}

TEST(ProbeExport, PasswordsScansAndRefusals) {
    test::TempDir dir;
    const fs::path locked = test::corpus_dir() / "pdf" / "005-libreoffice-writer-password_libreoffice-writer-password.pdf";
    const fs::path out = dir / "locked.txt";
    struct Case {
        std::vector<std::string> extra;
        std::string answer;
    };
    // No password and a wrong one must be told apart by their messages, and neither attempt may
    // leave an output file behind.
    for (const Case& c : {Case{{}, "error: This document is password-protected.\n"},
                          Case{{"--password", "wrong"}, "error: Incorrect password.\n"}}) {
        std::vector<std::string> args = {"export", locked.string(), out.string(), "txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto refused = probe(args);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, c.answer);
        EXPECT_FALSE(fs::exists(out));
    }
    ASSERT_EQ(probe({"export", locked.string(), out.string(), "txt", "--password", "openpassword"}).exit_code, 0);
    EXPECT_NE(test::read_file(out).find("Lorem ipsum dolor sit amet"), std::string::npos);

    // A damaged file or a folder that does not exist: an error, and an existing file kept.
    const fs::path damaged = dir / "damaged.pdf";
    // It has a PDF's header but no objects, cross-reference table or trailer after it.
    test::write_file(damaged, "%PDF-1.7\nnothing of a PDF follows\n");
    // Replaces the text exported above with a known word, so that any write by the failing export
    // would show.
    test::write_file(out, "kept");
    auto refused = probe({"export", damaged.string(), out.string(), "docx"});
    EXPECT_EQ(refused.exit_code, 1);
    // A search backwards from position 0 can match only there, so this asks whether the output
    // starts with the prefix.
    EXPECT_EQ(refused.out.rfind("error: ", 0), 0u) << refused.out;
    EXPECT_EQ(test::read_file(out), "kept");
    refused = probe({"export", source_pdf().string(), (dir / "no-folder" / "x.docx").string(), "docx"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out.rfind("error: File error: ", 0), 0u) << refused.out;
    // The two entries are damaged.pdf and locked.txt. A step added above that leaves another file
    // in the folder has to change this number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no temporary file";

    // A scanned page exports the words recognition finds on it.
    auto scans = test::run({"bash", std::string(PELAGRIN_FIXTURES_DIR) + "/make_scans.sh", (dir / "scans").string()});
    ASSERT_EQ(scans.exit_code, 0) << scans.out;
    const fs::path scanned = dir / "scan.txt";
    auto read = probe({"export", (dir / "scans" / "rotated.pdf").string(), scanned.string(), "txt", "--ocr"});
    ASSERT_EQ(read.exit_code, 0) << read.out;
    EXPECT_EQ(read.out, "pages recognised: 1\nnotice: Exported to scan.txt.\n");
    // The bound is lower than for the plain text exports because recognition may misread a word
    // here and there.
    EXPECT_GE(word_similarity(scanned, dir / "scans" / "scan.txt"), 0.9);
    // In Word the words stand for the scan: the picture under them is left out.
    const fs::path word = dir / "scan.docx";
    read = probe({"export", (dir / "scans" / "rotated.pdf").string(), word.string(), "docx", "--ocr"});
    ASSERT_EQ(read.exit_code, 0) << read.out;
    const std::string package = test::read_file(word);
    auto archive = core::zip::ZipArchive::parse(package);
    ASSERT_TRUE(archive);
    // Looks at the stored parts themselves, so a picture that was packed but not referred to would
    // be found too.
    for (const auto& entry : archive->entries) EXPECT_FALSE(entry.name.starts_with("word/media/")) << entry.name;
    const auto* document = core::zip::find_entry(archive->entries, "word/document.xml");
    ASSERT_NE(document, nullptr);
    auto xml = core::zip::read_entry(package, *document);
    ASSERT_TRUE(xml);
    // The phrase must stand in the XML without markup between its words, so the recognised line
    // has to come out as one run of text.
    EXPECT_NE(xml->find("Invoice number 4711 for the harbour office"), std::string::npos);
}

}  // namespace
