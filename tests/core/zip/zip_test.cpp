/*
 * Checks the ZIP reader against archives from other tools, against office fixtures and against
 * archives built byte by byte with one field made false. The usual path is parse, which lists the
 * directory, then find_entry and read_entry for the data; recover rebuilds the list from local
 * headers when the directory is gone. Faults inside one entry mostly show up at read_entry, so the
 * other entries stay readable, while a broken directory fails at parse. The closing robustness
 * test feeds damaged fixtures through this whole path and accepts a fixed set of error texts.
 */
#include "core/zip/zip.hpp"

#include "support/test_support.hpp"
#include "core/zip/zip_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace core;
using namespace std::literals;
namespace fs = std::filesystem;

namespace {

// These texts are compared word for word, and expect_clean_failures accepts these four and no
// others. A change of wording in the reader has to be made here too.
const char* const damaged_text = "The file is damaged or is not the kind of file its name says.";
const char* const protected_text = "This file is protected and cannot be opened here.";
const char* const too_large_text = "A part of this file is too large to open.";
const char* const unsupported_text = "This file is packed in a way that is not supported.";

std::string office_fixture(const char* name) {
    return test::read_file(std::string(PELAGRIN_FIXTURES_DIR) + "/office/" + name);
}

// A failed parse is recorded with its message, and an empty archive is returned so that the
// calling test can go on without a check of its own.
zip::ZipArchive parse_ok(std::string_view bytes) {
    auto archive = zip::Archive::parse(bytes);
    EXPECT_TRUE(archive.has_value()) << (archive ? "" : archive.error().text);
    return archive ? std::move(*archive) : zip::ZipArchive{};
}

// Looks the entry up by name and reads it from the archive's bytes. A failure also returns an
// empty string, so for an empty part it is the recorded EXPECT that tells the two apart.
std::string read_ok(const zip::ZipArchive& archive, std::string_view name) {
    auto* entry = zip::find_entry(archive.entries, name);
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return {};
    auto data = zip::read_entry(archive.bytes, *entry);
    EXPECT_TRUE(data.has_value()) << name << ": " << (data ? "" : data.error().text);
    return data ? *data : std::string();
}

// The two texts in brackets match no message of the reader. A test that expects an error therefore
// fails when the entry is missing or reads well, and the output shows which of the two happened.
std::string read_error(const zip::ZipArchive& archive, std::string_view name) {
    auto* entry = zip::find_entry(archive.entries, name);
    if (!entry) return "(no entry)";
    auto data = zip::read_entry(archive.bytes, *entry);
    return data ? "(read)" : data.error().text;
}

// Keeps directory order, so comparing the result checks the order of the entries as well as their
// names.
std::vector<std::string> names(const zip::ZipArchive& archive) {
    std::vector<std::string> out;
    for (const auto& e : archive.entries) out.push_back(e.name);
    return out;
}

// A few files of different kinds for the archive tools to pack.
struct SampleFiles {
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;

    SampleFiles() {
        std::string binary;
        // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so this
        // part stays close to 40,000 bytes even when deflated, and the recovery test relies on
        // that for its cut.
        std::mt19937 rng(7);
        for (int i = 0; i < 40000; ++i) binary += static_cast<char>(rng() & 0xFF);
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of a repetitive part\n";
        // The order matters: other tests use files[0] as the compressible document and files[1] as
        // the binary part, and the recovery test needs the document packed before the binary.
        files = {{"word/document.xml", "<w:document>" + text + "</w:document>"},
                 {"media/image1.bin", binary},
                 {"empty.txt", ""},
                 {"caf\xC3\xA9 \xE6\x97\xA5.txt", "non-ASCII name"}};
        for (const auto& [name, data] : files) {
            // For names without a folder the parent is the temporary directory itself, and the
            // call changes nothing.
            fs::create_directories((dir.path() / name).parent_path());
            test::write_file(dir.path() / name, data);
        }
    }
};

// Goes by name from the sample side, so extra entries such as folders do not disturb it. Tests
// that care about the count compare it themselves.
void expect_same_files(const zip::ZipArchive& archive, const SampleFiles& sample, const std::string& label) {
    for (const auto& [name, data] : sample.files) EXPECT_EQ(read_ok(archive, name), data) << label << " " << name;
}

}  // namespace

