/*
 * Checks the settings text format, the choice of the file's place, the writing of it and the list
 * of recent files kept in it. Parsing is lenient and falls back value by value, while a file that
 * exists but cannot be read is an error that turns writing off. A `SettingsFile` carries the path
 * and that writable flag together, and every writer obeys both. Background writes have to be
 * waited for before the disk is read, and a failed write stays in a store shared by the whole
 * process until it is taken.
 */
#include "ui/settings.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// One text holds all the odd forms at once. Spaces and the carriage return around a value are
// trimmed, so files with Windows line ends read the same, and the line without an equals sign and
// the unknown key do not disturb the others.
TEST(SettingsText, KeysValuesAndTheirFallbacks) {
    auto s = ui::parse_settings(
        "; PelagrinPDF settings. Delete this file to reset them.\n"
        "renderer= OpenGL \r\n"
        "renderer_worked=directx\n"
        "Renderer=directx\n"           // keys are matched exactly
        "my_name=  Ann Example  \n"
        "my_name=Bea Example\n"         // the last value wins
        "my_email=bea@example.org\n"
        "last_id_file=/home/bea/id.p12\n"
        "bates_prefix=ACME-\n"
        "bates_suffix=-X\n"
        "bates_digits=+7\n"
        "bates_next=-5\n"
        "keep_recent=false\n"
        "read_scans= 0 \n"
        "no equals sign here\n"
        "unknown=1");
    EXPECT_EQ(s.renderer, "OpenGL");
    EXPECT_EQ(s.renderer_worked, "directx");
    EXPECT_EQ(s.my_name, "Bea Example");
    EXPECT_EQ(s.my_email, "bea@example.org");
    EXPECT_EQ(s.last_id_file, "/home/bea/id.p12");
    EXPECT_EQ(s.bates_prefix, "ACME-");
    EXPECT_EQ(s.bates_suffix, "-X");
    EXPECT_EQ(s.bates_digits, 7u);
    // A negative number falls back to 0; it must not wrap round to a huge unsigned value.
    EXPECT_EQ(s.bates_next, 0u);
    EXPECT_TRUE(s.keep_recent);   // only "0" turns it off
    EXPECT_FALSE(s.read_scans);   // values are trimmed
}

