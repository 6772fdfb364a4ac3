#include "core/pdf/save.hpp"

#include "core/pdf/ciphers.hpp"
#include "core/pdf/date.hpp"
#include "core/pdf/equality.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/text_encoding.hpp"
#include "core/pdf/writer.hpp"
#include "core/pdf/xmp.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::pdf {

long long permission_value(const Permissions& p) {
    long long v = 512;
    if (p.print) v += 4 + 2048;
    if (p.modify) v += 8;
    if (p.copy) v += 16;
    if (p.annotate) v += 32;
    if (p.fill_forms) v += 256;
    if (p.assemble) v += 1024;
    return v | -3904;
}

namespace {

CoreError unencodable_password_error() { return CoreError::pdf("the password contains characters a PDF password cannot hold"); }
CoreError no_random_source_error() { return CoreError::internal("no secure random source: unexpected situation"); }

CoreResult<PdfDocument> reparse(std::string bytes, XrefForm form, const std::string& version) {
    return guarded([&]() -> CoreResult<PdfDocument> {
        PdfDocument copy = load_pdf_raw(std::make_shared<const std::string>(std::move(bytes)), "");
        copy.set_xref_form(form);
        copy.set_version(version);
        return copy;
    });
}

// The Info dictionary in use, made (and linked from the trailer) when there is none.
QPDFObjectHandle find_or_make_info(PdfDocument& doc) {
    QPDFObjectHandle trailer = doc.trailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isIndirect() && info.isDictionary()) return info;
    QPDFObjectHandle fresh = info.isDictionary() && !info.isIndirect() ? info.shallowCopy()
                                                                        : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle made = doc.qpdf().makeIndirectObject(fresh);
    trailer.replaceKey("/Info", made);
    return made;
}

QPDFObjectHandle catalog_of(PdfDocument& doc) {
    try {
        QPDFObjectHandle root = doc.qpdf().getRoot();
        if (root.isDictionary()) return root;
    } catch (const std::exception&) {
        // An unreadable catalog reads as none, as a missing one does.
    }
    return QPDFObjectHandle::newNull();
}

bool fill_random(unsigned char* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = getrandom(buf + got, len - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string xmp_text(std::string_view text) { return xml_escape(xml_valid_text(text)); }

// The catalog's XMP packet as text, when it has one that can be read.
std::optional<std::pair<QPDFObjectHandle, std::string>> own_xmp(QPDFObjectHandle catalog) {
    if (!catalog.isDictionary()) return std::nullopt;
    QPDFObjectHandle stream = catalog.getKey("/Metadata");
    if (!stream.isStream()) return std::nullopt;
    try {
        return std::pair{stream, buffer_string(stream.getStreamData(qpdf_dl_generalized))};
    } catch (const std::exception&) {
        // A packet that cannot be decoded is replaced by a new one.
        return std::nullopt;
    }
}

// "2016-03-14T17:19:21+01:00" -> "D:20160314171921+01'00'"; nothing for another form.
std::optional<std::string> pdf_date_from_xmp(std::string_view d) {
    auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > d.size()) return false;
        for (std::size_t i = at; i < at + n; ++i)
            if (d[i] < '0' || d[i] > '9') return false;
        return true;
    };
    if (!digits(0, 4) || d.size() < 19 || d[4] != '-' || !digits(5, 2) || d[7] != '-' || !digits(8, 2) ||
        d[10] != 'T' || !digits(11, 2) || d[13] != ':' || !digits(14, 2) || d[16] != ':' || !digits(17, 2))
        return std::nullopt;
    std::string out = "D:";
    for (std::size_t i : {0, 5, 8, 11, 14, 17}) out += d.substr(i, i == 0 ? 4 : 2);
    std::size_t zone = 19;
    if (zone < d.size() && d[zone] == '.')
        for (++zone; zone < d.size() && d[zone] >= '0' && d[zone] <= '9';) ++zone;
    const std::string_view rest = d.substr(zone);
    if (rest == "Z") return out + "Z";
    if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':')
        return out + std::string(rest.substr(0, 3)) + "'" + std::string(rest.substr(4, 2)) + "'";
    return rest.empty() ? std::optional<std::string>(out) : std::nullopt;
}

