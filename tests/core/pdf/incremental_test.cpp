// Incremental updates: the bytes as opened stay a prefix and only what changed is appended.
#include "core/pdf/document.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// The tests that use this need the corpus on disk, under its `pdf` directory.
fs::path corpus_file(const std::string& name) { return test::corpus_dir() / "pdf" / name; }

// Gives back only what was appended, so that searches in it cannot match the original file. A
// failed prefix check is recorded without ending the test, and a result shorter than `base` makes
// `substr` throw.
std::string update_of(const std::string& base, const std::string& result) {
    EXPECT_EQ(result.compare(0, base.size(), base), 0) << "the opened bytes are not a prefix";
    return result.substr(base.size());
}

// A saved file in two views: `bytes` is all of it, `update` the part after the opened bytes.
struct Checked {
    std::string bytes;
    std::string update;
};

// Opens `base` without a password, changes the title and saves. The same bytes go to the opening
// and to the save, because the update's offsets and its link to the previous section only make
// sense after exactly those bytes.
Checked incremental_with_title(const std::string& base, const std::string& title) {
    auto opened = core::pdf::open_pdf(base, std::nullopt);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(core::pdf::set_info_entry(opened->document, "Title", title));
    auto result = core::pdf::save_pdf_incremental(base, opened->document);
    EXPECT_TRUE(result) << core::pdf::core_error_text(result.error());
    return {*result, update_of(base, *result)};
}

// Asks two independent readers. qpdf must find neither errors nor warnings in the structure, and
// pdfinfo must reach the title through the newest trailer. The run of spaces is the padding
// pdfinfo puts between label and value.
void expect_sound_with_title(const std::string& bytes, const std::string& title) {
    test::TempDir dir;
    test::write_file(dir / "out.pdf", bytes);
    auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
    auto info = test::run({"pdfinfo", (dir / "out.pdf").string()});
    EXPECT_NE(info.out.find("Title:           " + title), std::string::npos) << info.out;
}

TEST(SaveIncremental, TableFileGetsATableSection) {
    std::string base = test::make_simple_pdf();
    Checked c = incremental_with_title(base, "New title");
    // The simple file uses object numbers 1 to 5, so the new Info object gets 6. It stands at
    // offset 0 of the update because the file already ends with a line feed and none has to be
    // added.
    EXPECT_EQ(c.update.find("6 0 obj"), 0u) << "the new Info object comes first";
    EXPECT_NE(c.update.find("6 0 obj"), std::string::npos);
    EXPECT_NE(c.update.find("\nxref\n"), std::string::npos);
    // The search finds the line feed before the keyword; adding 1 gives the offset of `xref`
    // itself, which is what `/Prev` must name.
    EXPECT_NE(c.update.find("/Prev " + std::to_string(base.rfind("\nxref\n") + 1)), std::string::npos) << c.update;
    EXPECT_EQ(c.update.find("4 0 obj"), std::string::npos) << "unchanged content must not be appended";
    expect_sound_with_title(c.bytes, "New title");
}