TEST(SettingsText, Numbers) {
    struct Case { std::string value; std::uint64_t want; };
    // A sign with no digits and a number with trailing text both give 0, so "1x" is not read as 1.
    // The last two values are the largest 64-bit number, which is taken, and the one after it,
    // which does not fit and gives 0.
    const Case cases[] = {{"12", 12}, {"+7", 7}, {"-5", 0}, {"", 0}, {"+", 0}, {"-", 0}, {"1x", 0},
                          {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::parse_settings("bates_next=" + c.value + "\n").bates_next, c.want) << c.value;
}

TEST(SettingsText, RecentFiles) {
    auto s = ui::parse_settings(
        "recent=1700000000|/docs/a.pdf\n"
        "recent=not a number|/docs/b.pdf\n"
        "recent=no bar at all\n"
        "recent=-12|/docs/with|bar.pdf\n"
        "recent=+5|/docs/c.pdf");
    // Five lines give four entries: the one without a bar has no path and is dropped, while one
    // with an unreadable time is kept with time 0. The split is at the first bar, so
    // "-12|/docs/with|bar.pdf" gives -12 and a path that still holds a bar. The last line counts
    // although no line break ends it.
    ASSERT_EQ(s.recent.size(), 4u);
    EXPECT_EQ(s.recent[0].path, "/docs/a.pdf");
    EXPECT_EQ(s.recent[0].time, 1700000000);
    EXPECT_EQ(s.recent[1].path, "/docs/b.pdf");
    EXPECT_EQ(s.recent[1].time, 0);
    EXPECT_EQ(s.recent[2].path, "/docs/with|bar.pdf");
    EXPECT_EQ(s.recent[2].time, -12);
    EXPECT_EQ(s.recent[3].time, 5);

    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "recent=" + std::to_string(i) + "|/f" + std::to_string(i) + ".pdf\n";
    auto cut = ui::parse_settings(ten);
    // The file lists the newest first, so the cut keeps the first eight lines, f0 to f7, and drops
    // f8 and f9.
    ASSERT_EQ(cut.recent.size(), 8u);
    EXPECT_EQ(cut.recent.front().path, "/f0.pdf");
    EXPECT_EQ(cut.recent.back().path, "/f7.pdf");
}

TEST(SettingsFile, MissingGivesDefaultsDamagedIsAnError) {
    test::TempDir dir;
    // Nothing has been written in the folder yet: a missing file is the normal first start and not
    // an error.
    auto defaults = ui::read_settings_checked(dir / "PelagrinPDF.ini");
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->renderer.empty());
    EXPECT_TRUE(defaults->keep_recent);
    // No location at all, which `locate_settings_file` can return, reads as defaults too.
    EXPECT_TRUE(ui::read_settings_checked(std::nullopt));

    test::write_file(dir / "ok.ini", "renderer_worked=opengl\nmy_name=Zoë\n");
    auto ok = ui::read_settings_checked(dir / "ok.ini");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->renderer_worked, "opengl");
    EXPECT_EQ(ok->my_name, "Zoë");

    // Latin-1 text is not UTF-8: the caller gets an error, not defaults it might write back.
    test::write_file(dir / "latin1.ini", "renderer_worked=opengl\nmy_name=Zo\xeb\n");
    // In UTF-8 the byte 0xEB opens a sequence of three bytes, and the line break after it cannot
    // continue one.
    EXPECT_EQ(ui::read_settings_checked(dir / "latin1.ini").error(), ui::SettingsReadError::NotUtf8);
    fs::create_directory(dir / "folder.ini");
    // A folder under that name exists but has no text to read, so it must not be taken for a
    // missing file.
    EXPECT_EQ(ui::read_settings_checked(dir / "folder.ini").error(), ui::SettingsReadError::Unreadable);
}

TEST(SettingsPlace, BesideTheExecutableWhenThereOrWritable) {
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    // In order: the executable, the process id, and the application data, XDG and home folders.
    // The id becomes part of the test file's name, here ".pelagrinpdf-4242.tmp".
    ui::SettingsPlaces places{dir / "bin" / "pelagrin-pdf", 4242, (dir / "appdata").string(), "", ""};

    // Writable folder: chosen, and the test file is gone again.
    EXPECT_EQ(ui::locate_settings_file(places), dir / "bin" / "PelagrinPDF.ini");
    EXPECT_FALSE(fs::exists(dir / "bin" / ".pelagrinpdf-4242.tmp"));
    // The fallback folder must not be made while the place beside the executable will do.
    EXPECT_FALSE(fs::exists(dir / "appdata"));

    // A leftover test file of this process id makes the folder count as not writable; the
    // leftover is removed on the way.
    test::write_file(dir / "bin" / ".pelagrinpdf-4242.tmp", "");
    EXPECT_EQ(ui::locate_settings_file(places), dir / "appdata" / "Pelagrin PDF" / "PelagrinPDF.ini");
    // With the leftover gone, a later call with the same id can find the folder writable again.
    EXPECT_FALSE(fs::exists(dir / "bin" / ".pelagrinpdf-4242.tmp"));

    // Anything named like the settings file is used, a folder too.
    fs::create_directory(dir / "bin" / "PelagrinPDF.ini");
    test::write_file(dir / "bin" / ".pelagrinpdf-4242.tmp", "");
    EXPECT_EQ(ui::locate_settings_file(places), dir / "bin" / "PelagrinPDF.ini");
    // The leftover serves as a witness: a write test would have removed it, as it did above.
    EXPECT_TRUE(fs::exists(dir / "bin" / ".pelagrinpdf-4242.tmp"));  // no test was made
}

