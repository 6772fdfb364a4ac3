// What every module of the certificates-and-keys library shares: byte strings, buffers for
// secrets, the error value with its user texts, and the system random source.
#pragma once

#include "platform/util/util.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pki {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Zero-fills the whole allocation before giving it back, so that secrets (private keys,
// passwords, derived keys) never linger in freed memory, whatever path drops them.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n);
    template <class U>
    bool operator==(const WipingAllocator<U>&) const { return true; }
};
void wipe(void* data, std::size_t size);
template <class T>
void WipingAllocator<T>::deallocate(T* p, std::size_t n) {
    wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
}

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline ByteView view(const Bytes& b) { return {b.data(), b.size()}; }
inline ByteView view(const SecretBytes& b) { return {b.data(), b.size()}; }
inline ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
inline Bytes to_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }

enum class PkiErrorKind : std::uint8_t {
    WrongPassword,
    InvalidIdFile,
    Unusable,
    NotForSigning,
    BadCertificate,
    UnsupportedKey,
    KeyMismatch,
    BadSignatureData,
    CannotVerify,
    Message,
    SigningFailed,
    RandomUnavailable,
    Malformed,
};

struct PkiError {
    PkiErrorKind kind = PkiErrorKind::Message;
    std::string detail;  // framed by the kind's sentence; empty for the kinds without one

    static PkiError make(PkiErrorKind kind, std::string detail = {}) { return {kind, std::move(detail)}; }
    static PkiError malformed(std::string detail) { return {PkiErrorKind::Malformed, std::move(detail)}; }
    static PkiError message(std::string text) { return {PkiErrorKind::Message, std::move(text)}; }
    static PkiError random_unavailable() { return {PkiErrorKind::RandomUnavailable, {}}; }
    bool operator==(const PkiError&) const = default;
};

template <class T>
using PkiResult = platform::util::Checked<T, PkiError>;

// The sentence the user reads for the error.
std::string error_text(const PkiError& error);

// Fills the buffer from the operating system's random source; false when it failed.
[[nodiscard]] bool system_random(std::span<std::uint8_t> out);

// For tests: lets the next `draws` calls of system_random on this thread succeed and makes
// every later one fail; a negative count restores normal service.
void fail_system_random_after(int draws);

}  // namespace pki
