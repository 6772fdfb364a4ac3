/*
 * Checks that the question whether a shared library is installed is answered as the dynamic loader
 * would, without loading the library. One test puts files in a temporary folder and points
 * LD_LIBRARY_PATH at it for a block at a time; the other looks at the libraries mapped into this
 * process before and after the crypto check.
 */
#include "platform/util/crypto.hpp"
#include "platform/util/util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Where a library this process has loaded lies, or nothing.
std::optional<std::string> loaded_from(const std::string& soname) {
    struct Search {
        std::string name;
        std::optional<std::string> found;
    } search{"/" + soname, std::nullopt};
    // The callback becomes a plain function pointer and cannot capture, so the search travels
    // through the data pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::string path = info->dlpi_name ? info->dlpi_name : "";
            // The name starts with a slash, so "libc.so.6" matches "/lib/libc.so.6" but not
            // "/lib/mylibc.so.6".
            if (path.size() >= s->name.size() && path.compare(path.size() - s->name.size(), s->name.size(), s->name) == 0)
                s->found = path;
            // Zero keeps the walk going; with several matches the last one stays.
            return 0;
        },
        &search);
    return search.found;
}

bool mapped(const std::string& soname) { return loaded_from(soname).has_value(); }

// Sets the variable for one scope. An unset variable is kept apart from an empty one, so the
// destructor removes it again if it was not there before.
class ScopedLibraryPath {
public:
    explicit ScopedLibraryPath(const std::string& value) {
        if (const char* old = std::getenv("LD_LIBRARY_PATH")) old_ = old;
        setenv("LD_LIBRARY_PATH", value.c_str(), 1);
    }
    ~ScopedLibraryPath() {
        if (old_) setenv("LD_LIBRARY_PATH", old_->c_str(), 1);
        else unsetenv("LD_LIBRARY_PATH");
    }

private:
    std::optional<std::string> old_;
};

TEST(LibraryInstalled, FindsWhatTheLoaderWouldWithoutLoadingIt) {
    // Found through the loader's cache or the system's folders.
    EXPECT_TRUE(platform::util::library_installed("libc.so.6"));
    EXPECT_FALSE(platform::util::library_installed("libpelagrin-nowhere.so.9"));
    EXPECT_FALSE(platform::util::library_installed(""));
    // A name with a path in it is refused, even though the library it ends in exists.
    EXPECT_FALSE(platform::util::library_installed("../libc.so.6"));

    // A folder of LD_LIBRARY_PATH, also after an empty entry and the other separator.
    test::TempDir dir;
    const auto& folder = dir.path();
    const auto libc = loaded_from("libc.so.6");
    ASSERT_TRUE(libc);
    // A copy of the real libc, because the file has to be a library the loader would accept.
    std::filesystem::copy_file(*libc, folder / "libpelagrin-here.so.1");
    std::ofstream(folder / "libpelagrin-empty.so.1") << "";
    std::ofstream(folder / "libpelagrin-text.so.1") << "INPUT(-lc)";
    for (const std::string& list : {folder.string(), "::/nonexistent:" + folder.string(), "/nonexistent;" + folder.string()}) {
        ScopedLibraryPath path(list);
        EXPECT_TRUE(platform::util::library_installed("libpelagrin-here.so.1")) << list;
    }
    {
        // What the loader would refuse is not installed: an empty file, a linker script.
        ScopedLibraryPath path(folder.string());
        EXPECT_FALSE(platform::util::library_installed("libpelagrin-empty.so.1"));
        EXPECT_FALSE(platform::util::library_installed("libpelagrin-text.so.1"));
    }
    {
        // The file still exists, but its folder is no longer on the path.
        ScopedLibraryPath path("/nonexistent");
        EXPECT_FALSE(platform::util::library_installed("libpelagrin-here.so.1"));
    }
}

TEST(LibraryInstalled, TheWindowsCryptoCheckLeavesTheLibraryUnloaded) {
    // If the library were already mapped, the last check could not tell whether crypto_available
    // had loaded it.
    ASSERT_FALSE(mapped("libcrypto.so.3")) << "this test program must not link the crypto library";
    EXPECT_TRUE(platform::util::crypto_available());
    EXPECT_FALSE(mapped("libcrypto.so.3"));
}

}  // namespace