TEST(SettingsPlace, ApplicationDataFolderOrder) {
    test::TempDir dir;
    // The folder does not exist, so the write test fails there even for root, whom permission bits
    // would not stop.
    auto exe = dir / "missing" / "pelagrin-pdf";  // a folder that cannot be written
    struct Case { std::string appdata, xdg, home; std::optional<fs::path> want; };
    // The first usable folder wins: application data, then XDG, then home with ".config" added. A
    // relative XDG path is passed over as if it were empty, and with all three empty there is no
    // location.
    const Case cases[] = {
        {(dir / "a").string(), (dir / "x").string(), (dir / "h").string(), dir / "a" / "Pelagrin PDF" / "PelagrinPDF.ini"},
        {"", (dir / "x").string(), (dir / "h").string(), dir / "x" / "Pelagrin PDF" / "PelagrinPDF.ini"},
        {"", "relative/config", (dir / "h").string(), dir / "h" / ".config" / "Pelagrin PDF" / "PelagrinPDF.ini"},
        {"", "", (dir / "h").string(), dir / "h" / ".config" / "Pelagrin PDF" / "PelagrinPDF.ini"},
        {"", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ui::locate_settings_file({exe, 1, c.appdata, c.xdg, c.home});
        EXPECT_EQ(got, c.want) << c.appdata << '|' << c.xdg << '|' << c.home;
        if (got) {
            EXPECT_TRUE(fs::is_directory(got->parent_path()));  // made with its parents
        }
    }
    // With no executable path there is no folder beside it to try, and no fallback is given
    // either.
    EXPECT_EQ(ui::locate_settings_file({std::nullopt, 1, "", "", ""}), std::nullopt);

    // A file where the folder should be: no location.
    test::write_file(dir / "blocked", "");
    EXPECT_EQ(ui::locate_settings_file({exe, 1, (dir / "blocked").string(), "", ""}), std::nullopt);
    fs::create_directory(dir / "b2");
    // Here the application data folder is sound, but a file has taken the name of the folder to be
    // made inside it; in the case before, the data folder itself was a file.
    test::write_file(dir / "b2" / "Pelagrin PDF", "");
    EXPECT_EQ(ui::locate_settings_file({exe, 1, (dir / "b2").string(), "", ""}), std::nullopt);
}

TEST(SettingsWrite, WholeFileInOrderAndReadBack) {
    ui::Settings s;
    s.renderer = "opengl";
    s.vulkan_driver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    s.vulkan_machine = "00ff00ff00ff00ff";
    // Each of the two line break characters becomes one space, hence the two spaces expected
    // below. Written as it is, the break would end the value early and the rest would be read as a
    // line of its own.
    s.my_name = "Ann\r\nExample";
    s.bates_prefix = "ACME-";
    s.bates_digits = 6;
    s.bates_next = 18446744073709551615ull;
    s.keep_recent = false;
    // The byte 0xFF occurs in no valid UTF-8 text and is written as U+FFFD, the bytes EF BF BD.
    // Left in, it would make the whole file fail to read as NotUtf8 at the next start.
    s.recent = {{"/docs/a.pdf", 1700000000}, {std::string("/docs/b\xff\nc.pdf"), -3}};
    // The whole text is compared, so the order of keys counts. Empty values keep their line, and
    // the recent files come last, one line each.
    EXPECT_EQ(ui::settings_text(s),
              "; PelagrinPDF settings. Delete this file to reset them.\n"
              "renderer=opengl\nrenderer_worked=\n"
              "vulkan_driver=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json\nvulkan_machine=00ff00ff00ff00ff\nkeep_recent=0\nmy_name=Ann  Example\nmy_email=\n"
              "last_id_file=\nread_scans=1\nbates_prefix=ACME-\nbates_suffix=\nbates_digits=6\n"
              "bates_next=18446744073709551615\n"
              "recent=1700000000|/docs/a.pdf\nrecent=-3|/docs/b\xef\xbf\xbd c.pdf\n");

    test::TempDir dir;
    ui::SettingsFile file{dir / "PelagrinPDF.ini", true};
    ui::write_settings(s, file);
    auto back = ui::read_settings_checked(file.path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->my_name, "Ann  Example");
    EXPECT_EQ(back->bates_next, s.bates_next);
    EXPECT_EQ(back->vulkan_driver, s.vulkan_driver);
    EXPECT_EQ(back->vulkan_machine, s.vulkan_machine);
    EXPECT_FALSE(back->keep_recent);
    ASSERT_EQ(back->recent.size(), 2u);
    EXPECT_EQ(back->recent[1].path, "/docs/b\xef\xbf\xbd c.pdf");
    // Writing out what was read gives the same text again, so the replaced characters are not
    // changed a second time.
    EXPECT_EQ(ui::settings_text(*back), test::read_file(*file.path));
    // Counts the folder's entries: the settings file is the one expected, and a temporary would be
    // a second.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left

    ui::write_settings(s, ui::SettingsFile{std::nullopt, true});  // no location: nothing happens
}

// Opening a file writes the recent list on a thread of its own. Whichever write reaches the
// disk last, the file ends with the newest text, and a write to one file never holds back
// another's.
TEST(SettingsWrite, BackgroundWritesNeverReplaceANewerText) {
    test::TempDir dir;
    ui::SettingsFile file{dir / "PelagrinPDF.ini", true}, other{dir / "Other.ini", true};
    // Threads finish in a different order from run to run, so the race is tried several times. The
    // round number in each text keeps a stale text of an earlier round from passing for the right
    // one.
    for (int round = 0; round < 8; ++round) {
        ui::Settings older, newer;
        older.my_name = "older " + std::to_string(round);
        newer.my_name = "newer " + std::to_string(round);
        // The older text is handed over first and the newer one second; the order of the calls
        // must decide, not which thread is done first. The other file gets just the older text and
        // must end with it, so the newer write to `file` may not cancel it.
        ui::write_settings_in_background(older, file);
        ui::write_settings_in_background(older, other);
        ui::write_settings(newer, file);
        // Without this wait an older write could still be on its way and land after the check.
        ui::wait_for_settings_writes();
        EXPECT_EQ(test::read_file(*file.path), ui::settings_text(newer)) << "round " << round;
        EXPECT_EQ(test::read_file(*other.path), ui::settings_text(older)) << "round " << round;
    }
    ui::Settings last;
    last.my_name = "last";
    ui::write_settings_in_background(last, file);
    ui::wait_for_settings_writes();
    EXPECT_EQ(test::read_file(*file.path), ui::settings_text(last));
    // The two entries are the settings file and the other one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left
    // Not writable: left alone, as by the synchronous write.
    ui::write_settings_in_background(last, ui::SettingsFile{dir / "Refused.ini", false});
    ui::wait_for_settings_writes();
    EXPECT_FALSE(fs::exists(dir / "Refused.ini"));
}

TEST(SettingsWrite, AFileThatCouldNotBeReadIsNeverOverwritten) {
    test::TempDir dir;
    const std::string latin1 = "my_name=Zo\xeb\nrecent=1|/kept.pdf\n";
    test::write_file(dir / "PelagrinPDF.ini", latin1);
    // Where the checked read returns an error, this gives default settings and turns the writable
    // flag off.
    auto loaded = ui::load_settings(dir / "PelagrinPDF.ini");
    EXPECT_FALSE(loaded.file.writable);
    EXPECT_TRUE(loaded.settings.recent.empty());
    // Each of these calls would normally write. They may change the settings in memory, but the
    // flag must stop all of them at the file, or the user's name and list would be lost.
    ui::add_recent_file(loaded.settings, loaded.file, "/new.pdf", 5);
    ui::clear_recent_files(loaded.settings, loaded.file);
    loaded.settings.renderer = "opengl";
    ui::write_settings(loaded.settings, loaded.file);
    EXPECT_EQ(test::read_file(dir / "PelagrinPDF.ini"), latin1);

    // Absent: written on the first change; present and sound: written too.
    auto fresh = ui::load_settings(dir / "new" / "PelagrinPDF.ini");
    EXPECT_TRUE(fresh.file.writable);
    // Needed because a write does not make a missing folder; the next test relies on just that to
    // get a failure.
    fs::create_directory(dir / "new");
    ui::write_settings(fresh.settings, fresh.file);
    EXPECT_TRUE(ui::load_settings(dir / "new" / "PelagrinPDF.ini").file.writable);
}

// A write that fails is kept, in the foreground or the background, until the frame takes it
// for the status line; it is told once.
TEST(SettingsWrite, AFailedWriteIsKeptUntilItIsTaken) {
    test::TempDir dir;
    // The flag is on, so the write is really tried; the missing folder is what makes it fail.
    const ui::SettingsFile nowhere{dir / "no such folder" / "PelagrinPDF.ini", true};
    ui::Settings s;
    ui::write_settings(s, nowhere);
    auto failed = ui::take_settings_write_failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, core::pdf::CoreErrorKind::Io);
    // Taking the failure clears it, so the second call finds nothing.
    EXPECT_FALSE(ui::take_settings_write_failure());
    ui::write_settings_in_background(s, nowhere);
    // The failure is stored by the background write, so it can be taken reliably only after the
    // wait.
    ui::wait_for_settings_writes();
    EXPECT_TRUE(ui::take_settings_write_failure());
    ui::write_settings(s, ui::SettingsFile{dir / "PelagrinPDF.ini", true});
    EXPECT_FALSE(ui::take_settings_write_failure());
}

