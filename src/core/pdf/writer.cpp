/*
 * Turns qpdf objects, cross-reference sections and trailers into bytes appended to a caller's
 * string, so a position in the file follows from that string's length. Values pass through
 * write_nested, which stops at references, and write_direct, which recurses into arrays and
 * dictionaries; an Encrypting value travels along to say how strings are treated. ObjectCipher
 * reads its settings from an opened encrypted file once and then encrypts for one object at a
 * time. The cross-reference section has to be written after the objects, since it lists their
 * offsets and records its own position.
 */
#include "core/pdf/writer.hpp"

#include "core/pdf/ciphers.hpp"
#include "core/pdf/equality.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace core::pdf::writer {

namespace {

// Indexed by one nibble, 0 to 15. The callers loop with unsigned char, because a signed byte above
// 0x7F would shift to a negative index.
constexpr std::string_view kHex = "0123456789ABCDEF";

// '#' is not a PDF delimiter, but it starts an escape inside names, so a literal one has to be
// escaped as well.
bool is_delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%' || c == '#';
}

// A long long takes at most 20 characters with its sign, so the conversion fits the buffer and ec
// needs no check. to_chars ignores the locale, so no grouping marks can slip into the file.
void write_int(std::string& out, long long v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Nesting deeper than this only comes from hostile files; qpdf's parser stops far earlier.
constexpr int kMaxDepth = 1000;

// The object whose strings are written, and the cipher they are encrypted with (none: as they are).
struct Encrypting {
    // Not owned: the cipher has to outlive the write. The id is that of the enclosing indirect
    // object, since strings nested at whatever depth share its key.
    const ObjectCipher* cipher = nullptr;
    ObjectId id;
};

// Declared ahead because nested arrays and dictionaries lead from write_nested back here.
void write_direct(std::string& out, QPDFObjectHandle obj, int depth, const Encrypting& encrypting);

// Writing a reference instead of the target is what ends cycles such as a page and its Parent.
// Depth therefore counts only direct nesting within one object.
void write_nested(std::string& out, QPDFObjectHandle obj, int depth, const Encrypting& encrypting) {
    if (obj.isIndirect()) {
        write_int(out, obj.getObjectID());
        out += ' ';
        write_int(out, obj.getGeneration());
        out += " R";
        return;
    }
    write_direct(out, obj, depth, encrypting);
}

// A signature's Contents is the one string of an encrypted file left as it is: readers check
// the signature on those bytes.
bool is_signature_dictionary(QPDFObjectHandle dict) {
    // Type is optional in a signature dictionary, so one without it is recognised by ByteRange,
    // Filter and a string Contents together.
    QPDFObjectHandle type = dict.getKey("/Type");
    return type.isNameAndEquals("/Sig") || type.isNameAndEquals("/DocTimeStamp") ||
           (dict.hasKey("/ByteRange") && dict.hasKey("/Filter") && dict.getKey("/Contents").isString());
}

void write_dictionary(std::string& out, QPDFObjectHandle dict, int depth,
                      std::optional<long long> length_override, const Encrypting& encrypting) {
    // getKeys returns a sorted set, so the same dictionary gives the same bytes each time.
    out += "<<";
    const bool signature = encrypting.cipher && is_signature_dictionary(dict);
    for (const auto& key : dict.getKeys()) {
        // The stream's old Length may be a reference or count the data before encryption; the
        // override written at the end replaces it, and keeping both would give the key twice.
        if (length_override && key == "/Length") continue;
        QPDFObjectHandle value = dict.getKey(key);
        // In PDF a null value means the same as a missing key. Only direct nulls are left out; a
        // reference stays even if its target is null.
        if (value.isDirectNull()) continue;
        out += " /";
        // Keys come with their slash. It is cut off first, or encode_name would turn it into #2F.
        out += encode_name(std::string_view(key).substr(1));
        out += ' ';
        // The empty Encrypting holds for the signature's Contents alone; its sibling entries are
        // still encrypted.
        write_nested(out, value, depth + 1, signature && key == "/Contents" ? Encrypting{} : encrypting);
    }
    if (length_override) {
        out += " /Length ";
        write_int(out, *length_override);
    }
    out += " >>";
}

void write_direct(std::string& out, QPDFObjectHandle obj, int depth, const Encrypting& encrypting) {
    // Writing null in place of the too deep value keeps the enclosing brackets well formed and
    // bounds the recursion. Depth 1000 is still written, 1001 is not.
    if (depth > kMaxDepth) {
        out += "null";
        return;
    }
    switch (obj.getTypeCode()) {
        case ::ot_boolean:
            out += obj.getBoolValue() ? "true" : "false";
            break;
        case ::ot_integer:
            write_int(out, obj.getIntValue());
            break;
        case ::ot_real:
            // The real's stored text is copied, so no digits are lost in a conversion to binary
            // and back.
            out += obj.getRealValue();
            break;
        case ::ot_string:
            // Encryption comes before escaping, so write_string judges the cipher bytes and turns
            // to hex when one does not print. An empty string under AES still becomes 32 bytes:
            // the vector and one block of padding.
            if (encrypting.cipher)
                write_string(out, encrypting.cipher->encrypt_string(encrypting.id, obj.getStringValue()));
            else
                write_string(out, obj.getStringValue());
            break;
        case ::ot_name:
            out += '/';
            out += encode_name(std::string_view(obj.getName()).substr(1));
            break;
        case ::ot_array: {
            out += '[';
            int n = obj.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                if (i) out += ' ';
                // Null items are written here, unlike null dictionary values, because dropping one
                // would shift the positions of the items after it.
                write_nested(out, obj.getArrayItem(i), depth + 1, encrypting);
            }
            out += ']';
            break;
        }
        case ::ot_dictionary:
            write_dictionary(out, obj, depth, std::nullopt, encrypting);
            break;
        case ::ot_stream:
            // A stream can only stand as an indirect object; write_indirect_object handles it.
            out += "null";
            break;
        default:
            // Nulls end up here, and so does a type code without a case of its own; the output
            // stays parseable.
            out += "null";
            break;
    }
}

}  // namespace

