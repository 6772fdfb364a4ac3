// The bytes of a document, shared read-only by the UI thread and the workers for as long as
// any of them reads it. They are the bytes of a string in memory, or the file itself mapped:
// a mapped file takes no heap, and its pages leave the program's memory when it rests
// (`let_pages_go`), as the system's file cache keeps them. A mapping is made only under a read
// lease; before any program may write to or truncate the file, the bytes are copied into
// memory where they were, so they never change while held.
#pragma once

#include "core/pdf/error.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace core::pdf {

namespace detail { class Mapping; }

class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(std::nullptr_t) {}
    // Shares the string: the bytes are its own and it stays alive with them.
    SharedBytes(std::shared_ptr<const std::string> text)
        : keeper_(text), view_(text ? std::string_view(*text) : std::string_view()) {}

    const std::string_view& operator*() const { return view_; }
    const std::string_view* operator->() const { return &view_; }
    explicit operator bool() const { return keeper_ != nullptr; }
    // What keeps the bytes: the same for every copy of one share.
    const void* get() const { return keeper_.get(); }
    long use_count() const { return keeper_.use_count(); }
    void reset() { *this = SharedBytes(); }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.keeper_ == b.keeper_; }
    friend bool operator==(const SharedBytes& a, std::nullptr_t) { return !a.keeper_; }

    // Whether the bytes are the file mapped (and not yet copied into memory).
    bool mapped() const;
    // The pages of a mapped file leave the program's memory; they are read again from the
    // system's cache of the file when next touched. Nothing for bytes in memory. For workers:
    // it waits while a copy is being made.
    void let_pages_go() const;

private:
    friend CoreResult<SharedBytes> read_shared_bytes(const std::filesystem::path& path);
    friend CoreResult<SharedBytes> read_installed_bytes(const std::filesystem::path& path);
    static SharedBytes of_mapping(std::shared_ptr<detail::Mapping> mapping);
    std::shared_ptr<const void> keeper_;
    std::string_view view_;
    detail::Mapping* mapping_ = nullptr;  // kept alive by keeper_
};

// The file's bytes: mapped when the file is a regular file and a read lease can be had on it,
// read into memory otherwise (another program has it open for writing, it is not this user's,
// or its file system takes no leases). The errors are read_file_bytes's.
CoreResult<SharedBytes> read_shared_bytes(const std::filesystem::path& path);

// An installed file's bytes (a system font): as read_shared_bytes, and also mapped without a
// lease when the file is the system's alone (root's, writable by no other), since packages
// replace such files by renaming new ones over them and never rewrite them in place.
CoreResult<SharedBytes> read_installed_bytes(const std::filesystem::path& path);

}  // namespace core::pdf
