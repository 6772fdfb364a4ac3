/*
 * Tests sharing a file by mail, through its folder or with another application, with most weight
 * on what the user is told afterwards. The first tests call mail_link directly and run mail_route
 * on fake routes whose answers sit in globals. The ShareHelpers tests run the probe program in a
 * changed environment: shell scripts on PATH take the place of xdg-email, xdg-open and the
 * applications, the XDG directories are temporary, and the session bus is absent unless a test
 * starts one. The scripts log their arguments, so a test can compare what was said with what was
 * done. Fakes have to be in place before the probe runs.
 */
#include "ui/print/share.hpp"

#include "platform/shell/shell.hpp"
#include "support/hidden_library.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using platform::shell::Recipient;
using platform::util::ErrorKind;
using platform::util::WinError;

TEST(MailLink, PartsAndEncoding) {
    // Blank parts leave no trace in the link: an address of spaces adds no stray comma, and a
    // blank subject no empty "subject=". A plus sign in an address becomes %2B, since some
    // programs read a bare one as a space. A lone LF in the body is sent as CR LF, the line break
    // mailto links call for.
    struct Case {
        std::vector<Recipient> to;
        std::string subject, body, link;
    } cases[] = {
        {{}, "Contract", "", "mailto:?subject=Contract"},
        {{{"", "a@x.org"}, {"", "   "}, {"", "b@y.org"}}, "", "", "mailto:a@x.org,b@y.org"},
        {{{"", " c+d@x.org "}}, "  ", "Hi", "mailto:c%2Bd@x.org?body=Hi"},
        // Each of CR and LF in the subject becomes a space of its own.
        {{}, " Two\r\nlines ", "one\ntwo", "mailto:?subject=Two%20%20lines&body=one%0D%0Atwo"},
        {{}, "Grüße & more", "", "mailto:?subject=Gr%C3%BC%C3%9Fe%20%26%20more"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::shell::mail_link(c.to, c.subject, c.body), c.link);
}

TEST(MailLink, LongBodiesAreCutAtAWholeCharacterWithAnEllipsis) {
    // Well over the limit: the whole link, not just the body, may be 2000 characters long.
    std::string body(3000, 'a');
    std::string link = platform::shell::mail_link({}, "S", body);
    EXPECT_LE(link.size(), 2000u);
    EXPECT_TRUE(link.ends_with("%E2%80%A6"));
    // A cut right after the CR of a CR LF pair drops the CR.
    std::string prefix = "mailto:?subject=S&body=";
    // The prefix takes 23 characters and the encoded ellipsis 9, which leaves 1968 for the encoded
    // body.
    std::size_t budget = 2000 - prefix.size() - 9;
    // 1965 letters leave room for exactly three more characters. "%0D" would fit but "%0A" would
    // not, so a plain cut at the budget would end the text in half a line break.
    std::string lines(budget - 3, 'b');
    lines += "\r\nmore text";
    link = platform::shell::mail_link({}, "S", lines);
    EXPECT_EQ(link, prefix + std::string(budget - 3, 'b') + "%E2%80%A6");
    // Non-ASCII characters are never split.
    std::string wide;
    // Each é becomes six characters, "%C3%A9", so 400 of them need 2400 and at most 328 fit into
    // 1968. The link has to end in a complete pair before the ellipsis.
    for (int i = 0; i < 400; ++i) wide += "é";
    link = platform::shell::mail_link({}, "S", wide);
    EXPECT_TRUE(link.ends_with("%C3%A9%E2%80%A6"));
    EXPECT_LE(link.size(), 2000u);
}

// Routes whose answers each test sets.
using platform::shell::HandOff;
// The fake routes capture nothing and read these when called, so a test sets the answers before it
// calls mail_route.
platform::util::Result<void> send_answer, link_answer;
platform::util::Result<HandOff> folder_answer;
int link_calls = 0, folder_calls = 0;
// Builds routes that start no program. The link and folder routes also count their calls, which
// shows whether the fallback ran; the arguments are ignored.
ui::print::ShareRoutes fake_routes() {
    ui::print::ShareRoutes r;
    r.send_file_by_mail = [](const std::vector<Recipient>&, std::string_view, std::string_view, const std::string&) {
        return send_answer;
    };
    r.open_mail_link = [](const std::vector<Recipient>&, std::string_view, std::string_view) {
        ++link_calls;
        return link_answer;
    };
    r.show_in_folder = [](const std::string&) {
        ++folder_calls;
        return folder_answer;
    };
    return r;
}

TEST(ShareRoutes, MailRouteSaysWhatHappened) {
    // Gives an unexpected value without a result type of its own, so the same helper fills the
    // send, link and folder columns.
    auto fail = [](std::string text, ErrorKind kind = ErrorKind::Ordinary) {
        return std::unexpected(WinError{std::move(text), kind});
    };
    const platform::util::Result<void> ok{};
    const platform::util::Result<HandOff> shown = HandOff::Done, handed = HandOff::HandedOn;
    // The rows follow one rule: only NoMailProgram leads to the fallback, where both the link and
    // the folder are tried, the folder even if the link failed. A cancelled message or another
    // error ends the attempt with zero fallback calls. Reasons quoted in brackets lose their full
    // stop, so "No handler." appears as "(No handler)".
    struct Case {
        platform::util::Result<void> send, link;
        platform::util::Result<HandOff> folder;
        std::string notice;
        int fallbacks;
    } cases[] = {
        // xdg-email cannot tell whether a message opened: only the hand-over is claimed.
        {ok, ok, shown, "The file was handed to your mail program: a new message with it attached should open there.", 0},
        {fail("x", ErrorKind::UserCancelled), ok, shown, "The message was cancelled.", 0},
        {fail("The disk is full."), ok, shown, "The mail program could not be opened: The disk is full.", 0},
        {fail("none", ErrorKind::NoMailProgram), ok, shown,
         "No desktop mail program is set up. A blank message was asked for and the file is shown in its folder: drag "
         "the file into the message.", 1},
        // The folder only handed to the desktop's opener is not said to be open.
        {fail("none", ErrorKind::NoMailProgram), ok, handed,
         "No desktop mail program is set up. A blank message was asked for and the file's folder was handed to the "
         "file manager: drag the file into the message.", 1},
        {fail("none", ErrorKind::NoMailProgram), fail("No mail program is set up on this computer.", ErrorKind::NoMailProgram),
         shown,
         "No desktop mail program is set up. A blank message could not be asked for (No mail program is set up on this "
         "computer); the file is shown in its folder: attach the file from there.", 1},
        {fail("none", ErrorKind::NoMailProgram), ok, fail("Could not show the file in the file manager: no bus."),
         "No desktop mail program is set up. A blank message was asked for, but the file's folder could not be shown "
         "(Could not show the file in the file manager: no bus): attach /d/a.pdf to it.", 1},
        {fail("none", ErrorKind::NoMailProgram), fail("No handler."), fail("No folder."),
         "No desktop mail program is set up. A blank message could not be asked for (No handler) and the file's folder "
         "could not be shown (No folder).", 1},
    };
    for (const auto& c : cases) {
        send_answer = c.send;
        link_answer = c.link;
        folder_answer = c.folder;
        // The counters are shared by all rows, so without the reset a row would also see the calls
        // of those before it.
        link_calls = folder_calls = 0;
        EXPECT_EQ(ui::print::mail_route(fake_routes(), "/d/a.pdf", "a.pdf"), c.notice);
        EXPECT_EQ(link_calls, c.fallbacks);
        EXPECT_EQ(folder_calls, c.fallbacks);
    }
}

// ---- Against fake helpers on PATH, a fake mail handler and a fake file manager ------------------

// Records each call of a fake program as one line of its arguments, separated by tabs.
void fake_program(const std::filesystem::path& dir, const std::string& name, int exit_code) {
    std::string script = "#!/bin/sh\nlog=\"" + (dir / (name + ".log")).string() +
                         "\"\nfor a in \"$@\"; do printf '%s\\t' \"$a\" >> \"$log\"; done\necho >> \"$log\"\nexit " +
                         std::to_string(exit_code) + "\n";
    test::write_file(dir / name, script);
    // The script has to be executable, or it could not be run by name from PATH.
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
}

// An empty result means the program was never called: even a call without arguments leaves a
// newline in the log.
std::string log_of(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::exists(dir / (name + ".log"), ec)) return "";
    return test::read_file(dir / (name + ".log"));
}