// A file that says it is PDF/A-1 stays within what that part allows: no object or
// cross-reference streams, so no version above 1.4 either.
bool declares_pdfa_part_1(PdfDocument& doc) {
    auto own = own_xmp(catalog_of(doc));
    return own && xmp_simple_value(own->second, "http://www.aiim.org/pdfa/ns/id/", "part") == "1";
}

void refresh_metadata(PdfDocument& doc) {
    QPDFObjectHandle catalog = catalog_of(doc);
    bool has_info = doc.trailer().hasKey("/Info");
    bool has_metadata = catalog.isDictionary() && catalog.hasKey("/Metadata");
    const DateTime now = utc_date_time();
    if (!has_info && !has_metadata) {
        set_xmp_metadata(doc, "<xmp:ModifyDate>" + xmp_date(now) + "</xmp:ModifyDate>");
        return;
    }
    QPDFObjectHandle info = find_or_make_info(doc);
    if (info.isDictionary()) {
        QPDFObjectHandle date = QPDFObjectHandle::newString(pdf_date(now));
        info.replaceKey("/ModDate", date);
        if (!info.hasKey("/CreationDate")) {
            // The packet's creation date, where it has one, stays the file's creation date.
            std::optional<std::string> created;
            if (auto own = own_xmp(catalog))
                if (auto d = xmp_simple_value(own->second, kXmpNamespace, "CreateDate")) created = pdf_date_from_xmp(*d);
            info.replaceKey("/CreationDate", created ? QPDFObjectHandle::newString(*created) : date);
        }
        info.replaceKey("/Producer", QPDFObjectHandle::newString(std::string(kProducer)));
    }
    // The file's own packet keeps what it says (an archival identification, the creator,
    // the creation date, custom schemas); only what the save owns changes in it.
    if (auto own = own_xmp(catalog)) {
        XmpUpdate update{xmp_date(now), std::string(kProducer), std::nullopt, std::nullopt};
        if (info.isDictionary()) {
            update.title = info_text(info, "Title");
            update.author = info_text(info, "Author");
        }
        if (auto packet = updated_xmp(own->second, update)) {
            own->first.replaceStreamData(*packet, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            return;
        }
    }
    std::string body;
    if (info.isDictionary()) {
        if (auto t = info_text(info, "Title"))
            body += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmp_text(*t) +
                    "</rdf:li></rdf:Alt></dc:title>";
        if (auto t = info_text(info, "Author"))
            body += "<dc:creator><rdf:Seq><rdf:li>" + xmp_text(*t) + "</rdf:li></rdf:Seq></dc:creator>";
        if (auto t = info_text(info, "Subject"))
            body += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmp_text(*t) +
                    "</rdf:li></rdf:Alt></dc:description>";
        if (auto t = info_text(info, "Keywords")) body += "<pdf:Keywords>" + xmp_text(*t) + "</pdf:Keywords>";
        if (auto t = info_text(info, "Creator")) body += "<xmp:CreatorTool>" + xmp_text(*t) + "</xmp:CreatorTool>";
    }
    body += "<pdf:Producer>" + xmp_text(kProducer) + "</pdf:Producer>";
    std::string date = xmp_date(now);
    body += "<xmp:ModifyDate>" + date + "</xmp:ModifyDate><xmp:MetadataDate>" + date + "</xmp:MetadataDate>";
    set_xmp_metadata(doc, body);
}

// Streams stored without a filter are deflated when that saves more than a few bytes.
// Metadata streams stay readable as plain XML.
void compress_unfiltered_streams(PdfDocument& doc) {
    for (QPDFObjectHandle obj : doc.qpdf().getAllObjects()) {
        if (!obj.isStream()) continue;
        QPDFObjectHandle dict = obj.getDict();
        if (dict.hasKey("/Filter") || dict.getKey("/Type").isNameAndEquals("/Metadata")) continue;
        try {
            auto packed = deflate_if_smaller(buffer_string(obj.getRawStreamData()));
            if (!packed) continue;
            obj.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        } catch (const std::exception&) {
            // A stream that cannot be read is written as it is.
        }
    }
}

// qpdf's writer leaves a '#' inside a name as it is, where a reader takes it for the start of
// an escape ("/#23Sqt" would come back as "/#Sqt"): such names reach it with the '#' escaped
// already. Whether this qpdf needs it is asked of qpdf itself.
bool writer_leaves_hash_in_names() {
    static const bool leaves = QPDFObjectHandle::newName("/a#b").unparse() == "/a#b";
    return leaves;
}

std::string with_hash_escaped(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) out += c == '#' ? std::string("#23") : std::string(1, c);
    return out;
}

