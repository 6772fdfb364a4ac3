#include "core/pdf/document.hpp"

#include "core/pdf/ciphers.hpp"
#include "core/pdf/save.hpp"
#include "core/pdf/text_encoding.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::pdf {

PdfDocument::PdfDocument(std::unique_ptr<QPDF> qpdf, SharedBytes source,
                         XrefForm xref_form, std::string version)
    : source_(std::move(source)), qpdf_(std::move(qpdf)), xref_form_(xref_form), version_(std::move(version)) {}

// qpdf's handles must die before the bytes they read from.
PdfDocument::~PdfDocument() { qpdf_.reset(); }

Permissions permissions_from_p(long long p) {
    return Permissions{
        .print = (p & 4) != 0,
        .modify = (p & 8) != 0,
        .copy = (p & 16) != 0,
        .annotate = (p & 32) != 0,
        .fill_forms = (p & 256) != 0,
        .assemble = (p & 1024) != 0,
    };
}

namespace {

std::shared_ptr<QPDFLogger> quiet_logger() {
    static std::shared_ptr<QPDFLogger> logger = [] {
        auto l = QPDFLogger::create();
        l->setInfo(l->discard());
        l->setWarn(l->discard());
        l->setError(l->discard());
        return l;
    }();
    return logger;
}

// The form of the section `startxref` points at: the keyword "xref" is a table, anything
// else (an object header) a stream. A file qpdf had to repair falls back on its trailer.
XrefForm detect_xref_form(std::string_view bytes, QPDF& qpdf) {
    size_t tail_start = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    size_t pos = bytes.rfind("startxref", std::string_view::npos);
    if (pos != std::string_view::npos && pos >= tail_start) {
        size_t i = pos + 9;
        while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
        unsigned long long offset = 0;
        auto [end, ec] = std::from_chars(bytes.data() + i, bytes.data() + bytes.size(), offset);
        // A file with bytes before its header may count its offsets from there.
        const size_t found = bytes.substr(0, 1024).find("%PDF-");
        const size_t header = found == std::string_view::npos ? 0 : found;
        auto section_at = [&](size_t shift) -> std::optional<XrefForm> {
            if (ec != std::errc() || offset + shift >= bytes.size()) return std::nullopt;
            size_t j = static_cast<size_t>(offset) + shift;
            while (j < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[j]))) ++j;
            if (bytes.substr(j, 4) == "xref") return XrefForm::Table;
            if (j < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[j]))) return XrefForm::Stream;
            return std::nullopt;
        };
        if (header > 0 && section_at(0) != XrefForm::Table)
            if (auto form = section_at(header)) return *form;
        if (auto form = section_at(0)) return *form;
    }
    QPDFObjectHandle trailer = qpdf.getTrailer();
    if (trailer.isDictionary() && trailer.hasKey("/W") && trailer.hasKey("/Index")) return XrefForm::Stream;
    if (trailer.isDictionary() && trailer.getKey("/Type").isNameAndEquals("/XRef")) return XrefForm::Stream;
    return XrefForm::Table;
}

bool is_password_error(const std::exception& error) {
    if (auto* exc = dynamic_cast<const QPDFExc*>(&error)) {
        if (exc->getErrorCode() == qpdf_e_password) return true;
    }
    std::string text = error.what();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("password") != std::string::npos || text.find("decryption error") != std::string::npos;
}

// A document holds its encryption state in qpdf; rewriting it through our plain writer
// gives a document that is decrypted through and through, so nothing later depends on
// the security handler.
CoreResult<PdfDocument> materialise_decrypted(PdfDocument& encrypted) {
    auto bytes = serialize_decrypted(encrypted);
    if (!bytes) return std::unexpected(bytes.error());
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    return guarded([&]() -> CoreResult<PdfDocument> {
        PdfDocument plain = load_pdf_raw(shared, "");
        plain.set_xref_form(encrypted.xref_form());
        plain.set_version(encrypted.version());
        return plain;
    });
}

}  // namespace

