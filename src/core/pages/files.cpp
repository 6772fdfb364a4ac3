// Writing the parts of a split: many small files, each replaced whole.
#include "core/pages/pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace core::pages {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

namespace {

// Writes all of `bytes` to a new file; false with errno set when any step fails.
bool write_all(int fd, std::string_view rest) {
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

pdf::CoreResult<void> save_part(pdf::PdfDocument& part, const std::filesystem::path& path,
                                const std::optional<pdf::Protection>& protection) {
    auto bytes = pdf::save_owned_pdf(part, protection);
    if (!bytes) return std::unexpected(bytes.error());
    // A new file is written in place: there is nothing at the target to keep safe, and the
    // detour through a temporary file costs a rename per part. O_EXCL keeps it so when a
    // file appears there meanwhile; then, as for any existing file, the temporary file
    // and the rename keep the old one whole until the new one is complete.
    Fd direct{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (direct.fd >= 0) {
        const bool written = write_all(direct.fd, *bytes);
        const int closed = ::close(direct.fd);
        direct.fd = -1;
        if (written && closed == 0) return {};
        const auto ec = last_error();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::unexpected(pdf::CoreError::io_error(ec));
    }
    if (errno != EEXIST) return std::unexpected(pdf::CoreError::io_error(last_error()));
    const auto tmp = pdf::temporary_path_for(path);
    auto fail = [&](std::error_code ec) -> pdf::CoreResult<void> {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return std::unexpected(pdf::CoreError::io_error(ec));
    };
    {
        Fd file{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
        if (file.fd < 0) return std::unexpected(pdf::CoreError::io_error(last_error()));
        if (!write_all(file.fd, *bytes)) return fail(last_error());
        const int closed = ::close(file.fd);
        file.fd = -1;
        if (closed != 0) return fail(last_error());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) return fail(ec);
    return {};
}

std::expected<void, PartFailure> save_parts(std::vector<pdf::PdfDocument>& parts,
                                            const std::vector<std::filesystem::path>& targets,
                                            const std::optional<pdf::Protection>& protection) {
    std::optional<std::filesystem::path> replaced;
    for (std::size_t k = 0; k < parts.size() && k < targets.size(); ++k) {
        std::error_code ec;
        if (!replaced && std::filesystem::exists(targets[k], ec)) replaced = targets[k];
        if (auto saved = save_part(parts[k], targets[k], protection); !saved)
            return std::unexpected(PartFailure{targets[k], saved.error()});
    }
    if (!replaced) return {};
    Fd dir{::open(replaced->parent_path().empty() ? "." : replaced->parent_path().c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0 || ::syncfs(dir.fd) != 0)
        return std::unexpected(PartFailure{replaced->parent_path(), pdf::CoreError::io_error(last_error())});
    return {};
}

}  // namespace core::pages