// Bytes before the header: the update counts its offsets from the header, as readers take
// them, even in a file that counts its own from its first byte (which readers repair).
// Checked with a table and with a stream section by all three readers.
TEST(SaveIncremental, OffsetsCountAsTheFileCountsThemAfterLeadingBytes) {
    // A new document serialises with a cross-reference stream, while the simple file has a table.
    // Together they cover both section forms.
    auto blank = core::pdf::new_pdf();
    auto stream_form = core::pdf::serialize_pdf(blank.document);
    ASSERT_TRUE(stream_form);
    // The table offsets of a file moved by `shift`.
    auto moved_table = [](std::string file, std::size_t shift) {
        // Finds the last table. Its entries are lines that begin with a ten-digit offset, the
        // first being the one for object 0.
        const std::size_t xref = file.rfind("\nxref\n");
        std::size_t at = file.find("\n0000", xref);
        while (at != std::string::npos && at < file.find("trailer", xref)) {
            // The number is written back with the same ten digits, so no later byte moves while
            // the loop runs. Entries of zero stay as they are, since object 0 has no place in the
            // file.
            const unsigned long long offset = std::stoull(file.substr(at + 1, 10));
            if (offset != 0) file.replace(at + 1, 10, fmt::format("{:010}", offset + shift));
            at = file.find('\n', at + 1);
            // Offsets this small start with a zero, so a line starting with anything else is the
            // end of the entries.
            if (at != std::string::npos && file.compare(at + 1, 1, "0") != 0) break;
        }
        // Skips the keyword and its line feed, ten characters. This number is not padded and may
        // gain a digit, which does no harm because it comes after everything that an offset points
        // to.
        const std::size_t start = file.rfind("startxref\n") + 10;
        const std::size_t end = file.find('\n', start);
        file.replace(start, end - start, std::to_string(std::stoull(file.substr(start, end - start)) + shift));
        return file;
    };
    struct Case {
        std::string name, pdf;
        std::size_t leading;
        // True when the file's own offsets count from its first byte, false when they count from
        // its header.
        bool from_first_byte;
    };
    std::vector<Case> cases;
    // Zero leading bytes is the ordinary file, kept in the list so that both section forms are
    // also seen without a shift.
    for (std::size_t leading : {std::size_t{0}, std::size_t{100}, std::size_t{656}}) {
        cases.push_back(Case{"table", test::make_simple_pdf(), leading, false});
        cases.push_back(Case{"stream", *stream_form, leading, false});
    }
    cases.push_back(Case{"table counted from the first byte", test::make_simple_pdf(), 100, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ", " + std::to_string(c.leading) + " leading bytes");
        // The filler is broken into lines of 80 bytes. With 100 bytes, the line feed is at index
        // 79 and 20 more `#` follow, so the header does not even start a line.
        std::string base = std::string(c.leading, '#');
        for (std::size_t i = 79; i < base.size(); i += 80) base[i] = '\n';
        base += c.from_first_byte ? moved_table(c.pdf, c.leading) : c.pdf;
        Checked update = incremental_with_title(base, "New title");
        test::TempDir dir;
        test::write_file(dir / "out.pdf", update.bytes);
        // The strict check is not used for this file: its own table does not count from the
        // header, so only the update's title and Info entry are asked for.
        if (c.from_first_byte) {
            // Readers repair the file's own sections and take the update's.
            auto info = test::run({"pdfinfo", (dir / "out.pdf").string()});
            EXPECT_NE(info.out.find("Title:           New title"), std::string::npos) << info.out;
            auto check = test::run({"qpdf", "--show-object=trailer", (dir / "out.pdf").string()});
            EXPECT_NE(check.out.find("/Info"), std::string::npos) << check.out;
        } else {
            expect_sound_with_title(update.bytes, "New title");
        }
        // The update's startxref names its section counted as the file counts.
        const std::string& b = update.bytes;
        // The update's section is whichever form occurs last. For a stream, the match starts after
        // the object number, so the search goes back to the preceding line feed to find where the
        // object begins.
        const std::size_t table = b.rfind("\nxref\n"), stream = b.rfind(" 0 obj\n<< /Type /XRef");
        const std::size_t section =
            stream != std::string::npos && (table == std::string::npos || stream > table) ? b.rfind('\n', stream) + 1
                                                                                         : table + 1;
        // Makes sure that the section found is in the update and not the one the file already had.
        ASSERT_GT(section, b.size() - update.update.size());
        const std::size_t listed = std::stoull(b.substr(b.rfind("startxref\n") + 10));
        // With 100 leading bytes, a section at byte 1500 must be listed as 1400.
        EXPECT_EQ(listed + c.leading, section) << update.update;
        // mutool reads a file with bytes before its header only by repairing it, and its repair
        // takes no trailer from a cross-reference stream: there it is asked for the page only.
        const bool table_form = c.name != "stream";
        auto shown = test::run({"mutool", "show", (dir / "out.pdf").string(),
                                table_form ? "trailer/Info/Title" : "trailer/Root/Pages/Count"});
        EXPECT_NE(shown.out.find(table_form ? "New title" : "1"), std::string::npos) << shown.out;
    }
}