namespace {

// A mapped file read as qpdf reads bytes in memory, its pages let go of every so often: each
// page of a mapping read stays resident, with its neighbours, so reading every object (a full
// save, the whole page list) would hold the whole file. They are read again from the system's
// cache of the file when next touched.
class PagedInput final : public InputSource {
public:
    explicit PagedInput(SharedBytes bytes)
        : bytes_(std::move(bytes)),
          inner_("document",
                 new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes_->data())), bytes_->size()), true) {}

    qpdf_offset_t findAndSkipNextEOL() override { return inner_.findAndSkipNextEOL(); }
    std::string const& getName() const override { return inner_.getName(); }
    qpdf_offset_t tell() override { return inner_.tell(); }
    void seek(qpdf_offset_t offset, int whence) override { inner_.seek(offset, whence); }
    void rewind() override { inner_.rewind(); }
    void unreadCh(char ch) override { inner_.unreadCh(ch); }
    size_t read(char* buffer, size_t length) override {
        const qpdf_offset_t from = inner_.tell();
        const size_t n = inner_.read(buffer, length);
        last_offset = inner_.getLastOffset();
        if (n > 0) touched(static_cast<std::uint64_t>(from), n);
        return n;
    }

private:
    // What a touch maps at most: the kernel's fault-around window.
    static constexpr std::uint64_t kWindow = 64u << 10;
    static constexpr std::uint64_t kResident = 4u << 20;

    void touched(std::uint64_t from, std::size_t n) {
        for (std::uint64_t w = from / kWindow; w <= (from + n - 1) / kWindow; ++w) {
            if (w == last_window_) continue;
            last_window_ = w;
            if ((resident_ += kWindow) >= kResident) {
                bytes_.let_pages_go();
                resident_ = 0;
            }
        }
    }

    SharedBytes bytes_;
    BufferInputSource inner_;
    std::uint64_t last_window_ = ~std::uint64_t{0};
    std::uint64_t resident_ = 0;
};

std::unique_ptr<QPDF> parse_source(const SharedBytes& bytes, const std::string& password) {
    auto parse = [&] {
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setLogger(quiet_logger());
        qpdf->setSuppressWarnings(true);
        if (bytes.mapped() && !bytes->empty())
            qpdf->processInputSource(std::make_shared<PagedInput>(bytes), password.c_str());
        else
            qpdf->processMemoryFile("document", bytes->data(), bytes->size(), password.c_str());
        return qpdf;
    };
    // A plain file is read without the ciphers. A protected one needs them for its key as it
    // opens, and its strings and streams after: a read that fails before they were started
    // is made once more with them (at most once a session), and a protected file read without
    // them (its key needing none) has them started for what it decrypts later.
    std::unique_ptr<QPDF> qpdf;
    if (ciphers_started()) {
        qpdf = parse();
    } else {
        try {
            qpdf = parse();
        } catch (...) {
            start_ciphers();
            qpdf = parse();
        }
        if (qpdf->isEncrypted()) start_ciphers();
    }
    return qpdf;
}

}  // namespace

QPDF& PdfDocument::parse_again() const {
    if (!source_) throw std::logic_error("the document has no parse and no source to read again");
    qpdf_ = parse_source(source_, "");
    return *qpdf_;
}

PdfDocument load_pdf_raw(SharedBytes bytes, const std::string& password) {
    std::unique_ptr<QPDF> qpdf = parse_source(bytes, password);
    XrefForm form = detect_xref_form(*bytes, *qpdf);
    std::string version = qpdf->getPDFVersion();
    return PdfDocument(std::move(qpdf), std::move(bytes), form, std::move(version));
}

CoreError classify_open_error(const std::exception& error, bool password_supplied) {
    if (is_password_error(error))
        return password_supplied ? CoreError::wrong_password() : CoreError::password_required();
    return core_error_from_pdf_error(error);
}

CoreResult<OpenedPdf> open_pdf(std::string_view bytes, std::optional<std::string_view> password) {
    return open_pdf(std::make_shared<const std::string>(bytes), password);
}

