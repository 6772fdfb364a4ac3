// Writing the parts of a split: many small files, each new one written in place, each
// replaced one through a temporary file, nothing changed until every part is written.
#include "core/pages/pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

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
    // The temporary's own descriptor, kept so that its lock tells the clean-up of left-over
    // temporaries that it is still wanted; none past kHeldTemporaries.
    std::shared_ptr<Fd> held;
};
// Descriptors are few: past this many, a waiting temporary holds no lock, and a clean-up
// that came meanwhile would take it (the split then fails on its rename, changing nothing).
constexpr std::size_t kHeldTemporaries = 128;

// Writes the part (`fill` puts its bytes into the open file as they are made) where nothing
// is yet (O_EXCL, so a file that appears meanwhile is kept safe too), else beside the target
// in its temporary file.
pdf::CoreResult<Written> write_part(const std::function<pdf::CoreResult<void>(int)>& fill, std::size_t k,
                                    const std::filesystem::path& target, bool hold) {
    Written written{k, target, false};
    Fd file{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        if (errno != EEXIST) return std::unexpected(pdf::CoreError::io_error(last_error()));
        auto temporary = pdf::create_temporary_beside(target);
        if (!temporary) return std::unexpected(temporary.error());
        written = Written{k, temporary->path, true};
        file.fd = temporary->fd;
    }
    auto saved = fill(file.fd);
    if (written.temporary && hold) {
        written.held = std::make_shared<Fd>();
        written.held->fd = ::dup(file.fd);
    }
    if (auto failed = close_file(file); saved && failed) saved = std::unexpected(pdf::CoreError::io_error(*failed));
    if (!saved) {
        remove_all({written.file});
        return std::unexpected(saved.error());
    }
    return written;
}

// Both forms of save_parts: `fill_part(k)` gives what writes part k into an open file.
using PartFill = std::function<pdf::CoreResult<void>(int)>;
pdf::Checked<bool, PartError> save_each(std::size_t count, const std::function<pdf::CoreResult<PartFill>(std::size_t)>& fill_part,
                                         const std::vector<std::filesystem::path>& targets,
                                         const std::function<bool()>& cancelled) {
    std::vector<Written> written;
    std::size_t holding = 0;
    auto drop_all = [&] {
        for (const auto& w : written) remove_all({w.file});
    };
    for (std::size_t k = 0; k < count && k < targets.size(); ++k) {
        if (cancelled()) {
            drop_all();
            return false;
        }
        auto fill = fill_part(k);
        if (!fill) {
            drop_all();
            return std::unexpected(PartError{k, fill.error()});
        }
        auto part = write_part(*fill, k, targets[k], holding < kHeldTemporaries);
        if (part && part->held) ++holding;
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

pdf::Checked<bool, PartError> save_parts(std::vector<pdf::PdfDocument>& parts,
                                          const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled) {
    auto fill_part = [&](std::size_t k) -> pdf::CoreResult<PartFill> {
        return [&parts, k, &protection](int fd) { return pdf::write_owned_pdf(parts[k], fd, protection); };
    };
    return save_each(parts.size(), fill_part, targets, cancelled);
}

pdf::Checked<bool, PartError> save_parts(PartSource& parts, const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled) {
    if (parts.write) {
        auto fill_part = [&](std::size_t k) -> pdf::CoreResult<PartFill> {
            return [&parts, k, &protection](int fd) { return parts.write(k, fd, protection); };
        };
        return save_each(parts.count, fill_part, targets, cancelled);
    }
    std::optional<pdf::PdfDocument> current;
    auto fill_part = [&](std::size_t k) -> pdf::CoreResult<PartFill> {
        current.reset();  // the part before is written: let it go before making the next
        auto made = parts.make(k);
        if (!made) return std::unexpected(made.error());
        current.emplace(std::move(*made));
        return [&current, &protection](int fd) { return pdf::write_owned_pdf(*current, fd, protection); };
    };
    return save_each(parts.count, fill_part, targets, cancelled);
}

}  // namespace core::pages