// GIO starts applications without waiting for them: their log comes a moment later, an
// argument at a time, and the call is whole once its line ends.
std::string awaited_log(const std::filesystem::path& dir, const std::string& name) {
    std::string log;
    // The last text read is kept in log, so after a timeout the caller gets whatever was there,
    // and its comparison fails showing that text.
    test::wait_until([&] { return (log = log_of(dir, name)).ends_with('\n'); }, test::kPatience,
                     std::chrono::milliseconds(10));
    return log;
}

// Each test gets a fresh object and with it an empty temporary folder, so logs and fakes do not
// carry over from one test to the next.
class ShareHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = dir_ / "bin";
        std::filesystem::create_directories(bin_);
        std::filesystem::create_directories(dir_ / "data/applications");
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "runtime");
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        // The fakes come first and win over installed programs of the same name, while the rest of
        // PATH stays for real tools such as dbus-daemon and the commands the scripts need.
        setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // This folder is never created, so applications installed on the machine running the test
        // stay out of sight and cannot answer for mail or PDF files.
        setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        // By default there is no session bus, so asking the file manager over D-Bus fails and the
        // folder goes to xdg-open. A test that wants a bus calls start_bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        unsetenv("DISPLAY");
        // The name is awkward on purpose: non-ASCII letters, a space, and a part that looks like a
        // command-line option.
        file_ = dir_ / "Größe -n.pdf";
        test::write_file(file_, test::make_simple_pdf());
    }
    void TearDown() override {
        // SetUp puts its folder in front of whatever PATH it finds, so without this the folders of
        // finished tests would pile up there.
        setenv("PATH", old_path_.c_str(), 1);
        // The check for a positive number matters: kill with pid 0 would signal the whole process
        // group, this test program included.
        if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    }

    test::CommandResult probe(std::vector<std::string> args) {
        args.insert(args.begin(), test::probe_path().string());
        return test::run(args);
    }

    // A desktop entry that opens PDF files and mailto links by logging its arguments.
    void fake_application(const std::string& id, const std::string& mime) {
        fake_program(bin_, id, 0);
        test::write_file(dir_ / "data/applications" / (id + ".desktop"),
                         "[Desktop Entry]\nType=Application\nName=Fake " + id + "\nExec=" + (bin_ / id).string() +
                             " %u\nMimeType=" + mime + ";\n");
        test::write_file(dir_ / "config/mimeapps.list", "[Default Applications]\n" + mime + "=" + id + ".desktop\n");
        // What update-desktop-database keeps for an installed application.
        test::write_file(dir_ / "data/applications/mimeinfo.cache", "[MIME Cache]\n" + mime + "=" + id + ".desktop;\n");
    }

    // A private session bus; its address goes to DBUS_SESSION_BUS_ADDRESS.
    std::string start_bus() {
        // With --fork the command returns once the daemon is up and leaves it running by itself,
        // so its pid has to be kept for TearDown. Address and pid both go to standard output, the
        // address on the first line.
        auto r = test::run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
        std::istringstream lines(r.out);
        std::string address, pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        // atoi gives 0 when no pid was printed, which TearDown takes as no bus to stop.
        bus_pid_ = std::atoi(pid.c_str());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return address;
    }

    test::TempDir dir_;
    std::filesystem::path bin_, file_;
    std::string old_path_;
    pid_t bus_pid_ = 0;
};

