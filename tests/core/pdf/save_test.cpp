// Snapshots, the full save with its metadata and protection, and saving to a file.
#include "core/pdf/document.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/pdf/writer.hpp"
#include "support/test_support.hpp"

#include <qpdf/Buffer.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A one-page file with an Info dictionary and a metadata stream in its catalog.
std::string file_with_metadata(const std::string& info_entries, const std::string& id = "") {
    // Object numbers follow the order of the list below: 4 is the content, 5 the font, 6 the old
    // XMP packet, 7 the Info dictionary built from info_entries, and 8 a string that an entry can
    // point to, as /Title 8 0 R does. The id text is appended to the trailer as it stands, so it
    // has to bring its own leading space and key.
    std::string content = "BT /F1 12 Tf 72 700 Td (Body) Tj ET";
    std::string old_xmp = "<x:xmpmeta>OLD-PACKET</x:xmpmeta>";
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(old_xmp.size()) + " >>\nstream\n" +
                old_xmp + "\nendstream",
            "<< " + info_entries + " >>",
            "(a referenced title)",
        },
        "/Root 1 0 R /Info 7 0 R" + id);
}

// Both views of one save: bytes for searching the raw file, doc for reading entries that a search
// cannot find once they lie in compressed object streams.
struct Saved {
    std::string bytes;
    core::pdf::PdfDocument doc;
};

// Saves without protection and parses the result again. A refused save throws, which gtest reports
// as a failure of the calling test; an ASSERT macro would not compile here, since those need a
// function that returns void.
Saved save_and_reopen(core::pdf::PdfDocument& doc) {
    auto bytes = core::pdf::save_pdf(doc, std::nullopt);
    if (!bytes) throw std::runtime_error(core::pdf::core_error_text(bytes.error()));
    return Saved{*bytes, test::parse(*bytes)};
}

