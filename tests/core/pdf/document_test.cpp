// Opening: errors, passwords and permissions.
#include "core/pdf/ciphers.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace fs = std::filesystem;

namespace {

fs::path password_sample() {
    return test::corpus_dir() / "pdf" / "005-libreoffice-writer-password_libreoffice-writer-password.pdf";
}

// Encrypts a simple file with the qpdf tool, an independent writer.
std::string encrypt_with_qpdf(const test::TempDir& dir, const std::vector<std::string>& encrypt_args) {
    // Both files have fixed names in the folder, so a second call with the same folder overwrites
    // the first result.
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    // Uncompressed streams keep the page text readable in the bytes, which OlderHandlersOpen
    // searches for. qpdf refuses to write RC4 files unless weak ciphers are allowed.
    std::vector<std::string> argv = {"qpdf", "--compress-streams=n", "--allow-weak-crypto", (dir / "plain.pdf").string(), "--encrypt"};
    // The arguments come in qpdf's order: user password, owner password, key length in bits, then
    // the restrictions. The "--" added after them ends the encryption options.
    argv.insert(argv.end(), encrypt_args.begin(), encrypt_args.end());
    argv.insert(argv.end(), {"--", (dir / "enc.pdf").string()});
    auto r = test::run(argv);
    // An ASSERT would not compile here, as it returns without a value and this function returns a
    // string. After a failure the test therefore goes on.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return test::read_file(dir / "enc.pdf");
}

// Every byte comes back, across the reader's block sizes and with NULs in it; a file whose
// size the system does not tell ahead (a /proc file, a device) is read to its end, and a
// folder is a file error.
TEST(ReadFileBytes, ReturnsTheWholeFileOrAFileError) {
    test::TempDir dir;
    // The sizes sit on and around 64 KiB, where an off-by-one in a block loop shows. 200001 is
    // three such blocks and 3393 bytes more.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{200001}}) {
        std::string bytes(size, '\0');
        // 131 is odd, so any 256 bytes in a row hold each byte value once, NUL included. The size
        // shifts the pattern: a file of 1 byte holds the value 1, one of 65536 bytes starts with
        // NUL.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) % 256);
        auto path = dir / ("f" + std::to_string(size));
        test::write_file(path, bytes);
        auto read = core::pdf::read_file_bytes(path);
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, bytes) << size;
    }
    auto missing = core::pdf::read_file_bytes(dir / "missing.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, core::pdf::CoreErrorKind::Io);

    auto unsized = core::pdf::read_file_bytes("/proc/self/maps");  // its size reads as 0
    ASSERT_TRUE(unsized);
    // The stack is listed near the end of the process's mappings, so finding it shows that the
    // reader did not trust the size of 0 or stop after a first piece.
    EXPECT_NE(unsized->find("[stack]"), std::string::npos) << "not read to its end";
    auto device = core::pdf::read_file_bytes("/dev/null");
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->empty());
    // On Linux a folder can be opened for reading and only the read itself fails, so an error
    // check on the open alone would miss this case.
    auto folder = core::pdf::read_file_bytes(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, core::pdf::CoreErrorKind::Io);
}

TEST(CoreError, UserTexts) {
    EXPECT_EQ(core::pdf::core_error_text(core::pdf::CoreError::password_required()), "This document is password-protected.");
    EXPECT_EQ(core::pdf::core_error_text(core::pdf::CoreError::wrong_password()), "Incorrect password.");
    EXPECT_EQ(core::pdf::core_error_text(core::pdf::CoreError::pdf("couldn't parse input")), "PDF error: couldn't parse input");
    EXPECT_EQ(core::pdf::core_error_text(core::pdf::CoreError::invalid("page 3 does not exist")), "page 3 does not exist");
    // The number in brackets is the error code's value, ENOENT being 2 on Linux; the words before
    // it are the system's own message.
    auto io = core::pdf::CoreError::io_error(std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(core::pdf::core_error_text(io), "File error: No such file or directory (os error 2)");
}

TEST(OpenPdf, PasswordsOfTheSampleFile) {
    auto bytes = core::pdf::read_file_bytes(password_sample());
    ASSERT_TRUE(bytes);

    // std::nullopt means that no password was given, which is what separates PasswordRequired from
    // WrongPassword in the cases below.
    auto none = core::pdf::open_pdf(*bytes, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, core::pdf::CoreErrorKind::PasswordRequired);

    auto wrong = core::pdf::open_pdf(*bytes, "not it");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, core::pdf::CoreErrorKind::WrongPassword);

    // An empty password the user typed is still a password that was supplied.
    auto empty = core::pdf::open_pdf(*bytes, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, core::pdf::CoreErrorKind::WrongPassword);

    auto right = core::pdf::open_pdf(*bytes, "openpassword");
    ASSERT_TRUE(right) << core::pdf::core_error_text(right.error());
    EXPECT_TRUE(right->was_encrypted);
    ASSERT_TRUE(right->permissions);
    EXPECT_FALSE(right->document.qpdf().getAllPages().empty());
    // The document in memory is decrypted through and through.
    EXPECT_FALSE(right->document.qpdf().isEncrypted());
    EXPECT_FALSE(right->document.trailer().hasKey("/Encrypt"));
}