TEST(RecentFiles, NewestFirstNoDuplicatesAtMostEight) {
    test::TempDir dir;
    ui::SettingsFile file{dir / "PelagrinPDF.ini", true};
    ui::Settings s;
    for (int i = 0; i < 10; ++i) ui::add_recent_file(s, file, "/docs/f" + std::to_string(i) + ".pdf", i);
    // Ten files go in at the front, so f9 is first, and the two oldest, f0 and f1, have fallen off
    // the end.
    ASSERT_EQ(s.recent.size(), 8u);
    EXPECT_EQ(s.recent.front().path, "/docs/f9.pdf");
    EXPECT_EQ(s.recent.back().path, "/docs/f2.pdf");

    // Already on the list, spelled another way: moved to the top, not repeated.
    ui::add_recent_file(s, file, "/docs/./sub/../f5.pdf", 100);
    // "/docs/./sub/../f5.pdf" comes down to "/docs/f5.pdf" before it is compared, so the entry
    // with time 5 is replaced by one with time 100 and the count stays at eight.
    ASSERT_EQ(s.recent.size(), 8u);
    EXPECT_EQ(s.recent.front().path, "/docs/f5.pdf");
    EXPECT_EQ(s.recent.front().time, 100);
    EXPECT_EQ(std::count_if(s.recent.begin(), s.recent.end(), [](auto& r) { return r.path == "/docs/f5.pdf"; }), 1);

    // A relative path is made absolute.
    ui::add_recent_file(s, file, "rel.pdf", 101);
    EXPECT_EQ(s.recent.front().path, fs::current_path() / "rel.pdf");
    // Read from the file, not from memory: adding a file stores the list at once.
    EXPECT_EQ(ui::read_settings_checked(file.path)->recent.front().path, fs::current_path() / "rel.pdf");

    // keep_recent off: the list and the file stay as they are.
    s.keep_recent = false;
    // The option was changed in memory alone, and the file still says it is on. Equal bytes
    // afterwards therefore show that nothing was written, since a write would have stored
    // "keep_recent=0".
    auto before = test::read_file(*file.path);
    ui::add_recent_file(s, file, "/docs/other.pdf", 102);
    EXPECT_EQ(s.recent.front().path, fs::current_path() / "rel.pdf");
    EXPECT_EQ(test::read_file(*file.path), before);

    // "Clear list" empties it anyway and rewrites the file without recent lines.
    ui::clear_recent_files(s, file);
    EXPECT_TRUE(s.recent.empty());
    auto text = test::read_file(*file.path);
    // The line break in the search text is needed: "recent=" alone would also be found within
    // "keep_recent=0".
    EXPECT_EQ(text.find("\nrecent="), std::string::npos);
    EXPECT_NE(text.find("keep_recent=0\n"), std::string::npos);
}

}  // namespace