// Gives the decoded packet, or an empty string when the catalog has no metadata stream. A check
// that some text is absent therefore also holds when there is no packet at all.
std::string xmp_of(core::pdf::PdfDocument& doc) {
    QPDFObjectHandle md = doc.qpdf().getRoot().getKey("/Metadata");
    if (!md.isStream()) return {};
    auto data = md.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string info_string(core::pdf::PdfDocument& doc, const char* key) {
    QPDFObjectHandle info = doc.trailer().getKey("/Info");
    QPDFObjectHandle v = info.isDictionary() ? info.getKey(key) : QPDFObjectHandle::newNull();
    return v.isString() ? v.getStringValue() : std::string("<none>");
}

// A flag clears or sets its bits in a negative 32-bit number. Printing owns two of them, 4 and
// 2048, so print_only is -3392 + 4 + 2048 = -1340. With everything allowed only the two lowest
// bits are clear, which gives -4. The bit worth 512, extraction for accessibility, stays set even
// in -3392.
TEST(PermissionValue, FlagsToP) {
    core::pdf::Permissions none{false, false, false, false, false, false};
    core::pdf::Permissions all;
    core::pdf::Permissions print_only = none;
    print_only.print = true;
    EXPECT_EQ(core::pdf::permission_value(none), -3392);
    EXPECT_EQ(core::pdf::permission_value(all), -4);
    EXPECT_EQ(core::pdf::permission_value(print_only), -1340);
}

TEST(TemporaryFile, NewUniqueAndBesideTheTarget) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    test::write_file(target, "old");
    // The mode is set explicitly so that the check below does not depend on the umask of whoever
    // runs the tests.
    chmod(target.c_str(), 0640);
    std::vector<fs::path> made;
    for (int i = 0; i < 3; ++i) {
        // The files of earlier rounds are still in the folder, so each call has to find a name
        // that is not taken yet.
        auto tmp = core::pdf::create_temporary_beside(target);
        ASSERT_TRUE(tmp) << core::pdf::core_error_text(tmp.error());
        made.push_back(tmp->path);
        struct stat st {};
        ASSERT_EQ(fstat(tmp->fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // The mask 07777 takes in the set-user, set-group and sticky bits, so none of these may
        // appear on the temporary file either.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions";
        // The descriptor belongs to the caller. Closing it leaves the file itself in place, which
        // is why three are still counted after the loop.
        close(tmp->fd);
        EXPECT_EQ(tmp->path.parent_path(), dir.path());
        EXPECT_TRUE(core::pdf::is_temporary_for(target, tmp->path)) << tmp->path;
        // A temporary belongs to one target: the name must carry enough of the target's name that
        // a neighbour in the same folder does not claim it.
        EXPECT_FALSE(core::pdf::is_temporary_for(dir / "Other.pdf", tmp->path)) << tmp->path;
    }
    // std::unique only drops equal neighbours, so the paths are sorted first; it returns the end
    // of the list when there were no duplicates.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "every name is new";
    EXPECT_EQ(test::temporaries_beside(target).size(), 3u);
    // Without the leading dot and the changing middle part, a name is not taken for one of this
    // target's temporaries, even though it ends in the same suffix.
    EXPECT_FALSE(core::pdf::is_temporary_for(target, dir / "Report.pdf.tmp~"));
    // A name past the file system's limit still gives a temporary name within it.
    const fs::path long_target = dir / (std::string(250, 'x') + ".pdf");
    // The target's own name has 254 characters, just under the usual limit of 255. A dot, a unique
    // part and a suffix would pass that limit, so the name has to be shortened, and
    // is_temporary_for must still recognise the shortened form.
    auto tmp = core::pdf::create_temporary_beside(long_target);
    ASSERT_TRUE(tmp) << core::pdf::core_error_text(tmp.error());
    close(tmp->fd);
    EXPECT_TRUE(core::pdf::is_temporary_for(long_target, tmp->path));
}

// Whoever can write into the folder of a save can plant links at the names a writer uses:
// the writer follows none, and the file a link points at stays as it was.
TEST(TemporaryFile, PlantedLinksAreNeverFollowed) {
    test::TempDir dir;
    const fs::path victim = dir / "victim.txt";
    test::write_file(victim, "precious");
    const std::string pdf = test::make_simple_pdf();
    const fs::path input = dir / "in.pdf";
    test::write_file(input, pdf);
    // One row for each way of writing a file, so that direct calls and whole probe commands face
    // the same planted links.
    struct Case {
        std::string name;
        // Takes the target path and writes there. An ASSERT that fails inside such a function ends
        // only that function, so the checks after the call in the loop still run.
        std::function<void(const fs::path&)> write;
    };
    const std::vector<Case> cases = {
        {"write_file_atomically",
         [&](const fs::path& t) { ASSERT_TRUE(core::pdf::write_file_atomically(t, "new bytes")); }},
        {"save_pdf_file",
         [&](const fs::path& t) {
             core::pdf::PdfDocument doc = test::parse(pdf);
             ASSERT_TRUE(core::pdf::save_pdf_file(doc, t, std::nullopt));
         }},
        {"probe save", [&](const fs::path& t) {
             // This runs as a separate process, so the links are met by the complete command, from
             // its arguments to the finished file.
             EXPECT_EQ(test::run({test::probe_path().string(), "save", input.string(), t.string()}).exit_code, 0);
         }},
        {"probe snapshot", [&](const fs::path& t) {
             EXPECT_EQ(test::run({test::probe_path().string(), "snapshot", input.string(), t.string()}).exit_code, 0);
         }},
        {"probe incremental", [&](const fs::path& t) {
             EXPECT_EQ(test::run({test::probe_path().string(), "incremental", input.string(), t.string(),
                                  "--set-title", "T"})
                           .exit_code,
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / "out.pdf";
        // Each case has to create the target itself; a file left by the case before would let a
        // writer that did nothing pass.
        fs::remove(target);
        // The names writers used before, a dangling one, and one at a name of the new form.
        for (const char* planted : {"out.pdf.tmp~", ".out.pdf.tmp~", "out.tmp~", ".out.pdf.AAAAAAAAAAAA.tmp~"}) {
            // create_symlink fails when the name already exists, so the link of the case before is
            // removed first.
            fs::remove(dir / planted);
            fs::create_symlink(victim, dir / planted);
        }
        c.write(target);
        // All planted links point at this one file, so a write through any of them would show
        // here.
        EXPECT_EQ(test::read_file(victim), "precious");
        // symlink_status looks at the name itself and does not follow a link. With plain status, a
        // link to a regular file would pass as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_NE(test::read_file(target), "precious");
        // The planted links stay links; nothing else is left behind.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "out.pdf.tmp~")));
        // The planted name with twelve letters has the form of a real temporary, so it may be
        // listed here. It has to be a link still; a regular file in this list would be a temporary
        // that the save left behind.
        for (const auto& left : test::temporaries_beside(target))
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(left))) << left;
    }
    // A link planted at the target itself is replaced, not written through.
    const fs::path linked = dir / "linked.pdf";
    // Here the link exists before the write and stands at the final name. A rename replaces the
    // name itself, so the link goes and the file it pointed at keeps its content.
    fs::create_symlink(victim, linked);
    ASSERT_TRUE(core::pdf::write_file_atomically(linked, "new bytes"));
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_EQ(test::read_file(linked), "new bytes");
}

// A write that fails after the temporary file was made removes it; the target stays.
TEST(ReplaceFile, FailuresLeaveNoTemporaryAndTheTargetAlone) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    test::write_file(target, "original bytes");
    // replace_file is given the target, a function that fills the temporary file through its
    // descriptor, and a function that answers whether the job was cancelled.
    auto failed = core::pdf::replace_file(
        target,
        [](int fd) -> core::pdf::CoreResult<void> {
            // Some bytes really reach the temporary file before the error is returned, so the
            // clean-up is tried on a file that is half written and not on an empty one. If this
            // first write fails, its own error is passed on.
            if (auto w = core::pdf::write_to_descriptor(fd, "half of a file"); !w) return w;
            return std::unexpected(core::pdf::CoreError::io_error(std::make_error_code(std::errc::no_space_on_device)));
        },
        [] { return false; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, core::pdf::CoreErrorKind::Io);
    EXPECT_EQ(test::read_file(target), "original bytes");
    EXPECT_TRUE(test::temporaries_beside(target).empty());
    // No folder to make the temporary file in.
    auto nowhere = core::pdf::write_file_atomically(dir / "missing" / "Report.pdf", "bytes");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, core::pdf::CoreErrorKind::Io);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Quotation marks stay as they are, so the result fits text between tags but not a quoted
// attribute value.
TEST(XmlEscape, ElementContent) { EXPECT_EQ(core::pdf::xml_escape("Tom & Jerry <1> \"q\""), "Tom &amp; Jerry &lt;1&gt; \"q\""); }

TEST(SavePdf, WithoutInfoOrMetadataOnlyTheModifyDate) {
    core::pdf::PdfDocument doc = test::parse(test::make_simple_pdf());
    Saved saved = save_and_reopen(doc);
    // A file that had no Info dictionary does not gain one by being saved; the time of the save is
    // recorded in the XMP packet alone.
    EXPECT_FALSE(saved.doc.trailer().hasKey("/Info"));
    std::string xmp = xmp_of(saved.doc);
    // The pattern runs from the opening tag of the description to its closing tag, so it matches
    // only when the modify date is the sole entry. The final Z means the time is in UTC.
    EXPECT_TRUE(std::regex_search(xmp, std::regex("<rdf:Description[^>]*><xmp:ModifyDate>\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                                                  "\\d\\d:\\d\\dZ</xmp:ModifyDate></rdf:Description>")))
        << xmp;
    // With a start position of 0, rfind can match only at the very beginning, so this tests what
    // the packet starts with. The three bytes in the begin attribute are the UTF-8 byte order
    // mark.
    EXPECT_EQ(xmp.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n", 0), 0u);
    EXPECT_TRUE(xmp.ends_with("</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
}

TEST(SavePdf, InfoDatesProducerAndXmp) {
    core::pdf::PdfDocument doc =
        test::parse(file_with_metadata("/Title (Tom & Jerry <1>) /Author (Ann) /Creator (Writer) "
                                       "/CreationDate (D:19990101000000Z) /Producer (old)"));
    Saved saved = save_and_reopen(doc);
    // An existing creation date is kept as it was, while the modification date and the producer
    // are written anew by the save.
    EXPECT_EQ(info_string(saved.doc, "/CreationDate"), "D:19990101000000Z");
    EXPECT_TRUE(std::regex_match(info_string(saved.doc, "/ModDate"), std::regex("D:\\d{14}Z")));
    // The producer carries the program's version, so this text and the one expected in the XMP
    // below have to change together with that version.
    EXPECT_EQ(info_string(saved.doc, "/Producer"), "Pelagrin PDF 0.3.0");

    std::string xmp = xmp_of(saved.doc);
    // The title goes through the XML escaping, and the packet must agree with the Info dictionary:
    // title, author, creator and producer are each looked for in their XMP form.
    EXPECT_NE(xmp.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Tom &amp; Jerry &lt;1&gt;</rdf:li>"),
              std::string::npos)
        << xmp;
    EXPECT_NE(xmp.find("<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"), std::string::npos);
    EXPECT_NE(xmp.find("<xmp:CreatorTool>Writer</xmp:CreatorTool>"), std::string::npos);
    EXPECT_NE(xmp.find("<pdf:Producer>Pelagrin PDF 0.3.0</pdf:Producer>"), std::string::npos);
    EXPECT_NE(xmp.find("<xmp:MetadataDate>"), std::string::npos);
    // The previous packet is unreachable now and gone from the file.
    EXPECT_EQ(saved.bytes.find("OLD-PACKET"), std::string::npos);
    // The caller's document is not touched by a save.
    EXPECT_EQ(info_string(doc, "/Producer"), "old");
}

// Saving from the document's own bytes (its serialisation after an edit, or the file it was
// read from) writes what saving the model writes, and leaves the model alone.
TEST(SavePdf, FromTheDocumentsOwnBytesWritesWhatTheModelWould) {
    core::pdf::PdfDocument doc = test::parse(file_with_metadata("/Title (Old) /Producer (old)"));
    // The edit has to come before the snapshot. save_pdf_from takes the bytes it is given as the
    // state of the document, so a change made after serialising would be missing from them.
    ASSERT_TRUE(core::pdf::set_info_entry(doc, "Title", std::string_view("New")));
    auto snapshot = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(snapshot);
    // The bytes are handed over in a shared pointer to a constant string, so they can be shared
    // without being altered.
    auto from = core::pdf::save_pdf_from(doc, std::make_shared<const std::string>(*snapshot), std::nullopt);
    auto plain = core::pdf::save_pdf(doc, std::nullopt);
    ASSERT_TRUE(from);
    ASSERT_TRUE(plain);
    auto from_doc = test::parse(*from);
    auto plain_doc = test::parse(*plain);
    for (const char* key : {"/Title", "/Producer", "/CreationDate"})
        EXPECT_EQ(info_string(from_doc, key), info_string(plain_doc, key)) << key;
    EXPECT_EQ(info_string(from_doc, "/Title"), "New");
    // Equal counts show that neither way carries along an object that the other one drops.
    EXPECT_EQ(from_doc.qpdf().getAllObjects().size(), plain_doc.qpdf().getAllObjects().size());
    EXPECT_EQ(from->size(), plain->size());  // the same objects; only the dates' digits and the ID differ
    EXPECT_EQ(info_string(doc, "/Producer"), "old");
}

TEST(SavePdf, CreationDateDefaultsToModDate) {
    // The Info dictionary exists but has no /CreationDate, so the save fills it in with the same
    // moment that it writes as /ModDate.
    core::pdf::PdfDocument doc = test::parse(file_with_metadata("/Subject (s)"));
    Saved saved = save_and_reopen(doc);
    EXPECT_EQ(info_string(saved.doc, "/CreationDate"), info_string(saved.doc, "/ModDate"));
}

TEST(SavePdf, TitlesLeftOutOfXmp) {
    // Object 8 is a proper string, yet a title held by reference is left out of the packet just as
    // an empty title is.
    for (std::string entries : {"/Title 8 0 R", "/Title ()"}) {
        core::pdf::PdfDocument doc = test::parse(file_with_metadata(entries));
        Saved saved = save_and_reopen(doc);
        EXPECT_EQ(xmp_of(saved.doc).find("dc:title"), std::string::npos) << entries;
    }
}

// Control characters may stand in PDF text strings but never in XML; PDFDocEncoding
// characters (0x80 is a bullet) come out as themselves.
TEST(SavePdf, XmpHoldsOnlyXmlCharacters) {
    // The doubled backslashes put octal escapes into the PDF string, whose bytes are then a, 1, b,
    // 0x80, c. Byte 1 is dropped, and 0x80 becomes the bullet U+2022, which is E2 80 A2 in UTF-8.
    core::pdf::PdfDocument doc = test::parse(file_with_metadata("/Title (a\\001b\\200c)"));
    Saved saved = save_and_reopen(doc);
    std::string xmp = xmp_of(saved.doc);
    // The literal is split before the last c because a hex escape takes in every hex digit that
    // follows, and c is one.
    EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">ab\xE2\x80\xA2" "c</rdf:li>"), std::string::npos) << xmp;
}

TEST(SavePdf, FileIdentifiers) {
    // The ID text begins with a space because it is joined directly to the end of the /Info
    // reference in the trailer.
    core::pdf::PdfDocument with_id = test::parse(file_with_metadata("", " /ID [<0a0b> <0c0d>]"));
    Saved a = save_and_reopen(with_id);
    QPDFObjectHandle id = a.doc.trailer().getKey("/ID");
    ASSERT_TRUE(id.isArray());
    ASSERT_EQ(id.getArrayNItems(), 2);
    // The first part names the file for good and survives the save. The second names this state of
    // it, so the old 0c0d must be replaced by a new value of 16 bytes.
    EXPECT_EQ(id.getArrayItem(0).getStringValue(), std::string("\x0a\x0b"));
    EXPECT_NE(id.getArrayItem(1).getStringValue(), std::string("\x0c\x0d"));
    EXPECT_EQ(id.getArrayItem(1).getStringValue().size(), 16u);

    core::pdf::PdfDocument without = test::parse(test::make_simple_pdf());
    Saved b = save_and_reopen(without);
    QPDFObjectHandle id2 = b.doc.trailer().getKey("/ID");
    ASSERT_TRUE(id2.isArray());
    // With no earlier ID to keep, the file starts its life with this save and both parts are the
    // same.
    EXPECT_EQ(id2.getArrayItem(0).getStringValue(), id2.getArrayItem(1).getStringValue());
}

TEST(SavePdf, PlainSaveUsesObjectStreamsAndAnXrefStream) {
    core::pdf::PdfDocument doc = test::parse(file_with_metadata("/Title (t)"));
    Saved saved = save_and_reopen(doc);
    // Searching the raw bytes works for these two names because a stream's dictionary is written
    // in the clear, even when the stream's data is compressed.
    EXPECT_NE(saved.bytes.find("/ObjStm"), std::string::npos);
    EXPECT_NE(saved.bytes.find("/XRef"), std::string::npos);
    EXPECT_EQ(saved.bytes.rfind("%PDF-1.7", 0), 0u) << "the file's own version";
}

// The header keeps the file's version unless what is written needs more: object streams
// 1.5, AES-256 1.7 with an extension level (or 2.0 where the file had it).
TEST(SavePdf, HeaderKeepsTheVersionUnlessTheSaveNeedsMore) {
    // One row for each starting version: what the header of the input says, whether AES-256
    // protection is asked for, and what the header of the saved file must say.
    struct Case {
        std::string version;
        bool protect;
        std::string written;
    };
    for (const Case& c : {Case{"1.3", false, "1.5"}, Case{"1.4", false, "1.5"}, Case{"1.6", false, "1.6"},
                          Case{"1.7", false, "1.7"}, Case{"2.0", false, "2.0"}, Case{"1.4", true, "1.7"},
                          Case{"2.0", true, "2.0"}}) {
        SCOPED_TRACE(c.version + (c.protect ? " protected" : ""));
        const std::string file = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                                "/Root 1 0 R", c.version);
        auto opened = core::pdf::open_pdf(file, std::nullopt);
        ASSERT_TRUE(opened);
        test::TempDir dir;
        std::optional<core::pdf::Protection> protection;
        // The fields are the user password, the owner password and the permissions; an empty owner
        // password means that none was chosen, and {} allows everything.
        if (c.protect) protection = core::pdf::Protection{"pw", "", {}};
        ASSERT_TRUE(core::pdf::save_pdf_file(opened->document, dir / "out.pdf", protection));
        const std::string bytes = test::read_file(dir / "out.pdf");
        // The first line is exactly nine characters long: five for %PDF-, three for the version
        // and one for the line end.
        EXPECT_EQ(bytes.substr(0, 9), "%PDF-" + c.written + "\n") << bytes.substr(0, 9);
        // Saving to a file also updates the open document, so the version it reports afterwards is
        // the one now on disk.
        EXPECT_EQ(opened->document.version(), c.written);
        // In PDF 1.7 AES-256 is an extension and has to be declared as one, while in 2.0 it is
        // part of the standard; the 2.0 row therefore has no such entry to look for.
        if (c.protect && c.written == "1.7") {
            EXPECT_NE(bytes.find("/ExtensionLevel"), std::string::npos);
        }
    }
}

// What other readers would read otherwise goes as they read it: a '#' in a name escaped,
// a real too long for a reader's lexer as its value, so the object stream holding the
// catalog and the page tree is not lost to them.
TEST(SavePdf, NamesWithHashAndOverlongRealsReadBackAsWritten) {
    // The number has 22 decimals followed by 5000 ones, far longer than any precision a reader
    // keeps, so cutting it changes its value by next to nothing.
    const std::string pi = "3.14159265358979323846" + std::string(5000, '1');
    const std::string content = "BT /#23F1 12 Tf 20 100 Td (Hash font) Tj ET";
    const std::string file = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /Odd /#23Sqt#20x /Huge " + std::string(60, '9') + ".5 >>",
         "<< /Type /Pages /Count 1 /Kids [3 0 R] /Pi " + pi + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /#23F1 << /Type /Font "
         "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R /Arr [/a#23b " + pi + "] >>",
         test::stream_object(content)},
        "/Root 1 0 R");
    auto opened = core::pdf::open_pdf(file, std::nullopt);
    ASSERT_TRUE(opened);
    auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
    ASSERT_TRUE(saved);
    auto doc = test::parse(*saved);
    auto root = doc.qpdf().getRoot();
    // In the input #23 stands for the character # and #20 for a space. Written back without the
    // escape, #Sq would be read as a broken hex pair, so this round trip shows that the escape was
    // put back.
    EXPECT_EQ(root.getKey("/Odd").getName(), "/#Sqt x");
    // Sixty nines are about 1e60, beyond the range of a single precision float, so the value is
    // held at the largest such number. The tolerance of 1e25 is tiny beside 3.4e38 and only allows
    // for the digits lost in writing.
    EXPECT_NEAR(root.getKey("/Huge").getNumericValue(), 3.4028234663852886e38, 1e25);  // the largest PDF real
    auto pages = root.getKey("/Pages");
    // getRealValue returns the number as text, so this fixes the written form too: 14 decimals and
    // no more.
    EXPECT_EQ(pages.getKey("/Pi").getRealValue(), "3.14159265358979");
    auto page = doc.qpdf().getAllPages().at(0);
    EXPECT_EQ(page.getKey("/Arr").getArrayItem(0).getName(), "/a#b");
    EXPECT_TRUE(page.getKey("/Resources").getKey("/Font").hasKey("/#F1"));

    test::TempDir dir;
    test::write_file(dir / "saved.pdf", *saved);
    // qpdf both wrote and read the file so far. MuPDF reads it with a parser of its own and finds
    // the page only if it can read the page tree.
    auto info = test::run({"mutool", "info", (dir / "saved.pdf").string()});
    EXPECT_NE(info.out.find("Pages: 1"), std::string::npos) << info.out;
    // Drawing the text needs the font name in the resources and the one in the content stream to
    // lead to the same font, both by way of the escaped #.
    auto text = test::run({"mutool", "draw", "-q", "-F", "txt", (dir / "saved.pdf").string(), "1"});
    EXPECT_NE(text.out.find("Hash font"), std::string::npos) << text.out;
    auto check = test::run({"qpdf", "--check", (dir / "saved.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

TEST(SavePdf, StreamsCompressedOnlyWhenWorthIt) {
    std::string tiny = "q Q";
    // The first two letters are swapped for a percent sign and a space below, which makes the
    // whole stream one PDF comment and keeps its length at the declared 2000 bytes.
    std::string big(2000, 'A');
    std::string bytes = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
         "<< /Length 3 >>\nstream\n" + tiny + "\nendstream",
         "<< /Length 2000 >>\nstream\n% " + big.substr(2) + "\nendstream"},
        "/Root 1 0 R");
    core::pdf::PdfDocument doc = test::parse(bytes);
    Saved saved = save_and_reopen(doc);
    QPDFObjectHandle page = saved.doc.qpdf().getAllPages().at(0);
    QPDFObjectHandle contents = page.getKey("/Contents");
    // Deflating the three bytes of q Q would add more than it saves, so that stream stays without
    // a filter, while the 2000 bytes of repeated letters shrink to a small part.
    EXPECT_FALSE(contents.getArrayItem(0).getDict().hasKey("/Filter"));
    EXPECT_TRUE(contents.getArrayItem(1).getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
}

// Gives each test its own folder and a save function that writes a protected one-page file to out,
// which the test then examines with outside programs or opens again.
class ProtectedSave : public testing::Test {
protected:
    test::TempDir dir;
    // This is initialised from dir, so it has to stay declared after it: members are set up in the
    // order of their declaration.
    fs::path out = dir / "protected.pdf";

    // The ASSERT inside ends only this function. The test that called it goes on and then fails at
    // its own checks of the missing file.
    void save(const core::pdf::Protection& protection) {
        core::pdf::PdfDocument doc = test::parse(test::make_simple_pdf("Secret words"));
        auto r = core::pdf::save_pdf_file(doc, out, protection);
        ASSERT_TRUE(r) << core::pdf::core_error_text(r.error());
    }
};

TEST_F(ProtectedSave, Aes256WithChosenPermissions) {
    // The two passwords differ, so it can be told which rights each of them gives.
    core::pdf::Protection p{"user-pw", "owner-pw", {}};
    p.permissions.print = false;
    p.permissions.copy = false;
    save(p);

    auto shown = test::run({"qpdf", "--show-encryption", "--password=user-pw", out.string()});
    EXPECT_EQ(shown.exit_code, 0) << shown.out;
    // Revision 6 is the security handler that PDF 2.0 defines for AES-256.
    EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("P = " + std::to_string(core::pdf::permission_value(p.permissions))), std::string::npos)
        << shown.out;
    // The single print flag governs both printing bits, so taking it away also denies printing in
    // high resolution. Annotations were not restricted and must still be allowed.
    EXPECT_NE(shown.out.find("print high resolution: not allowed"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("extract for any purpose: not allowed"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("modify annotations: allowed"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("stream encryption method: AESv3"), std::string::npos) << shown.out;

    std::string bytes = test::read_file(out);
    // A protected save does without object streams, unlike a plain one. The name would be visible
    // if it were there, because encryption covers strings and stream data but not the names in a
    // dictionary.
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(bytes.find("Secret words"), std::string::npos);

    // Another reader is tried with and without the password. The low resolution only keeps the
    // drawing quick.
    EXPECT_NE(test::run({"pdftoppm", "-r", "10", out.string(), (dir / "noauth").string()}).exit_code, 0);
    EXPECT_EQ(test::run({"pdftoppm", "-r", "10", "-upw", "user-pw", out.string(), (dir / "auth").string()}).exit_code,
              0);

    auto reopened = core::pdf::open_pdf(bytes, "user-pw");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->was_encrypted);
    ASSERT_TRUE(reopened->permissions);
    // The permissions read back have to equal the ones chosen, flag by flag, and not only look
    // right in the output of qpdf.
    EXPECT_EQ(*reopened->permissions, p.permissions);
    EXPECT_EQ(core::pdf::open_pdf(bytes, std::nullopt).error().kind, core::pdf::CoreErrorKind::PasswordRequired);
}

// Restrictions without an owner password get a random one: the user password alone must
// not carry owner rights, or the restrictions would mean nothing.
TEST_F(ProtectedSave, RestrictionsWithoutOwnerPasswordStayBinding) {
    core::pdf::Protection p{"user-pw", "", {}};
    p.permissions.modify = false;
    save(p);
    // qpdf says in which role the supplied password was accepted. Both lines are checked because
    // one password can hold both roles, and then the user line alone would prove nothing.
    auto shown = test::run({"qpdf", "--show-encryption", "--password=user-pw", out.string()});
    EXPECT_EQ(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Supplied password is user password"), std::string::npos) << shown.out;
}

TEST_F(ProtectedSave, NoRestrictionsUserPasswordIsOwnerToo) {
    // Nothing is restricted here, so there is nothing for a separate owner password to protect,
    // and the one password is accepted in the owner's role.
    save(core::pdf::Protection{"only-pw", "", {}});
    auto shown = test::run({"qpdf", "--show-encryption", "--password=only-pw", out.string()});
    EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
}

TEST_F(ProtectedSave, NonAsciiPasswordIsPreparedForTheNewerHandler) {
    // The escapes are the UTF-8 bytes of an a and an o with two dots, which the AES-256 handler
    // takes as Unicode text.
    save(core::pdf::Protection{"p\xC3\xA4ssw\xC3\xB6rd", "", {}});
    std::string bytes = test::read_file(out);
    auto reopened = core::pdf::open_pdf(bytes, "p\xC3\xA4ssw\xC3\xB6rd");
    ASSERT_TRUE(reopened) << core::pdf::core_error_text(reopened.error());
    // open_pdf alone could share a mistake with the code that saved the file and still open it, so
    // qpdf's command is given the same password as well.
    auto check = test::run({"qpdf", "--check", "--password=p\xC3\xA4ssw\xC3\xB6rd", out.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

TEST(SavePdfFile, FailedWriteLeavesTargetUntouched) {
    test::TempDir dir;
    fs::path target = dir / "Report.pdf";
    test::write_file(target, "original bytes");
    // The rename cannot replace the target: the target is a folder now, holding a file.
    fs::path folder_target = dir / "Folder.pdf";
    fs::create_directory(folder_target);
    test::write_file(folder_target / "inside.txt", "keep me");
    core::pdf::PdfDocument doc = test::parse(test::make_simple_pdf());
    // The temporary file can be written without trouble, since the folder around it is writable.
    // The failure comes at the last step, because a file cannot be renamed over a folder.
    auto r = core::pdf::save_pdf_file(doc, folder_target, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::pdf::CoreErrorKind::Io);
    EXPECT_EQ(test::read_file(folder_target / "inside.txt"), "keep me");
    EXPECT_TRUE(test::temporaries_beside(folder_target).empty());
    EXPECT_EQ(test::read_file(target), "original bytes");
}

// In a sticky folder another user's file cannot be replaced by a rename, so the rename
// fails after the temporary file was written. Root ignores that rule: the save runs as
// an unprivileged user.
TEST(SavePdfFile, FailedRenameLeavesTargetUntouchedAndNoTemporaryFile) {
    // Only root can start a process as another user, and setpriv is the tool that does it; without
    // both, the situation cannot be set up.
    TEST_NEEDS(geteuid() == 0 && test::run({"setpriv", "--version"}).exit_code == 0,
               "root and setpriv, to run the save as another user");
    test::TempDir dir;
    fs::path folder = dir / "shared";
    fs::create_directory(folder);
    // The mode lets everyone create files in the folder, but its sticky bit lets only the owner of
    // a file, the owner of the folder or root rename over that file.
    chmod(folder.c_str(), 01777);
    // The other user has to be able to pass through the outer folder and read the input; otherwise
    // the save would fail before it ever came to the rename.
    chmod(dir.path().c_str(), 0755);
    fs::path input = dir / "in.pdf";
    test::write_file(input, test::make_simple_pdf());
    chmod(input.c_str(), 0644);
    fs::path target = folder / "Report.pdf";
    test::write_file(target, "original bytes");
    chmod(target.c_str(), 0644);

    // The group is changed and the additional groups are dropped together with the user, so no
    // right of root's groups is left to the child.
    auto r = test::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", test::probe_path().string(),
                        "save", input.string(), target.string()});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The output has to begin with the error, so nothing may be printed before it. Exit code 1
    // marks a failure the program reported itself.
    EXPECT_EQ(r.out.rfind("error: File error: ", 0), 0u) << r.out;
    EXPECT_EQ(test::read_file(target), "original bytes");
    EXPECT_TRUE(test::temporaries_beside(target).empty());
}

// A one-page file whose content stream is larger than the pieces a save writes at a time,
// and that deflating does not shrink to one piece either.
std::string file_with_long_content() {
    std::string content;
    // The fixed start value gives the same bytes on each run, and the product wraps around at 32
    // bits, which is well defined for an unsigned type. The digits vary enough that compression
    // gains little.
    std::uint32_t x = 12345;
    while (content.size() < 400'000) {
        x = x * 1103515245u + 12345u;
        // Each line is a complete move operator with two numbers, so the stream stays valid page
        // content at any length.
        content += std::to_string(x >> 8) + " 0 m\n";
    }
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                           "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                               "\nendstream"},
                          "/Root 1 0 R");
}

// What a save writes into the file as it goes is what save_pdf answers, for the document
// kept (save_pdf_file) and for one given away (save_owned_pdf_file), plain and protected;
// the document then says the version written.
TEST(SavePdfFile, WritesWhatSavePdfGives) {
    const std::string source = file_with_long_content();
    std::string content;
    {
        // The expected content is read through qpdf with the same decoding as the saved file's
        // content later on, so the two strings can be compared byte for byte. Object 4 is the
        // content stream.
        auto doc = test::parse(source);
        content = core::pdf::buffer_string(doc.qpdf().getObject(4, 0).getStreamData(qpdf_dl_generalized));
    }
    // Case holds only a reference to its protection, so these two have to be named variables that
    // outlive the loop; a temporary would be gone by the time it is used.
    const std::optional<core::pdf::Protection> none;
    const std::optional<core::pdf::Protection> aes = core::pdf::Protection{"pw", "owner", {}};
    struct Case {
        const char* name;
        bool owned;
        const std::optional<core::pdf::Protection>& protection;
    };
    for (const Case& c : {Case{"kept, plain", false, none}, Case{"kept, AES-256", false, aes},
                          Case{"owned, plain", true, none}, Case{"owned, AES-256", true, aes}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path target = dir / "out.pdf";
        // The reference and the document to be saved are parsed separately. A save changes what
        // its document reports as its version, and the owned form is free to use its document up,
        // so neither may influence the other.
        auto reference = test::parse(source);
        auto expected = core::pdf::save_pdf(reference, c.protection);
        ASSERT_TRUE(expected);
        auto doc = test::parse(source);
        auto saved = c.owned ? core::pdf::save_owned_pdf_file(doc, target, c.protection)
                             : core::pdf::save_pdf_file(doc, target, c.protection);
        ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());
        const std::string written = test::read_file(target);
        // More than 128 KiB have to remain after compression; a small file could go out in one
        // piece, and writing in several would not be tried at all.
        EXPECT_GT(written.size(), 2u * 65536);
        EXPECT_EQ(written.size(), expected->size());  // only the dates' digits, the ID and the keys differ
        EXPECT_EQ(written.substr(0, 9), expected->substr(0, 9));
        // The header line is cut at its first line end, whichever kind it is, and compared with
        // the version the document reports after the save.
        EXPECT_EQ("%PDF-" + doc.version(), written.substr(0, written.find_first_of("\r\n")));
        EXPECT_TRUE(test::temporaries_beside(target).empty());
        auto reopened = core::pdf::open_pdf(written, c.protection ? std::optional<std::string_view>("pw") : std::nullopt);
        ASSERT_TRUE(reopened) << core::pdf::core_error_text(reopened.error());
        auto pages = core::pdf::page_ids(reopened->document);
        ASSERT_EQ(pages.size(), 1u);
        auto contents = reopened->document.qpdf().getObject(pages[0]).getKey("/Contents");
        EXPECT_EQ(core::pdf::buffer_string(contents.getStreamData(qpdf_dl_generalized)), content);
        // The password is passed for the plain files too; qpdf does not need it there and checks
        // them all the same.
        auto check = test::run({"qpdf", "--check", "--password=pw", target.string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
    }
}

// A write the file system cuts short (here the file size limit) fails as a file error and
// leaves the target as it was, with no temporary file beside it.
TEST(SavePdfFile, AWriteCutShortLeavesTheTargetAlone) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    test::write_file(target, "original bytes");
    core::pdf::PdfDocument doc = test::parse(file_with_long_content());
    const std::string version = doc.version();
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ would end the whole test program. Once it is ignored, the write that
    // passes the limit returns an error, which the save can then report.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Only the soft limit is lowered, because a process without privileges cannot raise a lowered
    // hard limit again. 100,000 bytes are less than this document needs, so the limit is met in
    // the middle of the write.
    limited.rlim_cur = 100'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto r = core::pdf::save_pdf_file(doc, target, std::nullopt);
    // The limit and the handler are put back before the first check. A failing ASSERT returns at
    // once and would otherwise leave every later test with the small limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::pdf::CoreErrorKind::Io);
    EXPECT_EQ(test::read_file(target), "original bytes");
    EXPECT_TRUE(test::temporaries_beside(target).empty());
    EXPECT_EQ(doc.version(), version);
}

TEST(SavePdfFile, ReplacesTargetAndKeepsItsPermissions) {
    test::TempDir dir;
    fs::path target = dir / "Report.pdf";
    test::write_file(target, "old");
    // 0640 differs from the 0644 that new files commonly get, so the check at the end can tell
    // kept permissions from default ones.
    chmod(target.c_str(), 0640);
    core::pdf::PdfDocument doc = test::parse(test::make_simple_pdf());
    ASSERT_TRUE(core::pdf::save_pdf_file(doc, target, std::nullopt));
    EXPECT_EQ(test::read_file(target).rfind("%PDF-1.7", 0), 0u);
    EXPECT_TRUE(test::temporaries_beside(target).empty());
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SetInfoEntry, MakesOrChangesTheInfoDictionary) {
    core::pdf::PdfDocument doc = test::parse(test::make_simple_pdf());
    // Even clearing an entry creates the Info dictionary when the file has none: an empty one, as
    // an object of its own.
    EXPECT_TRUE(core::pdf::set_info_entry(doc, "Title", std::nullopt));
    QPDFObjectHandle info = doc.trailer().getKey("/Info");
    ASSERT_TRUE(info.isDictionary());
    EXPECT_TRUE(info.isIndirect());
    EXPECT_TRUE(info.getKeys().empty());

    EXPECT_TRUE(core::pdf::set_info_entry(doc, "Title", "Caf\xC3\xA9"));
    // A letter outside ASCII makes the value UTF-16 with a byte order mark: two bytes for the mark
    // and two for each of the four letters, ten in all. The length is passed because the text
    // holds zero bytes, and the literal is split so that no letter is read as part of a hex
    // escape.
    EXPECT_EQ(info.getKey("/Title").getStringValue(), std::string("\xFE\xFF\x00" "C\x00" "a\x00" "f\x00\xE9", 10));
    // The handle taken at the start still shows the change, so the entry is edited within the same
    // dictionary and no new one is put in its place.
    EXPECT_TRUE(core::pdf::set_info_entry(doc, "Title", std::nullopt));
    EXPECT_FALSE(info.hasKey("/Title"));

    // An inline Info dictionary is moved into an object of its own, entries kept.
    core::pdf::PdfDocument inline_info =
        test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                                   "/Root 1 0 R /Info << /Author (Ann) >>"));
    EXPECT_TRUE(core::pdf::set_info_entry(inline_info, "Title", "T"));
    QPDFObjectHandle moved = inline_info.trailer().getKey("/Info");
    EXPECT_TRUE(moved.isIndirect());
    EXPECT_EQ(moved.getKey("/Author").getStringValue(), "Ann");
    EXPECT_EQ(moved.getKey("/Title").getStringValue(), "T");
}

TEST(NewPdf, BlankA4PageVersion20) {
    core::pdf::OpenedPdf blank = core::pdf::new_pdf();
    EXPECT_FALSE(blank.was_encrypted);
    auto bytes = core::pdf::serialize_pdf(blank.document);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->rfind("%PDF-2.0", 0), 0u);
    // A new file uses a cross-reference stream. The next check makes sure that no classic table,
    // which begins with a line saying xref, is written beside it.
    EXPECT_NE(bytes->find("/Type /XRef"), std::string::npos);
    EXPECT_EQ(bytes->find("\nxref\n"), std::string::npos);
    core::pdf::PdfDocument doc = test::parse(*bytes);
    auto pages = doc.qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    // The numbers are fixed parts of the blank file: the page is always object 2 and the catalog
    // object 3, so any change in how it is built shows here.
    EXPECT_EQ(pages[0].getObjGen(), QPDFObjGen(2, 0));
    EXPECT_EQ(doc.qpdf().getRoot().getObjGen(), QPDFObjGen(3, 0));
    EXPECT_FALSE(pages[0].hasKey("/Contents"));
    EXPECT_FALSE(doc.trailer().hasKey("/Info"));
    // Plain serialising adds neither Info nor ID. It is save_pdf that supplies an ID to a file
    // without one.
    EXPECT_FALSE(doc.trailer().hasKey("/ID"));

    test::TempDir dir;
    test::write_file(dir / "new.pdf", *bytes);
    auto info = test::run({"pdfinfo", (dir / "new.pdf").string()});
    // A4 is 210 by 297 millimetres; at 72 points to 25.4 millimetres that makes 595.276 by 841.89
    // points.
    EXPECT_NE(info.out.find("595.276 x 841.89 pts"), std::string::npos) << info.out;
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "new.pdf").string()}).exit_code, 0);
}

TEST(StripMetadata, RemovesDocumentAndPageMetadata) {
    std::string bytes = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /PieceInfo << >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Thumb 4 0 R /Metadata 4 0 R /PieceInfo << >> >>",
         "<< /Length 3 >>\nstream\nabc\nendstream", "<< /Title (x) >>"},
        "/Root 1 0 R /Info 5 0 R");
    core::pdf::PdfDocument doc = test::parse(bytes);
    // The entries are removed from the open document itself, so the checks that follow need no
    // save in between.
    core::pdf::strip_metadata(doc);
    EXPECT_FALSE(doc.trailer().hasKey("/Info"));
    QPDFObjectHandle root = doc.qpdf().getRoot();
    EXPECT_FALSE(root.hasKey("/Metadata"));
    EXPECT_FALSE(root.hasKey("/PieceInfo"));
    QPDFObjectHandle page = doc.qpdf().getAllPages().at(0);
    // The page names object 4 as its thumbnail and its metadata, and the catalog names it too, so
    // each reference has to be removed in its own place.
    for (const char* key : {"/Thumb", "/Metadata", "/PieceInfo"}) EXPECT_FALSE(page.hasKey(key)) << key;

    // Saving afterwards must not bring back what was removed: no Info dictionary returns, and
    // without one the new XMP packet names no producer.
    Saved saved = save_and_reopen(doc);
    EXPECT_FALSE(saved.doc.trailer().hasKey("/Info"));
    EXPECT_EQ(xmp_of(saved.doc).find("<pdf:Producer>"), std::string::npos);
}

}  // namespace

