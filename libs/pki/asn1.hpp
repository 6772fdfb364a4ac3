// DER: a writer that builds encodings bottom-up as owned byte strings, and a reader that
// splits elements off borrowed bytes and leaves their meaning to the caller. Also times
// and object identifiers as values and text.
//
// The reader takes a little more than strict DER (non-minimal long lengths, the indefinite
// form on constructed elements, fractions and zone offsets in times); the writer writes
// strict DER only.
#pragma once

#include "pki/common.hpp"

#include <optional>
#include <utility>

namespace pki::asn1 {

// ---- Writer -----------------------------------------------------------------------------

Bytes encode_tlv(std::uint8_t tag, ByteView content);
Bytes concat(std::initializer_list<ByteView> parts);
Bytes encode_sequence(std::initializer_list<ByteView> parts);
// The encodings in DER SET OF order (unsigned bytes, a prefix first; stable).
Bytes encode_set_of(std::vector<Bytes> encodings);
Bytes encode_explicit(std::uint8_t tag, ByteView encoding);
// A non-negative integer from its big-endian magnitude (leading zeros allowed).
Bytes encode_integer(ByteView magnitude);
Bytes encode_bit_string(ByteView bytes);
Bytes encode_null();
// UTCTime for the years 1950 to 2049, GeneralizedTime otherwise (RFC 5280).
Bytes encode_time(std::int64_t unix_seconds);

// ---- Reader -----------------------------------------------------------------------------

struct DerElement {
    ByteView content;   // for the indefinite form: without the end mark
    ByteView encoding;  // identifier through last byte (end mark included)
    std::uint8_t tag = 0;
    std::size_t consumed = 0;
};

struct DerCursor {
    ByteView rest;
    bool empty() const { return rest.empty(); }
};

// Fault texts of the reader (PkiError::Malformed details).
inline constexpr const char* kEndOfData = "unexpected end of data";
inline constexpr const char* kUnsupportedTag = "unsupported tag";
inline constexpr const char* kInvalidLength = "invalid length";
inline constexpr const char* kTooDeep = "structure is nested too deeply";
inline constexpr const char* kUnexpectedElement = "unexpected element";
inline constexpr const char* kInvalidDate = "invalid date";

// Every caller outside this module passes depth 0.
PkiResult<DerElement> read_element(ByteView bytes, std::uint32_t depth = 0);
PkiResult<DerElement> read_any(DerCursor& cursor);
// Skips the element even when its tag is not the one expected.
PkiResult<DerElement> read_expected(DerCursor& cursor, std::uint8_t tag);
PkiResult<DerElement> read_sequence(DerCursor& cursor);
// Nothing (cursor unchanged) when the cursor is empty or starts with another byte.
PkiResult<std::optional<DerElement>> read_optional(DerCursor& cursor, std::uint8_t tag);

struct AlgorithmIdentifier {
    ByteView oid;  // contents of the OBJECT IDENTIFIER
    std::optional<DerElement> parameters;
};
PkiResult<AlgorithmIdentifier> read_algorithm_identifier(DerCursor& cursor);
PkiResult<AlgorithmIdentifier> read_oid_and_parameters(ByteView contents);

// The [0] constructed wrapper (A0).
PkiResult<DerElement> read_explicit0(DerCursor& cursor);
PkiResult<DerElement> read_oid(DerCursor& cursor);

// The contents of a string in primitive form (borrowed) or constructed form (its segments
// joined into an owned buffer, whatever their tags).
struct Octets {
    ByteView bytes;
    SecretBytes owned;  // the joined segments when `bytes` points into them (wiped: keys pass here)

    Octets() = default;
    Octets(const Octets& other) { *this = other; }
    Octets& operator=(const Octets& other);
};
PkiResult<Octets> implicit_octets(const DerElement& element);
// An OCTET STRING, primitive (04) or constructed (24).
PkiResult<Octets> read_octet_string(DerCursor& cursor);
// Appends the contents of every primitive element below `content`, depth first.
PkiResult<void> collect_segments(ByteView content, SecretBytes& out, std::uint32_t depth);

// A non-negative INTEGER of at most four significant bytes.
PkiResult<std::uint32_t> integer_to_u32(const DerElement& element);

PkiResult<std::int64_t> parse_time(const DerElement& element);
std::string oid_to_text(ByteView oid);
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace pki::asn1
