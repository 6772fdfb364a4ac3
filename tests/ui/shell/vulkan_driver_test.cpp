// The remembered Vulkan driver: which manifest names a loaded library, and when the next start
// may restrict the loader to it (the user's variables, a changed machine and a missing file
// each keep the full search).
#include "ui/shell/vulkan_driver.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;

// Sets the variable for the test's length, putting back what was there.
class ScopedVariable {
public:
    // Passing nullopt removes the variable, while an empty string leaves it set but empty; the
    // tests below tell the two apart.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied into a string before the change, since the pointer getenv
        // returns may not survive setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // An empty old_ means the variable was not set at all, so it is removed again. Nested uses of
    // one name unwind in reverse order, each giving back what the outer one had put there.
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(VulkanDriverManifest, TheLibraryItNames) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    };
    // The third text puts a backslash before each slash, as JSON allows, and the expected path has
    // none. The last one ends before the closing quote and must give nothing, not the part read so
    // far.
    const Case cases[] = {
        {R"({"ICD": {"api_version": "1.1.230", "library_path": "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so"}})",
         "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so"},
        {R"({"ICD":{"library_path" : "libvulkan_radeon.so"}})", "libvulkan_radeon.so"},
        {R"({"ICD": {"library_path": "\/opt\/gpu\/libvk.so"}})", "/opt/gpu/libvk.so"},
        {R"({"ICD": {"library_path": ""}})", std::nullopt},
        {R"({"ICD": {"api_version": "1.3.0"}})", std::nullopt},
        {R"({"ICD": {"library_path": "/cut/short)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::shell::manifest_library(c.text), c.want) << c.text;
}

TEST(VulkanDriverManifest, TheOneNamingTheLoadedLibraryIsFoundByAnyOfItsForms) {
    test::TempDir dir;
    const fs::path first = dir / "first", second = dir / "second";
    fs::create_directories(first);
    fs::create_directories(second / "lib");
    const fs::path absolute = dir / "libvulkan_one.so", relative = second / "lib" / "libvulkan_two.so";
    test::write_file(absolute, "");
    test::write_file(relative, "");
    // The path is pasted into the JSON unescaped, which holds as long as the temporary directory's
    // name has no quote or backslash.
    test::write_file(first / "one.json", R"({"ICD": {"library_path": ")" + absolute.string() + R"("}})");
    test::write_file(first / "bare.json", R"({"ICD": {"library_path": "libvulkan_bare.so"}})");
    test::write_file(second / "two.json", R"({"ICD": {"library_path": "lib/libvulkan_two.so"}})");
    test::write_file(second / "notes.txt", R"({"ICD": {"library_path": "libvulkan_notes.so"}})");
    // The last folder is never created: the search has to pass over it without failing.
    const std::vector<fs::path> folders = {first, second, dir / "absent"};

    EXPECT_EQ(ui::shell::manifest_of_library(absolute, folders), first / "one.json");
    // A relative path with a folder in it counts from the manifest's own folder:
    // lib/libvulkan_two.so in second/two.json means second/lib/libvulkan_two.so.
    EXPECT_EQ(ui::shell::manifest_of_library(relative, folders), second / "two.json");
    // A bare name has no folder to compare, so the file name alone decides.
    EXPECT_EQ(ui::shell::manifest_of_library("/usr/lib/libvulkan_bare.so", folders), first / "bare.json");
    EXPECT_EQ(ui::shell::manifest_of_library("/usr/lib/libvulkan_notes.so", folders), std::nullopt);  // not a manifest
    EXPECT_EQ(ui::shell::manifest_of_library(dir / "libvulkan_layer.so", folders), std::nullopt);
}

TEST(VulkanDriverRestriction, OnlyWhenNothingChangedAndTheUserChoseNothing) {
    test::TempDir dir;
    // The loader's folders, under this directory alone.
    ScopedVariable config_home("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedVariable config_dirs("XDG_CONFIG_DIRS", (dir / "etc-xdg").string());
    ScopedVariable data_home("XDG_DATA_HOME", (dir / "data").string());
    ScopedVariable data_dirs("XDG_DATA_DIRS", (dir / "share").string());
    // Held by pointer because a growing vector of plain objects would copy them and destroy the
    // originals, whose destructors would put the variables back too early.
    std::vector<std::unique_ptr<ScopedVariable>> cleared;
    for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES", "VK_LOADER_DRIVERS_SELECT",
                             "VK_LOADER_DRIVERS_DISABLE"})
        cleared.push_back(std::make_unique<ScopedVariable>(name, std::nullopt));
    const fs::path icd = dir / "share" / "vulkan" / "icd.d";
    fs::create_directories(icd);
    const fs::path manifest = icd / "soft_icd.json";
    test::write_file(manifest, R"({"ICD": {"library_path": "libvulkan_soft.so"}})");
    EXPECT_EQ(ui::shell::manifest_folders().back(), icd);

    // The print is taken after the manifest is written, so it describes a machine with exactly
    // this driver.
    const ui::shell::VulkanDriver remembered{manifest.string(), ui::shell::installed_drivers_print()};
    EXPECT_EQ(ui::shell::driver_to_restrict_to(remembered), manifest.string());
    EXPECT_EQ(ui::shell::driver_to_restrict_to({}), std::nullopt);  // nothing remembered
    // A manifest without a print cannot show that the machine is unchanged, so it restricts
    // nothing.
    EXPECT_EQ(ui::shell::driver_to_restrict_to({manifest.string(), ""}), std::nullopt);

    for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_LOADER_DRIVERS_SELECT"}) {
        // Undone at the end of each pass, so every name is tried alone.
        ScopedVariable chosen(name, "*");
        EXPECT_TRUE(ui::shell::drivers_chosen_by_user()) << name;
        EXPECT_EQ(ui::shell::driver_to_restrict_to(remembered), std::nullopt) << name << ": the user's choice wins";
    }
    {
        ScopedVariable empty("VK_DRIVER_FILES", "");  // set but empty chooses nothing
        EXPECT_EQ(ui::shell::driver_to_restrict_to(remembered), manifest.string());
    }

    // A driver installed since: the full search may choose another.
    test::write_file(icd / "new_icd.json", R"({"ICD": {"library_path": "libvulkan_new.so"}})");
    EXPECT_NE(ui::shell::installed_drivers_print(), remembered.machine);
    EXPECT_EQ(ui::shell::driver_to_restrict_to(remembered), std::nullopt);
    fs::remove(icd / "new_icd.json");
    // With the extra manifest gone the old print matches again, so it must follow from the
    // manifests present, not from the fact that something changed in between.
    EXPECT_EQ(ui::shell::driver_to_restrict_to(remembered), manifest.string());

    // The remembered manifest gone.
    fs::remove(manifest);
    // The print is taken afresh after the removal so that it matches; with the old one, the
    // changed machine would already explain the refusal and the missing file would go untested.
    EXPECT_EQ(ui::shell::driver_to_restrict_to({manifest.string(), ui::shell::installed_drivers_print()}), std::nullopt);
}

}  // namespace