namespace {

// A file protected elsewhere, opened with its user password and saved without new
// protection, keeps both passwords, its permissions and its handler.
TEST(KeptEncryptionSave, AProtectedFileStaysProtectedAsItWas) {
    test::TempDir dir;
    auto plain = dir / "plain.pdf";
    test::write_file(plain, test::make_simple_pdf("Secret words"));
    // how holds the key length and the restrictions for qpdf's command line; method is the cipher
    // name that qpdf shows for the result.
    struct Case { std::vector<std::string> how; std::string method; };
    const Case cases[] = {{{"256", "--print=none", "--modify=none"}, "AESv3"},
                          {{"128", "--print=none", "--use-aes=y"}, "AESv2"}};
    for (const auto& c : cases) {
        auto locked = dir / "locked.pdf";
        std::vector<std::string> argv = {"qpdf", "--encrypt", "u-pw", "o-pw"};
        // The order matters to qpdf: user password, owner password, key length, restrictions, then
        // -- to end the encryption options before the two file names.
        argv.insert(argv.end(), c.how.begin(), c.how.end());
        argv.insert(argv.end(), {"--", plain.string(), locked.string()});
        ASSERT_EQ(test::run(argv).exit_code, 0);
        // The owner password is used for this listing and for the later one, so the two outputs
        // are made under the same conditions and can be compared line by line.
        auto before = test::run({"qpdf", "--show-encryption", "--password=o-pw", locked.string()});

        // Only the user password is given, so the code never learns the owner password. That one
        // must still work on the saved file, which is possible only if the existing encryption
        // data is carried over and not made again.
        auto opened = core::pdf::open_pdf(test::read_file(locked), "u-pw");
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->encryption);
        EXPECT_TRUE(core::pdf::set_info_entry(opened->document, "Title", "Changed"));
        auto out = dir / "saved.pdf";
        // No new protection is asked for; the fourth argument hands over the encryption found at
        // opening, and that is what keeps the file protected.
        auto r = core::pdf::save_pdf_file(opened->document, out, std::nullopt, opened->encryption);
        ASSERT_TRUE(r) << core::pdf::core_error_text(r.error());

        std::string bytes = test::read_file(out);
        EXPECT_EQ(bytes.find("Secret words"), std::string::npos);
        EXPECT_EQ(core::pdf::open_pdf(bytes, std::nullopt).error().kind, core::pdf::CoreErrorKind::PasswordRequired);
        auto as_user = test::run({"qpdf", "--show-encryption", "--password=u-pw", out.string()});
        EXPECT_NE(as_user.out.find("Supplied password is user password"), std::string::npos) << as_user.out;
        auto as_owner = test::run({"qpdf", "--show-encryption", "--password=o-pw", out.string()});
        EXPECT_NE(as_owner.out.find("Supplied password is owner password"), std::string::npos) << as_owner.out;
        EXPECT_NE(as_owner.out.find("stream encryption method: " + c.method), std::string::npos) << as_owner.out;
        // The same handler, revision and permissions as before.
        auto line = [](const std::string& text, const std::string& key) {
            // Gives the text from the key to the end of its line, or an empty string when the key
            // does not occur. With no line end after it, the length becomes very large and substr
            // stops at the end of the text.
            auto at = text.find(key);
            return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
        };
        for (std::string key : {"R = ", "P = ", "print high resolution:", "modify document assembly:"})
            EXPECT_EQ(line(as_owner.out, key), line(before.out, key)) << key;
        EXPECT_EQ(test::run({"qpdf", "--check", "--password=u-pw", out.string()}).exit_code, 0);
        auto reopened = core::pdf::open_pdf(bytes, "u-pw");
        ASSERT_TRUE(reopened);
        // The file was edited before it was saved, so the new title also shows that changes go
        // through the kept encryption and come back readable.
        EXPECT_EQ(core::pdf::info_text(reopened->document.trailer().getKey("/Info"), "Title"), "Changed");
    }
}

}  // namespace