// The longest real kept as written: MuPDF's lexer holds no longer number, and one past it
// loses the reader the whole object stream it stands in (the catalog with it).
constexpr std::size_t kLongestReal = 40;

// A real past that length as the number qpdf reads it: at most 15 significant digits, within
// the range of PDF reals, never an exponent, always with its point.
std::string plain_real(double v) {
    constexpr double kLargest = 3.4028234663852886e38;
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -kLargest, kLargest);
    const double magnitude = std::fabs(v);
    int integer_digits = magnitude < 1 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    std::string text = fmt::format("{:.{}f}", v, std::clamp(15 - integer_digits, 0, 15));
    if (text == "-0") text = "0";
    // Still a real when read back: a whole number this long would overflow a reader's integer.
    if (text.find('.') == std::string::npos) return text + ".0";
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text += '0';
    return text;
}

// The value as qpdf's writer must be given it, or nothing when it goes as it is; containers
// are mended in place.
std::optional<QPDFObjectHandle> for_writer(QPDFObjectHandle value, bool escape_names, int depth);

void mend_container_for_writer(QPDFObjectHandle obj, bool escape_names, int depth) {
    if (depth > 100) return;
    if (obj.isArray()) {
        for (int i = 0, n = obj.getArrayNItems(); i < n; ++i)
            if (auto mended = for_writer(obj.getArrayItem(i), escape_names, depth + 1)) obj.setArrayItem(i, *mended);
    } else if (obj.isDictionary()) {
        for (const auto& key : obj.getKeys()) {
            QPDFObjectHandle value = obj.getKey(key);
            auto mended = for_writer(value, escape_names, depth + 1);
            if (escape_names && key.find('#') != std::string::npos) {
                obj.removeKey(key);
                obj.replaceKey(with_hash_escaped(key), mended.value_or(value));
            } else if (mended) {
                obj.replaceKey(key, *mended);
            }
        }
    }
}

std::optional<QPDFObjectHandle> for_writer(QPDFObjectHandle value, bool escape_names, int depth) {
    if (value.isIndirect()) return std::nullopt;
    if (value.isReal() && value.getRealValue().size() > kLongestReal)
        return QPDFObjectHandle::newReal(plain_real(value.getNumericValue()));
    if (escape_names && value.isName() && value.getName().find('#') != std::string::npos)
        return QPDFObjectHandle::newName(with_hash_escaped(value.getName()));
    mend_container_for_writer(value, escape_names, depth);
    return std::nullopt;
}

// What qpdf's writer would write so that other readers read it otherwise: names holding a
// '#' and reals too long for their lexers.
void mend_for_writer(PdfDocument& doc) {
    const bool escape_names = writer_leaves_hash_in_names();
    for (QPDFObjectHandle obj : doc.qpdf().getAllObjects()) {
        try {
            mend_container_for_writer(obj.isStream() ? obj.getDict() : obj, escape_names, 0);
        } catch (const std::exception&) {
            // An object that cannot be read is written as qpdf has it.
        }
    }
}

