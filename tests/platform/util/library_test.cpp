#include "platform/util/crypto.hpp"
#include "platform/util/util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

bool mapped(const std::string& soname) {
    struct Search {
        std::string name;
        bool found = false;
    } search{"/" + soname};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.size() >= s->name.size() && path.compare(path.size() - s->name.size(), s->name.size(), s->name) == 0)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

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
    EXPECT_FALSE(platform::util::library_installed("../libc.so.6"));

    // A folder of LD_LIBRARY_PATH, also after an empty entry and the other separator.
    const auto folder = std::filesystem::temp_directory_path() / ("library_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "libpelagrin-here.so.1") << "not an ELF file: only its place is asked";
    for (const std::string& list : {folder.string(), "::/nonexistent:" + folder.string(), "/nonexistent;" + folder.string()}) {
        ScopedLibraryPath path(list);
        EXPECT_TRUE(platform::util::library_installed("libpelagrin-here.so.1")) << list;
    }
    {
        ScopedLibraryPath path("/nonexistent");
        EXPECT_FALSE(platform::util::library_installed("libpelagrin-here.so.1"));
    }
    std::filesystem::remove_all(folder);
}

TEST(LibraryInstalled, TheWindowsCryptoCheckLeavesTheLibraryUnloaded) {
    ASSERT_FALSE(mapped("libcrypto.so.3")) << "this test program must not link the crypto library";
    EXPECT_TRUE(platform::util::crypto_available());
    EXPECT_FALSE(mapped("libcrypto.so.3"));
}

}  // namespace