// The update alone, written after the file as opened (a mapped file is never copied), makes
// the very file the whole save makes: its bytes, offsets and section, whatever precedes the
// header and whether the file ends its last line.
TEST(SaveIncremental, TheUpdateAloneWrittenAfterTheFileIsTheWholeSave) {
    // As in the test above, this gives a base whose section is a stream.
    auto blank = core::pdf::new_pdf();
    auto stream_form = core::pdf::serialize_pdf(blank.document);
    ASSERT_TRUE(stream_form);
    // Stripped of its final line feeds, this file makes the save add one before the update.
    std::string unended = test::make_simple_pdf();
    while (unended.back() == '\n') unended.pop_back();
    struct Case {
        const char* name;
        std::string base;
    } cases[] = {{"table", test::make_simple_pdf()},
                 {"stream", *stream_form},
                 {"bytes before the header", std::string(100, '#') + "\n" + test::make_simple_pdf()},
                 {"no line end at the end", unended}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tail and the file writer both take the opened bytes as a shared string, so one copy
        // serves both calls.
        const auto shared = std::make_shared<const std::string>(c.base);
        // Each way of saving gets a document of its own, so that nothing one save does to its
        // document can influence the other. Both receive the same change.
        auto whole_doc = core::pdf::open_pdf(c.base, std::nullopt);
        auto tail_doc = core::pdf::open_pdf(c.base, std::nullopt);
        ASSERT_TRUE(whole_doc && tail_doc);
        for (auto* d : {&*whole_doc, &*tail_doc}) ASSERT_TRUE(core::pdf::set_info_entry(d->document, "Title", "T"));
        auto whole = core::pdf::append_incremental_update(c.base, whole_doc->document);
        auto tail = core::pdf::incremental_tail(shared, tail_doc->document);
        ASSERT_TRUE(whole && tail);
        // For the file without a final line feed, this also shows that the missing one belongs to
        // the tail: simply joining the two parts gives the whole save.
        EXPECT_EQ(c.base + tail->bytes, whole->bytes);
        // Offsets in the tail count as in the finished file, not from the start of the tail.
        EXPECT_EQ(tail->xref_offset, whole->xref_offset);
        // The sizes are asserted first because the loop indexes both lists.
        ASSERT_EQ(tail->objects.size(), whole->objects.size());
        for (std::size_t i = 0; i < tail->objects.size(); ++i) EXPECT_EQ(tail->objects[i].offset, whole->objects[i].offset);

        test::TempDir dir;
        // The writer gets the opened bytes and the tail as two pieces, and the file read back must
        // equal the save made in one piece.
        ASSERT_TRUE(core::pdf::write_file_atomically(dir / "out.pdf", shared, tail->bytes));
        EXPECT_EQ(test::read_file(dir / "out.pdf"), whole->bytes);
    }
}

// Nothing changed, or only the trailer: the update appends no object, and a table section
// lists the head of the free list, so that the update is a valid one.
TEST(SaveIncremental, NothingToWriteGivesAValidUpdate) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    // Both files hold the same four objects; only this one's trailer refers to object 4 as its
    // Info.
    const std::string with_info = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
         "<< /Title (Kept) >>"},
        "/Root 1 0 R /Info 4 0 R");
    const std::string without_info = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
         "<< /Title (Kept) >>"},
        "/Root 1 0 R");
    struct Case {
        const char* name;
        std::string base;
        bool link_info;  // the trailer gains an Info already among the objects
    };
    // The rows are no change to a table file, a change to the trailer alone, and no change to a
    // file with a stream section.
    for (const Case& c : {Case{"table", with_info, false}, Case{"table, new trailer", without_info, true},
                          Case{"stream", test::read_file(corpus_file("001-trivial_minimal-document.pdf")), false}}) {
        SCOPED_TRACE(c.name);
        auto opened = core::pdf::open_pdf(c.base, std::nullopt);
        ASSERT_TRUE(opened);
        // Object 4 is already in the file and stays as it is, so only the trailer differs. The
        // update has to carry the new entry without appending an object.
        if (c.link_info) opened->document.trailer().replaceKey("/Info", opened->document.qpdf().getObject(4, 0));
        auto result = core::pdf::save_pdf_incremental(c.base, opened->document);
        ASSERT_TRUE(result) << core::pdf::core_error_text(result.error());
        const std::string update = update_of(c.base, *result);
        if (std::string_view(c.name).rfind("table", 0) == 0) {
            EXPECT_EQ(update.find(" obj"), std::string::npos) << update;
            // One subsection starting at 0 with one entry: object 0, the free list's head, with
            // generation 65535.
            EXPECT_NE(update.find("xref\n0 1\n0000000000 65535 f"), std::string::npos) << update;
        } else {
            // The cross-reference stream is the only object.
            const auto first = update.find(" obj");
            EXPECT_NE(first, std::string::npos) << update;
            EXPECT_EQ(update.find(" obj", first + 1), std::string::npos) << update;
            EXPECT_NE(update.find("/Type /XRef"), std::string::npos) << update;
        }
        test::TempDir dir;
        test::write_file(dir / "out.pdf", *result);
        auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
        // The two built files are the ones known to carry the title `Kept`.
        if (std::string_view(c.name) != "stream") {
            auto info = test::run({"pdfinfo", (dir / "out.pdf").string()});
            EXPECT_NE(info.out.find("Title:           Kept"), std::string::npos) << info.out;
        }
    }
}