TEST(ZipReader, ReadsWhatTheZipToolMakes) {
    SampleFiles sample;
    // The default, storing without compression, the strongest compression, and Zip64 fields forced
    // on small files.
    for (const auto& flags : std::vector<std::vector<std::string>>{{}, {"-0"}, {"-9"}, {"-fz"}}) {
        const std::string out = (sample.dir.path() / "out.zip").string();
        // zip adds to an archive that already exists, so without this each round would update the
        // one before instead of packing afresh.
        fs::remove(out);
        // env -C runs zip inside the sample folder, so the stored names are relative, such as
        // word/document.xml. -r also adds the folders as entries, and -X leaves out extra file
        // attributes.
        std::vector<std::string> argv = {"env", "-C", sample.dir.path().string(), "zip", "-q", "-r", "-X"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.insert(argv.end(), {out, "word", "media", "empty.txt", "caf\xC3\xA9 \xE6\x97\xA5.txt"});
        auto made = test::run(argv);
        ASSERT_EQ(made.exit_code, 0) << made.out;
        const std::string bytes = test::read_file(out);
        auto archive = parse_ok(bytes);
        const std::string label = flags.empty() ? "default" : flags[0];
        expect_same_files(archive, sample, label);
        // Folders are listed too, as zipinfo lists them.
        auto listing = test::run({"zipinfo", "-1", out});
        // zipinfo -1 prints one name per line, so the newlines give the entry count: four files
        // and the folders word/ and media/ make 6.
        size_t listed = static_cast<size_t>(std::count(listing.out.begin(), listing.out.end(), '\n'));
        EXPECT_EQ(archive.entries.size(), listed) << label;
    }
}

// The sample packed by Python's zipfile: deflated and stored entries, an archive written to
// a pipe (sizes in data descriptors after the data, local headers with zero sizes), entries
// forced to Zip64, each with a long comment; by kind.
std::map<std::string, std::string> python_archives(const SampleFiles& sample) {
    // Pipe raises on tell and seek, which makes zipfile treat the output as a stream. It then
    // cannot go back to fill in a local header and writes the sizes after the data instead. Each
    // archive is written to the output prefix plus its kind, such as py.stream.
    const char* script = R"(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
names = sys.argv[3:]
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
    def tell(self): raise OSError('not seekable')
    def seek(self, *a): raise OSError('not seekable')
def pack(path, compression, stream=False, zip64=False):
    with open(path, 'wb') as f:
        with zipfile.ZipFile(Pipe(f) if stream else f, 'w', compression) as z:
            z.comment = b'c' * 65535
            for n in names:
                with open(os.path.join(src, n), 'rb') as inp, z.open(n, 'w', force_zip64=zip64) as dst:
                    dst.write(inp.read())
pack(out + '.deflated', zipfile.ZIP_DEFLATED)
pack(out + '.stored', zipfile.ZIP_STORED)
pack(out + '.stream', zipfile.ZIP_DEFLATED, stream=True)
pack(out + '.zip64', zipfile.ZIP_DEFLATED, zip64=True)
)";
    std::vector<std::string> argv = {"python3", "-c", script, sample.dir.path().string(), (sample.dir.path() / "py").string()};
    // Names are passed in the order of sample.files and packed in that order, so each archive
    // lists the document first and the binary second.
    for (const auto& [name, data] : sample.files) argv.push_back(name);
    auto made = test::run(argv);
    EXPECT_EQ(made.exit_code, 0) << made.out;
    std::map<std::string, std::string> out;
    for (const char* kind : {"deflated", "stored", "stream", "zip64"})
        out[kind] = test::read_file(sample.dir.path() / ("py."s + kind));
    return out;
}

TEST(ZipReader, ReadsWhatPythonsZipfileMakes) {
    SampleFiles sample;
    for (const auto& [kind, bytes] : python_archives(sample)) {
        auto archive = parse_ok(bytes);
        // An exact count is possible here because the script packs the four files and no folder
        // entries.
        EXPECT_EQ(archive.entries.size(), sample.files.size()) << kind;
        expect_same_files(archive, sample, kind);
    }
}

