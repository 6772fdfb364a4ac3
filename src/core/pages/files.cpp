// Writing the parts of a split: many small files, each new one written in place, each
// replaced one through a temporary file, nothing changed until every part is written.
#include "core/pages/pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// Closes the file; the error when closing failed.
std::optional<std::error_code> close_file(Fd& file) {
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0) return last_error();
    return std::nullopt;
}

void remove_all(const std::vector<std::filesystem::path>& files) {
    std::error_code ignored;
    for (const auto& file : files) std::filesystem::remove(file, ignored);
}

// A part on its way: written in place (`temporary` empty) or waiting in its temporary file.
struct Written {
    std::size_t part = 0;
    std::filesystem::path file;
    bool temporary = false;
};

// Writes the part, its bytes as they are made, where nothing is yet (O_EXCL, so a file that
// appears meanwhile is kept safe too), else beside the target in its temporary file.
pdf::CoreResult<Written> write_part(pdf::PdfDocument& part, std::size_t k, const std::filesystem::path& target,
                                    const std::optional<pdf::Protection>& protection) {
    Written written{k, target, false};
    Fd file{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        if (errno != EEXIST) return std::unexpected(pdf::CoreError::io_error(last_error()));
        auto temporary = pdf::create_temporary_beside(target);
        if (!temporary) return std::unexpected(temporary.error());
        written = Written{k, temporary->path, true};
        file.fd = temporary->fd;
    }
    auto saved = pdf::write_owned_pdf(part, file.fd, protection);
    if (auto failed = close_file(file); saved && failed) saved = std::unexpected(pdf::CoreError::io_error(*failed));
    if (!saved) {
        remove_all({written.file});
        return std::unexpected(saved.error());
    }
    return written;
}

// Both forms of save_parts: `part(k)` hands over the part to write, which stays valid
// until the next call.
std::expected<bool, PartError> save_each(std::size_t count,
                                         const std::function<pdf::CoreResult<pdf::PdfDocument*>(std::size_t)>& part_at,
                                         const std::vector<std::filesystem::path>& targets,
                                         const std::optional<pdf::Protection>& protection,
                                         const std::function<bool()>& cancelled) {
    std::vector<Written> written;
    auto drop_all = [&] {
        for (const auto& w : written) remove_all({w.file});
    };
    for (std::size_t k = 0; k < count && k < targets.size(); ++k) {
        if (cancelled()) {
            drop_all();
            return false;
        }
        auto made = part_at(k);
        if (!made) {
            drop_all();
            return std::unexpected(PartError{k, made.error()});
        }
        auto part = write_part(**made, k, targets[k], protection);
        if (!part) {
            drop_all();
            return std::unexpected(PartError{k, part.error()});
        }
        written.push_back(std::move(*part));
    }
    // The last look before any file that was there changes: renaming takes no time worth
    // waiting for.
    if (cancelled()) {
        drop_all();
        return false;
    }
    std::optional<std::filesystem::path> replaced_in;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Written& w = written[i];
        if (!w.temporary) continue;
        std::error_code ec;
        std::filesystem::rename(w.file, targets[w.part], ec);
        if (ec) {
            for (std::size_t j = i; j < written.size(); ++j)
                if (written[j].temporary) remove_all({written[j].file});
            return std::unexpected(PartError{w.part, pdf::CoreError::io_error(ec)});
        }
        if (!replaced_in) replaced_in = targets[w.part].parent_path();
    }
    if (replaced_in) {
        Fd dir{::open(replaced_in->empty() ? "." : replaced_in->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (dir.fd < 0 || ::syncfs(dir.fd) != 0) {
            const auto last = std::find_if(written.rbegin(), written.rend(), [](const Written& w) { return w.temporary; });
            return std::unexpected(PartError{last->part, pdf::CoreError::io_error(last_error())});
        }
    }
    return true;
}

}  // namespace

std::expected<bool, PartError> save_parts(std::vector<pdf::PdfDocument>& parts,
                                          const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled) {
    auto part_at = [&](std::size_t k) -> pdf::CoreResult<pdf::PdfDocument*> { return &parts[k]; };
    return save_each(parts.size(), part_at, targets, protection, cancelled);
}

std::expected<bool, PartError> save_parts(PartSource& parts, const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled) {
    std::optional<pdf::PdfDocument> current;
    auto part_at = [&](std::size_t k) -> pdf::CoreResult<pdf::PdfDocument*> {
        current.reset();  // the part before is written: let it go before making the next
        auto made = parts.make(k);
        if (!made) return std::unexpected(made.error());
        current.emplace(std::move(*made));
        return &*current;
    };
    return save_each(parts.count, part_at, targets, protection, cancelled);
}

}  // namespace core::pages