// Works on raw bytes, whatever their encoding: "A B" becomes "A#20B" and the byte 0xE9 becomes
// "#E9". The caller writes the slash.
std::string encode_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7E || is_delimiter(c)) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// An empty string counts as printable, since all_of holds for an empty range, and is written as
// "()". One byte outside the range sends the whole string to hex, at two digits per byte.
void write_string(std::string& out, std::string_view bytes) {
    bool literal = std::all_of(bytes.begin(), bytes.end(), [](char ch) {
        // char may be signed, and a byte above 0x7F has to compare as a large value here, not a
        // negative one.
        auto c = static_cast<unsigned char>(ch);
        return (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t';
    });
    if (!literal) {
        out += '<';
        for (unsigned char c : bytes) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        out += '>';
        return;
    }
    out += '(';
    // Parentheses are escaped whether or not they balance, so no nesting has to be counted.
    for (char c : bytes) {
        switch (c) {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            // A bare CR would be read back as LF, so line breaks are escaped.
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += ')';
}

// Runs without a cipher. The trailer keys are written through it, which is how the file
// identifier's strings stay unencrypted.
void write_value(std::string& out, QPDFObjectHandle obj) { write_nested(out, obj, 0, Encrypting{}); }

void write_indirect_object(std::string& out, ObjectId id, QPDFObjectHandle obj, const ObjectCipher* cipher) {
    write_int(out, id.getObj());
    out += ' ';
    write_int(out, id.getGen());
    out += " obj\n";
    const Encrypting encrypting{cipher, id};
    if (obj.isStream()) {
        std::shared_ptr<Buffer> data = obj.getRawStreamData();
        // A missing or empty buffer becomes an empty view, so getBuffer is not asked for data that
        // is not there. The view points into data, which has to stay in scope until the append.
        std::string_view raw = data && data->getSize() ? std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())
                                                       : std::string_view();
        QPDFObjectHandle dict = obj.getDict();
        // Declared outside the condition because raw may come to view it, and raw is read after
        // the block ends.
        std::string encrypted;
        if (cipher && (cipher->encrypts_metadata() || !dict.getKey("/Type").isNameAndEquals("/Metadata"))) {
            encrypted = cipher->encrypt_stream(id, raw);
            raw = encrypted;
        }
        // Length counts the bytes as written, so encryption has to come first: 20 bytes under AES
        // become 16 of vector plus 32 padded, and Length is 48.
        write_dictionary(out, dict, 0, static_cast<long long>(raw.size()), encrypting);
        out += "\nstream\n";
        out.append(raw);
        // This line break is not part of the data and is not counted in Length.
        out += "\nendstream";
    } else {
        // Calls write_direct, not write_nested: the object is itself indirect, and write_nested
        // would put out a reference to it instead of its contents.
        write_direct(out, obj, 0, encrypting);
    }
    out += "\nendobj\n";
}

// An unencrypted file also gives nothing, so an empty result alone does not say which case
// applied.
std::optional<ObjectCipher> ObjectCipher::of(QPDF& encrypted) {
    int r = 0, p = 0, v = 0;
    QPDF::encryption_method_e stream_method = QPDF::e_none, string_method = QPDF::e_none, file_method = QPDF::e_none;
    if (!encrypted.isEncrypted(r, p, v, stream_method, string_method, file_method)) return std::nullopt;
    QPDFObjectHandle dict = encrypted.getTrailer().getKey("/Encrypt");
    if (!dict.isDictionary() || !dict.getKey("/Filter").isNameAndEquals("/Standard")) return std::nullopt;
    // An unlisted method gives nothing, which makes the whole cipher unavailable instead of
    // writing strings or streams a reader could not decrypt.
    auto method = [](QPDF::encryption_method_e m) -> std::optional<Method> {
        switch (m) {
        case QPDF::e_none: return Method::None;
        case QPDF::e_rc4: return Method::Rc4;
        case QPDF::e_aes: return Method::Aes128;
        case QPDF::e_aesv3: return Method::Aes256;
        default: return std::nullopt;
        }
    };
    // Before crypt filters (V 1 and 2) everything is RC4, and qpdf names no method.
    auto strings = v < 4 ? Method::Rc4 : method(string_method), streams = v < 4 ? Method::Rc4 : method(stream_method);
    if (!strings || !streams || r < 2 || r > 6) return std::nullopt;
    ObjectCipher cipher;
    cipher.file_key_ = encrypted.getEncryptionKey();
    if (cipher.file_key_.empty()) return std::nullopt;
    cipher.v_ = v;
    cipher.r_ = r;
    cipher.strings_ = *strings;
    cipher.streams_ = *streams;
    QPDFObjectHandle metadata = dict.getKey("/EncryptMetadata");
    // Metadata counts as encrypted unless V is at least 4 and the entry is an explicit false; a
    // missing entry or one of another type leaves it true.
    cipher.metadata_ = !(v >= 4 && metadata.isBool() && !metadata.getBoolValue());
    return cipher;
}

// A file may name different crypt filters for strings and for streams, so the two methods are kept
// apart.
std::string ObjectCipher::encrypt_string(ObjectId id, std::string_view data) const { return encrypt(strings_, id, data); }
std::string ObjectCipher::encrypt_stream(ObjectId id, std::string_view data) const { return encrypt(streams_, id, data); }

std::string ObjectCipher::encrypt(Method method, ObjectId id, std::string_view data) const {
    if (method == Method::None) return std::string(data);
    start_ciphers();
    auto crypto = QPDFCryptoProvider::getImpl();
    // Revision 6's key serves every object; the older ones derive one for each.
    const std::string key = method == Method::Aes256
                                ? file_key_
                                : QPDF::compute_data_key(file_key_, id.getObj(), id.getGen(), method == Method::Aes128, v_, r_);
    // Points into key, which therefore has to stay in scope until the cipher is set up. A derived
    // key differs in length from the file key: for RC4, 5 bytes of file key give 10 bytes of
    // object key.
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (method == Method::Rc4) {
        std::string out(data);
        // The length is passed explicitly because a key may contain zero bytes. RC4 keeps the
        // data's size, so out is already as long as needed.
        crypto->RC4_init(key_bytes, static_cast<int>(key.size()));
        crypto->RC4_process(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                            reinterpret_cast<unsigned char*>(out.data()));
        crypto->RC4_finalize();
        return out;
    }
    // AES in CBC mode: a random initialisation vector first, the data padded as PKCS #7 has it.
    constexpr std::size_t kBlock = QPDFCryptoImpl::rijndael_buf_size;
    unsigned char iv[kBlock];
    // A fresh vector per call makes equal strings encrypt to different bytes.
    crypto->provideRandomData(iv, kBlock);
    std::string padded(data);
    // Each padding byte holds the padding's length: 20 bytes of data get 12 bytes of value 12.
    // Data that fills its last block, and empty data, get a whole block of value 16, so a reader
    // can always strip by the last byte.
    padded.append(kBlock - data.size() % kBlock, static_cast<char>(kBlock - data.size() % kBlock));
    // The vector goes in front unencrypted, since a reader needs it to decrypt the first block.
    std::string out(reinterpret_cast<const char*>(iv), kBlock);
    out.resize(kBlock + padded.size());
    unsigned char chain[kBlock];
    std::memcpy(chain, iv, kBlock);
    crypto->rijndael_init(true, key_bytes, key.size(), true, chain);
    // The padded size is a multiple of kBlock, so the loop handles whole blocks only. Output sits
    // one block further on, behind the vector.
    for (std::size_t at = 0; at < padded.size(); at += kBlock)
        crypto->rijndael_process(reinterpret_cast<unsigned char*>(padded.data() + at),
                                 reinterpret_cast<unsigned char*>(out.data() + kBlock + at));
    crypto->rijndael_finalize();
    return out;
}

void write_header(std::string& out, std::string_view version) {
    out += "%PDF-";
    out += version;
    // The comment's four bytes are above 127, which marks the file as binary to tools that would
    // otherwise treat it as text.
    out += "\n%\xE2\xE3\xCF\xD3\n";
}

QPDFObjectHandle carried_trailer_entries(QPDFObjectHandle trailer) {
    // W, Index, Filter, DecodeParms and Length occur when the old trailer is the dictionary of a
    // cross-reference stream. write_xref_section writes Size and Prev itself, so carrying them
    // over would give those keys twice.
    static constexpr std::string_view kDropped[] = {"/Size", "/Prev", "/XRefStm", "/Encrypt", "/Type",
                                                    "/W",    "/Index", "/Filter", "/DecodeParms",
                                                    "/Length", "/DL"};
    QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
    // A trailer that is not a dictionary gives an empty one, so callers need no special case.
    if (!trailer.isDictionary()) return out;
    for (const auto& key : trailer.getKeys()) {
        if (std::find(std::begin(kDropped), std::end(kDropped), key) != std::end(kDropped)) continue;
        out.replaceKey(key, trailer.getKey(key));
    }
    return out;
}

namespace {

// Runs of consecutive object numbers, as (first, count).
std::vector<std::pair<int, int>> subsections(const std::vector<int>& numbers) {
    // Needs ascending numbers: 0, 3, 4, 5, 9 become (0,1), (3,3), (9,1).
    std::vector<std::pair<int, int>> runs;
    for (int n : numbers) {
        if (!runs.empty() && runs.back().first + runs.back().second == n)
            ++runs.back().second;
        else
            runs.emplace_back(n, 1);
    }
    return runs;
}

// The entries must not hold keys the section writes itself, as carried_trailer_entries sees to.
void write_trailer_keys(std::string& out, QPDFObjectHandle entries) {
    for (const auto& key : entries.getKeys()) {
        QPDFObjectHandle value = entries.getKey(key);
        if (value.isDirectNull()) continue;
        out += " /";
        out += encode_name(std::string_view(key).substr(1));
        out += ' ';
        write_value(out, value);
    }
}

}  // namespace

void write_xref_section(std::string& out, XrefForm form, const std::vector<XrefEntry>& entries,
                        QPDFObjectHandle trailer_entries, int size, std::optional<uint64_t> prev,
                        bool with_free_head, uint64_t counted_from, uint64_t written_before) {
    if (form == XrefForm::Table) {
        // Taken before "xref" is appended, since startxref has to name that word's position. With
        // 1000 bytes written before, 200 in out and counting from 10, it is 1190.
        uint64_t xref_offset = written_before + out.size() - counted_from;
        std::vector<int> numbers;
        if (with_free_head) numbers.push_back(0);
        for (auto& e : entries) numbers.push_back(e.id.getObj());
        out += "xref\n";
        // Walks entries in step with the numbers. The free head uses up no entry, so entries must
        // not contain object 0 when with_free_head is set.
        size_t next = 0;
        for (auto [first, count] : subsections(numbers)) {
            write_int(out, first);
            out += ' ';
            write_int(out, count);
            out += '\n';
            for (int i = 0; i < count; ++i) {
                char line[24];
                if (first + i == 0 && with_free_head) {
                    std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
                } else {
                    const XrefEntry& e = entries[next++];
                    // The format fixes an entry at 20 bytes, so readers can jump to one by its
                    // index: 10 digits, space, 5 digits, space, the letter and CR LF.
                    std::snprintf(line, sizeof line, "%010llu %05d n\r\n",
                                  static_cast<unsigned long long>(e.offset), e.id.getGen());
                }
                out += line;
            }
        }
        out += "trailer\n<< /Size ";
        write_int(out, size);
        if (prev) {
            out += " /Prev ";
            write_int(out, static_cast<long long>(*prev));
        }
        write_trailer_keys(out, trailer_entries);
        out += " >>\nstartxref\n";
        write_int(out, static_cast<long long>(xref_offset));
        out += "\n%%EOF\n";
        return;
    }

    // Cross-reference stream: it takes object number `size` for itself.
    int self = size;
    // Taken before "N 0 obj" is appended, because the section lists itself as an object at this
    // position.
    uint64_t xref_offset = written_before + out.size() - counted_from;
    std::vector<XrefEntry> all = entries;
    // With a size from section_size, this number is above the listed ones, so appending keeps the
    // order subsections needs.
    all.push_back({ObjectId(self, 0), xref_offset});
    std::vector<int> numbers;
    if (with_free_head) numbers.push_back(0);
    for (auto& e : all) numbers.push_back(e.id.getObj());

    // The section follows the objects it lists, so its own offset is the largest and settles the
    // column width. An offset of 70000 (0x11170) needs 3 bytes.
    uint64_t max_offset = xref_offset;
    int offset_width = 1;
    while (offset_width < 8 && (max_offset >> (8 * offset_width)) != 0) ++offset_width;

    std::string data;
    // Writes the number big-endian, as the stream format wants: 70000 in 3 bytes is 01 11 70.
    auto put = [&data](uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    if (with_free_head) {
        // Type 0 is a free entry: next free object 0, generation 65535.
        put(0, 1);
        put(0, offset_width);
        put(65535, 2);
    }
    for (auto& e : all) {
        // Type 1 is an object at a byte offset. With 3 bytes of offset, a row is 1 + 3 + 2 = 6
        // bytes, which W has to state exactly.
        put(1, 1);
        put(e.offset, offset_width);
        put(e.id.getGen(), 2);
    }

    write_int(out, self);
    out += " 0 obj\n<< /Type /XRef /Size ";
    write_int(out, self + 1);
    out += " /W [1 ";
    write_int(out, offset_width);
    out += " 2] /Index [";
    bool first_run = true;
    for (auto [first, count] : subsections(numbers)) {
        if (!first_run) out += ' ';
        first_run = false;
        write_int(out, first);
        out += ' ';
        write_int(out, count);
    }
    out += ']';
    if (prev) {
        out += " /Prev ";
        write_int(out, static_cast<long long>(*prev));
    }
    write_trailer_keys(out, trailer_entries);
    out += " /Length ";
    // The data is written unfiltered, so its size is the Length and no Filter entry is needed.
    write_int(out, static_cast<long long>(data.size()));
    out += " >>\nstream\n";
    out += data;
    out += "\nendstream\nendobj\nstartxref\n";
    write_int(out, static_cast<long long>(xref_offset));
    out += "\n%%EOF\n";
}

std::optional<int> section_size(long long highest, XrefForm form) {
    constexpr long long kLargest = std::numeric_limits<int>::max();
    // Computed in long long, so adding 1 to the largest int cannot overflow. Size counts object 0:
    // a highest number of 10 gives 11, and an empty file gives 1. With 2147483646 the table form
    // still fits, while the stream form gives nothing.
    const long long size = std::max(highest, 0LL) + 1;
    // The stream form numbers itself `size` and writes Size = size + 1.
    const long long written = form == XrefForm::Stream ? size + 1 : size;
    if (written > kLargest) return std::nullopt;
    return static_cast<int>(size);
}

std::vector<QPDFObjectHandle> live_objects(QPDF& qpdf) {
    std::map<int, int> live_generation;
    for (const auto& [id, entry] : qpdf.getXRefTable()) {
        auto [it, made] = live_generation.try_emplace(id.getObj(), id.getGen());
        // The table may list several generations of one number; the largest is kept whatever order
        // they come in.
        if (!made) it->second = std::max(it->second, id.getGen());
    }
    std::vector<QPDFObjectHandle> all = qpdf.getAllObjects();
    std::sort(all.begin(), all.end(),
              [](const QPDFObjectHandle& a, const QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
    std::vector<QPDFObjectHandle> out;
    out.reserve(all.size());
    int last_number = -1;
    for (auto& obj : all) {
        const ObjectId id = obj.getObjGen();
        // last_number moves only when an object is taken, so a skipped generation does not hide
        // the live one: of 7 0 and 7 1, the first is passed over and the second still gets in.
        if (id.getObj() == last_number) continue;
        if (auto live = live_generation.find(id.getObj()); live != live_generation.end() && live->second != id.getGen())
            continue;
        if (is_xref_or_object_stream(obj)) continue;
        last_number = id.getObj();
        out.push_back(obj);
    }
    return out;
}

// Compares the parts as numbers, so "1.10" is not below 1.9. A missing minor part counts as 0, and
// so does a part that does not start with a digit.
bool version_below(std::string_view version, int major, int minor) {
    int v_major = 0, v_minor = 0;
    auto dot = version.find('.');
    std::from_chars(version.data(), version.data() + (dot == std::string_view::npos ? version.size() : dot),
                    v_major);
    if (dot != std::string_view::npos)
        std::from_chars(version.data() + dot + 1, version.data() + version.size(), v_minor);
    return v_major < major || (v_major == major && v_minor < minor);
}

}  // namespace core::pdf::writer