// A download cut short loses the directory at the end: the entries before the cut are still
// found from their local headers, also those whose sizes follow their data.
TEST(ZipReader, RecoversTheEntriesBeforeACut) {
    SampleFiles sample;
    for (const auto& [kind, bytes] : python_archives(sample)) {
        // The first central header marks the end of the entry data. The search takes the first
        // match, so the sample data must not hold these four bytes itself; its fixed seed keeps
        // that from changing between runs.
        const size_t directory = bytes.find("PK\x01\x02"sv);
        ASSERT_NE(directory, std::string::npos) << kind;
        // Without the directory and end record parse must refuse. Recovery is a separate call that
        // the caller has to choose.
        EXPECT_FALSE(zip::Archive::parse(std::string_view(bytes).substr(0, directory))) << kind;
        auto whole = zip::Archive::recover(std::string_view(bytes).substr(0, directory));
        ASSERT_TRUE(whole) << kind;
        EXPECT_EQ(names(*whole), names(parse_ok(bytes))) << kind;
        expect_same_files(*whole, sample, kind);
        // Cut inside the binary part: only the text part before it is whole.
        auto cut = zip::Archive::recover(std::string_view(bytes).substr(0, bytes.find("image1.bin") + 2000));
        // The first "image1.bin" is in that part's local header, since the directory comes last.
        // 2,000 bytes further is still well inside its roughly 40,000 bytes of data, so the second
        // entry is incomplete in each of the four kinds.
        ASSERT_TRUE(cut) << kind;
        EXPECT_EQ(names(*cut), std::vector<std::string>{"word/document.xml"}) << kind;
        EXPECT_EQ(read_ok(*cut, "word/document.xml"), sample.files[0].second) << kind;
    }
    // When there is no whole entry to offer, recover returns an error and not an archive with an
    // empty list.
    EXPECT_FALSE(zip::Archive::recover("PK\x03\x04 cut inside the first header"sv));
    EXPECT_FALSE(zip::Archive::recover("no archive at all"sv));
}

TEST(ZipReader, ReadsLibreOfficePackagesLikeUnzip) {
    for (const char* name : {"sample.docx", "sample.xlsx", "sample.epub"}) {
        const fs::path path = fs::path(PELAGRIN_FIXTURES_DIR) / "office" / name;
        const std::string bytes = test::read_file(path);
        auto archive = parse_ok(bytes);
        ASSERT_FALSE(archive.entries.empty()) << name;
        for (const auto& entry : archive.entries) {
            // unzip reads names as patterns: a "[" stands for itself only inside brackets.
            std::string pattern;
            // "[Content_Types].xml" becomes "[[]Content_Types].xml". Passed as it is, the brackets
            // would be read as a set of characters and match a different name.
            for (char c : entry.name) pattern += c == '[' ? "[[]" : std::string(1, c);
            auto unzipped = test::run({"unzip", "-p", path.string(), pattern});
            ASSERT_EQ(unzipped.exit_code, 0) << entry.name;
            EXPECT_EQ(read_ok(archive, entry.name), unzipped.out) << name << " " << entry.name;
        }
    }
    const std::string epub = office_fixture("sample.epub");
    auto mimetype = zip::read_mimetype(parse_ok(epub));
    ASSERT_TRUE(mimetype.has_value());
    EXPECT_EQ(*mimetype, "application/epub+zip");
    // A missing mimetype part is a failure with a text of its own, outside the four texts at the
    // top.
    auto none = zip::read_mimetype(parse_ok(office_fixture("sample.docx")));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text, "The file has no part named mimetype.");
}

TEST(ZipReader, FindsTheEndRecordBehindTheLongestComment) {
    const auto entries = {ziptest::Entry::stored("a", "x")};
    // The end record has 22 fixed bytes and a 16-bit comment length, so it can start at most 22 +
    // 65,535 = 65,557 bytes before the end. The search has to reach exactly that far back.
    auto longest = ziptest::build(entries, {.comment = std::string(65535, 'c')});
    EXPECT_EQ(names(parse_ok(longest)), std::vector<std::string>{"a"});
    // One byte more puts the record out of reach.
    auto over = longest + "c";
    auto archive = zip::Archive::parse(over);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().text, damaged_text);
    // From nothing at all to a bare signature without the 18 bytes that must follow it: each is
    // refused before a field is read from beyond the input.
    for (std::string_view junk : {""sv, "PK"sv, "PK\x05\x06"sv, "not a zip at all, just text"sv}) {
        auto bad = zip::Archive::parse(junk);
        ASSERT_FALSE(bad.has_value()) << junk;
        EXPECT_EQ(bad.error().text, damaged_text);
    }
}