// A file just opened keeps its own bytes as its snapshot only when qpdf read them as they
// stand; mended or decrypted files are written out.
TEST(SerializeOpenedPdf, OwnBytesOnlyWhenReadWithoutMending) {
    const std::string sound = test::make_simple_pdf("Kept");
    // Only the text after startxref and its line end, ten characters in all, is replaced, up to
    // the end of the file. The objects stay intact, so the table can be rebuilt from them.
    std::string moved_xref = sound;
    // The cross-reference offset points into the middle of an object: qpdf rebuilds the table.
    moved_xref.replace(moved_xref.rfind("startxref\n") + 10, std::string::npos, "20\n%%EOF\n");
    core::pdf::PdfDocument doc = test::parse(sound);
    auto same = core::pdf::serialize_opened_pdf(doc);
    ASSERT_TRUE(same);
    EXPECT_EQ(**same, sound);
    EXPECT_EQ(*same, doc.source());  // shared, not copied

    auto mended = core::pdf::open_pdf(moved_xref, std::nullopt);
    ASSERT_TRUE(mended);
    auto written = core::pdf::serialize_opened_pdf(mended->document);
    ASSERT_TRUE(written);
    EXPECT_NE(**written, moved_xref);
    // For a mended file the result is just what serialize_pdf gives, so the damaged bytes are not
    // carried on as the snapshot.
    EXPECT_EQ(**written, *core::pdf::serialize_pdf(mended->document));
    EXPECT_EQ(test::parse(**written).qpdf().getAllPages().size(), 1u);

    core::pdf::PdfDocument plain = test::parse(sound);
    // A save with protection supplies the encrypted input, so this part needs no outside program.
    auto locked = core::pdf::save_pdf(plain, core::pdf::Protection{"pw", "", {}});
    ASSERT_TRUE(locked);
    auto opened = core::pdf::open_pdf(*locked, "pw");
    ASSERT_TRUE(opened);
    auto decrypted = core::pdf::serialize_opened_pdf(opened->document);
    ASSERT_TRUE(decrypted);
    // The snapshot of a protected file is held decrypted: its trailer names no encryption and the
    // page text can be found in the bytes.
    EXPECT_EQ((*decrypted)->find("/Encrypt"), std::string::npos);
    EXPECT_NE((*decrypted)->find("Kept"), std::string::npos);
}