TEST_F(ShareHelpers, MailProbeGivesTheLinks) {
    auto r = probe({"mailto", "--to", "a@x.org", "--to", " ", "--to", "b+c@y.org", "Contract", "line 1\nline 2"});
    EXPECT_EQ(r.out, "mailto:a@x.org,b%2Bc@y.org?subject=Contract&body=line%201%0D%0Aline%202\n");
}

TEST_F(ShareHelpers, SendMailAttachesTheAbsolutePath) {
    fake_program(bin_, "xdg-email", 0);
    // Without a registered handler for mailto links the probe would not call xdg-email at all, as
    // the next test shows.
    fake_application("fakemail", "x-scheme-handler/mailto");
    auto r = probe({"send-mail", file_.string()});
    EXPECT_EQ(r.out, "The file was handed to your mail program: a new message with it attached should open there.\n");
    // The file name starting like an option stays the value of --attach.
    EXPECT_EQ(log_of(bin_, "xdg-email"), "--subject\tGröße -n.pdf\t--attach\t" + file_.string() + "\t\n");
}

// Without a program for mail links, xdg-email would pass the message to a web browser and
// end in success: it is not asked, and the fallback says what it could and could not do.
TEST_F(ShareHelpers, XdgEmailIsNotTakenAtItsWordWithoutAMailProgram) {
    fake_program(bin_, "xdg-email", 0);
    fake_program(bin_, "xdg-open", 0);
    auto r = probe({"send-mail", file_.string()});
    // The empty log is the point: xdg-email would have ended with 0 here, and that success would
    // have been reported as a message opened with the file.
    EXPECT_EQ(log_of(bin_, "xdg-email"), "");
    EXPECT_EQ(r.out,
              "No desktop mail program is set up. A blank message could not be asked for (No mail program is set up on "
              "this computer); the file's folder was handed to the file manager: attach the file from there.\n");
    // xdg-open is given the folder that holds the file, not the file itself, which it would open
    // in a viewer.
    EXPECT_EQ(log_of(bin_, "xdg-open"), dir_.path().string() + "\t\n");
}