TEST(ZipReader, ListsWhatTheDirectoryHolds) {
    using ziptest::Entry;
    // Claims 10 entries, holds 3 and then other bytes: the 3 are the archive.
    auto short_directory = ziptest::build({Entry::stored("a", "1"), Entry::stored("b", "22"), Entry::stored("c", "")},
                                          {.claimed_count = 10, .after_directory = "garbage, not a header"});
    // The claimed count is no more than a claim: listing ends at the first bytes that are not a
    // central header, and what was found until then is kept without an error.
    auto archive = parse_ok(short_directory);
    EXPECT_EQ(names(archive), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(read_ok(archive, "b"), "22");
    EXPECT_EQ(read_ok(archive, "c"), "");
    EXPECT_EQ(archive.entries[2].uncompressed_size, 0u);

    // Backslashes become slashes; a name that is not UTF-8 is code page 437 (0xE9 is Theta).
    auto odd_names = ziptest::build({Entry::stored("dir\\file.xml", "f"), Entry::stored("\xE9\x82", "n")});
    archive = parse_ok(odd_names);
    // E9 would open a three-byte UTF-8 sequence, but just one byte follows, so the name is not
    // UTF-8. In code page 437 E9 is U+0398 (CE 98) and 82 is U+00E9 (C3 A9).
    EXPECT_EQ(names(archive), (std::vector<std::string>{"dir/file.xml", "\xCE\x98\xC3\xA9"}));
    EXPECT_EQ(read_ok(archive, "dir/file.xml"), "f");
}

TEST(ZipReader, NamesThatClimbOrStartAtTheRootStayNames) {
    using ziptest::Entry;
    // The reader only lists and compares names; references built from them stay inside
    // the package however they are written.
    auto bytes = ziptest::build({Entry::stored("../../evil.txt", "e"), Entry::stored("/abs/path.txt", "a"),
                                 Entry::stored("..\\win\\evil.txt", "w")});
    auto archive = parse_ok(bytes);
    EXPECT_EQ(names(archive), (std::vector<std::string>{"../../evil.txt", "/abs/path.txt", "../win/evil.txt"}));
    // find_entry compares the name as listed and does not resolve "..", so the entry is found
    // under its literal name.
    EXPECT_EQ(read_ok(archive, "../../evil.txt"), "e");
    for (const auto& entry : archive.entries) {
        // "../../evil.txt" becomes "evil.txt", and "/abs/path.txt" becomes "abs/path.txt":
        // climbing ends at the root, and a leading slash means the root and not the base folder.
        std::string part = zip::resolve_part_path("OEBPS/", entry.name);
        EXPECT_EQ(part.find(".."), std::string::npos) << part;
        EXPECT_FALSE(part.starts_with('/')) << part;
    }
}

TEST(ZipReader, NamesOutsideUtf8ReadAsOtherToolsReadThem) {
    test::TempDir dir;
    std::string raw;
    // The upper half of the code page in one name. It opens with 0x80, a byte that cannot start a
    // UTF-8 character, so the fallback applies. The counter is an int because an 8-bit one could
    // not pass 0xFF to end the loop.
    for (int b = 0x80; b <= 0xFF; ++b) raw += static_cast<char>(b);
    const auto path = dir / "cp437.zip";
    test::write_file(path, ziptest::build({ziptest::Entry::stored(raw, "x")}));
    // Python falls back to code page 437 when an entry does not carry the UTF-8 flag. encode turns
    // the name into UTF-8, the form in which the reader gives names too.
    auto python = test::run({"python3", "-c",
                             "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).namelist()[0].encode())",
                             path.string()});
    ASSERT_EQ(python.exit_code, 0) << python.out;
    const std::string bytes = test::read_file(path);
    EXPECT_EQ(parse_ok(bytes).entries[0].name, python.out);
}

TEST(ZipReader, LooksUpPartNamesAsPackagesWriteThem) {
    using ziptest::Entry;
    // The differently cased name is placed first on purpose: a lookup that took the first match
    // ignoring case would return "case" for the exact name below.
    auto bytes = ziptest::build({Entry::stored("Word/Document.XML", "case"), Entry::stored("word/document.xml", "exact"),
                                 Entry::stored("\xC3\x89t\xC3\xA9.txt", "accented")});
    auto archive = parse_ok(bytes);
    EXPECT_EQ(read_ok(archive, "word/document.xml"), "exact");
    // Leading slashes are dropped before comparing, however many there are, since packages often
    // write part names from the root.
    EXPECT_EQ(read_ok(archive, "///word/document.xml"), "exact");
    EXPECT_EQ(read_ok(archive, "WORD/document.xml"), "case");  // no exact match: the first ignoring case
    // Works because the accented letters have the same bytes on both sides and differ from the
    // entry in nothing but the case of ASCII letters. Below, C3 A9 stands against C3 89, which is
    // not folded.
    EXPECT_EQ(read_ok(archive, "/\xC3\x89T\xC3\xA9.TXT"), "accented");
    EXPECT_EQ(zip::find_entry(archive.entries, "\xC3\xA9t\xC3\xA9.txt"), nullptr);  // only ASCII case is folded
    // A folder prefix is not a match; the whole name has to agree.
    EXPECT_EQ(zip::find_entry(archive.entries, "word"), nullptr);
    EXPECT_EQ(zip::find_entry(archive.entries, ""), nullptr);
}

TEST(ZipReader, RefusesEntriesItCannotRead) {
    SampleFiles sample;
    const auto dir = sample.dir.path();
    // Takes the arguments by value because it puts the command and its working folder in front of
    // them.
    auto zip = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "-C", dir.string(), "zip", "-q", "-X"});
        return test::run(args);
    };
    auto encrypted = zip({"-P", "secret", "enc.zip", "empty.txt", "word/document.xml"});
    ASSERT_EQ(encrypted.exit_code, 0) << encrypted.out;
    // A second run on the same archive, this time without a password, appends a plain entry.
    // Encryption belongs to the entry, so one archive can hold both kinds, and the plain part must
    // still read.
    auto plain = zip({"enc.zip", "media/image1.bin"});
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    auto bzip2 = zip({"-Z", "bzip2", "bz.zip", "word/document.xml"});
    ASSERT_EQ(bzip2.exit_code, 0) << bzip2.out;

    const std::string enc_bytes = test::read_file(dir / "enc.zip");
    auto archive = parse_ok(enc_bytes);
    ASSERT_EQ(archive.entries.size(), 3u);
    EXPECT_TRUE(archive.entries[1].encrypted);
    EXPECT_EQ(read_error(archive, "word/document.xml"), protected_text);
    EXPECT_EQ(read_ok(archive, "media/image1.bin"), sample.files[1].second);

    const std::string bz_bytes = test::read_file(dir / "bz.zip");
    archive = parse_ok(bz_bytes);
    ASSERT_EQ(archive.entries.size(), 1u);
    // An unknown method does not stop parse. The entry is listed with its method number, and the
    // refusal comes when its data is asked for.
    EXPECT_EQ(archive.entries[0].method, 12);
    EXPECT_EQ(read_error(archive, "word/document.xml"), unsupported_text);
}

