// What keeps a save from losing someone else's work: the identity of a file as it was read,
// the folder lock that makes "check, then rename" one step between processes, the clean-up
// of temporaries an interrupted save left behind, and their removal when a signal ends the
// program in the middle of a save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace core::pdf {

// A file as it was read or written. The system's facts tell most changes; within the time
// stamps' granularity of the read another write could leave them all as they were, so the
// bytes' digest is kept for a file that young.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::optional<std::uint64_t> digest;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Coarser than any file system's time stamps this program meets (FAT keeps two seconds).
inline constexpr std::int64_t kTimeStampGranularityNs = 2'000'000'000;

// A digest for telling changed bytes apart (not against an adversary).
std::uint64_t bytes_digest(std::string_view bytes);

// The file at `path` as `bytes_read` were read from it just before; none when it cannot be
// looked at. Bytes of another length than the file's are kept as the file's size, so that the
// file reads as changed.
std::optional<FileIdentity> identify_file(const std::filesystem::path& path, std::string_view bytes_read);

// An open file just written, its digest read back when it is young (it always is).
std::optional<FileIdentity> identify_descriptor(int fd);

// Whether the file at `path` is still the one described: same file, size and time, and the
// same digest where one was kept. A missing file is not.
bool is_same_file(const std::filesystem::path& path, const FileIdentity& identity);

// An exclusive advisory lock on a target's folder, held from before the check of the target
// to after the rename over it, and while temporaries are made or cleared. The target itself
// cannot carry it: the rename puts a new file under its name, and a lock on the old one
// would not hold the next writer back. Without a lock (a file system that refuses them) the
// save goes on as before.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& target, bool wait = true);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Removes the temporaries of `target` (is_temporary_for) that no live save holds: each save
// holds a lock on its own temporary while it exists. Links and other kinds of file are left.
// The number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);
namespace detail {
// The same for a caller that holds the target's FolderLock already.
std::size_t remove_stale_temporaries_locked(const std::filesystem::path& target);
}  // namespace detail

// A temporary's name kept where a signal handler can unlink it: SIGTERM, SIGINT, SIGHUP and
// SIGXFSZ remove the named temporaries before the program ends as the signal asked. SIGXFSZ
// is ignored from the first temporary on, so that a write past the file-size limit fails
// with EFBIG and the save reports it. Slots are few; past them a temporary is just not
// covered. The handle forgets the name when it goes.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::filesystem::path& temporary);
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
    ~RemovedOnSignal();

private:
    int slot_ = -1;
};

}  // namespace core::pdf