namespace {

// A job that was cancelled writes nothing, whether the cancel came before it began writing
// or while the temporary file was being written; the file it would have replaced stays.
TEST(SaveCancelled, NothingIsWrittenOnceCancelled) {
    test::TempDir dir;
    const auto target = dir / "out.pdf";
    test::write_file(target, "old");
    struct Case {
        int cancel_at_ask;  // the first ask (counting from 1) that answers "cancelled"; 0 never
        bool written;
        std::string content;
    };
    // The first row cancels at the first ask, before anything is written, and the second at the
    // next ask, after one go-ahead. In the last row the answer is never yes, so the new content
    // has to arrive.
    for (auto c : {Case{1, false, "old"}, Case{2, false, "old"}, Case{0, true, "new"}}) {
        int asks = 0;
        auto result = core::pdf::write_file_unless_cancelled(target, "new", [&] {
            ++asks;
            // Once reached, the answer stays "cancelled" for all later asks, as with a real cancel
            // that is not taken back.
            return c.cancel_at_ask != 0 && asks >= c.cancel_at_ask;
        });
        // A cancel is not an error: the call succeeds, and the value in the result says whether
        // the file was written.
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.written);
        EXPECT_EQ(test::read_file(target), c.content);
        EXPECT_TRUE(test::temporaries_beside(target).empty());
    }
}

