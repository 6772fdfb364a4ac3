#include "core/pdf/replace.hpp"

#include "core/pdf/error.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The time stamp of a file set back to what it was, as a program that keeps it would.
void set_modified(const fs::path& path, std::int64_t ns) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::int64_t modified_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Every way another program can change a file under an open document is seen; a file left
// alone is still the same, whether it is young (its digest compared) or old (its facts alone).
TEST(FileIdentity, SeesEveryChangeOfTheFileRead) {
    test::TempDir dir;
    const fs::path file = dir / "a.pdf";
    const std::string bytes = "%PDF-1.7 the bytes as read";
    struct Case {
        std::string name;
        bool old;  // its time stamp an hour back when it was read
        std::function<void()> change;
        bool same;
    };
    const std::vector<Case> cases = {
        {"left alone, young", false, [] {}, true},
        {"left alone, old", true, [] {}, true},
        {"rewritten in place, same size and time", false,
         [&] {
             const auto t = modified_of(file);
             std::string other = bytes;
             other.back() = 'X';
             test::write_file(file, other);
             set_modified(file, t);
         },
         false},
        {"replaced by a rename, same bytes", false,
         [&] {
             test::write_file(dir / "new.pdf", bytes);
             fs::rename(dir / "new.pdf", file);
         },
         false},
        {"grown", true, [&] { test::write_file(file, bytes + "more"); }, false},
        {"removed", false, [&] { fs::remove(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(file, bytes);
        if (c.old) set_modified(file, modified_of(file) - 3600'000'000'000);
        auto identity = core::pdf::identify_file(file, bytes);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->digest.has_value(), !c.old) << "a digest only where the time stamp cannot tell";
        c.change();
        EXPECT_EQ(core::pdf::is_same_file(file, *identity), c.same);
    }
    // Bytes that are not the file's (it changed while being read) never match it.
    test::write_file(file, bytes);
    auto partial = core::pdf::identify_file(file, std::string_view(bytes).substr(3));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(core::pdf::is_same_file(file, *partial));
}

// A guarded replace refuses a target that is no longer the one read, with the sentence the
// user reads, and leaves it and the folder as they were; the identity it gives back is the
// new file's, so the next guarded replace goes through.
TEST(ReplaceFile, AGuardedReplaceChecksTheTargetAndRemembersWhatItWrote) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    test::write_file(target, "as read");
    core::pdf::ReplaceGuard guard;
    guard.expected = core::pdf::identify_file(target, "as read");
    test::write_file(dir / "theirs", "theirs!");
    fs::rename(dir / "theirs", target);
    auto refused = core::pdf::write_file_atomically(target, "mine", &guard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, core::pdf::CoreErrorKind::Changed);
    EXPECT_EQ(core::pdf::core_error_text(refused.error()), "Report.pdf was changed by another program since it was opened.");
    EXPECT_EQ(test::read_file(target), "theirs!");
    EXPECT_TRUE(test::temporaries_beside(target).empty());
    EXPECT_FALSE(guard.written);

    guard.expected.reset();  // "Overwrite"
    ASSERT_TRUE(core::pdf::write_file_atomically(target, "mine", &guard));
    ASSERT_TRUE(guard.written);
    EXPECT_TRUE(core::pdf::is_same_file(target, *guard.written));
    guard.expected = guard.written;
    ASSERT_TRUE(core::pdf::write_file_atomically(target, "mine again", &guard));
    EXPECT_EQ(test::read_file(target), "mine again");
    EXPECT_NE(guard.written, guard.expected);
}

// Only temporaries no live save holds are cleared: one still open for writing stays, and so
// do a link and another file's temporary.
TEST(StaleTemporaries, OnlyThoseNoSaveHoldsGo) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    auto live = core::pdf::create_temporary_beside(target);
    ASSERT_TRUE(live);
    auto left = core::pdf::create_temporary_beside(target);
    ASSERT_TRUE(left);
    close(left->fd);
    auto others = core::pdf::create_temporary_beside(dir / "Other.pdf");
    ASSERT_TRUE(others);
    close(others->fd);
    const fs::path link = dir / ".Report.pdf.BBBBBBBBBBBB.tmp~";
    fs::create_symlink(dir / "nowhere", link);

    EXPECT_EQ(core::pdf::remove_stale_temporaries(target), 1u);
    EXPECT_TRUE(fs::exists(live->path));
    EXPECT_FALSE(fs::exists(left->path));
    EXPECT_TRUE(fs::exists(others->path));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    close(live->fd);
    EXPECT_EQ(core::pdf::remove_stale_temporaries(target), 1u);
    EXPECT_FALSE(fs::exists(live->path));
}

// The probe with every covered signal at its default action, as a fresh program has it.
pid_t spawn_probe(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, raw[0], &files, &attr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

// A save ended by a signal it can catch takes its temporary with it, and ends as that
// signal ends a program; one killed outright leaves it, and the next opening of the file
// clears it.
TEST(StaleTemporaries, ASignalEndsASaveWithoutLeavingItsTemporary) {
    test::TempDir dir;
    const fs::path target = dir / "Report.pdf";
    test::write_file(target, test::make_simple_pdf());
    const std::string before = test::read_file(target);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path ready = dir / "ready";
        fs::remove(ready);
        pid_t pid = spawn_probe({"hold-temporary", target.string(), ready.string()}, dir / "out.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); }, test::kPatience)) << test::read_file(dir / "out.txt");
        ASSERT_EQ(test::temporaries_beside(target).size(), 1u);
        ASSERT_EQ(kill(pid, sig), 0);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(test::temporaries_beside(target).size(), sig == SIGKILL ? 1u : 0u);
        EXPECT_EQ(test::read_file(target), before);
    }
    auto opened = test::run({test::probe_path().string(), "open", target.string()});
    EXPECT_EQ(opened.exit_code, 0) << opened.out;
    EXPECT_TRUE(test::temporaries_beside(target).empty());
}

// Past the file-size limit the save fails as a full disk does, in words, instead of the
// program being ended by SIGXFSZ; nothing is left behind.
TEST(StaleTemporaries, TheFileSizeLimitReadsAsAFullDisk) {
    test::TempDir dir;
    std::string content;
    for (std::uint32_t x = 7; content.size() < 300'000;) {
        x = x * 1103515245u + 12345u;
        content += std::to_string(x >> 8) + " 0 m\n";
    }
    const fs::path input = dir / "in.pdf";
    test::write_file(input, test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                                "\nendstream"},
                                           "/Root 1 0 R"));
    const fs::path output = dir / "out.pdf";
    const fs::path log = dir / "log.txt";
    const std::string probe = test::probe_path().string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit limit {64 * 1024, 64 * 1024};
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
        signal(SIGXFSZ, SIG_DFL);
        execl(probe.c_str(), probe.c_str(), "save", input.c_str(), output.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(test::read_file(log).find(core::pdf::kDiskFullText), std::string::npos) << test::read_file(log);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(test::temporaries_beside(output).empty());
}

std::string title_of(const fs::path& file) {
    auto doc = test::parse(test::read_file(file));
    auto info = doc.trailer().getKey("/Info");
    return info.isDictionary() && info.getKey("/Title").isString() ? info.getKey("/Title").getUTF8Value() : "";
}

// Two programs saving the same file at the same moment: one wins, the other is refused with
// the sentence, and the file holds the winner's change. Each round starts both saves together.
TEST(GuardedSave, TwoProcessesSavingOneFileNeverLoseAChangeSilently) {
    test::TempDir dir;
    const fs::path file = dir / "in.pdf";
    const std::string changed = "in.pdf was changed by another program since it was opened.";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::write_file(file, test::make_simple_pdf());
        const fs::path go = dir / "go";
        fs::remove(go);
        struct Run {
            std::string title;
            fs::path ready, log;
            pid_t pid = -1;
        };
        std::vector<Run> runs = {{"first", dir / "ready1", dir / "log1"}, {"second", dir / "ready2", dir / "log2"}};
        for (Run& r : runs) {
            fs::remove(r.ready);
            r.pid = spawn_probe({"save", file.string(), file.string(), "--set-title", r.title, "--ready", r.ready.string(),
                                 "--go", go.string()},
                                r.log);
            ASSERT_GT(r.pid, 0);
        }
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(runs[0].ready) && fs::exists(runs[1].ready); }, test::kPatience));
        test::write_file(go, "go");
        std::vector<std::string> winners;
        int refused = 0;
        for (Run& r : runs) {
            const int status = wait_for(r.pid);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string log = test::read_file(r.log);
            if (WEXITSTATUS(status) == 0) {
                winners.push_back(r.title);
            } else {
                EXPECT_NE(log.find(changed), std::string::npos) << log;
                ++refused;
            }
        }
        ASSERT_EQ(winners.size(), 1u);
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(title_of(file), winners.front());
        EXPECT_TRUE(test::temporaries_beside(file).empty());
    }
}