TEST(OpenPdf, OwnerAndUserPasswordsAndPermissions) {
    test::TempDir dir;
    std::string enc = encrypt_with_qpdf(dir, {"user-pw", "owner-pw", "256", "--print=none", "--modify=none"});
    for (const char* pw : {"user-pw", "owner-pw"}) {
        auto opened = core::pdf::open_pdf(enc, pw);
        ASSERT_TRUE(opened) << pw << ": " << core::pdf::core_error_text(opened.error());
        ASSERT_TRUE(opened->permissions);
        // The restrictions reported are those written in the file. They stay the same for the
        // owner password, which is not turned into full permissions here.
        EXPECT_FALSE(opened->permissions->print);
        EXPECT_FALSE(opened->permissions->modify);
        EXPECT_TRUE(opened->permissions->copy);
    }
}

// A session that reads plain files never starts the ciphers; the first protected file read
// starts them (its key is a digest), as a save does (the file's identifier is one). The
// suites start them as the program does, on first use.
TEST(OpenPdf, TheCiphersStartWithTheFirstFileThatNeedsThem) {
    // The started state belongs to the whole process, so this test proves something only if no
    // earlier test has touched the ciphers; otherwise it is skipped, not failed.
    if (core::pdf::ciphers_started()) GTEST_SKIP() << "another test of this process started them";
    test::TempDir dir;
    auto plain = core::pdf::open_pdf(test::make_simple_pdf(), std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(core::pdf::ciphers_started());
    const std::string enc = encrypt_with_qpdf(dir, {"user-pw", "owner-pw", "256"});
    auto opened = core::pdf::open_pdf(enc, "user-pw");
    ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
    EXPECT_TRUE(core::pdf::ciphers_started());
    EXPECT_TRUE(opened->was_encrypted);
}

TEST(OpenPdf, ASaveStartsTheCiphers) {
    if (core::pdf::ciphers_started()) GTEST_SKIP() << "another test of this process started them";
    auto plain = core::pdf::open_pdf(test::make_simple_pdf(), std::nullopt);
    ASSERT_TRUE(plain);
    // Opening must leave the ciphers alone, or the check after the save would not show that the
    // save started them.
    EXPECT_FALSE(core::pdf::ciphers_started());
    auto written = core::pdf::save_owned_pdf(plain->document, std::nullopt);
    ASSERT_TRUE(written) << core::pdf::core_error_text(written.error());
    EXPECT_TRUE(core::pdf::ciphers_started());
    EXPECT_TRUE(core::pdf::open_pdf(*written, std::nullopt));
}

// Opened with the open password only, a full save keeps the protection as it was: both
// passwords and the permissions the owner set.
TEST(OpenPdf, AProbeSaveOfAProtectedFileKeepsItsProtection) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", encrypt_with_qpdf(dir, {"user-pw", "owner-pw", "256", "--print=none"}));
    auto r = test::run({test::probe_path().string(), "save", (dir / "in.pdf").string(), (dir / "out.pdf").string(),
                        "--password", "user-pw"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string saved = test::read_file(dir / "out.pdf");
    // Refusal without a password shows that the saved file still has a user password and was not
    // written out decrypted.
    auto without = core::pdf::open_pdf(saved, std::nullopt);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().kind, core::pdf::CoreErrorKind::PasswordRequired);
    auto with = core::pdf::open_pdf(saved, "user-pw");
    ASSERT_TRUE(with);
    ASSERT_TRUE(with->permissions);
    EXPECT_FALSE(with->permissions->print);
    EXPECT_TRUE(with->permissions->copy);
    // The owner password was never given to the save, so it can open the result only if the file's
    // own protection data was carried over.
    EXPECT_TRUE(core::pdf::open_pdf(saved, "owner-pw"));
}

TEST(OpenPdf, EmptyUserPasswordOpensWithoutOne) {
    test::TempDir dir;
    // With an empty user password a reader needs no password, yet the file is encrypted and its
    // restrictions count. qpdf's extract option is the one that shows up as the copy permission.
    std::string enc = encrypt_with_qpdf(dir, {"", "owner-pw", "256", "--extract=n"});
    auto opened = core::pdf::open_pdf(enc, std::nullopt);
    ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
    EXPECT_TRUE(opened->was_encrypted);
    ASSERT_TRUE(opened->permissions);
    EXPECT_FALSE(opened->permissions->copy);
    EXPECT_TRUE(opened->permissions->print);
}

TEST(OpenPdf, OlderHandlersOpen) {
    test::TempDir dir;
    // The three cases are AES with 128 bits, RC4 with 128 bits and RC4 with 40 bits. The last has
    // no cipher option because qpdf takes that choice only for 128 bits.
    for (std::vector<std::string> args : {std::vector<std::string>{"u", "o", "128", "--use-aes=y"},
                                          std::vector<std::string>{"u", "o", "128", "--use-aes=n"},
                                          std::vector<std::string>{"u", "o", "40"}}) {
        std::string enc = encrypt_with_qpdf(dir, args);
        auto opened = core::pdf::open_pdf(enc, "u");
        ASSERT_TRUE(opened) << args[2] << ": " << core::pdf::core_error_text(opened.error());
        auto text = core::pdf::serialize_pdf(opened->document);
        ASSERT_TRUE(text);
        // Opening proves only that the password was accepted. The page's text operator in readable
        // form proves that the stream contents were decrypted with the right key and cipher.
        EXPECT_NE(text->find("(Hello) Tj"), std::string::npos) << "content not decrypted for " << args[2];
    }
}

TEST(OpenPdf, UnencryptedFileIgnoresAPassword) {
    auto opened = core::pdf::open_pdf(test::make_simple_pdf(), "whatever");
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->was_encrypted);
    // Permissions are absent for a plain file, not filled with all rights, so callers have to test
    // for them before reading a field.
    EXPECT_FALSE(opened->permissions);
}

