/*
 * Compares a file's device, inode, size and time stamp with those recorded earlier, adding a
 * content digest when the stamp is too recent to rely on. In save.cpp, replace_file clears
 * leftovers and makes its temporary under a FolderLock, then registers the name with
 * RemovedOnSignal. Once the temporary is filled and synced, it takes a second FolderLock around
 * is_same_file and the rename. The signal part shares two process-wide tables: g_slots, claimed
 * through atomics, and g_previous, filled once before the handlers that read it are installed.
 */
#include "core/pdf/replace.hpp"

#include "core/pdf/save.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::pdf {

namespace {

// The digest is taken chunk by chunk, so that bytes in memory and a file read back in
// chunks of this size give the same value.
constexpr std::size_t kDigestChunk = std::size_t(1) << 20;

std::uint64_t digest_step(std::uint64_t h, std::string_view chunk) {
    // std::hash need only agree within one run of the program, so a digest must not be stored and
    // compared by a later run. Unsigned wrap-around is intended, and chaining through h makes the
    // order of chunks count.
    return (h ^ std::hash<std::string_view>{}(chunk)) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
}

std::int64_t modified_ns(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool is_young(std::int64_t modified) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // A time stamp ahead of the clock cannot be trusted either.
    return modified > now_ns - kTimeStampGranularityNs;
}

FileIdentity facts_of(const struct stat& st) {
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size), modified_ns(st),
                        std::nullopt};
}

// The digest of an open file from its start, as bytes_digest gives for its bytes.
std::optional<std::uint64_t> descriptor_digest(int fd, std::uint64_t size) {
    // pread takes explicit offsets, so the descriptor's own position stays where the caller left
    // it; the descriptor must be open for reading.
    std::vector<char> buffer(kDigestChunk);
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    std::uint64_t at = 0;
    for (;;) {
        std::size_t filled = 0;
        // pread may return less than asked. Each chunk is filled up before it is hashed, because
        // other chunk borders would give another digest: 2.5 MiB must be hashed as 1, 1 and 0.5
        // MiB, as bytes_digest does.
        while (filled < buffer.size()) {
            const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled, off_t(at + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            filled += std::size_t(n);
        }
        if (filled == 0) break;
        h = digest_step(h, std::string_view(buffer.data(), filled));
        at += filled;
        if (filled < buffer.size()) break;
    }
    // The file grew or shrank since its size was taken, so no digest can be given for that size.
    if (at != size) return std::nullopt;
    return h;
}

int lock_flags(bool wait) { return LOCK_EX | (wait ? 0 : LOCK_NB); }

// With wait false, a lock held elsewhere gives false at once; an interrupted call is tried again
// in both modes.
bool take_lock(int fd, bool wait) {
    for (;;) {
        if (::flock(fd, lock_flags(wait)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::uint64_t bytes_digest(std::string_view bytes) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += kDigestChunk) h = digest_step(h, bytes.substr(at, kDigestChunk));
    return h;
}

std::optional<FileIdentity> identify_file(const std::filesystem::path& path, std::string_view bytes_read) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity identity = facts_of(st);
    if (identity.size != bytes_read.size()) {
        // If 900 bytes were read and the file now has 1000, the identity says 900 and is_same_file
        // fails on size alone, so no digest is needed.
        identity.size = bytes_read.size();
    } else if (is_young(identity.modified_ns)) {
        identity.digest = bytes_digest(bytes_read);
    }
    return identity;
}

std::optional<FileIdentity> identify_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity identity = facts_of(st);
    if (is_young(identity.modified_ns)) {
        identity.digest = descriptor_digest(fd, identity.size);
        if (!identity.digest) return std::nullopt;
    }
    return identity;
}

bool is_same_file(const std::filesystem::path& path, const FileIdentity& identity) {
    // O_NONBLOCK keeps the open from hanging if a FIFO now stands under the name. The facts and
    // the digest both come from this one descriptor, so they describe one file even if the name is
    // given to another meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (same) {
        const FileIdentity now = facts_of(st);
        same = now.device == identity.device && now.inode == identity.inode && now.size == identity.size &&
               now.modified_ns == identity.modified_ns;
    }
    // A failed read gives an empty optional, which differs from the kept digest, so the file
    // counts as changed.
    if (same && identity.digest) same = descriptor_digest(fd, identity.size) == identity.digest;
    ::close(fd);
    return same;
}

