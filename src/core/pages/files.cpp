// Writing the parts of a split: many small files, each replaced whole, flushed together.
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

// The part written in full to the temporary file beside `path`; the target is not touched.
pdf::CoreResult<std::filesystem::path> write_temporary(pdf::PdfDocument& part, const std::filesystem::path& path,
                                                       const std::optional<pdf::Protection>& protection) {
    auto bytes = pdf::save_owned_pdf(part, protection);
    if (!bytes) return std::unexpected(bytes.error());
    auto tmp = pdf::temporary_path_for(path);
    auto fail = [&](std::error_code ec) -> pdf::CoreResult<std::filesystem::path> {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return std::unexpected(pdf::CoreError::io_error(ec));
    };
    Fd file{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return std::unexpected(pdf::CoreError::io_error(last_error()));
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(file.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(last_error());
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0) return fail(last_error());
    return tmp;
}

void remove_all(const std::vector<std::filesystem::path>& files) {
    std::error_code ignored;
    for (const auto& file : files) std::filesystem::remove(file, ignored);
}

}  // namespace

pdf::CoreResult<void> save_part(pdf::PdfDocument& part, const std::filesystem::path& path,
                                const std::optional<pdf::Protection>& protection) {
    auto tmp = write_temporary(part, path, protection);
    if (!tmp) return std::unexpected(tmp.error());
    std::error_code ec;
    std::filesystem::rename(*tmp, path, ec);
    if (ec) {
        remove_all({*tmp});
        return std::unexpected(pdf::CoreError::io_error(ec));
    }
    return {};
}

std::expected<bool, PartError> save_parts(std::vector<pdf::PdfDocument>& parts,
                                          const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled) {
    std::vector<std::filesystem::path> written;
    for (std::size_t k = 0; k < parts.size() && k < targets.size(); ++k) {
        if (cancelled()) {
            remove_all(written);
            return false;
        }
        auto tmp = write_temporary(parts[k], targets[k], protection);
        if (!tmp) {
            remove_all(written);
            return std::unexpected(PartError{k, tmp.error()});
        }
        written.push_back(std::move(*tmp));
    }
    // The last look before any target changes: renaming takes no time worth waiting for.
    if (cancelled()) {
        remove_all(written);
        return false;
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
        std::error_code ec;
        std::filesystem::rename(written[k], targets[k], ec);
        if (ec) {
            remove_all({written.begin() + static_cast<std::ptrdiff_t>(k), written.end()});
            return std::unexpected(PartError{k, pdf::CoreError::io_error(ec)});
        }
    }
    return true;
}

pdf::CoreResult<void> sync_folder(const std::filesystem::path& folder) {
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(pdf::CoreError::io_error(last_error()));
    if (::syncfs(dir.fd) != 0) return std::unexpected(pdf::CoreError::io_error(last_error()));
    return {};
}

}  // namespace core::pages