TEST(OpenPdf, PermissionBits) {
    struct Case {
        long long p;
        core::pdf::Permissions expected;
    };
    Case cases[] = {
        {-4, {true, true, true, true, true, true}},
        {-8, {false, true, true, true, true, true}},
        {-3904, {false, false, false, false, false, false}},
    };
    // P is a signed 32-bit number read bit by bit. -4 has all but the two lowest bits set, so
    // everything is allowed. -8 also lacks the bit of value 4, printing, and just the first field
    // falls. -3904 is 0xFFFFF0C0: the bits 4 to 32 and 256 to 2048 are off, which denies
    // everything.
    for (auto& c : cases) EXPECT_EQ(core::pdf::permissions_from_p(c.p), c.expected) << c.p;
}

TEST(OpenPdf, MissingCatalogIsReported) {
    // The empty second argument leaves the trailer without a /Root, and the only object is a font,
    // so a search through the objects finds no catalog either.
    std::string bytes = test::make_pdf({"<< /Type /Font >>"}, "");
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(core::pdf::core_error_text(opened.error()), "PDF error: the file has no readable document catalog");
}

TEST(OpenPdf, EmptyPageTreeOpens) {
    std::string bytes =
        test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Root 1 0 R");
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
    EXPECT_TRUE(opened->document.qpdf().getAllPages().empty());
}

// A parse let go is read again from the same bytes at the next use: the same pages, the same
// objects; handles of the old parse die with it.
TEST(OpenPdf, AParseLetGoIsReadAgainAtItsNextUse) {
    auto opened = core::pdf::open_pdf(test::make_blank_pages_pdf(5), std::nullopt);
    ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
    core::pdf::PdfDocument& doc = opened->document;
    const auto pages = core::pdf::page_ids(doc);
    ASSERT_EQ(pages.size(), 5u);
    // This handle points into the current parse and is kept on purpose across the release, to see
    // that it is destroyed. The page ids above are plain values and can be compared afterwards.
    QPDFObjectHandle old_root = doc.qpdf().getRoot();
    doc.let_parse_go();
    EXPECT_FALSE(doc.parse_held());
    EXPECT_TRUE(old_root.isDestroyed());
    // Asking for the pages is what triggers the new parse, so parse_held has to be checked for
    // false before this call and for true after it.
    EXPECT_EQ(core::pdf::page_ids(doc), pages);
    EXPECT_TRUE(doc.parse_held());
    // Changed after being read again, it writes the change.
    doc.let_parse_go();
    ASSERT_TRUE(core::pdf::set_info_entry(doc, "Title", "Read again"));
    auto written = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(written);
    auto reread = core::pdf::open_pdf(*written, std::nullopt);
    ASSERT_TRUE(reread);
    EXPECT_EQ(core::pdf::page_ids(reread->document).size(), 5u);
    EXPECT_EQ(reread->document.trailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Read again");
}

TEST(OpenPdf, GarbageIsAPdfError) {
    auto opened = core::pdf::open_pdf("this is not a PDF at all", std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, core::pdf::CoreErrorKind::Pdf);
    EXPECT_FALSE(opened.error().text.empty());
}

TEST(OpenPdfFile, MissingFileIsAFileError) {
    test::TempDir dir;
    auto opened = core::pdf::open_pdf_file(dir / "absent.pdf");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, core::pdf::CoreErrorKind::Io);
    EXPECT_EQ(core::pdf::core_error_text(opened.error()), "File error: No such file or directory (os error 2)");
}