TEST_F(ShareHelpers, WithoutAMailProgramTheFallbackSaysWhatOpened) {
    fake_program(bin_, "xdg-email", 3);  // "a required tool could not be found"
    fake_program(bin_, "xdg-open", 0);
    fake_application("fakemail", "x-scheme-handler/mailto");
    auto r = probe({"send-mail", file_.string()});
    // No bus: the file manager call fails and the folder is handed to xdg-open instead.
    EXPECT_EQ(r.out,
              "No desktop mail program is set up. A blank message was asked for and the file's folder was handed to "
              "the file manager: drag the file into the message.\n");
    // The blank message carries the file name as its subject. This log is awaited because GIO
    // started the program, whereas the log of xdg-open is read at once: its exit status decides
    // the wording, so it has ended before the probe does.
    EXPECT_EQ(awaited_log(bin_, "fakemail"), "mailto:?subject=Gr%C3%B6%C3%9Fe%20-n.pdf\t\n");
    EXPECT_EQ(log_of(bin_, "xdg-open"), dir_.path().string() + "\t\n");
}

TEST_F(ShareHelpers, WithNothingAtAllNothingIsClaimed) {
    fake_program(bin_, "xdg-email", 3);
    // A failing status from xdg-open is what turns "was handed to the file manager" into "could
    // not be shown".
    fake_program(bin_, "xdg-open", 4);
    auto r = probe({"send-mail", file_.string()});
    // Only the start is compared, since the reason why the folder could not be shown goes on after
    // these words.
    EXPECT_EQ(r.out.rfind("No desktop mail program is set up. A blank message could not be asked for (No mail "
                          "program is set up on this computer) and the file's folder could not be shown (Could not "
                          "show the file in the file manager",
                          0),
              0u)
        << r.out;
}

TEST_F(ShareHelpers, WithoutTheDesktopLibraryTheFolderStillOpensAndTheMissingPartIsNamed) {
    fake_program(bin_, "xdg-email", 3);
    fake_program(bin_, "xdg-open", 0);
    fake_application("fakemail", "x-scheme-handler/mailto");
    // The probe runs with GIO hidden from it. Mail links go through GIO, so the blank message is
    // lost although a handler is registered, while the folder can still go to xdg-open.
    auto r = test::run_without_library("libgio-2.0.so.0", {test::probe_path().string(), "send-mail", file_.string()});
    // Has to come before the first use of r, which holds no result where the library could not be
    // hidden.
    TEST_NEEDS(r.has_value(), test::kHidingLibraries);
    EXPECT_EQ(r->exit_code, 0) << r->out;
    EXPECT_EQ(r->out,
              "No desktop mail program is set up. A blank message could not be asked for (The desktop's services "
              "cannot be reached: their library (GIO, libgio-2.0) is not installed); the file's folder was handed to "
              "the file manager: attach the file from there.\n");
    EXPECT_EQ(log_of(bin_, "xdg-open"), dir_.path().string() + "\t\n");
    // Both logs are read before the second run below, which has the library again and so starts
    // fakemail and adds a line to the log of xdg-open.
    EXPECT_EQ(log_of(bin_, "fakemail"), "");
    // With the library the same helpers give the blank message.
    EXPECT_NE(probe({"send-mail", file_.string()}).out.find("A blank message was asked for and"), std::string::npos);
}

