/*
 * Runs zenity as a child process and turns its exit status and output into a DialogAnswer.
 * launch() opens a channel and calls start(), which spawns the child with stdout and stderr on
 * pipes and leaves a worker thread to read them, wait for the child and send one Finished. poll()
 * takes that result without blocking. The argument builders here define the form that the
 * in-window chooser reads back.
 */
#include "ui/native/dialog.hpp"

#include "core/threads/threads.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace ui::native {
namespace {

// {"PDF document", {"pdf"}} becomes "--file-filter=PDF document | *.pdf"; read_filter() in the
// chooser takes this form apart again, so the two must change together.
std::string filter_argument(const FileFilter& filter) {
    std::string text = filter.name + " |";
    for (const auto& ext : filter.extensions) text += ext == "*" ? " *" : " *." + ext;
    return "--file-filter=" + text;
}

struct Finished {
    // The raw status from waitpid, not an exit code; it has to go through WIFEXITED and
    // WEXITSTATUS.
    int status = -1;
    std::string output;
    std::string errors;  // what it wrote on stderr
};

// Reads both pipes until both end, so that neither fills while the other is read.
void read_both(int out, int err, Finished& finished) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* into[2] = {&finished.output, &finished.errors};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, because data may still be waiting in the pipe after the
            // writer has gone.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error closes this side: poll() ignores a negative
                // descriptor, and the loop ends when both are out. An interrupted read is simply
                // tried again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Runs the program with its stdout on a pipe, reads until it ends, and hands back what it
// printed. Everything on a worker thread, so the UI never waits.
bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments, core::threads::Sender<Finished> done,
           shell::RepaintHandle repaint) {
    int fds[2], errs[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile, which could
    // otherwise hold a pipe open. The copies made by dup2 for the child do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    if (::pipe2(errs, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errs[1], STDERR_FILENO);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // argv needs writable strings, and they must stay alive until the spawn call has returned.
    std::vector<std::string> args = arguments;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Without a search through PATH, unlike posix_spawnp: `program` must be a path to the file.
    int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write ends go next, whether or not the spawn worked: while one stayed open, the
    // reader would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ::close(errs[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ::close(errs[0]);
        return false;
    }
    // Once the thread runs, it alone owns the read ends and the duty to collect the child.
    auto body = [fd = fds[0], err = errs[0], pid, done = std::move(done), repaint]() mutable {
        Finished finished;
        read_both(fd, err, finished);
        ::close(fd);
        ::close(err);
        // Waits only after both pipes have ended; waiting first could block for good on a child
        // stuck writing to a full pipe.
        while (::waitpid(pid, &finished.status, 0) < 0 && errno == EINTR) {
        }
        // Sent before the wake-up, so that the frame it causes finds the result in the channel.
        done.send(std::move(finished));
        repaint.request_repaint();
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "dialog", std::move(body));
    // With no thread to read or wait, the child is ended and collected here, leaving neither a
    // stray dialog nor a zombie.
    if (!started) {
        ::close(fds[0]);
        ::close(errs[0]);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    return true;
}

// answers_ is the whole state: it holds a receiver while a dialog is running and is empty
// otherwise, so one object runs one dialog at a time.
class ProcessDialogs final : public FileDialogs {
public:
    ProcessDialogs(std::filesystem::path program, shell::RepaintHandle repaint)
        : program_(std::move(program)), repaint_(std::move(repaint)) {}

    bool show_open(const std::vector<FileFilter>& filters, const std::optional<std::filesystem::path>& folder) override {
        return launch(DialogPurpose::Open, zenity_open_arguments(filters, folder));
    }
    bool show_save(const FileFilter& filter, const std::string& preset_name,
                   const std::optional<std::filesystem::path>& folder) override {
        return launch(DialogPurpose::SaveAs, zenity_save_arguments(filter, preset_name, folder));
    }

    bool show_with(DialogPurpose purpose, const std::vector<std::string>& arguments) override {
        return launch(purpose, arguments);
    }

    std::optional<DialogAnswer> poll() override {
        if (!answers_) return std::nullopt;
        std::optional<Finished> finished;
        auto got = answers_->try_receive(finished);
        if (got == core::threads::Received::Empty) return std::nullopt;
        // Whatever arrived, the dialog is over, and a new one may be launched from here on.
        answers_.reset();
        DialogAnswer answer{purpose_, {}};
        // zenity ends with 0 for a choice and 1 for cancel, but also with 1 when it found no
        // display; anything else (a crash) means it showed nothing too. Then the caller may
        // ask another way.
        const bool exited = got == core::threads::Received::Value && WIFEXITED(finished->status);
        // -1 covers a child killed by a signal and a channel that closed without a value. In the
        // second case `finished` is empty, and testing `exited` first keeps it from being read.
        const int code = exited ? WEXITSTATUS(finished->status) : -1;
        answer.failed = !exited || (code != 0 && code != 1) ||
                        (code == 1 && finished->errors.find("cannot open display") != std::string::npos);
        if (exited && WEXITSTATUS(finished->status) == 0) {
            std::size_t start = 0;
            const std::string& out = finished->output;
            while (start < out.size()) {
                auto end = out.find('\n', start);
                if (end == std::string::npos) end = out.size();
                // Empty lines give no path: "/a\n/b\n" yields two. A last line without a line
                // break counts too.
                if (end > start) answer.paths.emplace_back(out.substr(start, end - start));
                start = end + 1;
            }
        }
        return answer;
    }

    bool is_open() const override { return answers_.has_value(); }

private:
    bool launch(DialogPurpose purpose, const std::vector<std::string>& arguments) {
        if (answers_) return false;
        auto [tx, rx] = core::threads::make_channel<Finished>();
        if (!start(program_, arguments, std::move(tx), repaint_)) return false;
        // Only after a successful start, so that a failed one leaves is_open() false and the
        // caller free to try another way.
        answers_.emplace(std::move(rx));
        purpose_ = purpose;
        return true;
    }

    std::filesystem::path program_;
    shell::RepaintHandle repaint_;
    std::optional<core::threads::Receiver<Finished>> answers_;
    DialogPurpose purpose_ = DialogPurpose::Open;
};

}  // namespace

