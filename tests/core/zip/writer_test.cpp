/*
 * Builds archives with ZipWriter and checks them at three levels: exact bytes at known header
 * offsets, a round trip through the project's own reader, and the verdict of unzip, zipinfo and
 * Python. Parts go in through add_file, and finish then hands back the whole archive and empties
 * the writer. The last test walks the limits of the 16-bit and 32-bit fields and shows that a
 * refused part leaves the writer usable.
 */
#include "core/zip/zip.hpp"

#include "support/test_support.hpp"
#include "core/zip/zip_test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace std::literals;

namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
// failed finish is recorded and the caller goes on with an empty string.
std::string finish_ok(zip::ZipWriter& writer) {
    auto bytes = writer.finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

// Reads a little-endian field: bytes 14 00 give 20. The casts to unsigned char stop a byte of 0x80
// or more from being sign-extended into the high half. The caller must keep pos + 1 inside the
// view.
uint16_t get16(std::string_view b, size_t pos) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[pos]) | (static_cast<unsigned char>(b[pos + 1]) << 8));
}

}  // namespace

TEST(ZipWriter, AnEmptyArchiveIsTheEndRecordAlone) {
    zip::ZipWriter writer;
    EXPECT_EQ(finish_ok(writer), "PK\x05\x06"s + std::string(18, '\0'));
}

TEST(ZipWriter, WritesTheFixedHeaderLayout) {
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.add_file("a.xml", "", true).has_value());
    ASSERT_TRUE(writer.add_file("b.png", "", false).has_value());
    ASSERT_TRUE(writer.add_file("c.txt", "hello", false).has_value());
    const std::string bytes = finish_ok(writer);

    // Deflated empty part: method 8, CRC 0, the two-byte empty stream.
    EXPECT_EQ(bytes.substr(0, 30), "PK\x03\x04\x14\x00\x00\x08\x08\x00\x00\x00\x21\x00"
                                   "\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00"s);
    // The name is followed at once by the deflate stream 03 00, a final block that holds just its
    // end mark. The s suffix keeps the closing zero byte in the expected string.
    EXPECT_EQ(bytes.substr(30, 7), "a.xml\x03\x00"s);
    // Stored empty part right after it: method 0, compressed size 0.
    const size_t second = 30 + 5 + 2;
    // The second header starts at 37. Within a local header the method is at 8, the CRC at 14 and
    // the compressed size at 18.
    EXPECT_EQ(get16(bytes, second + 8), 0);
    EXPECT_EQ(ziptest::get32(bytes, second + 18), 0u);
    // 37 + 30 + 5 = 72: an empty stored part adds no data, so the next header follows the name
    // directly.
    const size_t third = second + 30 + 5;
    EXPECT_EQ(ziptest::get32(bytes, third + 14), ziptest::crc_of("hello"));
    EXPECT_EQ(bytes.substr(third + 30, 10), "c.txthello");

    // Central headers: offsets of each local header, the same 26 shared bytes.
    const size_t directory = third + 30 + 10;
    const size_t locals[] = {0, second, third};
    for (size_t i = 0; i < 3; ++i) {
        const size_t central = ziptest::central_header(bytes, i);
        EXPECT_EQ(ziptest::get32(bytes, central + 42), locals[i]);
        // A central header has one more two-byte field, the version that made it, before the
        // shared ones. They therefore start at 6 here and at 4 in the local header, and run from
        // the version needed to the extra field length.
        EXPECT_EQ(bytes.substr(central + 6, 26), bytes.substr(locals[i] + 4, 26));
        EXPECT_EQ(get16(bytes, central + 4), 20);
    }
    EXPECT_EQ(ziptest::central_header(bytes, 0), directory);
    // Without an archive comment the end record is the last 22 bytes, so size - 12 is its offset
    // 10 and size - 6 its offset 16.
    EXPECT_EQ(get16(bytes, bytes.size() - 12), 3);  // total entries
    EXPECT_EQ(ziptest::get32(bytes, bytes.size() - 6), directory);
}

// Holds because the header date does not come from the clock: the layout test pins it to 0x0021,
// which is 1 January 1980, with time 0.
TEST(ZipWriter, SameEntriesGiveTheSameBytes) {
    auto build = [] {
        zip::ZipWriter writer;
        EXPECT_TRUE(writer.add_file("[Content_Types].xml", "<Types/>", true).has_value());
        EXPECT_TRUE(writer.add_file("word/media/image1.png", std::string(3000, '\x7F'), false).has_value());
        return finish_ok(writer);
    };
    EXPECT_EQ(build(), build());
}