TEST(SaveIncremental, CorpusFilesKeepTheirSectionForm) {
    struct Case {
        const char* file;
        // Whether the file's own section is a cross-reference stream, and so which form its update
        // must take.
        bool stream;
    };
    for (Case c : {Case{"001-trivial_minimal-document.pdf", true},
                   Case{"004-pdflatex-4-pages_pdflatex-4-pages.pdf", true},
                   Case{"002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf", false},
                   Case{"021-pdfa_crazyones-pdfa.pdf", false}}) {
        std::string base = test::read_file(corpus_file(c.file));
        Checked r = incremental_with_title(base, "Retitled");
        // Both forms are tested for, so an update that holds the two together fails as well as one
        // that holds the wrong one.
        EXPECT_EQ(r.update.find("/Type /XRef") != std::string::npos, c.stream) << c.file;
        EXPECT_EQ(r.update.find("\nxref\n") != std::string::npos, !c.stream) << c.file;
        expect_sound_with_title(r.bytes, "Retitled");
        // pdftotext reads the same pages as before.
        test::TempDir dir;
        test::write_file(dir / "a.pdf", base);
        test::write_file(dir / "b.pdf", r.bytes);
        // The text is compared between the two outputs and not with a fixed string, so any corpus
        // file can be added to the list.
        EXPECT_EQ(test::run({"pdftotext", (dir / "a.pdf").string(), "-"}).out,
                  test::run({"pdftotext", (dir / "b.pdf").string(), "-"}).out)
            << c.file;
    }
}