// Objects up to `highest` in a file without a cross-reference table, which qpdf rebuilds.
std::string file_with_object_number(long long highest) {
    // The catalog refers to the high object through /Extra. Without that reference nothing would
    // lead to it, and a save that drops unreachable objects would never meet its number.
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra " + std::to_string(highest) +
           " 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n" + std::to_string(highest) +
           " 0 obj\n(high)\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// The file's /Size is one more than the highest object number and has to fit a signed 32-bit
// integer. A cross-reference stream is an object too and takes a number of its own, so that form
// runs out one number earlier than the table.
TEST(SerializePdf, RefusesWhenObjectNumbersRunOut) {
    using core::pdf::XrefForm;
    const std::string refusal(core::pdf::writer::kNoObjectNumberLeft);
    struct Case {
        long long highest;
        XrefForm form;
        bool written;  // else refused
    } cases[] = {
        {2147483646, XrefForm::Table, true},     // Size 2147483647
        {2147483647, XrefForm::Table, false},    // Size would be 2147483648
        {2147483645, XrefForm::Stream, true},    // the section is 2147483646, Size 2147483647
        {2147483646, XrefForm::Stream, false},
        {2147483647, XrefForm::Stream, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.highest) + (c.form == XrefForm::Table ? " table" : " stream"));
        const std::string bytes = file_with_object_number(c.highest);
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        // The file was opened without any table to copy the form from, so each row sets the form
        // it wants before the document is written.
        opened->document.set_xref_form(c.form);
        auto snapshot = core::pdf::serialize_pdf(opened->document);
        auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
        auto update = core::pdf::save_pdf_incremental(bytes, opened->document);
        if (c.written) {
            ASSERT_TRUE(snapshot) << core::pdf::core_error_text(snapshot.error());
            // For a table 2147483646 + 1 and for a stream 2147483645 + 2 both give 2147483647, the
            // highest size that is still allowed.
            const std::string size = "/Size " + std::to_string(c.highest + (c.form == XrefForm::Stream ? 2 : 1));
            EXPECT_NE(snapshot->find(size), std::string::npos) << size;
            EXPECT_EQ(test::parse(*snapshot).qpdf().getObjectByID(static_cast<int>(c.highest), 0).getStringValue(), "high");
        } else {
            ASSERT_FALSE(snapshot);
            EXPECT_EQ(core::pdf::core_error_text(snapshot.error()), refusal);
            // The full save has to refuse with the same sentence as the snapshot, so the user
            // reads one message whichever way the file was to be written.
            ASSERT_FALSE(saved);
            EXPECT_EQ(core::pdf::core_error_text(saved.error()), refusal);
        }
        // The update's form is the opened file's (a table here): only the table's limit counts.
        if (c.highest < 2147483647) {
            // This includes the row with 2147483646 and a stream, whose snapshot and full save
            // were both refused just before.
            EXPECT_TRUE(update) << core::pdf::core_error_text(update.error());
        } else {
            ASSERT_FALSE(update);
            EXPECT_EQ(core::pdf::core_error_text(update.error()), refusal);
        }
    }
}

}  // namespace