const std::vector<FileFilter>& open_filters() {
    // The order matters: the in-window chooser begins with the first entry.
    static const std::vector<FileFilter> filters = {
        {"All supported files", {"pdf", "docx", "xlsx", "epub", "mobi", "azw", "azw3", "prc", "cbz", "cbr", "xps", "oxps",
                                 "txt", "png", "jpg", "jpeg"}},
        {"PDF document", {"pdf"}},
        {"Word and Excel", {"docx", "xlsx"}},
        {"E-books and comics", {"epub", "mobi", "azw", "azw3", "prc", "cbz", "cbr"}},
        {"XPS document", {"xps", "oxps"}},
        {"Text and pictures", {"txt", "png", "jpg", "jpeg"}},
        {"All files", {"*"}},
    };
    return filters;
}

FileFilter pdf_filter() { return {"PDF document", {"pdf"}}; }

namespace {

// The dialog takes only an absolute start: a relative one is dropped and it starts in the
// program's working folder.
std::filesystem::path absolute_folder(const std::filesystem::path& folder) {
    // If the working folder cannot be determined, the path is handed back as it came. Normalising
    // works on the text alone and does not look at the disk.
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal();
}

}  // namespace

std::vector<std::string> zenity_open_arguments(const std::vector<FileFilter>& filters,
                                               const std::optional<std::filesystem::path>& folder) {
    // One path per line: file names with "|" are common enough, line breaks are not.
    std::vector<std::string> args = {"--file-selection", "--multiple", "--separator=\n"};
    // The closing slash names the folder itself, not a file in its parent.
    if (folder && !folder->empty()) args.push_back("--filename=" + (absolute_folder(*folder) / "").string());
    for (const auto& f : filters) args.push_back(filter_argument(f));
    return args;
}

std::vector<std::string> zenity_save_arguments(const FileFilter& filter, const std::string& preset_name,
                                               const std::optional<std::filesystem::path>& folder) {
    // Without a folder the bare name is passed, and the dialog decides where to start.
    std::filesystem::path start = folder && !folder->empty() ? absolute_folder(*folder) / preset_name
                                                             : std::filesystem::path(preset_name);
    return {"--file-selection", "--save", "--filename=" + start.string(), filter_argument(filter)};
}

std::vector<std::string> zenity_open_one_arguments(const FileFilter& filter) {
    // No --multiple here, which read_zenity_arguments() maps to choosing a single file.
    return {"--file-selection", filter_argument(filter)};
}

std::vector<std::string> zenity_open_many_arguments(const FileFilter& filter) {
    return {"--file-selection", "--multiple", "--separator=\n", filter_argument(filter)};
}

std::vector<std::string> zenity_folder_arguments() {
    return {"--file-selection", "--directory", "--title=Choose where to save the files"};
}

std::unique_ptr<FileDialogs> process_dialogs(std::filesystem::path program, shell::RepaintHandle repaint) {
    return std::make_unique<ProcessDialogs>(std::move(program), std::move(repaint));
}

// Goes through PATH in order and returns the first executable match. Empty parts are skipped:
// "/a::/b" tries /a/zenity and /b/zenity. Nothing found gives nullopt, for which system_dialogs()
// uses the in-window chooser alone.
std::optional<std::filesystem::path> find_zenity() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "zenity";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace ui::native
