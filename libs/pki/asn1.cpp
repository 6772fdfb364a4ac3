/*
 * Writes and reads the tag-length-value encoding that certificates are built from. Writers work
 * from the inside out: content is finished first, then encode_tlv puts the tag and length in
 * front. Readers rest on read_element, which cuts one element off the front of a view, while a
 * DerCursor holds what is left, so fields must be read in their encoded order. Elements point into
 * the caller's bytes, which must outlive them; octet strings split into segments are joined into
 * owned memory instead. Times pass through two day-count functions that must stay exact inverses.
 */
#include "pki/asn1.hpp"

#include <algorithm>
#include <cstdio>

namespace pki::asn1 {

namespace {

// Bounds the recursion of read_element and collect_segments, so deeply nested input gives an error
// instead of exhausting the stack. Depth 48 is still read, 49 is refused.
constexpr std::uint32_t kMaxDepth = 48;

PkiError fault(const char* text) { return PkiError::malformed(text); }

void append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of days_from_civil (same era arithmetic).
Civil civil_from_days(std::int64_t z) {
    // Moves day zero from 1970-01-01 to the first of March of year 0, so that a leap day falls at
    // the end of a counted year. For z = 0 this gives 719468, era 4 and day 135080 of that era.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to get the floor; doe
    // then stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. Day 135080 gives (135080 - 92 + 3 - 0) / 365
    // = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 of the year gives mp = 10, which becomes January, day
    // 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the March before, hence the added
    // 1: 369 + 1600 + 1 = 1970.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

// ---- Writer -----------------------------------------------------------------------------

Bytes encode_tlv(std::uint8_t tag, ByteView content) {
    Bytes out;
    // Six bytes cover the tag, the length's first byte and up to four more length bytes.
    out.reserve(content.size() + 6);
    out.push_back(tag);
    const std::uint64_t len = content.size();
    if (len < 0x80) {
        out.push_back(static_cast<std::uint8_t>(len));
    } else {
        // Long form: the first byte holds 0x80 plus the number of length bytes, which follow with
        // the highest first. A length of 300 becomes 82 01 2C. Counting n from the value keeps the
        // length as short as DER demands.
        int n = 0;
        for (std::uint64_t v = len; v; v >>= 8) ++n;
        out.push_back(static_cast<std::uint8_t>(0x80 + n));
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    }
    append(out, content);
    return out;
}

Bytes concat(std::initializer_list<ByteView> parts) {
    std::size_t total = 0;
    for (ByteView p : parts) total += p.size();
    Bytes out;
    out.reserve(total);
    for (ByteView p : parts) append(out, p);
    return out;
}

Bytes encode_sequence(std::initializer_list<ByteView> parts) {
    Bytes joined = concat(parts);
    return encode_tlv(0x30, joined);
}

// DER wants the members of a SET OF in ascending order of their encoded bytes, so the caller's
// order does not matter. Duplicates are kept.
Bytes encode_set_of(std::vector<Bytes> encodings) {
    if (encodings.size() >= 2) {
        std::stable_sort(encodings.begin(), encodings.end(), [](const Bytes& a, const Bytes& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        });
    }
    Bytes joined;
    for (const Bytes& e : encodings) append(joined, e);
    return encode_tlv(0x31, joined);
}

Bytes encode_explicit(std::uint8_t tag, ByteView encoding) { return encode_tlv(tag, encoding); }

// Takes an unsigned number, highest byte first. Leading zeros are dropped but the last byte always
// stays, so zero is still written as one zero byte, as is an empty magnitude.
Bytes encode_integer(ByteView magnitude) {
    std::size_t start = 0;
    while (start + 1 < magnitude.size() && magnitude[start] == 0) ++start;
    Bytes content;
    if (magnitude.empty()) {
        content.push_back(0);
    } else {
        // A set top bit would make the number negative, so a zero byte goes in front: 80 is
        // written as 02 02 00 80.
        if (magnitude[start] >= 0x80) content.push_back(0);
        content.insert(content.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    }
    return encode_tlv(0x02, content);
}

Bytes encode_bit_string(ByteView bytes) {
    Bytes content;
    content.reserve(bytes.size() + 1);
    // The first content byte counts the unused bits at the end; whole bytes leave none.
    content.push_back(0);
    append(content, bytes);
    return encode_tlv(0x03, content);
}

Bytes encode_null() { return {0x05, 0x00}; }

Bytes encode_time(std::int64_t unix_seconds) {
    std::int64_t days = unix_seconds / 86400, second = unix_seconds % 86400;
    // Division truncates toward zero, so times before 1970 are moved to the day before: -1 becomes
    // day -1, second 86399, which is 23:59:59.
    if (second < 0) {
        second += 86400;
        --days;
    }
    const Civil c = civil_from_days(days);
    const int h = static_cast<int>(second / 3600), m = static_cast<int>(second / 60 % 60),
              s = static_cast<int>(second % 60);
    char text[32];
    // UTCTime has a two-digit year that stands for 1950 to 2049, the same split parse_time uses.
    // Years outside that range take GeneralizedTime with four digits.
    if (c.year >= 1950 && c.year <= 2049) {
        std::snprintf(text, sizeof text, "%02d%02u%02u%02d%02d%02dZ", static_cast<int>(c.year % 100), c.month, c.day,
                      h, m, s);
        return encode_tlv(0x17, view(std::string_view(text)));
    }
    // The clamp keeps the year to four digits without a sign, so the field keeps its width.
    const int year = static_cast<int>(std::clamp<std::int64_t>(c.year, 0, 9999));
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02dZ", year, c.month, c.day, h, m, s);
    return encode_tlv(0x18, view(std::string_view(text)));
}

// ---- Reader -----------------------------------------------------------------------------

PkiResult<DerElement> read_element(ByteView bytes, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(fault(kTooDeep));
    if (bytes.size() < 2) return std::unexpected(fault(kEndOfData));
    const std::uint8_t tag = bytes[0];
    // These low five bits announce a tag number continued in further bytes, which this reader does
    // not take.
    if ((tag & 0x1F) == 0x1F) return std::unexpected(fault(kUnsupportedTag));
    const std::uint8_t first = bytes[1];
    DerElement e;
    e.tag = tag;
    // Indefinite length: children are read one after another until two zero bytes end the element.
    // Only a constructed element may use it, because the end can be found only by stepping over
    // whole children.
    if (first == 0x80) {
        if (!(tag & 0x20)) return std::unexpected(fault(kInvalidLength));
        if (bytes.size() < 4) return std::unexpected(fault(kEndOfData));
        std::size_t pos = 2;
        for (;;) {
            if (bytes.size() - pos < 2) return std::unexpected(fault(kEndOfData));
            if (bytes[pos] == 0 && bytes[pos + 1] == 0) break;
            auto inner = read_element(bytes.subspan(pos), depth + 1);
            if (!inner) return std::unexpected(inner.error());
            pos += inner->consumed;
        }
        // The content leaves out the two closing zero bytes, but consumed and encoding include
        // them, so the caller's next read starts after them.
        e.content = bytes.subspan(2, pos - 2);
        e.consumed = pos + 2;
        e.encoding = bytes.first(e.consumed);
        return e;
    }
    std::size_t header = 2;
    std::uint64_t length = first;
    // At most four length bytes are accepted, so the length fits in 32 bits.
    if (first > 0x84) return std::unexpected(fault(kInvalidLength));
    if (first > 0x80) {
        const std::size_t n = first - 0x80;
        if (bytes.size() < 2 + n) return std::unexpected(fault(kEndOfData));
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | bytes[2 + i];
        header += n;
    }
    // Comparing with what remains after the header avoids adding an input-controlled length to a
    // position. The subtraction cannot wrap, as the header was already found to be present.
    if (length > bytes.size() - header) return std::unexpected(fault(kEndOfData));
    e.content = bytes.subspan(header, static_cast<std::size_t>(length));
    e.consumed = header + static_cast<std::size_t>(length);
    e.encoding = bytes.first(e.consumed);
    return e;
}

// The cursor moves only when an element was read; after an error it still stands at the same
// place.
PkiResult<DerElement> read_any(DerCursor& cursor) {
    auto e = read_element(cursor.rest, 0);
    if (e) cursor.rest = cursor.rest.subspan(e->consumed);
    return e;
}

// On a wrong tag the cursor has already passed the element. Use read_optional where the element
// may be absent, as it looks at the tag before reading.
PkiResult<DerElement> read_expected(DerCursor& cursor, std::uint8_t tag) {
    auto e = read_any(cursor);
    if (e && e->tag != tag) return std::unexpected(fault(kUnexpectedElement));
    return e;
}

PkiResult<DerElement> read_sequence(DerCursor& cursor) { return read_expected(cursor, 0x30); }

// An exhausted cursor or a different tag gives an empty optional and leaves the cursor alone. An
// error means the tag matched but the element is malformed.
PkiResult<std::optional<DerElement>> read_optional(DerCursor& cursor, std::uint8_t tag) {
    if (cursor.empty() || cursor.rest[0] != tag) return std::optional<DerElement>();
    auto e = read_any(cursor);
    if (!e) return std::unexpected(e.error());
    return std::optional<DerElement>(*e);
}

PkiResult<AlgorithmIdentifier> read_algorithm_identifier(DerCursor& cursor) {
    auto seq = read_sequence(cursor);
    if (!seq) return std::unexpected(seq.error());
    return read_oid_and_parameters(seq->content);
}

PkiResult<AlgorithmIdentifier> read_oid_and_parameters(ByteView contents) {
    DerCursor inner{contents};
    auto oid = read_expected(inner, 0x06);
    if (!oid) return std::unexpected(oid.error());
    AlgorithmIdentifier out{oid->content, std::nullopt};
    // Absent parameters stay nullopt, which differs from an explicit NULL: that is stored as an
    // element with tag 0x05.
    if (!inner.empty()) {
        auto parameters = read_any(inner);
        if (!parameters) return std::unexpected(parameters.error());
        out.parameters = *parameters;
    }
    return out;
}

PkiResult<DerElement> read_explicit0(DerCursor& cursor) { return read_expected(cursor, 0xA0); }

PkiResult<DerElement> read_oid(DerCursor& cursor) { return read_expected(cursor, 0x06); }

// When bytes views the other object's own storage, the copy must view its own storage, or it would
// dangle once the other is gone. Borrowed bytes keep pointing at the same outside memory. owned is
// copied first because the new view is taken from it.
Octets& Octets::operator=(const Octets& other) {
    if (this == &other) return *this;
    owned = other.owned;
    const bool inside = !other.owned.empty() && other.bytes.data() == other.owned.data();
    bytes = inside ? view(owned) : other.bytes;
    return *this;
}

// Walks the segments in order and appends the content of the primitive ones, going into
// constructed ones. After an error, out may hold the segments joined so far.
PkiResult<void> collect_segments(ByteView content, SecretBytes& out, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(fault(kTooDeep));
    while (!content.empty()) {
        auto e = read_element(content, depth);
        if (!e) return std::unexpected(e.error());
        if (e->tag & 0x20) {
            auto inner = collect_segments(e->content, out, depth + 1);
            if (!inner) return inner;
        } else {
            out.insert(out.end(), e->content.begin(), e->content.end());
        }
        content = content.subspan(e->consumed);
    }
    return {};
}

// Checks just the constructed bit, not the tag number, because an implicit tag replaces the usual
// octet string tag. A primitive element is borrowed without copying.
PkiResult<Octets> implicit_octets(const DerElement& element) {
    Octets out;
    if (!(element.tag & 0x20)) {
        out.bytes = element.content;
        return out;
    }
    auto joined = collect_segments(element.content, out.owned, 1);
    if (!joined) return std::unexpected(joined.error());
    out.bytes = view(out.owned);
    return out;
}

PkiResult<Octets> read_octet_string(DerCursor& cursor) {
    auto e = read_any(cursor);
    if (!e) return std::unexpected(e.error());
    if (e->tag != 0x04 && e->tag != 0x24) return std::unexpected(fault(kUnexpectedElement));
    return implicit_octets(*e);
}

PkiResult<std::uint32_t> integer_to_u32(const DerElement& element) {
    if (element.tag != 0x02 || element.content.empty()) return std::unexpected(fault("expected an integer"));
    ByteView v = element.content;
    // A set top bit means a negative number. This must be tested before the leading zeros go: 00
    // FF FF FF FF is a valid 4294967295, but its first byte would look negative once stripped.
    if (v[0] & 0x80) return std::unexpected(fault("integer out of range"));
    while (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    if (v.size() > 4) return std::unexpected(fault("integer out of range"));
    std::uint32_t out = 0;
    for (std::uint8_t b : v) out = out << 8 | b;
    return out;
}

PkiResult<std::int64_t> parse_time(const DerElement& element) {
    const auto bad = [] { return std::unexpected(fault(kInvalidDate)); };
    const ByteView t = element.content;
    std::size_t pos = 0;
    auto is_digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
    // Reads two digits and moves pos past them; on failure pos stays put.
    auto two = [&](std::int64_t& out) {
        if (!is_digit(pos) || !is_digit(pos + 1)) return false;
        out = (t[pos] - '0') * 10 + (t[pos + 1] - '0');
        pos += 2;
        return true;
    };
    std::int64_t year = 0;
    if (element.tag == 0x17) {
        if (!two(year)) return bad();
        // Two-digit years below 50 belong to the 2000s: 49 is 2049, 50 is 1950.
        year += year < 50 ? 2000 : 1900;
    } else if (element.tag == 0x18) {
        std::int64_t hi = 0, lo = 0;
        if (!two(hi) || !two(lo)) return bad();
        year = hi * 100 + lo;
    } else {
        return bad();
    }
    std::int64_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!two(month) || !two(day) || !two(hour) || !two(minute)) return bad();
    // Seconds may be left out and then count as 0. A single stray digit is not taken here and
    // fails the zone check below.
    if (is_digit(pos) && is_digit(pos + 1)) two(second);
    // Second 60 is let through for leap seconds and lands on the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return bad();
    // Fractions of a second are skipped, not rounded.
    if (pos < t.size() && (t[pos] == '.' || t[pos] == ',')) {
        ++pos;
        while (is_digit(pos)) ++pos;
    }
    std::int64_t offset = 0;
    const std::size_t left = t.size() - pos;
    // Z needs no correction, and a time without any zone is likewise taken as UTC.
    if (left == 1 && t[pos] == 'Z') {
    } else if (left == 5 && (t[pos] == '+' || t[pos] == '-')) {
        const bool ahead = t[pos] == '+';
        ++pos;
        std::int64_t hh = 0, mm = 0;
        if (!two(hh) || !two(mm)) return bad();
        // The offset is subtracted at the end, since local time ahead of UTC is later on the
        // clock: 12:00 with +0200 gives 10:00 UTC.
        offset = (hh * 3600 + mm * 60) * (ahead ? 1 : -1);
    } else if (left != 0) {
        return bad();
    }
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string oid_to_text(ByteView oid) {
    std::string out;
    std::uint64_t value = 0;
    bool first = true;
    for (std::uint8_t b : oid) {
        // Each byte adds seven bits, and a set top bit says the number goes on: 81 34 gives 128 +
        // 52 = 180.
        value = (value << 7) | (b & 0x7F);
        if (b & 0x80) continue;
        if (first) {
            // The first number packs two arcs as 40 * first + second. The first arc is at most 2,
            // so the cap leaves larger values to the second: 120 becomes 2.40, not 3.0.
            const std::uint64_t arc = std::min<std::uint64_t>(value / 40, 2);
            out += std::to_string(arc) + "." + std::to_string(value - 40 * arc);
            first = false;
        } else {
            out += "." + std::to_string(value);
        }
        value = 0;
    }
    return out;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // The counted year starts in March, so January and February go to the year before. For
    // 1970-01-01 the year is 1969, era 4, yoe 369.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    // (153 * mp + 2) / 5 gives the days before each month counted from March: 0, 31, 61 and so on.
    // January has mp = 10, giving 306.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 4 * 146097 + 135080 - 719468 = 0 for 1970-01-01. A change to this constant must be matched
    // in civil_from_days.
    return era * 146097 + doe - 719468;
}

}  // namespace pki::asn1