std::string random_owner_password() {
    unsigned char raw[24];
    if (!fill_random(raw, sizeof raw)) return {};
    std::string out;
    for (unsigned char c : raw) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

bool is_its_source(PdfDocument& doc) {
    return doc.source() && !doc.qpdf().anyWarnings() && !doc.trailer().hasKey("/Encrypt");
}

std::optional<PdfDocument> unread_parse(PdfDocument& doc) {
    if (!is_its_source(doc)) return std::nullopt;
    try {
        PdfDocument parsed = load_pdf_raw(doc.source(), "");
        parsed.set_xref_form(doc.xref_form());
        parsed.set_version(doc.version());
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

CoreResult<SharedBytes> serialize_opened_pdf(PdfDocument& doc) {
    if (is_its_source(doc)) return doc.source();
    auto written = serialize_pdf(doc);
    if (!written) return std::unexpected(written.error());
    return std::make_shared<const std::string>(std::move(*written));
}

namespace {

CoreResult<std::string> serialize(PdfDocument& doc, bool keep_encryption_object) {
    return guarded([&]() -> CoreResult<std::string> {
        QPDFObjectHandle trailer = doc.trailer();
        std::optional<ObjectId> encryption_dict;
        QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
        if (encrypt.isIndirect() && !keep_encryption_object) encryption_dict = encrypt.getObjGen();
        trailer.removeKey("/Encrypt");

        std::string version = doc.version();
        if (doc.xref_form() == XrefForm::Stream && writer::version_below(version, 1, 5)) version = "1.5";

        std::string out;
        out.reserve(65536);
        writer::write_header(out, version);
        std::vector<writer::XrefEntry> entries;
        int highest = 0;
        for (QPDFObjectHandle& obj : writer::live_objects(doc.qpdf())) {
            ObjectId id = obj.getObjGen();
            if (encryption_dict && id == *encryption_dict) continue;
            entries.push_back({id, out.size()});
            writer::write_indirect_object(out, id, obj);
            highest = std::max(highest, id.getObj());
        }
        auto size = writer::section_size(highest, doc.xref_form());
        if (!size) return std::unexpected(CoreError::too_large(std::string(writer::kNoObjectNumberLeft)));
        writer::write_xref_section(out, doc.xref_form(), entries, writer::carried_trailer_entries(trailer), *size,
                                   std::nullopt, true);
        return out;
    });
}

}  // namespace

CoreResult<std::string> serialize_pdf(PdfDocument& doc) { return serialize(doc, false); }

CoreResult<std::string> serialize_decrypted(PdfDocument& encrypted) { return serialize(encrypted, true); }

namespace {

// Counts what the writer gives it and keeps nothing.
class CountingSink : public Pipeline {
public:
    CountingSink() : Pipeline("saved size", nullptr) {}
    void write(unsigned char const*, size_t len) override { count += len; }
    void finish() override {}
    std::uint64_t count = 0;
};

// Hands the writer's bytes straight to an open file, so a save never holds its output in
// memory (before, twice: the writer's buffer and its copy). Keeps the header line, which
// tells the version written, and the first failure, after which it drops what comes.
class DescriptorSink : public Pipeline {
public:
    explicit DescriptorSink(int fd) : Pipeline("saved file", nullptr), fd_(fd) {}
    void write(unsigned char const* data, size_t len) override {
        if (header.size() < kHeaderBytes)
            header.append(reinterpret_cast<const char*>(data), std::min(len, kHeaderBytes - header.size()));
        if (failed) return;
        pending_.append(reinterpret_cast<const char*>(data), len);
        if (pending_.size() >= kChunk) flush();
    }
    // qpdf finishes the pipeline after every stream it writes: the bytes wait for the
    // caller's flush at the end instead, so a small file takes one write.
    void finish() override {}
    void flush() {
        if (!failed && !pending_.empty()) {
            if (auto written = write_to_descriptor(fd_, pending_); !written) failed = written.error();
        }
        pending_.clear();
    }
    static constexpr std::size_t kHeaderBytes = 16;
    std::string header;
    std::optional<CoreError> failed;

private:
    static constexpr std::size_t kChunk = 1 << 16;
    int fd_;
    std::string pending_;
};

// The save's own work on a document it may change. With a sink the bytes go there and the
// answer is empty.
// `compressed`: the caller has compressed the streams already, so no object is walked for them.
CoreResult<std::string> write_saved_copy(PdfDocument& copy, const std::optional<Protection>& protection,
                                         const std::optional<KeptEncryption>& keep, Pipeline* sink = nullptr,
                                         bool compressed = false) {
    return guarded([&]() -> CoreResult<std::string> {
        // A page tree with a loop or a wrong Count is written as the pages the program shows.
        page_ids(copy);
        refresh_metadata(copy);
        if (!compressed) compress_unfiltered_streams(copy);
        mend_for_writer(copy);

        // The encrypted original must outlive the writer that copies its parameters.
        std::optional<PdfDocument> original;
        if (!protection && keep) original.emplace(load_pdf_raw(keep->bytes, keep->password));

        start_ciphers();  // the file's identifier is a digest; protection is a cipher
        QPDFWriter w(copy.qpdf());
        if (sink)
            w.setOutputPipeline(sink);
        else
            w.setOutputMemory();
        w.setPreserveEncryption(false);
        w.setCompressStreams(false);
        w.setDecodeLevel(qpdf_dl_none);
        // The file keeps its version; qpdf raises it only where what it writes needs more
        // (object streams 1.5, AES-256 1.7 with its extension level).
        if (!copy.version().empty()) w.setMinimumPDFVersion(copy.version());
        if (protection) {
            auto user = saslprep(protection->user_password);
            if (!user) return std::unexpected(unencodable_password_error());
            std::string owner_text = protection->owner_password;
            const Permissions& p = protection->permissions;
            bool restricted = !(p.print && p.modify && p.copy && p.annotate && p.fill_forms && p.assemble);
            // An owner password equal to the user password would let anyone who can open
            // the file lift the restrictions.
            if (owner_text.empty()) {
                if (restricted) {
                    owner_text = random_owner_password();
                    if (owner_text.empty())
                        return std::unexpected(no_random_source_error());
                } else {
                    owner_text = protection->user_password;
                }
            }
            auto owner = saslprep(owner_text);
            if (!owner) return std::unexpected(unencodable_password_error());
            w.setR6EncryptionParameters(user->c_str(), owner->c_str(), true, p.copy, p.assemble, p.annotate,
                                        p.fill_forms, p.modify, p.print ? qpdf_r3p_full : qpdf_r3p_none, true);
            // qpdf writes a cross-reference stream only with object streams; an encrypted
            // file gets neither.
            w.setObjectStreamMode(qpdf_o_disable);
        } else if (original) {
            w.copyEncryptionParameters(original->qpdf());
            w.setObjectStreamMode(qpdf_o_disable);
        } else {
            w.setObjectStreamMode(declares_pdfa_part_1(copy) ? qpdf_o_disable : qpdf_o_generate);
        }
        w.write();
        if (sink) return std::string();
        std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    });
}

// A document given away to be saved keeps no encryption dictionary of its own: the save's
// protection, or none, is what it gets.
CoreResult<void> drop_encryption(PdfDocument& doc) {
    return guarded([&]() -> CoreResult<void> {
        doc.trailer().removeKey("/Encrypt");
        return {};
    });
}

// The copy a save works on: read from the bytes of the document as it stands when they are
// at hand, else from the document serialised.
CoreResult<PdfDocument> working_copy(PdfDocument& doc, SharedBytes bytes) {
    if (!bytes) {
        auto snapshot = serialize_pdf(doc);
        if (!snapshot) return std::unexpected(snapshot.error());
        return reparse(std::move(*snapshot), doc.xref_form(), doc.version());
    }
    return guarded([&]() -> CoreResult<PdfDocument> {
        PdfDocument read = load_pdf_raw(std::move(bytes), "");
        read.set_xref_form(doc.xref_form());
        read.set_version(doc.version());
        return read;
    });
}

// write_saved_copy into `path` through replace_file; the document then carries the
// version that was written.
CoreResult<void> write_saved_file(PdfDocument& doc, PdfDocument& copy, const std::filesystem::path& path,
                                  const std::optional<Protection>& protection,
                                  const std::optional<KeptEncryption>& keep, ReplaceGuard* guard = nullptr) {
    std::string header;
    auto fill = [&](int fd) -> CoreResult<void> {
        DescriptorSink sink(fd);
        auto written = write_saved_copy(copy, protection, keep, &sink);
        sink.flush();
        if (sink.failed) return std::unexpected(*sink.failed);
        if (!written) return std::unexpected(written.error());
        header = std::move(sink.header);
        return {};
    };
    auto replaced = replace_file(path, fill, [] { return false; }, guard);
    if (!replaced) return std::unexpected(replaced.error());
    // What the document says of itself from now on is what the file says.
    if (header.starts_with("%PDF-")) {
        const auto end = header.find_first_of("\r\n", 5);
        if (end != std::string::npos && end <= 9) doc.set_version(header.substr(5, end - 5));
    }
    return {};
}

}  // namespace

CoreResult<std::string> save_pdf(PdfDocument& doc, const std::optional<Protection>& protection,
                                 const std::optional<KeptEncryption>& keep) {
    return save_pdf_from(doc, nullptr, protection, keep);
}

CoreResult<std::string> save_pdf_from(PdfDocument& doc, SharedBytes bytes,
                                      const std::optional<Protection>& protection,
                                      const std::optional<KeptEncryption>& keep) {
    auto copy = working_copy(doc, std::move(bytes));
    if (!copy) return std::unexpected(copy.error());
    return write_saved_copy(*copy, protection, keep);
}

CoreResult<std::uint64_t> saved_size(PdfDocument& doc) {
    auto snapshot = serialize_pdf(doc);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto copy = reparse(std::move(*snapshot), doc.xref_form(), doc.version());
    if (!copy) return std::unexpected(copy.error());
    CountingSink sink;
    if (auto written = write_saved_copy(*copy, std::nullopt, std::nullopt, &sink); !written)
        return std::unexpected(written.error());
    return sink.count;
}

CoreResult<std::uint64_t> opened_saved_size(PdfDocument& doc) {
    auto direct = guarded([&]() -> CoreResult<std::optional<std::uint64_t>> {
        if (!is_its_source(doc)) return std::nullopt;
        // The bytes read are what serialising would give, and need no copy.
        PdfDocument copy = load_pdf_raw(doc.source(), "");
        copy.set_xref_form(doc.xref_form());
        copy.set_version(doc.version());
        CountingSink sink;
        if (auto written = write_saved_copy(copy, std::nullopt, std::nullopt, &sink); !written)
            return std::unexpected(written.error());
        // Damage met only while writing would have been mended by serialising first.
        if (copy.qpdf().anyWarnings()) return std::nullopt;
        return sink.count;
    });
    if (!direct) return std::unexpected(direct.error());
    if (*direct) return **direct;
    return saved_size(doc);
}

CoreResult<std::string> save_owned_pdf(PdfDocument& doc, const std::optional<Protection>& protection) {
    if (auto stripped = drop_encryption(doc); !stripped) return std::unexpected(stripped.error());
    return write_saved_copy(doc, protection, std::nullopt);
}

namespace {

// A write past the file-size limit fails as a full disk does, and reads so to the user.
std::error_code last_error() { return std::error_code(errno == EFBIG ? ENOSPC : errno, std::generic_category()); }

constexpr std::string_view kTemporaryMark = ".tmp~";
constexpr std::size_t kRandomLetters = 12;
// Room for the dot, the random letters and the mark within a file name of 255 bytes.
constexpr std::size_t kKeptNameBytes = 200;

std::string temporary_stem(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
    return "." + name + ".";
}

}  // namespace

CoreResult<TemporaryFile> create_temporary_beside(const std::filesystem::path& target) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The new file replaces the old one, so it takes over the old one's permissions; given
    // at creation they are narrowed by the umask, so the bytes are never more readable than
    // the old file's were.
    std::optional<mode_t> mode;
    if (struct stat st; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    const std::filesystem::path folder = target.parent_path();
    const std::string stem = temporary_stem(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char raw[kRandomLetters];
        if (!fill_random(raw, sizeof raw))
            return std::unexpected(no_random_source_error());
        std::string name = stem;
        for (unsigned char c : raw) name += kLetters[c % kLetters.size()];
        name += kTemporaryMark;
        std::filesystem::path path = folder / name;
        // Readable too: a guarded save reads its bytes back for their digest.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode ? (*mode & 0666) : 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return std::unexpected(CoreError::io_error(last_error()));
        }
        // New and O_EXCL: no one else can hold it yet.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        if (mode && ::fchmod(fd, *mode) != 0) {
            auto ec = last_error();
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(CoreError::io_error(ec));
        }
        return TemporaryFile{std::move(path), fd};
    }
    return std::unexpected(CoreError::io_error(std::make_error_code(std::errc::file_exists)));
}

bool is_temporary_for(const std::filesystem::path& target, const std::filesystem::path& candidate) {
    const std::string stem = temporary_stem(target);
    const std::string name = candidate.filename().string();
    if (name.size() != stem.size() + kRandomLetters + kTemporaryMark.size()) return false;
    return name.compare(0, stem.size(), stem) == 0 &&
           std::string_view(name).substr(name.size() - kTemporaryMark.size()) == kTemporaryMark;
}

CoreResult<void> write_to_descriptor(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io_error(last_error()));
        }
        if (n == 0) return std::unexpected(CoreError::io_error(std::make_error_code(std::errc::io_error)));
        done += static_cast<size_t>(n);
    }
    return {};
}

