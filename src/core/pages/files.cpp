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

pdf::CoreResult<void> save_part(pdf::PdfDocument& part, const std::filesystem::path& path,
                                const std::optional<pdf::Protection>& protection) {
    auto bytes = pdf::save_owned_pdf(part, protection);
    if (!bytes) return std::unexpected(bytes.error());
    const auto tmp = pdf::temporary_path_for(path);
    auto fail = [&](std::error_code ec) -> pdf::CoreResult<void> {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return std::unexpected(pdf::CoreError::io_error(ec));
    };
    {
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