// A file that opened only by being repaired has no chain for an update to build on: the update
// lists every object, so that readers following the sections still find the whole document.
TEST(SaveIncremental, RepairedFileGetsACompleteSection) {
    const std::string simple = test::make_simple_pdf("Kept words");
    // Replaces everything from the last `startxref` up to `%%EOF`. The objects and the table stand
    // before that point, so their offsets remain right and only the way to the table is broken.
    auto last_number = [](std::string bytes, const std::string& with) {
        const size_t at = bytes.rfind("startxref");
        const size_t end = bytes.find("%%EOF", at);
        return bytes.replace(at, end - at, with);
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Three ways to lose the table: no keyword at all, an offset where no section begins, and an
    // offset beyond the file's end.
    for (const Case& c : {Case{"no startxref", last_number(simple, "startxfer 0\n")},
                          Case{"startxref into nothing", last_number(simple, "startxref\n3\n")},
                          Case{"startxref past the end", last_number(simple, "startxref\n999999\n")}}) {
        SCOPED_TRACE(c.name);
        Checked r = incremental_with_title(c.bytes, "Repaired");
        // A link back would lead readers to a section that the repair could not rely on; since the
        // update lists every object, it needs none.
        EXPECT_EQ(r.update.find("/Prev"), std::string::npos) << r.update;
        expect_sound_with_title(r.bytes, "Repaired");
        auto reopened = core::pdf::open_pdf(r.bytes, std::nullopt);
        ASSERT_TRUE(reopened);
        test::TempDir dir;
        test::write_file(dir / "b.pdf", r.bytes);
        // The page's text was not touched by the title change, so finding it shows that unchanged
        // objects are still reachable through the new section.
        EXPECT_NE(test::run({"pdftotext", (dir / "b.pdf").string(), "-"}).out.find("Kept words"), std::string::npos);
    }
    // A sound file still builds on its chain.
    EXPECT_NE(incremental_with_title(simple, "Sound").update.find("/Prev"), std::string::npos);
}

TEST(SaveIncremental, NoChangeStillAppendsASection) {
    std::string base = test::make_simple_pdf();
    auto opened = core::pdf::open_pdf(base, std::nullopt);
    ASSERT_TRUE(opened);
    auto result = core::pdf::save_pdf_incremental(base, opened->document);
    ASSERT_TRUE(result);
    std::string update = update_of(base, *result);
    // Even without objects, the trailer must be complete: readers start from the last one and need
    // its `/Root`.
    EXPECT_EQ(update.find(" obj"), std::string::npos) << update;
    EXPECT_NE(update.find("trailer"), std::string::npos);
    EXPECT_NE(update.find("/Root 1 0 R"), std::string::npos);
    EXPECT_NE(update.find("startxref"), std::string::npos);
}

TEST(SaveIncremental, LineFeedBeforeTheUpdateOnlyWhenMissing) {
    std::string base = test::make_simple_pdf();
    ASSERT_EQ(base.back(), '\n');
    // The same file in two versions, differing only in the final line feed.
    std::string no_newline = base.substr(0, base.size() - 1);
    for (const std::string& b : {base, no_newline}) {
        auto opened = core::pdf::open_pdf(b, std::nullopt);
        ASSERT_TRUE(opened);
        auto result = core::pdf::save_pdf_incremental(b, opened->document);
        ASSERT_TRUE(result);
        // Both strings are five bytes long, to match the five taken from the result. Nothing was
        // changed, so no object stands between the opened bytes and the section.
        std::string expected = b.back() == '\n' ? "xref\n" : "\nxref";
        EXPECT_EQ(result->substr(b.size(), 5), expected) << "exactly one line feed, then the section";
        EXPECT_EQ(result->compare(0, b.size(), b), 0);
    }
}

TEST(SaveIncremental, ChangedAndNewObjectsOnly) {
    std::string base = test::make_simple_pdf();
    auto opened = core::pdf::open_pdf(base, std::nullopt);
    ASSERT_TRUE(opened);
    QPDF& q = opened->document.qpdf();
    // 1 and 1.0 are the same number: rewriting the MediaBox with reals changes nothing.
    QPDFObjectHandle page = q.getAllPages().at(0);
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0.0 0 612.0 792]"));
    // A tiny change of a real number is still a change that must be saved.
    QPDFObjectHandle font = q.getObject(5, 0);
    font.replaceKey("/Widths", QPDFObjectHandle::parse("[1.00001]"));
    // The new object takes the next free number, which is why the check below asks the handle for
    // it.
    QPDFObjectHandle added = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Added true >>"));

    auto result = core::pdf::save_pdf_incremental(base, opened->document);
    ASSERT_TRUE(result);
    std::string update = update_of(base, *result);
    EXPECT_EQ(update.find("3 0 obj"), std::string::npos) << update;
    EXPECT_NE(update.find("5 0 obj"), std::string::npos) << update;
    // The object is saved although nothing refers to it.
    EXPECT_NE(update.find(std::to_string(added.getObjectID()) + " 0 obj"), std::string::npos) << update;
}

// The trailer keeps the file's identifier, and the update's Size covers every object.
TEST(SaveIncremental, TrailerCarriesIdAndSize) {
    std::string base = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                      "/Root 1 0 R /ID [<01020304> <05060708>]");
    Checked c = incremental_with_title(base, "T");
    EXPECT_NE(c.update.find("/ID [<01020304> <05060708>]"), std::string::npos) << c.update;
    // Size is one more than the highest object number. The file has objects 1 to 3 and the new
    // Info becomes 4, so 5.
    EXPECT_NE(c.update.find("/Size 5"), std::string::npos) << c.update;
    expect_sound_with_title(c.bytes, "T");
}