// flock belongs to the open file description, and each FolderLock opens its own. Two in one
// process therefore exclude each other too, and a waiting one made while the same thread holds the
// folder's lock would block forever.
FolderLock::FolderLock(const std::filesystem::path& target, bool wait) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) held_ = take_lock(fd_, wait);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
}

namespace detail {

std::size_t remove_stale_temporaries_locked(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    // Names are gathered first, so the folder is not altered while readdir walks it.
    std::vector<std::filesystem::path> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (is_temporary_for(target, entry->d_name)) candidates.push_back(folder / entry->d_name);
    ::closedir(dir);
    std::size_t removed = 0;
    for (const auto& candidate : candidates) {
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Only a regular file no save holds, and still the one under that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && take_lock(fd, false) &&
            ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlink(candidate.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace detail

// Must not be called with the folder's FolderLock held, since it takes its own and waits; such a
// caller uses the detail variant.
std::size_t remove_stale_temporaries(const std::filesystem::path& target) {
    FolderLock lock(target);
    return detail::remove_stale_temporaries_locked(target);
}

namespace {

// Fixed static storage, because a signal handler may neither allocate nor take a mutex.
constexpr std::size_t kSignalSlots = 32;
constexpr std::size_t kSlotBytes = 4096;

// A slot goes from Free to Writing to Armed and back to Free. A signal that arrives while the path
// is being copied sees Writing and skips the half-written name.
enum SlotState : int { Free = 0, Writing = 1, Armed = 2 };

struct SignalSlot {
    std::atomic<int> state{Free};
    char path[kSlotBytes];
};
SignalSlot g_slots[kSignalSlots];

constexpr std::array<int, 4> kCovered = {SIGTERM, SIGINT, SIGHUP, SIGXFSZ};
struct sigaction g_previous[kCovered.size()];

// The acquire load pairs with the release store of Armed, so the path is complete when it is read.
// unlink may be called from a signal handler.
void unlink_armed() {
    for (auto& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == Armed) ::unlink(slot.path);
}

void on_signal(int sig, siginfo_t* info, void* context) {
    // The interrupted code may be about to read errno from its own system call.
    const int saved = errno;
    std::size_t i = 0;
    while (i < kCovered.size() && kCovered[i] != sig) ++i;
    if (i == kCovered.size()) return;
    const struct sigaction& previous = g_previous[i];
    if (previous.sa_flags & SA_SIGINFO) {
        // The program's own handler decides whether it ends; a save it lets go on keeps its file.
        previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        unlink_armed();
        // Ended as the signal would have ended it: delivered again once this handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(sig, &fallback, nullptr);
        ::raise(sig);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
    errno = saved;
}

void install_handlers() {
    for (std::size_t i = 0; i < kCovered.size(); ++i) {
        const int sig = kCovered[i];
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0) continue;
        // Stored before the handler goes in, as on_signal may run straight after and looks here
        // for what to do.
        g_previous[i] = now;
        // A signal the program ignores stays ignored; SIGXFSZ becomes so.
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        if (sig == SIGXFSZ && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
            ours.sa_handler = SIG_IGN;
        } else {
            ours.sa_sigaction = on_signal;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
        }
        sigemptyset(&ours.sa_mask);
        // Blocks all covered signals while one is handled, so the handler is not interrupted by
        // another of them.
        for (int other : kCovered) sigaddset(&ours.sa_mask, other);
        ::sigaction(sig, &ours, nullptr);
    }
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::filesystem::path& temporary) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    const std::string& name = temporary.native();
    // The terminating zero needs a byte as well, so 4095 bytes is the longest name covered; for a
    // longer one slot_ stays -1 and the destructor does nothing.
    if (name.size() >= kSlotBytes) return;
    for (std::size_t i = 0; i < kSignalSlots; ++i) {
        // Set anew for each slot, since a failed exchange overwrites it with the state it found.
        int expected = Free;
        if (!g_slots[i].state.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) continue;
        std::memcpy(g_slots[i].path, name.c_str(), name.size() + 1);
        g_slots[i].state.store(Armed, std::memory_order_release);
        slot_ = int(i);
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (slot_ >= 0) g_slots[slot_].state.store(Free, std::memory_order_release);
}

}  // namespace core::pdf