std::string changed_file_text(const std::filesystem::path& path) {
    const std::string name = path.filename().empty() ? path.string() : path.filename().string();
    return fmt::format("{} was changed by another program since it was opened.", name);
}

CoreResult<bool> replace_file(const std::filesystem::path& path, const std::function<CoreResult<void>(int fd)>& fill,
                              const std::function<bool()>& cancelled, ReplaceGuard* guard) {
    if (cancelled()) return false;
    std::optional<TemporaryFile> tmp;
    {
        // Another save's temporary is made and locked within the folder's lock, so none is
        // taken for a leftover in between.
        FolderLock folder(path);
        (void)detail::remove_stale_temporaries_locked(path);  // a leftover that stays is only clutter
        auto made = create_temporary_beside(path);
        if (!made) return std::unexpected(made.error());
        tmp = std::move(*made);
    }
    RemovedOnSignal covered(tmp->path);
    bool open = true;
    auto drop = [&] {
        if (open) ::close(tmp->fd);
        open = false;
        ::unlink(tmp->path.c_str());
    };
    auto filled = fill(tmp->fd);
    // The rename must not publish a file whose bytes are still only in the cache.
    if (filled && ::fsync(tmp->fd) != 0) filled = std::unexpected(CoreError::io_error(last_error()));
    if (!filled) {
        drop();
        if (filled.error().kind == CoreErrorKind::Io && filled.error().io.value() == EFBIG)
            return std::unexpected(CoreError::io_error(std::make_error_code(std::errc::no_space_on_device)));
        return std::unexpected(filled.error());
    }
    // A cancel that came while the file was being written still leaves the target alone.
    if (cancelled()) {
        drop();
        return false;
    }
    std::optional<FileIdentity> written;
    if (guard) written = identify_descriptor(tmp->fd);
    {
        // The check and the rename are one step for every save of this folder: a second save
        // of the same file then finds the first one's file, not the one it read.
        FolderLock folder(path);
        if (guard && guard->expected && !is_same_file(path, *guard->expected)) {
            drop();
            return std::unexpected(CoreError::of(CoreErrorKind::Changed, changed_file_text(path)));
        }
        // Writing straight onto the target after a failed rename could leave it half-written,
        // so a failed rename leaves the target as it was.
        if (::rename(tmp->path.c_str(), path.c_str()) != 0) {
            auto ec = last_error();
            drop();
            return std::unexpected(CoreError::io_error(ec));
        }
    }
    // The temporary's lock is held until its name is gone; the bytes were synced before the
    // rename, so the file stands whatever the close says.
    (void)::close(tmp->fd);
    if (guard) guard->written = written;
    return true;
}

CoreResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                       ReplaceGuard* guard) {
    auto written = replace_file(path, [&](int fd) { return write_to_descriptor(fd, bytes); }, [] { return false; }, guard);
    if (!written) return std::unexpected(written.error());
    return {};
}

CoreResult<void> write_file_atomically(const std::filesystem::path& path, const SharedBytes& head, std::string_view tail,
                                       ReplaceGuard* guard) {
    constexpr std::size_t kStretch = 16u << 20;
    auto written = replace_file(
        path,
        [&](int fd) -> CoreResult<void> {
            const std::string_view bytes = head ? *head : std::string_view();
            for (std::size_t at = 0; at < bytes.size(); at += kStretch) {
                if (auto ok = write_to_descriptor(fd, bytes.substr(at, kStretch)); !ok) return ok;
                head.let_pages_go();
            }
            return write_to_descriptor(fd, tail);
        },
        [] { return false; }, guard);
    if (!written) return std::unexpected(written.error());
    return {};
}

CoreResult<bool> write_file_unless_cancelled(const std::filesystem::path& path, std::string_view bytes,
                                             const std::function<bool()>& cancelled) {
    return replace_file(path, [&](int fd) { return write_to_descriptor(fd, bytes); }, cancelled);
}

CoreResult<void> save_pdf_file(PdfDocument& doc, const std::filesystem::path& path,
                               const std::optional<Protection>& protection,
                               const std::optional<KeptEncryption>& keep) {
    return save_pdf_file_from(doc, nullptr, path, protection, keep);
}