// Another program's write between the opening and the save is never overwritten silently,
// however it wrote; a save of an untouched file goes through.
TEST(GuardedSave, AProbeSaveRefusesAFileAnotherProgramChanged) {
    test::TempDir dir;
    const fs::path file = dir / "in.pdf";
    const fs::path other = dir / "other.pdf";
    struct Case {
        std::string name;
        std::function<void()> change;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, true},
        {"rewritten in place, same size and time",
         [&] {
             const auto t = modified_of(file);
             std::string bytes = test::read_file(file);
             bytes[bytes.find("/MediaBox")] = '%';  // a comment now: still the same length
             test::write_file(file, bytes);
             set_modified(file, t);
         },
         false},
        {"replaced by a rename",
         [&] {
             fs::copy_file(file, other, fs::copy_options::overwrite_existing);
             fs::rename(other, file);
         },
         false},
    };
    for (const Case& c : cases) {
        for (const char* command : {"save", "incremental"}) {
            SCOPED_TRACE(c.name + " " + command);
            test::write_file(file, test::make_simple_pdf());
            fs::remove(dir / "ready");
            fs::remove(dir / "go");
            pid_t pid = spawn_probe({command, file.string(), file.string(), "--set-title", "Mine", "--ready",
                                     (dir / "ready").string(), "--go", (dir / "go").string()},
                                    dir / "log");
            ASSERT_TRUE(test::wait_until([&] { return fs::exists(dir / "ready"); }, test::kPatience));
            const std::string theirs = (c.change(), test::read_file(file));
            test::write_file(dir / "go", "go");
            const int status = wait_for(pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status) == 0, c.saved) << test::read_file(dir / "log");
            if (c.saved) {
                EXPECT_EQ(title_of(file), "Mine");
            } else {
                EXPECT_NE(test::read_file(dir / "log").find("in.pdf was changed by another program since it was opened."),
                          std::string::npos)
                    << test::read_file(dir / "log");
                EXPECT_EQ(test::read_file(file), theirs);
            }
        }
    }
}

// Every file the probe writes is written as the program's saves are: a link planted at the
// output's name is replaced, never written through.
TEST(ProbeOutputs, APlantedLinkAtTheOutputNameIsReplaced) {
    test::TempDir dir;
    const fs::path victim = dir / "victim.txt";
    const fs::path input = dir / "in.pdf";
    test::write_file(input, test::make_simple_pdf("Hello"));
    const std::string probe = test::probe_path().string();
    const fs::path out = dir / "out";
    const std::vector<std::vector<std::string>> commands = {
        {probe, "render", input.string(), "1", "0.5", out.string()},
        {probe, "save", input.string(), out.string()},
        {probe, "snapshot", input.string(), out.string()},
        {probe, "new", out.string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1]);
        test::write_file(victim, "precious");
        fs::remove(out);
        fs::create_symlink(victim, out);
        auto ran = test::run(command);
        EXPECT_EQ(ran.exit_code, 0) << ran.out;
        EXPECT_EQ(test::read_file(victim), "precious");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        EXPECT_GT(fs::file_size(out), 0u);
    }
}

}  // namespace