TEST(ClassifyOpenError, PasswordInAnyCase) {
    std::runtime_error err("Needs a Password to continue");
    // The flag tells whether a password was supplied. It decides between the two password errors
    // only when the message contains the word, here with a capital P.
    EXPECT_EQ(core::pdf::classify_open_error(err, false).kind, core::pdf::CoreErrorKind::PasswordRequired);
    EXPECT_EQ(core::pdf::classify_open_error(err, true).kind, core::pdf::CoreErrorKind::WrongPassword);
    std::runtime_error other("xref not found");
    auto e = core::pdf::classify_open_error(other, true);
    // Without that word the flag has no effect, and the message is passed on unchanged.
    EXPECT_EQ(e.kind, core::pdf::CoreErrorKind::Pdf);
    EXPECT_EQ(e.text, "xref not found");
}

}  // namespace

namespace {

// How much of the file is resident in this process's mappings of it, in bytes.
std::size_t resident_of(const fs::path& file) {
    std::istringstream smaps(test::read_file("/proc/self/smaps"));
    // The kernel lists mappings by resolved path, so a scratch folder reached through a symbolic
    // link would never match without this.
    const std::string name = fs::canonical(file).string();
    std::size_t total = 0;
    bool ours = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's header starts with its address range, such as 7f12a0000000-7f12a1800000,
        // with the dash within the first 16 characters. The hex digit alone is not enough: field
        // lines such as AnonHugePages start with one too, but have no dash there.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            // The flag holds for the field lines that follow, until the next header. A file that
            // is not mapped at all gives a total of 0.
            ours = line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
        } else if (ours && line.starts_with("Rss:")) {
            // A line reads like "Rss:    128 kB"; stoull skips the blanks and stops at the unit,
            // giving 128 * 1024 = 131072 bytes.
            total += std::stoull(line.substr(4)) * 1024;
        }
    }
    return total;
}

}  // namespace

// A mapped file read whole (every stream, as a full save reads them) is not held whole: its
// pages go from memory as the reading goes on, and what is read is what the file holds.
TEST(OpenPdf, AMappedFileReadThroughIsNotHeldWhole) {
    test::TempDir dir;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"};
    constexpr int kStreams = 48;
    constexpr std::size_t kStreamBytes = 512u << 10;
    // Each stream is filled with one letter, so data taken from a neighbouring stream would be
    // noticed. The three objects above come first, which makes stream i object 4 + i, up to object
    // 51.
    for (int i = 0; i < kStreams; ++i) objects.push_back(test::stream_object(std::string(kStreamBytes, static_cast<char>('a' + i % 26))));
    const fs::path file = dir / "long.pdf";
    test::write_file(file, test::make_pdf(objects, "/Root 1 0 R"));
    auto bytes = core::pdf::read_shared_bytes(file);
    ASSERT_TRUE(bytes);
    // Without a mapping resident_of would return 0 and the limit at the end would hold without
    // proving anything, so the test stops here.
    ASSERT_TRUE(bytes->mapped()) << "no lease on a file of our own in the scratch folder";
    auto doc = core::pdf::load_pdf_raw(*bytes, "");
    for (int i = 0; i < kStreams; ++i) {
        auto data = core::pdf::buffer_string(doc.qpdf().getObject(4 + i, 0).getRawStreamData());
        // The comparison also shows that dropping pages during the reading does not damage what
        // later reads return.
        ASSERT_EQ(data, std::string(kStreamBytes, static_cast<char>('a' + i % 26))) << i;
    }
    // The file is 24 MiB; what a read leaves resident is a few MiB, as it goes.
    EXPECT_LT(resident_of(file), std::size_t{8} << 20);
}