CoreResult<void> save_pdf_file_from(PdfDocument& doc, SharedBytes as_it_stands,
                                    const std::filesystem::path& path, const std::optional<Protection>& protection,
                                    const std::optional<KeptEncryption>& keep, ReplaceGuard* guard) {
    auto copy = working_copy(doc, std::move(as_it_stands));
    if (!copy) return std::unexpected(copy.error());
    return write_saved_file(doc, *copy, path, protection, keep, guard);
}

CoreResult<void> save_owned_pdf_file(PdfDocument& doc, const std::filesystem::path& path,
                                     const std::optional<Protection>& protection) {
    if (auto stripped = drop_encryption(doc); !stripped) return stripped;
    return write_saved_file(doc, doc, path, protection, std::nullopt);
}

CoreResult<void> write_owned_pdf(PdfDocument& doc, int fd, const std::optional<Protection>& protection) {
    return write_owned_pdf(doc, fd, protection, false);
}

CoreResult<void> write_owned_pdf(PdfDocument& doc, int fd, const std::optional<Protection>& protection,
                                 bool streams_compressed) {
    if (auto stripped = drop_encryption(doc); !stripped) return stripped;
    DescriptorSink sink(fd);
    auto written = write_saved_copy(doc, protection, std::nullopt, &sink, streams_compressed);
    sink.flush();
    if (sink.failed) return std::unexpected(*sink.failed);
    if (!written) return std::unexpected(written.error());
    return {};
}