TEST_F(ShareHelpers, ShowInFolderAsksTheFileManagerOverDBus) {
    // Replaces the dead address from SetUp. It has to come first, as both the connection below and
    // the probe take the address from the environment.
    start_bus();
    // The fake file manager: owns the name on the private bus and keeps the items it was shown.
    GError* error = nullptr;
    // A connection made by address is not introduced to the bus by itself; the message bus flag
    // has GIO do that, and without it the bus would not accept the calls that follow.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(bus) << (error ? error->message : "");
    // Static because the handler below is stored as a plain C function pointer and so cannot
    // capture a local variable. It outlives the test, hence the clear for repeated runs.
    static std::string shown;
    shown.clear();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    GDBusInterfaceVTable vtable{};
    vtable.method_call = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer) {
        GVariantIter* items = nullptr;
        const char* startup = nullptr;
        // The iterator is allocated here and has to be freed, while "&s" only borrows the strings
        // from parameters, so they are copied into shown before the call is answered.
        g_variant_get(parameters, "(as&s)", &items, &startup);
        const char* uri = nullptr;
        while (g_variant_iter_next(items, "&s", &uri)) shown += std::string(uri) + "\n";
        g_variant_iter_free(items);
        // ShowItems returns nothing, but a reply still has to be sent: a caller waiting for one
        // would otherwise sit until its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    };
    // The object is registered before the name is requested, so whoever finds the name on the bus
    // also finds the method.
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(owned);
    g_variant_unref(owned);
    // GIO delivers the method calls in the default context, as that was in force when the object
    // was registered. The main thread is busy waiting for the probe, so another thread has to run
    // this context.
    GMainContext* context = g_main_context_default();
    std::atomic<bool> stop = false;
    // Blocks until a call comes in; the wake-up after `stop` ends the last wait.
    std::thread loop([&] {
        while (!stop) g_main_context_iteration(context, TRUE);
    });
    auto r = probe({"show-in-folder", file_.string()});
    // The order matters: were the wake-up sent first, the loop could see stop still false and
    // block again with nothing left to wake it.
    stop = true;
    g_main_context_wakeup(context);
    // After the join no handler can run any more, so shown is read without a lock.
    loop.join();
    EXPECT_EQ(r.out, "shown\n");
    // Non-ASCII bytes and the space arrive percent-encoded.
    EXPECT_EQ(shown, "file://" + dir_.path().string() + "/Gr%C3%B6%C3%9Fe%20-n.pdf\n");
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
}

// Without a file manager on the bus the folder goes to xdg-open, which cannot tell whether a
// window opened: that is what is said.
TEST_F(ShareHelpers, ShowInFolderThroughTheOpenerSaysItWasHandedOn) {
    fake_program(bin_, "xdg-open", 0);
    auto r = probe({"show-in-folder", file_.string()});
    // Compared with the constant from the header, so the probe and the interface share one
    // wording.
    EXPECT_EQ(r.out, std::string(ui::print::kFolderHandedOn) + "\n");
    EXPECT_EQ(log_of(bin_, "xdg-open"), dir_.path().string() + "\t\n");
}

TEST_F(ShareHelpers, ShowInFolderRefusesAMissingFile) {
    auto r = probe({"show-in-folder", (dir_ / "gone.pdf").string()});
    // The check comes before any helper is called. A file manager could otherwise open the folder
    // without the file in it, and the user would not learn why.
    EXPECT_EQ(r.out, "error: The file was not found: " + (dir_ / "gone.pdf").string() + "\n");
}

TEST_F(ShareHelpers, ShareTargetsListAndOpenThePdfApplications) {
    fake_application("fakeviewer", "application/pdf");
    auto list = probe({"share-targets", file_.string()});
    // Each line holds the id of the desktop entry and, after a tab, the name to display. The id is
    // what --open expects in the next call.
    EXPECT_EQ(list.out, "fakeviewer.desktop\tFake fakeviewer\n");
    auto open = probe({"share-targets", file_.string(), "--open", "fakeviewer.desktop"});
    EXPECT_EQ(open.out, "The file is open in Fake fakeviewer.\n");
    // The path arrives whole, as one argument.
    EXPECT_EQ(awaited_log(bin_, "fakeviewer"), file_.string() + "\t\n");
}

}  // namespace