TEST(ZipReader, NeverInflatesPastTheDeclaredSize) {
    using ziptest::Entry;
    const std::string zeros(64 << 20, '\0');
    Entry bomb = Entry::deflated("bomb", zeros);  // about 64 KiB of stream
    // The copies keep the compressed bytes and change just the name and the declared size, so the
    // size alone decides each outcome. Every copy is written with data of its own and does not
    // meet the rule on shared data.
    Entry liar = bomb;
    liar.name = "liar";
    liar.uncompressed = 100;
    Entry huge = bomb;
    huge.name = "huge";
    // The limit is inclusive: max_entry_size + 1 is refused as too large, while "generous"
    // declares exactly max_entry_size and is read.
    huge.uncompressed = zip::max_entry_size + 1;
    Entry exact = Entry::deflated("exact", "0123456789");
    Entry short_claim = exact;
    short_claim.name = "short";
    // One less than the ten bytes the stream yields. Output beyond the declared size is an error
    // and is not cut off to fit.
    short_claim.uncompressed = 9;
    Entry stored_long = Entry::stored("stored", "0123456789");
    // A stored entry has no stream with an end of its own, so its two sizes must agree: 10 bytes
    // of data against a declared 4 is damage.
    stored_long.uncompressed = 4;
    Entry generous = exact;
    generous.name = "generous";
    generous.uncompressed = zip::max_entry_size;  // a header may overstate; memory follows the stream
    auto bytes = ziptest::build({bomb, liar, huge, exact, short_claim, stored_long, generous});
    auto archive = parse_ok(bytes);
    EXPECT_EQ(read_ok(archive, "bomb").size(), zeros.size());
    // The stream would give 64 MiB, but the declared 100 is the ceiling, so it counts as damaged
    // as soon as there is more to come.
    EXPECT_EQ(read_error(archive, "liar"), damaged_text);
    EXPECT_EQ(read_error(archive, "huge"), too_large_text);
    EXPECT_EQ(read_ok(archive, "exact"), "0123456789");
    EXPECT_EQ(read_error(archive, "short"), damaged_text);
    EXPECT_EQ(read_error(archive, "stored"), damaged_text);
    EXPECT_EQ(read_ok(archive, "generous"), "0123456789");
}