CoreResult<void> set_info_entry(PdfDocument& doc, std::string_view key, std::optional<std::string_view> text) {
    // A damaged file may have no object number left for a new Info dictionary.
    return guarded([&]() -> CoreResult<void> {
        QPDFObjectHandle info = find_or_make_info(doc);
        if (!info.isDictionary()) return {};
        std::string name = "/" + std::string(key);
        if (text)
            info.replaceKey(name, string_to_pdf_text(*text));
        else
            info.removeKey(name);
        return {};
    });
}

void set_xmp_metadata(PdfDocument& doc, std::string_view body) {
    std::string packet;
    packet.reserve(body.size() + 512);
    packet += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    packet += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    packet += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    packet += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
              "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">";
    packet += body;
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&doc.qpdf(), packet);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    QPDFObjectHandle catalog = catalog_of(doc);
    if (catalog.isDictionary()) catalog.replaceKey("/Metadata", stream);
}

std::optional<std::string> info_text(QPDFObjectHandle info, std::string_view key) {
    if (!info.isDictionary()) return std::nullopt;
    QPDFObjectHandle value = info.getKey("/" + std::string(key));
    if (value.isIndirect() || !value.isString()) return std::nullopt;
    std::string text = pdf_text_to_string(value.getStringValue());
    if (text.empty()) return std::nullopt;
    return text;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

OpenedPdf new_pdf() {
    // Written as bytes and parsed, so the new document is an ordinary loaded one with
    // exactly these object numbers.
    static const std::string kBlank = [] {
        std::vector<std::string> bodies = {
            "<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595.276 841.89] /Resources << >> >>",
            "<< /Type /Catalog /Pages 1 0 R >>",
        };
        std::string out;
        writer::write_header(out, "2.0");
        std::vector<size_t> offsets;
        for (size_t i = 0; i < bodies.size(); ++i) {
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
        }
        size_t xref = out.size();
        out += "xref\n0 4\n0000000000 65535 f\r\n";
        for (size_t off : offsets) out += fmt::format("{:010} 00000 n\r\n", off);
        out += fmt::format("trailer\n<< /Size 4 /Root 3 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
        return out;
    }();
    PdfDocument doc = load_pdf_raw(std::make_shared<const std::string>(kBlank), "");
    doc.set_xref_form(XrefForm::Stream);
    doc.set_version("2.0");
    return OpenedPdf{std::move(doc), std::nullopt, false};
}

void strip_metadata(PdfDocument& doc) {
    doc.trailer().removeKey("/Info");
    QPDFObjectHandle catalog = catalog_of(doc);
    if (catalog.isDictionary()) {
        catalog.removeKey("/Metadata");
        catalog.removeKey("/PieceInfo");
    }
    for (ObjectId id : page_ids(doc)) {
        QPDFObjectHandle page = doc.qpdf().getObject(id);
        if (!page.isDictionary()) continue;
        page.removeKey("/Thumb");
        page.removeKey("/PieceInfo");
        page.removeKey("/Metadata");
    }
}

}  // namespace core::pdf
