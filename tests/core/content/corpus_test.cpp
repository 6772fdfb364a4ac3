// The content-stream parser and the page image scan on every sample file, checked against
// the independent renderer and image lister.
#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace core;
using namespace core::pdf;
using namespace core::content;

namespace {

constexpr const char* kCorpusPassword = "openpassword";

// The choice rests on the file name alone. An empty result means no password, which callers turn
// into an absent optional or leave off the command line.
std::string password_for(const fs::path& p) {
    return p.filename().string().find("password") != std::string::npos ? kCorpusPassword : "";
}

// Throws when the file does not open, so a test that calls it stops with the parser's own error
// text.
PdfDocument open_corpus(const fs::path& file) {
    auto bytes = read_file_bytes(file);
    std::string password = password_for(file);
    auto opened = open_pdf(*bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
    if (!opened) throw std::runtime_error(core_error_text(opened.error()));
    return std::move(opened->document);
}

// The form XObjects a resources dictionary reaches, each once, through nested Resources.
void collect_forms(QPDFObjectHandle resources, std::set<ObjectId>& seen, std::vector<QPDFObjectHandle>& forms) {
    // Both dictionaries may be given directly or by reference, so each is resolved before its type
    // is checked. A page without XObjects ends here.
    resources = follow_references(resources);
    if (!resources.isDictionary()) return;
    auto xobjects = follow_references(resources.getKey("/XObject"));
    if (!xobjects.isDictionary()) return;
    for (auto& [key, value] : xobjects.getDictAsMap()) {
        // The id goes into `seen` before the form's own Resources are entered, so a form that
        // names itself, directly or through another form, cannot recurse without end. Images are
        // recorded too and then dropped by the Subtype check.
        if (!value.isIndirect() || !value.isStream() || !seen.insert(value.getObjGen()).second) continue;
        if (!value.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
        forms.push_back(value);
        collect_forms(value.getDict().getKey("/Resources"), seen, forms);
    }
}

// Parsed, written back and parsed again, the operations are the same; returns the text.
std::string rewritten(std::string_view bytes, const std::string& where) {
    // Takes the bytes through parse, write and parse. A mismatch is recorded without stopping the
    // caller, and `where` says which page or form it came from.
    auto operations = content::parse_content(bytes);
    std::string written = content::write_operations(operations);
    auto again = content::parse_content(written);
    EXPECT_EQ(again.size(), operations.size()) << where;
    // The size check above does not end the function, so the loop stops at the shorter list. Only
    // the first differing operation is reported.
    for (size_t i = 0; i < std::min(again.size(), operations.size()); ++i) {
        if (!again[i].same_as(operations[i])) {
            ADD_FAILURE() << where << " operation " << i << ": " << operations[i].source;
            break;
        }
    }
    return written;
}

// Every page of the file rendered by mutool into dir/prefix<N>.pnm; the tool's output when
// it fails.
std::optional<std::string> render_all(const fs::path& file, const fs::path& dir, const std::string& prefix,
                                      const std::string& password) {
    // mutool replaces %d with the page number, counted from 1, so page 3 with prefix "original"
    // becomes original3.pnm. The low resolution of 40 dpi keeps the rasters small.
    std::vector<std::string> argv = {"mutool", "draw", "-q", "-c", "rgb", "-F", "pnm", "-r", "40",
                                     "-o", (dir / (prefix + "%d.pnm")).string()};
    if (!password.empty()) argv.insert(argv.end(), {"-p", password});
    argv.push_back(file.string());
    auto result = test::run(argv);
    // The result is inverted from the usual: a value means failure and an empty optional means the
    // pages were written.
    if (result.exit_code != 0) return result.out;
    return std::nullopt;
}

class ContentCorpus : public testing::TestWithParam<fs::path> {};

TEST_P(ContentCorpus, RewrittenPagesRenderIdentically) {
    const fs::path& input = GetParam();
    auto doc = open_corpus(input);
    auto pages = pdf::page_ids(doc);
    // Shared by all pages, so a form that several pages use is collected and rewritten once.
    std::set<ObjectId> seen;
    std::vector<QPDFObjectHandle> forms;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string bytes = content::page_content_bytes(doc, pages[i]);
        std::string written = rewritten(bytes, "page " + std::to_string(i + 1));
        ASSERT_TRUE(content::set_page_contents(doc, pages[i], written));
        if (auto resources = pdf::inherited_attribute(doc, pages[i], "/Resources"))
            collect_forms(*resources, seen, forms);
    }
    // Forms are rewritten after the page loop, when the whole set is known. They need their own
    // pass because page content only names them with Do and does not contain their operators.
    for (auto& form : forms) {
        std::string data;
        try {
            data = buffer_string(form.getStreamData(qpdf_dl_all));
        } catch (const std::exception&) {
            continue;  // an undecodable form is drawn by neither version
        }
        std::string written = rewritten(data, "form " + form.getObjGen().unparse());
        // The new data is plain text, so the null filter and null parameters clear the old
        // entries. A /FlateDecode left behind would make a reader try to inflate it.
        form.replaceStreamData(written, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }

    auto snapshot = serialize_pdf(doc);
    ASSERT_TRUE(snapshot) << core_error_text(snapshot.error());
    test::TempDir dir;
    test::write_file(dir / "rewritten.pdf", *snapshot);
    // A file whose page tree the renderer cannot find (one damaged sample) has nothing to compare.
    if (auto failed = render_all(input, dir.path(), "original", password_for(input)))
        GTEST_SKIP() << "the original does not render: " << *failed;
    // The rewritten copy is opened without a password, even when the input needed one. From here a
    // render failure fails the test, where the same failure on the input only skips it.
    auto failed = render_all(dir / "rewritten.pdf", dir.path(), "rewritten", "");
    ASSERT_FALSE(failed) << *failed;
    for (size_t i = 1; i <= pages.size(); ++i) {
        std::string original = test::read_file(dir / ("original" + std::to_string(i) + ".pnm"));
        std::string again = test::read_file(dir / ("rewritten" + std::to_string(i) + ".pnm"));
        // Two empty reads would compare equal below, so an empty original has to be a failure of
        // its own.
        EXPECT_FALSE(original.empty()) << "page " << i;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two binary rasters.
        EXPECT_TRUE(original == again) << "page " << i << " renders differently";
    }
}

// Per page, the images the independent lister reports for the page's own image resources
// (inline images and images inside forms left out) are the images the scan lists.
TEST_P(ContentCorpus, ImageCountsAgreeWithTheImageLister) {
    const fs::path& input = GetParam();
    auto doc = open_corpus(input);
    auto pages = pdf::page_ids(doc);

    std::vector<std::string> argv = {"pdfimages", "-list"};
    std::string password = password_for(input);
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(input.string());
    auto listed = test::run(argv);
    ASSERT_EQ(listed.exit_code, 0) << listed.out;

    // Keyed by the page number as the lister prints it, from 1. A page without matching rows has
    // no entry.
    std::map<size_t, size_t> expected;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        size_t page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
        std::string type, colour, enc, interp, object;
        // The heading and the dashed rule fail to read as numbers and are skipped. `object` is
        // read as text because inline images have "[inline]" in that column; std::stoi runs only
        // after those are ruled out.
        if (!(row >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >> object)) continue;
        // Other row types, such as soft masks, are not drawn by an operator of their own. The page
        // bounds protect pages[page - 1] below.
        if (type != "image" || object == "[inline]" || page == 0 || page > pages.size()) continue;
        // Only images the page's own XObject resources name are drawn by its content directly.
        ObjectId id(std::stoi(object), 0);
        bool direct = false;
        if (auto resources = pdf::inherited_attribute(doc, pages[page - 1], "/Resources"); resources && resources->isDictionary()) {
            auto xobjects = follow_references(resources->getKey("/XObject"));
            if (xobjects.isDictionary())
                for (auto& [key, value] : xobjects.getDictAsMap())
                    if (value.isIndirect() && value.getObjGen().getObj() == id.getObj()) direct = true;
        }
        // Rows are counted, not distinct objects: an image listed twice for a page adds two.
        if (direct) ++expected[page];
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        auto images = page_images(doc, i);
        ASSERT_TRUE(images);
        // Looks before indexing, so a page the lister never mentioned expects zero images.
        size_t want = expected.count(i + 1) ? expected[i + 1] : 0;
        EXPECT_EQ(images->size(), want) << "page " << i + 1;
    }
}

// googletest accepts only letters, digits and underscores here and needs each name to be unique,
// so sample names must still differ after the cut to 40 characters. "My file (2).pdf" becomes
// "My_file__2_".
std::string corpus_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string().substr(0, 40);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Each path yields one instance of both tests above, so a failure names the sample file.
INSTANTIATE_TEST_SUITE_P(Corpus, ContentCorpus, testing::ValuesIn(test::corpus_pdfs()), corpus_name);

}  // namespace