TEST(ZipReader, RefusesEntriesThatShareTheirData) {
    using ziptest::Entry;
    // The overlapping-entry bomb: many directory entries over one highly compressed stream
    // (here two sharing a header, and one whose data swallows the next entry's header).
    const std::string zeros(1 << 20, '\0');
    std::string shared = ziptest::build({Entry::deflated("a", zeros), Entry::stored("b", "bee")});
    // Field 42 of a central header is the offset of the local header. With 0, "b" points at the
    // header of "a", which starts the archive.
    ziptest::set32(shared, ziptest::central_header(shared, 1) + 42, 0);
    auto archive = parse_ok(shared);
    // Both entries are refused, not just the later one, so the order in which they are read makes
    // no difference.
    EXPECT_EQ(read_error(archive, "a"), damaged_text);
    EXPECT_EQ(read_error(archive, "b"), damaged_text);

    std::string swallowing = ziptest::build({Entry::stored("outer", "xx"), Entry::stored("inner", "yy")});
    // The distance from the start of the first entry's data to the directory. Each entry takes 30
    // + 5 + 2 = 37 bytes, so the directory is at 74 and the result is 74 - 35 = 39: two bytes of
    // its own and the 37 of "inner".
    const uint32_t whole = static_cast<uint32_t>(ziptest::central_header(swallowing, 0) - 30 - 5);
    // Both sizes are raised in the local header (18 and 22) and next in the central one (20 and
    // 24). The entry then agrees with itself, and the overlap is what remains to refuse it for.
    for (size_t pos : {size_t{18}, size_t{22}}) ziptest::set32(swallowing, pos, whole);
    for (size_t pos : {size_t{20}, size_t{24}}) ziptest::set32(swallowing, ziptest::central_header(swallowing, 0) + pos, whole);
    archive = parse_ok(swallowing);
    EXPECT_EQ(read_error(archive, "outer"), damaged_text);
    // The data of "inner" covers no other header, so it stays readable although a neighbour claims
    // the same bytes.
    EXPECT_EQ(read_ok(archive, "inner"), "yy");
}