// A snapshot keeps object numbers, so it can stand in for the document it was taken of.
TEST(SaveIncremental, SnapshotGivesTheSameUpdate) {
    for (const char* name : {"006-pdflatex-outline_pdflatex-outline.pdf", "024-annotations_annotated_pdf.pdf"}) {
        std::string base = test::read_file(corpus_file(name));
        auto opened = core::pdf::open_pdf(base, std::nullopt);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(core::pdf::set_info_entry(opened->document, "Title", "Edited"));
        auto direct = core::pdf::save_pdf_incremental(base, opened->document);
        ASSERT_TRUE(direct);

        // The snapshot is taken after the direct save, so that save must have left the document as
        // it was edited.
        auto snapshot = core::pdf::serialize_pdf(opened->document);
        ASSERT_TRUE(snapshot);
        auto restored = core::pdf::open_pdf(*snapshot, std::nullopt);
        ASSERT_TRUE(restored);
        // The base is still the file as first opened, not the snapshot. Objects are matched with
        // it by number, so a snapshot that renumbered them would make them look changed and the
        // two updates would differ.
        auto via_snapshot = core::pdf::save_pdf_incremental(base, restored->document);
        ASSERT_TRUE(via_snapshot);
        EXPECT_EQ(*direct, *via_snapshot) << name;
    }
}

// An encrypted file's update is encrypted as the file is, for every handler revision: the
// new strings and streams under their objects' keys, the encryption dictionary and the
// identifier kept; every reader decrypts it with the file's password.
TEST(SaveIncremental, EncryptedFilesAreUpdatedWithTheirOwnEncryption) {
    test::TempDir dir;
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    struct Case {
        std::string name;
        // User password, owner password and key length come first, then options that choose the
        // cipher or the revision.
        std::vector<std::string> encrypt;  // qpdf's arguments after --encrypt
        std::string user;
        // The text by which qpdf's `--show-encryption` names the handler revision.
        std::string revision;
    };
    const Case cases[] = {
        {"RC4 40", {"user", "owner", "40"}, "user", "R = 2"},
        {"RC4 128", {"user", "owner", "128", "--use-aes=n"}, "user", "R = 3"},
        {"AES 128", {"user", "owner", "128", "--use-aes=y"}, "user", "R = 4"},
        {"AES 256, revision 5", {"user", "owner", "256", "--force-R5"}, "user", "R = 5"},
        {"AES 256", {"user", "owner", "256"}, "user", "R = 6"},
        {"AES 256 without a user password", {"", "owner", "256"}, "", "R = 6"},
    };
    const std::string words = "Words of the new stream";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is needed because qpdf refuses to write the RC4 variants without it; it stays
        // in for every case. The `--` added below ends the encryption arguments, so that the next
        // word is taken as the output file.
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", (dir / "plain.pdf").string(), "--encrypt"};
        argv.insert(argv.end(), c.encrypt.begin(), c.encrypt.end());
        argv.insert(argv.end(), {"--", (dir / "enc.pdf").string()});
        ASSERT_EQ(test::run(argv).exit_code, 0);
        const std::string base = test::read_file(dir / "enc.pdf");
        auto opened = core::pdf::open_pdf(base, c.user);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->encryption);
        auto& doc = opened->document;
        // Letters outside Latin-1 force the title into UTF-16, so a string that is not plain ASCII
        // goes through the encryption too.
        ASSERT_TRUE(core::pdf::set_info_entry(doc, "Title", "Zażółć title"));
        auto stream = doc.qpdf().makeIndirectObject(QPDFObjectHandle::newStream(&doc.qpdf(), words));
        // Hanging the stream on the catalog makes it reachable after reopening, and it also makes
        // the catalog a changed object.
        doc.qpdf().getRoot().replaceKey("/Extra", stream);
        // The save needs the password to derive the keys, so the one found at opening is passed
        // on.
        auto saved = core::pdf::save_pdf_incremental(base, doc, opened->encryption->password);
        ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());
        const std::string update = update_of(base, *saved);
        // Nothing new stands in the clear.
        EXPECT_EQ(update.find(words), std::string::npos);
        // The title must not stand there as hexadecimal digits either; these are the first ones of
        // what mutool shows further down once it has decrypted the string.
        EXPECT_EQ(update.find("FEFF005A0061"), std::string::npos);

        test::write_file(dir / "out.pdf", *saved);
        const std::string out = (dir / "out.pdf").string();
        auto check = test::run({"qpdf", "--password=" + c.user, "--check", out});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        // The revision must still be the file's own, as an update cannot change the encryption of
        // the bytes before it.
        EXPECT_NE(test::run({"qpdf", "--password=" + c.user, "--show-encryption", out}).out.find(c.revision),
                  std::string::npos);
        auto info = test::run({"pdfinfo", "-upw", c.user, out});
        EXPECT_NE(info.out.find("Title:           Zażółć title"), std::string::npos) << info.out;
        auto mutool = test::run({"mutool", "show", "-p", c.user, out, "trailer/Info/Title"});
        EXPECT_NE(mutool.out.find("FEFF005A0061017C00F3014201070020007400690074006C0065"), std::string::npos)
            << mutool.out;

        // The last reader is the program itself, which must get back both the stream's data and
        // the title.
        auto again = core::pdf::open_pdf(*saved, c.user);
        ASSERT_TRUE(again);
        auto root = again->document.qpdf().getRoot();
        EXPECT_EQ(core::pdf::buffer_string(root.getKey("/Extra").getStreamData()), words);
        EXPECT_EQ(again->document.qpdf().getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Zażółć title");
        // The identifier and the encryption dictionary stay the file's; no new object took its number.
        auto base_doc = core::pdf::load_pdf_raw(std::make_shared<const std::string>(base), c.user);
        // Both files are loaded the same way, so that their trailers can be compared entry by
        // entry.
        auto saved_doc = core::pdf::load_pdf_raw(std::make_shared<const std::string>(*saved), c.user);
        EXPECT_EQ(saved_doc.trailer().getKey("/ID").unparse(), base_doc.trailer().getKey("/ID").unparse());
        const auto encrypt = base_doc.trailer().getKey("/Encrypt").getObjGen();
        EXPECT_EQ(saved_doc.trailer().getKey("/Encrypt").getObjGen(), encrypt);
        // The leading line feed keeps the search to whole object numbers: without it, looking for
        // object 7 would also match object 17.
        EXPECT_EQ(update.find("\n" + std::to_string(encrypt.getObj()) + " 0 obj"), std::string::npos) << update;
    }
}

