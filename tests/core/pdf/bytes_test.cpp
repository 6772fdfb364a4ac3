// A document's bytes read from a file: mapped where a read lease can be had, and then never
// changed by another program's write; read into memory where not.
#include "core/pdf/bytes.hpp"
#include "core/fonts/fonts.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using core::pdf::read_shared_bytes;

// Many pages of bytes that differ from page to page, so that a page read back from the wrong
// place, or as zeros, shows.
std::string pattern(std::size_t size, char salt) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4096 + salt) & 0xff);
    return out;
}

// Runs `write` in a child process, as another program would, and waits for it. The child of a
// process with threads makes only system calls: `write` allocates nothing.
void in_another_process(const std::function<void()>& write) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(MappedBytes, StayAsReadWhileAnotherProgramRewritesCutsOrPatchesTheFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const std::string& fresh)> write;
    };
    const Case cases[] = {
        {"rewritten in place",
         [](const fs::path& path, const std::string& fresh) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
             if (fd < 0 || ::write(fd, fresh.data(), fresh.size()) != static_cast<ssize_t>(fresh.size())) ::_exit(2);
             ::close(fd);
         }},
        {"cut short", [](const fs::path& path, const std::string&) { if (::truncate(path.c_str(), 100) != 0) ::_exit(2); }},
        {"patched in the middle",
         [](const fs::path& path, const std::string& fresh) {
             const int fd = ::open(path.c_str(), O_WRONLY);
             if (fd < 0 || ::pwrite(fd, fresh.data(), 8192, 50000) != 8192) ::_exit(2);
             ::close(fd);
         }},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / "document.pdf";
        const std::string original = pattern(300000, 1);
        test::write_file(file, original);
        auto bytes = read_shared_bytes(file);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(bytes->mapped()) << "no lease on a file of our own in the scratch folder";
        ASSERT_EQ(**bytes, original);
        // Its pages are read from the file again from here on, unless copied in first.
        bytes->let_pages_go();

        // A reader on another thread all the while: the copy never leaves a gap.
        std::atomic<bool> stop{false};
        std::atomic<int> differed{0};
        std::thread reader([&] {
            while (!stop) {
                if (std::memcmp((*bytes)->data(), original.data(), original.size()) != 0) ++differed;
            }
        });
        const std::string fresh = pattern(300000, 2);
        in_another_process([&] { c.write(file, fresh); });
        stop = true;
        reader.join();

        EXPECT_NE(test::read_file(file), original) << "the other program's write did not happen";
        EXPECT_EQ(differed, 0);
        EXPECT_FALSE(bytes->mapped());
        EXPECT_EQ(**bytes, original);
        // Letting pages go once they are a copy must not lose them.
        bytes->let_pages_go();
        EXPECT_EQ(**bytes, original);
    }
}

TEST(SharedBytes, ReadIntoMemoryWhereNoLeaseCanBeHad) {
    test::TempDir dir;
    const fs::path file = dir.path() / "open for writing.pdf";
    const std::string original = pattern(20000, 3);
    test::write_file(file, original);
    {
        // Another holder may write at any moment: a mapping could change under the reader.
        const int writer = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        auto bytes = read_shared_bytes(file);
        ::close(writer);
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(bytes->mapped());
        EXPECT_EQ(**bytes, original);
    }

    const fs::path empty = dir.path() / "empty.pdf";
    test::write_file(empty, "");
    auto none = read_shared_bytes(empty);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->mapped());
    EXPECT_TRUE((*none)->empty());

    auto missing = read_shared_bytes(dir.path() / "missing.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, core::pdf::CoreErrorKind::Io);
}

// Copies of one share keep the file mapped for as long as any lives, and the file is let go
// with the last: a write lease, which the kernel grants only while no other descriptor holds
// the file open, can be had then and not before.
TEST(MappedBytes, LiveAsLongAsTheirLastCopy) {
    test::TempDir dir;
    const fs::path file = dir.path() / "shared.pdf";
    const std::string original = pattern(50000, 4);
    test::write_file(file, original);
    auto write_lease_free = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        if (fd >= 0) ::close(fd);
        return granted;
    };
    ASSERT_TRUE(write_lease_free()) << "this file system grants no leases";
    core::pdf::SharedBytes kept;
    {
        auto bytes = read_shared_bytes(file);
        ASSERT_TRUE(bytes && bytes->mapped());
        kept = *bytes;
    }
    EXPECT_EQ(*kept, original);
    EXPECT_TRUE(kept.mapped());
    EXPECT_FALSE(write_lease_free());
    kept.reset();
    EXPECT_TRUE(write_lease_free());
}

// An installed font is read in place whoever runs the program: under a lease when it can be
// had, else because only the system writes such files. A file of the user's own that another
// holder may write is still read into memory.
TEST(InstalledBytes, SystemFontsAreMappedAndFilesOthersMayWriteAreRead) {
    auto face = core::fonts::find_face("DejaVu Sans", false, core::fonts::FaceStyle::Normal);
    ASSERT_TRUE(face && !face->file.empty()) << "DejaVu Sans is not installed (scripts/setup installs it)";
    auto font = core::pdf::read_installed_bytes(face->file);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->mapped());
    EXPECT_EQ(**font, *face->data);
    font->let_pages_go();
    EXPECT_EQ(**font, *face->data);  // read again from the system's cache

    test::TempDir dir;
    const fs::path own = dir.path() / "own.ttf";
    const std::string original = pattern(30000, 5);
    test::write_file(own, original);
    const int writer = ::open(own.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    auto held = core::pdf::read_installed_bytes(own);
    ::close(writer);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->mapped());
    EXPECT_EQ(**held, original);
}

}  // namespace