TEST(ZipReader, DamagedDataAndWrongChecksums) {
    using ziptest::Entry;
    const std::string text(5000, 'x');
    Entry cut = Entry::deflated("cut", text + "0123456789abcdef");
    cut.data.resize(cut.data.size() / 2);
    Entry garbage = Entry::deflated("garbage", text);
    // The low three bits of FF announce a final block of type 3, which deflate reserves, so
    // decoding fails at the first byte.
    garbage.data = "\xFF\xFF\xFF\xFF not deflate";
    Entry empty_stream = Entry::deflated("empty", "");
    // No bytes at all is not a valid deflate stream, even for an empty part. "nothing" keeps its
    // real stream and reads as empty.
    empty_stream.data.clear();
    Entry wrong_crc = Entry::deflated("crc", text);
    wrong_crc.crc ^= 1;
    auto bytes = ziptest::build({cut, garbage, empty_stream, wrong_crc, Entry::deflated("nothing", "")});
    auto archive = parse_ok(bytes);
    EXPECT_EQ(read_error(archive, "cut"), damaged_text);
    EXPECT_EQ(read_error(archive, "garbage"), damaged_text);
    EXPECT_EQ(read_error(archive, "empty"), damaged_text);
    EXPECT_EQ(read_ok(archive, "crc"), text);  // checksums are not verified
    EXPECT_EQ(read_ok(archive, "nothing"), "");

    // Local header moved away, or data running past the end.
    std::string moved = ziptest::build({Entry::stored("a", "data")});
    // At offset 3 there is no local header signature. parse still lists the entry, because the
    // local header is looked at when the data is read.
    ziptest::set32(moved, ziptest::central_header(moved, 0) + 42, 3);
    EXPECT_EQ(read_error(parse_ok(moved), "a"), damaged_text);
    std::string overlong = ziptest::build({Entry::stored("a", "data")});
    // Both sizes say 1,000 in an archive of little more than a hundred bytes. They are changed
    // together so that the stored entry does not fail for unequal sizes.
    ziptest::set32(overlong, ziptest::central_header(overlong, 0) + 20, 1000);
    ziptest::set32(overlong, ziptest::central_header(overlong, 0) + 24, 1000);
    EXPECT_EQ(read_error(parse_ok(overlong), "a"), damaged_text);
    // A central header whose name runs past the end.
    std::string long_name = ziptest::build({Entry::stored("a", "data")});
    // Field 28 is the name length. Unlike the two cases above, this breaks the directory itself,
    // so parse refuses the whole archive.
    ziptest::set16(long_name, ziptest::central_header(long_name, 0) + 28, 0xFFFF);
    auto refused = zip::Archive::parse(long_name);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, damaged_text);
}