// A file that needs a password to open needs it for its update too; no sentence speaks of
// signatures.
TEST(SaveIncremental, AProtectedFileWithoutItsPasswordAsksForIt) {
    std::string locked = test::read_file(corpus_file("005-libreoffice-writer-password_libreoffice-writer-password.pdf"));
    // Opening with the password does not carry over to the save, which has to be given it again.
    auto opened = core::pdf::open_pdf(locked, "openpassword");
    ASSERT_TRUE(opened);
    // No password at all and a wrong one are different errors, so that a caller can tell whether
    // to ask for the first time or once more.
    auto r = core::pdf::save_pdf_incremental(locked, opened->document);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::pdf::CoreErrorKind::PasswordRequired);
    auto wrong = core::pdf::save_pdf_incremental(locked, opened->document, "not it");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, core::pdf::CoreErrorKind::WrongPassword);
    EXPECT_EQ(core::pdf::core_error_text(r.error()).find("signature"), std::string::npos);
}

// Through the probe, as a person checking the program would: the update opens with the file's
// password and shows the new title.
TEST(SaveIncremental, ProbeUpdatesAProtectedFileWithItsPassword) {
    test::TempDir dir;
    fs::path out = dir / "out.pdf";
    const fs::path in = corpus_file("005-libreoffice-writer-password_libreoffice-writer-password.pdf");
    // Runs the program as a process of its own, so the command line's password and title options
    // are covered as well.
    auto r = test::run({test::probe_path().string(), "incremental", in.string(), out.string(), "--password",
                        "openpassword", "--set-title", "X"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Only as many bytes as the input has are compared; the rest is the update.
    EXPECT_EQ(test::read_file(out).substr(0, fs::file_size(in)), test::read_file(in));
    auto info = test::run({"pdfinfo", "-upw", "openpassword", out.string()});
    // The line feed ends the match, so the title has to be exactly `X` and not merely start with
    // it.
    EXPECT_NE(info.out.find("Title:           X\n"), std::string::npos) << info.out;
    EXPECT_NE(test::run({"pdfinfo", out.string()}).exit_code, 0);  // still protected
}

}  // namespace