CoreResult<OpenedPdf> open_pdf(SharedBytes shared, std::optional<std::string_view> password) {
    const bool supplied = password.has_value();
    const std::string text(password.value_or(""));

    // The handler's revision decides how the password is prepared (PDFDocEncoding for
    // revisions 2-4, SASLprep for 5 and 6), but it is only known once the file is read;
    // so both forms are tried, the common one first.
    std::vector<std::string> candidates;
    candidates.push_back(utf8_to_pdf_doc(text));
    // No password prepares to itself either way, and preparing loads a Unicode profile.
    if (!text.empty()) {
        if (auto prepared = saslprep(text); prepared && *prepared != candidates.front())
            candidates.push_back(*prepared);
        // A password already prepared (the one a protected file was opened with) goes as it is.
        if (std::find(candidates.begin(), candidates.end(), text) == candidates.end()) candidates.push_back(text);
    }

    std::optional<PdfDocument> loaded;
    std::optional<CoreError> first_error;
    std::string accepted;
    for (const auto& candidate : candidates) {
        try {
            loaded.emplace(load_pdf_raw(shared, candidate));
            accepted = candidate;
            break;
        } catch (const std::exception& e) {
            if (!first_error) first_error = classify_open_error(e, supplied);
            if (!is_password_error(e)) break;
        }
    }
    if (!loaded) return std::unexpected(*first_error);

    OpenedPdf opened{std::move(*loaded), std::nullopt, false};
    try {
        int r = 0, p = 0;
        if (opened.document.qpdf().isEncrypted(r, p)) {
            opened.permissions = permissions_from_p(p);
            opened.was_encrypted = true;
            opened.full_access = opened.document.qpdf().ownerPasswordMatched();
            opened.encryption = KeptEncryption{shared, accepted};
            auto plain = materialise_decrypted(opened.document);
            if (!plain) return std::unexpected(plain.error());
            opened.document = std::move(*plain);
        }
    } catch (const std::exception& e) {
        return std::unexpected(classify_open_error(e, supplied));
    }

    // A file with no pages is fine as long as its catalog can be read. The catalog is asked
    // first: walking the page tree of a long file costs more than the rest of opening it.
    bool readable = false;
    try {
        readable = opened.document.qpdf().getRoot().isDictionary();
    } catch (const std::exception&) {
        // The page tree is asked instead, below.
    }
    if (!readable) {
        try {
            readable = !opened.document.qpdf().getAllPages().empty();
        } catch (const std::exception&) {
            // Neither readable: the file is refused below.
        }
        if (!readable) return std::unexpected(CoreError::pdf("the file has no readable document catalog"));
    }
    return opened;
}

namespace {

// Delimiters and white space end a name; anything else continues it (/EncryptMetadata).
bool ends_name(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> without_damaged_encryption(std::string_view bytes) {
    static constexpr std::string_view kKey = "/Encrypt";
    // The key is renamed in place, every byte offset kept, so that the cross-reference
    // table still holds; the renamed entry is then judged and dropped.
    static constexpr std::string_view kRenamed = "/EncrypT";
    std::string patched(bytes);
    bool found = false;
    for (std::size_t at = patched.find(kKey); at != std::string::npos; at = patched.find(kKey, at + kKey.size())) {
        const std::size_t after = at + kKey.size();
        if (after < patched.size() && !ends_name(patched[after])) continue;
        patched.replace(at, kKey.size(), kRenamed);
        found = true;
    }
    if (!found) return std::nullopt;
    try {
        PdfDocument doc = load_pdf_raw(std::make_shared<const std::string>(std::move(patched)), "");
        QPDFObjectHandle trailer = doc.trailer();
        QPDFObjectHandle entry = trailer.getKey(std::string(kRenamed));
        if (entry.isNull() && !trailer.hasKey(std::string(kRenamed))) return std::nullopt;
        if (entry.isDictionary() && entry.getKey("/Filter").isName()) return std::nullopt;
        trailer.removeKey(std::string(kRenamed));
        auto written = serialize_pdf(doc);
        if (!written) return std::nullopt;
        return std::move(*written);
    } catch (const std::exception&) {
        return std::nullopt;  // damaged in other ways too: the other repairs are tried
    }
}

CoreResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io_error(std::error_code(errno, std::generic_category())));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    const std::size_t expected = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    // Straight into the string: a long file's bytes are copied once, not through a block
    // buffer and again into the string. A file that grows meanwhile is read to its end.
    std::string bytes;
    int failure = 0;
    try {
        for (bool ended = false; !ended && failure == 0;) {
            const std::size_t have = bytes.size();
            const std::size_t want = have < expected ? expected - have + 1 : std::max<std::size_t>(have, 1 << 16);
            bytes.resize_and_overwrite(have + want, [&](char* data, std::size_t size) {
                std::size_t got = have;
                while (got < size) {
                    const ssize_t n = ::read(fd, data + got, size - got);
                    if (n > 0) {
                        got += static_cast<std::size_t>(n);
                    } else if (n == 0) {
                        ended = true;
                        break;
                    } else if (errno != EINTR) {
                        failure = errno;
                        break;
                    }
                }
                return got;
            });
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(CoreError::too_large(std::string(kFileTooLargeText)));
    } catch (const std::length_error&) {
        return std::unexpected(CoreError::too_large(std::string(kFileTooLargeText)));
    }
    if (failure != 0) return std::unexpected(CoreError::io_error(std::error_code(failure, std::generic_category())));
    return bytes;
}

CoreResult<OpenedPdf> open_pdf_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return open_pdf(std::make_shared<const std::string>(std::move(*bytes)), std::nullopt);
}

}  // namespace core::pdf