TEST(ZipReader, ReadsZip64ArchivesAndCheckedByUnzip) {
    using ziptest::Entry;
    Entry big = Entry::deflated("word/document.xml", std::string(100000, 'w'));
    big.zip64 = true;
    Entry small = Entry::stored("mimetype", "application/test");
    small.zip64 = true;
    auto bytes = ziptest::build({small, big}, {.zip64_end = true});
    test::TempDir dir;
    test::write_file(dir / "z64.zip", bytes);
    // unzip judges the archive first. If the builder wrote Zip64 fields wrongly, the test fails
    // here and not in the reader's checks below.
    auto checked = test::run({"unzip", "-t", (dir / "z64.zip").string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    auto archive = parse_ok(bytes);
    ASSERT_EQ(archive.entries.size(), 2u);
    // The real size comes from the Zip64 block of the entry.
    EXPECT_EQ(archive.entries[1].uncompressed_size, 100000u);
    EXPECT_EQ(read_ok(archive, "mimetype"), "application/test");
    EXPECT_EQ(read_ok(archive, "word/document.xml"), std::string(100000, 'w'));
}

TEST(ZipReader, HostileNumbersNeitherWrapNorCrash) {
    using ziptest::Entry;
    Entry e = Entry::stored("a", "data");
    e.zip64 = true;
    const std::string base = ziptest::build({e}, {.zip64_end = true});
    const size_t central = base.find("PK\x01\x02"s);
    // The extra field follows the 46 fixed bytes and the one-byte name. Its block has a four-byte
    // head, then eight bytes each for the uncompressed size, the compressed size and the local
    // header offset.
    const size_t extra = central + 46 + 1;
    // Writes one 64-bit value, low byte first, into a fresh copy, so each case below has a single
    // false field and the others stay as built.
    auto with = [&](size_t pos, uint64_t value) {
        std::string b = base;
        for (int k = 0; k < 8; ++k) b[pos + static_cast<size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
        return b;
    };
    // Offsets and sizes near 2^64: no sum may wrap round into the buffer.
    for (uint64_t v : {~uint64_t{0}, ~uint64_t{0} - 29, uint64_t{1} << 63}) {
        // The second value is 2^64 - 30: adding the 30 bytes of a local header gives 0, so a
        // bounds check that adds first would accept it. Comparing with the room that is left
        // avoids the sum.
        EXPECT_EQ(read_error(parse_ok(with(extra + 4 + 16, v)), "a"), damaged_text) << v;  // local header offset
        EXPECT_EQ(read_error(parse_ok(with(extra + 4 + 8, v)), "a"), damaged_text) << v;  // compressed size
        auto far = with(base.find("PK\x06\x06"s) + 48, v);                                 // directory offset
        // No central header can be read at such an offset, so the list ends before it begins. That
        // gives an empty archive and not an error.
        EXPECT_TRUE(parse_ok(far).entries.empty()) << v;
        auto count = with(base.find("PK\x06\x06"s) + 32, v);  // entry count
        // Even a count of 2^64 - 1 yields the one entry that is there, because listing stops where
        // the headers stop.
        EXPECT_EQ(parse_ok(count).entries.size(), 1u);
    }
    // A Zip64 block too short for the values its header promises.
    std::string missing = base;
    // The extra field shrinks to 12 bytes, a four-byte head and one value. The uncompressed size
    // still fits, but the header goes on promising a compressed size and an offset, so parse must
    // refuse and not read past the block.
    ziptest::set16(missing, central + 30, 4 + 8);
    ziptest::set16(missing, extra + 2, 8);
    auto refused = zip::Archive::parse(missing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, damaged_text);
}

namespace {

// Parses and reads everything; only the reader's own texts may come out.
void expect_clean_failures(std::string_view bytes) {
    static const std::set<std::string> known = {damaged_text, protected_text, too_large_text, unsupported_text};
    auto archive = zip::Archive::parse(bytes);
    if (!archive) {
        // ASSERT leaves this helper and not the test that called it, so the loops below go on to
        // the next input after a failure.
        ASSERT_TRUE(known.contains(archive.error().text)) << archive.error().text;
        // What recovery finds must read as cleanly as what a directory lists.
        archive = zip::Archive::recover(bytes);
        if (!archive) {
            ASSERT_TRUE(known.contains(archive.error().text)) << archive.error().text;
            // With neither a directory nor a recoverable entry there is nothing left to read, and
            // a known error text is a full pass.
            return;
        }
    }
    for (const auto& entry : archive->entries) {
        auto data = zip::read_entry(bytes, entry);
        if (!data) {
            ASSERT_TRUE(known.contains(data.error().text)) << data.error().text;
        } else {
            // A successful read may be wrong in content, as checksums are not verified, but it
            // must not be longer than the entry declares.
            ASSERT_LE(data->size(), entry.uncompressed_size);
        }
    }
}

}  // namespace

TEST(ZipRobustness, TruncatedAndScrambledArchivesFailCleanly) {
    const std::string docx = office_fixture("sample.docx");
    // Every length from 0 to the whole file, so a cut falls at each byte of each header and field
    // once.
    for (size_t n = 0; n <= docx.size(); ++n) expect_clean_failures(std::string_view(docx).substr(0, n));
    // Cut from the front too: the directory offset then points at the wrong bytes.
    for (size_t n = 0; n <= docx.size(); n += 7) expect_clean_failures(std::string_view(docx).substr(n));

    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (const char* name : {"sample.docx", "sample.xlsx", "sample.epub"}) {
        const std::string original = office_fixture(name);
        for (int round = 0; round < 1500; ++round) {
            // Starts from the original each round, so damage does not add up and every input
            // differs in at most eight bytes.
            std::string bytes = original;
            const int flips = 1 + static_cast<int>(rng() % 8);
            // One change in four may fall anywhere. The others stay within the last 900 bytes,
            // where the end record and the directory entries next to it are; the minimum keeps the
            // position valid for a smaller file.
            for (int k = 0; k < flips; ++k) {
                // Aim most changes at the headers, where the numbers are.
                size_t pos = (rng() % 4 == 0) ? rng() % bytes.size() : bytes.size() - 1 - rng() % std::min<size_t>(bytes.size(), 900);
                // About a third of the changes write FF, which pushes lengths, counts and offsets
                // towards their largest values. The rest are random bytes.
                bytes[pos] = static_cast<char>(rng() % 3 == 0 ? 0xFF : rng() & 0xFF);
            }
            expect_clean_failures(bytes);
        }
    }
}
