// The number-keeping writer over files whose numbers were freed and used again: snapshots,
// full saves and incremental updates keep the live generation of every number only.
#include "core/pdf/document.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/pdf/writer.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <qpdf/Buffer.hh>

namespace fs = std::filesystem;

namespace {

// One revision of a file: the objects it writes ("N G" -> body) and the numbers it frees
// (number -> the generation a reuse must take).
struct Revision {
    std::map<std::pair<int, int>, std::string> objects;
    std::map<int, int> freed;
};

// Appends the low width bytes of v, highest byte first: 300 with width 2 gives 01 2C. Bits above
// the width are dropped without notice.
void put_big_endian(std::string& out, unsigned long long v, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The revisions one after another, each with its own cross-reference section (a table, or
// a stream numbered 90 + the revision's index) and Prev pointing at the one before.
std::string build_revisions(const std::vector<Revision>& revisions, bool streams) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::optional<std::size_t> prev;
    int highest = streams ? 90 + static_cast<int>(revisions.size()) - 1 : 0;
    for (const auto& r : revisions) {
        for (const auto& [id, body] : r.objects) highest = std::max(highest, id.first);
        for (const auto& [number, g] : r.freed) highest = std::max(highest, number);
    }
    // Size is one more than the highest number used in any revision, and every revision states the
    // same value. With streams the numbers from 90 up count too, so two revisions give at least
    // 92.
    const int size = highest + 1;
    for (std::size_t r = 0; r < revisions.size(); ++r) {
        // number -> (type, field 2, generation)
        std::map<int, std::tuple<int, unsigned long long, int>> entries;
        // Number 0 heads the list of free objects and has generation 65535 by the format's rule.
        // Only the oldest section needs it, since later sections add to that one through Prev.
        if (r == 0) entries[0] = {0, 0, 65535};
        for (const auto& [id, body] : revisions[r].objects) {
            // The offset is the length of the output before this object is appended, so the entry
            // must be made first. Swapping the two lines would point past the object.
            entries[id.first] = {1, out.size(), id.second};
            out += std::to_string(id.first) + " " + std::to_string(id.second) + " obj\n" + body + "\nendobj\n";
        }
        for (const auto& [number, next_generation] : revisions[r].freed) entries[number] = {0, 0, next_generation};
        // Taken before the section is written, because startxref, the stream's own entry and the
        // next revision's Prev all need the place where the section starts.
        const std::size_t section = out.size();
        std::string trailer = "/Size " + std::to_string(size) + " /Root 1 0 R";
        if (prev) trailer += " /Prev " + std::to_string(*prev);
        if (streams) {
            const int self = 90 + static_cast<int>(r);
            // A cross-reference stream is an object too and lists itself. This must come before
            // the loop below, which turns the entries into the stream's data.
            entries[self] = {1, section, 0};
            std::string data, index;
            for (const auto& [number, e] : entries) {
                // The three widths 1, 4 and 2 must match the W array written below; a reader cuts
                // the data into rows of 7 bytes by it.
                put_big_endian(data, std::get<0>(e), 1);
                put_big_endian(data, std::get<1>(e), 4);
                put_big_endian(data, std::get<2>(e), 2);
                // Each number gets a subsection of length one, so gaps between the numbers need no
                // filler entries.
                index += std::to_string(number) + " 1 ";
            }
            out += std::to_string(self) + " 0 obj\n<< /Type /XRef " + trailer + " /W [1 4 2] /Index [" + index +
                   "] /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        } else {
            out += "xref\n";
            for (const auto& [number, e] : entries) {
                char line[32];
                // A table row must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
                // letter and a two-byte line end. The buffer of 32 also holds the closing null.
                std::snprintf(line, sizeof line, "%010llu %05d %c\r\n", std::get<1>(e), std::get<2>(e),
                              std::get<0>(e) == 1 ? 'n' : 'f');
                out += std::to_string(number) + " 1\n" + line;
            }
            out += "trailer\n<< " + trailer + " >>\n";
        }
        out += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
        prev = section;
    }
    return out;
}

// The text goes into a PDF literal string without escaping, so it must not hold a backslash or an
// unbalanced parenthesis.
std::string content(const std::string& text) {
    return test::stream_object("BT /F1 12 Tf 20 50 Td (" + text + ") Tj ET");
}

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
std::string pages(const std::string& kid) { return "<< /Type /Pages /Kids [" + kid + "] /Count 1 >>"; }
std::string page(const std::string& contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents +
           " /Resources << /Font << /F1 5 0 R >> >> >>";
}
const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

struct Case {
    const char* name;
    std::vector<Revision> revisions;
};

// Every case shows "Live" on its one page; "Old" is only in superseded objects.
std::vector<Case> cases() {
    // The first revision of every case: page 3 draws contents 4, which say "Old", with font 5, all
    // at generation 0. The later revisions replace only what they name.
    Revision base{{{{1, 0}, kCatalog}, {{2, 0}, pages("3 0 R")}, {{3, 0}, page("4 0 R")}, {{4, 0}, content("Old")},
                   {{5, 0}, kFont}},
                  {}};
    // In the first case, revision 2 points page 3 at 4 1 R and frees number 4 for generation 1,
    // and revision 3 writes object 4 1 with "Live". A reader that ignored generations could still
    // pick up the old 4 0.
    return {
        // The content stream's number freed, then used again with generation 1.
        {"contents reused",
         {base, Revision{{{{3, 0}, page("4 1 R")}}, {{4, 1}}}, Revision{{{{4, 1}, content("Live")}}, {}}}},
        // The same in one update: freed and reused at once.
        {"contents reused at once", {base, Revision{{{{3, 0}, page("4 1 R")}, {{4, 1}, content("Live")}}, {}}}},
        // The page object itself reused, reached through the page tree's new kid.
        {"page reused",
         {base, Revision{{}, {{3, 1}, {4, 1}}},
          Revision{{{{2, 0}, pages("3 1 R")}, {{3, 1}, page("4 1 R")}, {{4, 1}, content("Live")}}, {}}}},
        // Reused twice: generation 2 is the live one.
        {"reused twice",
         {base, Revision{{{{3, 0}, page("4 1 R")}, {{4, 1}, content("Old")}}, {}},
          Revision{{{{3, 0}, page("4 2 R")}, {{4, 2}, content("Live")}}, {}}}},
    };
}

// The text drawn by the first page's contents of a file.
std::string page_text(const std::string& bytes) {
    // Failures come back as text in angle brackets instead of stopping the test. The caller's
    // search for "(Live)" then fails, and its message can show the reason.
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return "<unreadable: " + core::pdf::core_error_text(opened.error()) + ">";
    auto pages = core::pdf::page_ids(opened->document);
    if (pages.empty()) return "<no page>";
    QPDFObjectHandle contents = opened->document.qpdf().getObject(pages[0]).getKey("/Contents");
    // Contents given as an array of streams also end here; the files made above use a single
    // stream.
    if (!contents.isStream()) return "<no contents>";
    return core::pdf::buffer_string(contents.getStreamData(qpdf_dl_generalized));
}

void expect_sound(const std::string& bytes, const std::string& what) {
    test::TempDir dir;
    test::write_file(dir / "out.pdf", bytes);
    auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << what << "\n" << check.out;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << what << "\n" << check.out;
}

}  // namespace

TEST(ReusedNumbers, EveryWriteKeepsTheLiveGenerationOnly) {
    for (bool streams : {false, true}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (streams ? " (xref streams)" : " (xref tables)"));
            const std::string file = build_revisions(c.revisions, streams);
            // Checks the hand-built file before any writer touches it, so that a later failure
            // points at the writer and not at the test data.
            ASSERT_NE(page_text(file).find("(Live)"), std::string::npos) << "the file as made: " << page_text(file);

            auto opened = core::pdf::open_pdf(file, std::nullopt);
            ASSERT_TRUE(opened);
            auto snapshot = core::pdf::serialize_pdf(opened->document);
            ASSERT_TRUE(snapshot) << core::pdf::core_error_text(snapshot.error());
            EXPECT_EQ(snapshot->find("(Old)"), std::string::npos) << *snapshot;
            EXPECT_NE(page_text(*snapshot).find("(Live)"), std::string::npos);
            expect_sound(*snapshot, "snapshot");

            auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
            ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());
            EXPECT_NE(page_text(*saved).find("(Live)"), std::string::npos) << page_text(*saved);
            expect_sound(*saved, "full save");

