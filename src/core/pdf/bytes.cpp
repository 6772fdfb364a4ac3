#include "core/pdf/bytes.hpp"

#include "core/pdf/document.hpp"
#include "core/threads/channel.hpp"
#include "core/threads/threads.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core::pdf {
namespace detail {

// A file mapped under a read lease. When the lease is broken the bytes are copied into memory
// at the same address and the lease let go, all before the writer's open returns.
class Mapping {
public:
    explicit Mapping(int fd) : fd_(fd) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (base_) ::munmap(base_, size_);
        if (fd_ >= 0) ::close(fd_);  // the lease goes with it
    }

    int fd() const { return fd_; }

    // Maps the file now that the lease is held; false when it was broken first or the
    // mapping failed, and the caller reads the file instead.
    bool map(std::size_t size) {
        std::lock_guard lock(mutex_);
        if (broken_) return false;
        void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (base == MAP_FAILED) return false;
        base_ = base;
        size_ = size;
        return true;
    }
    std::string_view view() const { return {static_cast<const char*>(base_), size_}; }

    // Another program is about to write to the file or cut it.
    void copy_in() {
        std::lock_guard lock(mutex_);
        if (broken_) return;
        broken_ = true;
        if (base_) {
            void* copy = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (copy != MAP_FAILED) {
                std::memcpy(copy, base_, size_);
                ::mprotect(copy, size_, PROT_READ);
                // In one step: a reader on another thread sees the file's page or its copy.
                if (::mremap(copy, size_, size_, MREMAP_MAYMOVE | MREMAP_FIXED, base_) == MAP_FAILED)
                    ::munmap(copy, size_);
                else
                    copied_ = true;
            }
        }
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }

    bool mapped() const {
        std::lock_guard lock(mutex_);
        return base_ && !copied_;
    }

    void let_pages_go() {
        std::lock_guard lock(mutex_);
        // Only while the lease holds: copied pages dropped would read back as zeros, and once
        // it is gone the file's pages may be another program's.
        if (base_ && !broken_) ::madvise(base_, size_, MADV_DONTNEED);
    }

private:
    mutable std::mutex mutex_;  // the lease keeper's against the thread letting pages go
    int fd_ = -1;
    void* base_ = nullptr;
    std::size_t size_ = 0;
    bool broken_ = false;
    bool copied_ = false;
};

}  // namespace detail

namespace {

using detail::Mapping;

// The thread that hears of broken leases: the signal is sent to it alone, and it copies the
// file in before letting the lease go.
class LeaseKeeper {
public:
    static LeaseKeeper* get() {
        static LeaseKeeper* keeper = start();
        return keeper;
    }

    int signal() const { return signal_; }
    pid_t thread() const { return tid_.load(); }
    void watch(const std::shared_ptr<Mapping>& mapping) { watched_.send(mapping); }

private:
    static LeaseKeeper* start() {
        auto* keeper = new LeaseKeeper();  // lives as long as the process
        auto [sender, receiver] = threads::make_channel<std::weak_ptr<Mapping>>();
        keeper->watched_ = std::move(sender);
        auto started = threads::spawn(threads::ThreadKind::Plain, "lease keeper",
                                      [keeper, receiver = std::move(receiver)]() mutable {
                                          keeper->run(receiver);
                                      });
        if (!started) return nullptr;
        keeper->tid_.wait(0);
        return keeper->tid_.load() > 0 ? keeper : nullptr;
    }

    void run(threads::Receiver<std::weak_ptr<Mapping>>& receiver) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal_);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
        tid_.store(fd >= 0 ? static_cast<pid_t>(::syscall(SYS_gettid)) : -1);
        tid_.notify_all();
        if (fd < 0) return;
        std::map<int, std::weak_ptr<Mapping>> watched;
        for (;;) {
            signalfd_siginfo info{};
            const ssize_t n = ::read(fd, &info, sizeof info);
            if (n != static_cast<ssize_t>(sizeof info)) continue;  // interrupted
            std::optional<std::weak_ptr<Mapping>> added;
            while (receiver.try_receive(added) == threads::Received::Value && added) {
                if (auto mapping = added->lock()) watched[mapping->fd()] = *added;
                added.reset();
            }
            std::erase_if(watched, [](const auto& entry) { return entry.second.expired(); });
            // A descriptor closed and opened again names the newest mapping.
            auto found = watched.find(info.ssi_fd);
            if (found == watched.end()) continue;
            if (auto mapping = found->second.lock()) mapping->copy_in();
            watched.erase(found);
        }
    }

    const int signal_ = SIGRTMIN + 5;
    std::atomic<pid_t> tid_{0};
    threads::Sender<std::weak_ptr<Mapping>> watched_;
};

// The file mapped under a lease, or nothing when that cannot be had.
std::shared_ptr<Mapping> map_with_lease(const std::filesystem::path& path) {
    LeaseKeeper* keeper = LeaseKeeper::get();
    if (!keeper) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapping = std::make_shared<Mapping>(fd);
    keeper->watch(mapping);
    f_owner_ex owner{F_OWNER_TID, keeper->thread()};
    if (::fcntl(fd, F_SETSIG, keeper->signal()) != 0 || ::fcntl(fd, F_SETOWN_EX, &owner) != 0 ||
        ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return nullptr;
    // Measured under the lease: no writer can have changed it since.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
    if (!mapping->map(static_cast<std::size_t>(info.st_size))) return nullptr;
    return mapping;
}

// The file mapped as it is, when only the system may write it and it is not this user.
std::shared_ptr<Mapping> map_system_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto mapping = std::make_shared<Mapping>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
    if (info.st_uid != 0 || info.st_uid == ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) return nullptr;
    if (!mapping->map(static_cast<std::size_t>(info.st_size))) return nullptr;
    return mapping;
}

}  // namespace

bool SharedBytes::mapped() const { return mapping_ && mapping_->mapped(); }

void SharedBytes::let_pages_go() const {
    if (mapping_) mapping_->let_pages_go();
}

SharedBytes SharedBytes::of_mapping(std::shared_ptr<detail::Mapping> mapping) {
    SharedBytes bytes;
    bytes.view_ = mapping->view();
    bytes.mapping_ = mapping.get();
    bytes.keeper_ = std::move(mapping);
    return bytes;
}

namespace {

CoreResult<SharedBytes> read_into_memory(const std::filesystem::path& path) {
    auto read = read_file_bytes(path);
    if (!read) return std::unexpected(read.error());
    return SharedBytes(std::make_shared<const std::string>(std::move(*read)));
}

}  // namespace

CoreResult<SharedBytes> read_shared_bytes(const std::filesystem::path& path) {
    if (auto mapping = map_with_lease(path)) return SharedBytes::of_mapping(std::move(mapping));
    return read_into_memory(path);
}

CoreResult<SharedBytes> read_installed_bytes(const std::filesystem::path& path) {
    if (auto mapping = map_with_lease(path)) return SharedBytes::of_mapping(std::move(mapping));
    if (auto mapping = map_system_file(path)) return SharedBytes::of_mapping(std::move(mapping));
    return read_into_memory(path);
}

}  // namespace core::pdf