TEST(ZipWriter, OutputReadsBackAndPassesIndependentTools) {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"mimetype", "application/epub+zip"},
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"word/document.xml", std::string(200000, 'w') + "end"},
        {"word/media/image1.png", "\x89PNG\r\n\x1A\n" + std::string(5000, '\x01')},
        {"docs/caf\xC3\xA9 \xE6\x97\xA5.xml", "<x/>"},
        {"empty", ""},
    };
    zip::ZipWriter writer;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Even positions are deflated and odd ones stored, so both methods meet text, binary and
        // non-ASCII names in one archive. The method check below uses the same rule.
        ASSERT_TRUE(writer.add_file(parts[i].first, parts[i].second, i % 2 == 0).has_value());
    }
    EXPECT_EQ(writer.entry_count(), parts.size());
    const std::string bytes = finish_ok(writer);
    // finish resets the count, so the writer starts again from an empty archive.
    EXPECT_EQ(writer.entry_count(), 0u);

    auto archive = zip::Archive::parse(bytes);
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->entries.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& entry = archive->entries[i];
        EXPECT_EQ(entry.name, parts[i].first);
        EXPECT_EQ(entry.method, i % 2 == 0 ? 8 : 0);
        EXPECT_EQ(entry.uncompressed_size, parts[i].second.size());
        auto data = zip::read_entry(bytes, entry);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(*data, parts[i].second);
    }

    test::TempDir dir;
    const std::string path = (dir / "out.zip").string();
    test::write_file(path, bytes);
    auto tested = test::run({"unzip", "-t", path});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    auto info = test::run({"zipinfo", path});
    EXPECT_EQ(info.exit_code, 0) << info.out;
    EXPECT_NE(info.out.find("6 files"), std::string::npos) << info.out;
    // Python's reader checks every CRC as it reads and decodes the UTF-8 names.
    auto python = test::run({"python3", "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "for i in z.infolist(): print(i.filename, i.file_size, len(z.read(i)))\n",
                             path});
    ASSERT_EQ(python.exit_code, 0) << python.out;
    std::string expected;
    // The size appears twice because the script prints the size from the directory and then the
    // number of bytes it really read.
    for (const auto& [name, data] : parts) expected += name + " " + std::to_string(data.size()) + " " + std::to_string(data.size()) + "\n";
    EXPECT_EQ(python.out, expected);
}

TEST(ZipWriter, RefusesWhatThePlainFormCannotHold) {
    zip::ZipWriter writer;
    // The name length is a 16-bit field: 0x10000 is the first length that does not fit, and 0xFFFF
    // below is the last that does.
    auto long_name = writer.add_file(std::string(0x10000, 'n'), "x", true);
    ASSERT_FALSE(long_name.has_value());
    EXPECT_EQ(long_name.error().text, "A part name is too long to be saved in this format.");
    ASSERT_TRUE(writer.add_file(std::string(0xFFFF, 'n'), "x", false).has_value());

    // Sizes are checked before a byte of the data is read, so a view that only claims
    // 4 GiB shows the refusal without the memory.
    const char one = 'x';
    // 0xFFFFFFFF itself must be refused, since ZIP readers take that value as a sign that the real
    // size is in a Zip64 field.
    std::string_view claims_4gib(&one, 0xFFFFFFFFull);
    auto too_large = writer.add_file("big", claims_4gib, true);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().text, "The document is too large to be saved in this format (a package must stay below 4 GB).");
    EXPECT_EQ(writer.entry_count(), 1u);

    // Starts at 1 because the long-named part is already in. Names p1 to p65534 bring the count to
    // 65,535, the most a 16-bit entry count can state.
    for (size_t i = 1; i < 65535; ++i) ASSERT_TRUE(writer.add_file("p" + std::to_string(i), "", false).has_value()) << i;
    auto too_many = writer.add_file("one-more", "", false);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().text, "The document has too many parts to be saved in this format.");
    // The refusals left nothing behind: the archive is whole and lists 65,535 entries.
    const std::string bytes = finish_ok(writer);
    auto archive = zip::Archive::parse(bytes);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->entries.size(), 65535u);
    EXPECT_EQ(archive->entries.back().name, "p65534");
    test::TempDir dir;
    test::write_file(dir / "many.zip", bytes);
    auto python = test::run({"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                             (dir / "many.zip").string()});
    EXPECT_EQ(python.out, "65535\n");
}