            // Changes something small, so that the incremental update has an object to write. It
            // comes after the snapshot and the full save, which therefore work on the document as
            // opened.
            ASSERT_TRUE(core::pdf::set_info_entry(opened->document, "Title", "T"));
            auto updated = core::pdf::save_pdf_incremental(file, opened->document);
            ASSERT_TRUE(updated) << core::pdf::core_error_text(updated.error());
            // An incremental update leaves the old bytes in front, and those still hold "(Old)"
            // legitimately. Only the part after the input's length is searched.
            const std::string appended = updated->substr(file.size());
            EXPECT_EQ(appended.find("(Old)"), std::string::npos) << appended;
            EXPECT_EQ(appended.find(" 0 obj\nBT"), std::string::npos) << "no content stream changed: " << appended;
            EXPECT_NE(page_text(*updated).find("(Live)"), std::string::npos);
            expect_sound(*updated, "incremental update");
        }
    }
}

TEST(ReusedNumbers, LiveObjectsListEachNumberOnce) {
    // Index 3 is the case "reused twice", where number 4 exists with generations 0, 1 and 2. A new
    // case put before it would change what this test looks at.
    const Case c = cases()[3];
    auto opened = core::pdf::open_pdf(build_revisions(c.revisions, false), std::nullopt);
    ASSERT_TRUE(opened);
    std::map<int, int> seen;
    for (auto& obj : core::pdf::writer::live_objects(opened->document.qpdf())) {
        EXPECT_EQ(seen.count(obj.getObjectID()), 0u) << obj.getObjectID();
        seen[obj.getObjectID()] = obj.getGeneration();
    }
    // Number 4 appears with generation 2 alone, page 3 once although three revisions write it, and
    // the free entry 0 not at all.
    EXPECT_EQ(seen, (std::map<int, int>{{1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 0}}));
}
