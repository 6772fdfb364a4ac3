// Our own plain PDF writer over qpdf's objects. qpdf's writer renumbers every object, but
// snapshots and incremental updates must keep each object's number and generation, and
// the signature bytes need exact layout; so objects are serialised here.
#pragma once

#include "core/pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::pdf::writer {

struct XrefEntry {
    ObjectId id;
    uint64_t offset = 0;
};

// A name's bytes (without the slash) with delimiters, '#' and non-printing bytes escaped.
std::string encode_name(std::string_view name);

// A string as a literal when all its bytes print (or are line breaks and tabs), else hex.
void write_string(std::string& out, std::string_view bytes);

// An object as it appears inside another: indirect objects become "N G R".
void write_value(std::string& out, QPDFObjectHandle obj);

// The strings and streams of objects written into an encrypted file, each encrypted with its
// own object's key as that file's standard security handler has it: RC4 or AES, revisions 2
// to 6. A signature's Contents, the file's identifier and the encryption dictionary are not
// encrypted; metadata streams only when the file encrypts them.
class ObjectCipher {
public:
    // The cipher of a file opened with its password; nothing when its encryption is not one
    // written here (another security handler, an unknown crypt filter).
    static std::optional<ObjectCipher> of(QPDF& encrypted);

    std::string encrypt_string(ObjectId id, std::string_view data) const;
    std::string encrypt_stream(ObjectId id, std::string_view data) const;
    bool encrypts_metadata() const { return metadata_; }

private:
    enum class Method { None, Rc4, Aes128, Aes256 };
    std::string encrypt(Method method, ObjectId id, std::string_view data) const;
    std::string file_key_;
    int v_ = 0, r_ = 0;
    Method strings_ = Method::None, streams_ = Method::None;
    bool metadata_ = true;
};

// "N G obj ... endobj" with the object's own contents; streams get their raw (still
// encoded) data and a direct Length. With a cipher, its strings and stream data are
// encrypted for that object. Throws the object model's errors on unreadable data.
void write_indirect_object(std::string& out, ObjectId id, QPDFObjectHandle obj, const ObjectCipher* cipher = nullptr);

// "%PDF-x.y" and the binary comment line.
void write_header(std::string& out, std::string_view version);

// Trailer entries worth carrying into a new section: everything but what describes the
// old cross-reference section itself, the old size and the encryption link.
QPDFObjectHandle carried_trailer_entries(QPDFObjectHandle trailer);

// The `size` for write_xref_section after objects numbered up to `highest`, or nothing
// when object numbers (at most 2147483647) run out before the trailer's Size can count them
// and, in stream form, the section itself.
std::optional<int> section_size(long long highest, XrefForm form);

inline constexpr std::string_view kNoObjectNumberLeft =
    "This file cannot be written with its object numbers kept: it already uses the highest object number.";

// Writes the cross-reference section listing `entries` (sorted by id), the trailer with
// `trailer_entries` plus Size (and Prev when given), startxref and %%EOF. In stream form
// the section itself takes object number `size` and Size counts it. With
// `with_free_head`, object 0 is listed as the head of the free list. Offsets count from
// `counted_from` in the file (its header, when bytes precede it): the entries' already do,
// and the section's own is counted so. `out` follows `written_before` bytes of the file.
void write_xref_section(std::string& out, XrefForm form, const std::vector<XrefEntry>& entries,
                        QPDFObjectHandle trailer_entries, int size, std::optional<uint64_t> prev,
                        bool with_free_head, uint64_t counted_from = 0, uint64_t written_before = 0);

// The objects a reader of the document finds, in ascending number, one per number and
// without cross-reference and object streams. A number freed and used again keeps its
// superseded generations in the object model's table (qpdf lists every generation any
// section named); the live one is the highest, since a number is only ever reused with a
// higher generation. Numbers the table does not know (objects made since) count as they are.
std::vector<QPDFObjectHandle> live_objects(QPDF& qpdf);

// Version text compare helper: "1.4" < "1.5".
bool version_below(std::string_view version, int major, int minor);

}  // namespace core::pdf::writer
