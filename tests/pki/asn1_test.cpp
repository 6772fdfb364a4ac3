/*
 * Pins the DER writer and reader to exact bytes, error texts and limits, using hand-written hex
 * for the expected values. The writer tests come first, and later tests build their input with
 * those encoders, so a writer fault can also show up as a reader failure. Elements and strings
 * that are read view the buffer they came from, which is why most tests keep that buffer in a
 * named variable. Faults are compared by their detail text, so changing a message in the reader
 * breaks these tests.
 */
#include "pki/asn1.hpp"
#include "pki/x509.hpp"
#include "pki_test_util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace pki;
using namespace pki::asn1;
using pki_test::hex;
using pki_test::to_hex;

// Folds success and failure into one string so that a table can list both; "ok" says nothing about
// the content that was read.
std::string error_of(const PkiResult<DerElement>& r) { return r ? "ok" : r.error().detail; }

// The cases sit on each side of a change in length form: 127 still fits one byte, 128 needs 81 80,
// 256 needs 82 01 00 and 65536 needs 83 01 00 00.
TEST(DerWriter, LengthForms) {
    const struct {
        size_t size;
        // Tag and length in hex, so half its size is the number of header bytes.
        std::string header;
    } cases[] = {{0, "0400"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"}, {256, "04820100"}, {65536, "0483010000"}};
    for (const auto& c : cases) {
        const Bytes out = encode_tlv(0x04, Bytes(c.size, 0xAB));
        EXPECT_EQ(to_hex(ByteView(out).first(c.header.size() / 2)), c.header) << c.size;
        EXPECT_EQ(out.size(), c.size + c.header.size() / 2);
    }
}

// The input is an unsigned big-endian magnitude. Leading zeros go, and one comes back when the top
// bit is set, or the number would read as negative: 000080 shrinks to 80 and is written as 0080.
// No bytes at all, or only zeros, become a single 00.
TEST(DerWriter, Integers) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "020100"}, {"0000", "020100"}, {"ff", "020200ff"}, {"007f", "02017f"}, {"000080", "02020080"},
        {"0102", "02020102"}};
    for (const auto& [in, want] : cases) EXPECT_EQ(to_hex(encode_integer(hex(in))), want) << in;
}

TEST(DerWriter, SetOfSortsInDerOrder) {
    EXPECT_EQ(to_hex(encode_set_of({hex("040102"), hex("040101")})), "3106040101040102");
    // Order follows the encoded bytes and not the length: the four-byte 04020000 precedes the
    // two-byte 0500 because 04 is less than 05.
    EXPECT_EQ(to_hex(encode_set_of({hex("0500"), hex("04020000")})), "310604020000" "0500");
    // A prefix goes first; equal encodings keep their order (checked through a marker-free
    // pair, so only the length of the result can tell).
    EXPECT_EQ(to_hex(encode_set_of({hex("0401aa00"), hex("0401aa")})), "31070401aa0401aa00");
    EXPECT_EQ(to_hex(encode_set_of({hex("0500")})), "31020500");
    EXPECT_EQ(to_hex(encode_set_of({})), "3100");
}

// Years 1950 to 2049 take UTCTime (tag 17) and the others GeneralizedTime (tag 18). The pairs
// 2524607999/2524608000 and -631152001/-631152000 are the seconds on each side of those two
// limits.
TEST(DerWriter, Times) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "17 700101000000Z"},
        {2524607999, "17 491231235959Z"},
        {2524608000, "18 20500101000000Z"},
        {-631152001, "18 19491231235959Z"},
        {-631152000, "17 500101000000Z"},
        {253402300799, "18 99991231235959Z"},
    };
    for (const auto& [t, want] : cases) {
        const Bytes der = encode_time(t);
        // Skipping two bytes drops the tag and a one-byte length, which holds because the texts
        // are 13 or 15 characters long.
        const std::string got = to_hex(ByteView(der).first(1)) + " " + std::string(der.begin() + 2, der.end());
        EXPECT_EQ(got, want) << t;
        // And the reader gives the same second back.
        auto e = read_element(der);
        ASSERT_TRUE(e);
        // A failed parse turns into -1, a second that is not in the table, so it cannot pass for a
        // right answer.
        EXPECT_EQ(parse_time(*e).value_or(-1), t);
    }
}

TEST(DerWriter, SmallElements) {
    EXPECT_EQ(to_hex(encode_null()), "0500");
    // The 00 after the length is the count of unused bits, which makes the content one byte longer
    // than the input.
    EXPECT_EQ(to_hex(encode_bit_string(hex("abcd"))), "030300abcd");
    EXPECT_EQ(to_hex(encode_sequence({hex("0500"), hex("020101")})), "30050500020101");
    EXPECT_EQ(to_hex(encode_explicit(0xA3, hex("3000"))), "a3023000");
    // Joining adds no header, and an empty part leaves no trace.
    EXPECT_EQ(to_hex(concat({hex("01"), hex(""), hex("0203")})), "010203");
}

// An indefinite length is refused on a primitive tag (0480), and five length bytes are refused
// even when they spell 1. A length longer than needed (028101) is accepted. A claim of ffffffff
// bytes ends as missing data, and bytes after the element are no fault.
TEST(DerReader, ElementsAndFaults) {
    const std::pair<std::string, std::string> cases[] = {
        {"308002010500 00", "ok"},
        {"30800000", "ok"},
        {"04800000", "invalid length"},
        {"1f0100", "unsupported tag"},
        {"0285000000000001", "invalid length"},
        {"02810105", "ok"},
        {"3003 0201", "unexpected end of data"},
        {"3080020105", "unexpected end of data"},
        {"30", "unexpected end of data"},
        {"", "unexpected end of data"},
        {"308000", "unexpected end of data"},
        {"0284ffffffff00", "unexpected end of data"},
        {"0201050607", "ok"},
    };
    // The buffer lives only for this statement, which is enough because just the error text is
    // kept.
    for (const auto& [in, want] : cases) EXPECT_EQ(error_of(read_element(hex(in))), want) << in;

    const Bytes indefinite = hex("30800201050000ffff");
    auto e = read_element(indefinite);
    ASSERT_TRUE(e);
    EXPECT_EQ(to_hex(e->content), "020105");
    // Two header bytes, three of content and the two-byte end marker make 7. The marker counts as
    // consumed but is not part of the content, and the trailing ffff is left alone.
    EXPECT_EQ(e->consumed, 7u);
    EXPECT_EQ(e->encoding.size(), 7u);
    const Bytes long_form = hex("0281020506ee");
    auto nonminimal = read_element(long_form);
    ASSERT_TRUE(nonminimal);
    EXPECT_EQ(to_hex(nonminimal->content), "0506");
    // Three header bytes (02 81 02) plus two of content; the ee behind them is not touched.
    EXPECT_EQ(nonminimal->consumed, 5u);
}

// An indefinite length has to be walked to find its end marker, so nesting costs depth in the
// reader. The limit lies between 49 and 50 levels.
TEST(DerReader, IndefiniteNestingLimit) {
    auto nested = [](int levels) {
        Bytes b;
        for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x30, 0x80});
        for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x00, 0x00});
        return b;
    };
    EXPECT_TRUE(read_element(nested(49)));
    auto deep = read_element(nested(50));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PkiError::malformed("structure is nested too deeply"));
    // Definite lengths are not walked, so any depth reads.
    Bytes definite = hex("0500");
    // Each pass wraps the previous result once more, giving 200 levels around a NULL.
    for (int i = 0; i < 200; ++i) definite = encode_sequence({definite});
    EXPECT_TRUE(read_element(definite));
}

TEST(DerReader, Cursors) {
    const Bytes data = hex("020105 3000");
    DerCursor c{data};
    // The first element is an INTEGER, so asking for a SEQUENCE fails, yet the cursor still moves
    // past it. A caller cannot retry the same element with another tag after this call.
    auto wrong = read_expected(c, 0x30);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().detail, "unexpected element");
    EXPECT_EQ(to_hex(c.rest), "3000");  // the wrong element was skipped

    // The result has two layers: the outer one says whether reading worked, the inner one whether
    // the element was there. An empty cursor is a success without an element.
    DerCursor empty{};
    auto none = read_optional(empty, 0xA0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    DerCursor other{data};
    none = read_optional(other, 0xA0);
    ASSERT_TRUE(none && !*none);
    // Unlike read_expected, an optional read that meets another tag leaves the cursor where it
    // was, so the next field can still be read.
    EXPECT_EQ(other.rest.size(), data.size());
    auto some = read_optional(other, 0x02);
    ASSERT_TRUE(some && *some);
    EXPECT_EQ(other.rest.size(), 2u);

    // The header promises five bytes and two follow.
    const Bytes broken = hex("3005 0201");
    DerCursor b{broken};
    EXPECT_FALSE(read_any(b));
    EXPECT_EQ(b.rest.size(), broken.size());  // a failed read does not move
}

TEST(DerReader, AlgorithmIdentifiers) {
    const Bytes with_null = hex("300d06092a864886f70d01010b0500");
    DerCursor c{with_null};
    auto a = read_algorithm_identifier(c);
    ASSERT_TRUE(a);
    EXPECT_EQ(oid_to_text(a->oid), "1.2.840.113549.1.1.11");
    ASSERT_TRUE(a->parameters);
    // An explicit NULL is kept as a parameter element, distinct from parameters that are absent,
    // as in the next case.
    EXPECT_EQ(a->parameters->tag, 0x05);
    auto bare = read_oid_and_parameters(hex("06092a864886f70d01010b"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->parameters);
    // A second element after the parameters is ignored, while a cut-off one in their place is a
    // fault, as the last case shows.
    auto extra = read_oid_and_parameters(hex("06092a864886f70d01010b 0500 0500"));
    ASSERT_TRUE(extra && extra->parameters);
    EXPECT_FALSE(read_oid_and_parameters(hex("0500")));
    EXPECT_FALSE(read_oid_and_parameters(hex("06092a864886f70d01010b 05")));
}

// Two-digit years from 50 on mean 19xx and those below mean 20xx. An offset is taken off to reach
// UTC, so +0100 gives 3600 seconds less and -0130 gives 5400 more. Seconds and the closing Z may
// be missing, and fractions are dropped. A day past the end of its month rolls over: 30 February
// 2000 is day 60 of the year counted from 0, that is 1 March. Second 60 passes, but hour 24 and
// month 13 do not.
TEST(DerReader, Times) {
    const std::int64_t y2000 = 946684800;
    const struct {
        std::uint8_t tag;
        std::string text;
        std::int64_t want;  // -1: invalid date
    } cases[] = {
        {0x17, "491231235959Z", 2524607999},
        {0x17, "500101000000Z", -631152000},
        {0x17, "0001010000Z", y2000},
        {0x17, "000101000000.123Z", y2000},
        {0x17, "000101000000", y2000},
        {0x18, "20000101000000Z", y2000},
        {0x18, "20000101000000,5", y2000},
        {0x17, "000101000000+0100", y2000 - 3600},
        {0x17, "000101000000-0130", y2000 + 5400},
        {0x17, "000230000000Z", y2000 + 60 * 86400},
        {0x17, "000431000000Z", y2000 + 121 * 86400},
        {0x17, "000101000060Z", y2000 + 60},
        {0x17, "000101240000Z", -1},
        {0x17, "000101000000+01", -1},
        {0x17, "0001011200Z0", -1},
        {0x17, "001301000000Z", -1},
        {0x17, "000100000000Z", -1},
        {0x17, "0", -1},
        {0x18, "200", -1},
        {0x04, "000101000000Z", -1},
    };
    for (const auto& c : cases) {
        // The writer does not look at the text, so the malformed dates become readable elements
        // and parse_time alone has to refuse them.
        const Bytes der = encode_tlv(c.tag, view(c.text));
        auto e = read_element(der);
        ASSERT_TRUE(e);
        auto t = parse_time(*e);
        if (c.want == -1) {
            ASSERT_FALSE(t) << c.text;
            EXPECT_EQ(t.error(), PkiError::malformed("invalid date"));
        } else {
            EXPECT_EQ(t.value_or(-1), c.want) << c.text;
        }
    }
}

TEST(DerReader, CivilDays) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // 1 January 2000 is day 10957, and 31 days of January plus 29 of February make 11017.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(0, 1, 1), -719528);
    EXPECT_EQ(days_from_civil(-1, 12, 31), -719529);
    // Days past the month's end run on into the next, the same roll-over that the Times test
    // expects of 000230000000Z.
    EXPECT_EQ(days_from_civil(2000, 2, 30), days_from_civil(2000, 3, 1));
}

// The first number holds two arcs: 2a is 42, which is 1*40+2. For first arc 2 the rest may exceed
// 39: 8837 is 8*128+55 = 1079, less 80 gives 2.999.
TEST(DerReader, ObjectIdentifierText) {
    const std::pair<std::string, std::string> cases[] = {
        {"2a864886f70d01010b", "1.2.840.113549.1.1.11"},
        {"551d0f", "2.5.29.15"},
        {"2b0e03021a", "1.3.14.3.2.26"},
        {"8837", "2.999"},
        {"", ""},
        {"2a86", "1.2"},  // an unfinished last arc is dropped
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(oid_to_text(hex(in)), want) << in;
}

TEST(DerExtensions, PicksTheThreeFacts) {
    // subjectKeyIdentifier, a critical unknown extension, subjectAltName with an empty then
    // two rfc822Names, basicConstraints cA TRUE.
    const Bytes list = encode_sequence({
        encode_sequence({hex("0603551d0e"), encode_tlv(0x04, hex("0403010203"))}),
        encode_sequence({hex("06032a0304"), hex("0101ff"), encode_tlv(0x04, hex("0500"))}),
        encode_sequence({hex("0603551d11"), encode_tlv(0x04, encode_sequence({hex("8100"), encode_tlv(0x81, view("a@b")),
                                                                              encode_tlv(0x81, view("c@d"))}))}),
        encode_sequence({hex("0603551d13"), hex("0101ff"), encode_tlv(0x04, hex("30030101ff"))}),
    });
    x509::Certificate c;
    ASSERT_TRUE(x509::read_extensions(list, c));
    ASSERT_TRUE(c.subject_key_id);
    // The key identifier is an OCTET STRING inside the extension's own OCTET STRING, and both
    // wrappers are gone here.
    EXPECT_EQ(to_hex(*c.subject_key_id), "010203");
    // The empty first name is passed over, and the first one with text wins over the later c@d.
    EXPECT_EQ(c.email.value_or(""), "a@b");
    EXPECT_TRUE(c.is_ca);

    x509::Certificate d;
    // Starting from true shows that an empty basicConstraints resets the flag to false and does
    // not just leave it as it was.
    d.is_ca = true;
    ASSERT_TRUE(x509::read_extensions(encode_sequence({encode_sequence({hex("0603551d13"), encode_tlv(0x04, hex("3000"))})}), d));
    EXPECT_FALSE(d.is_ca);

    // A value that is not an OCTET STRING skips the extension without error.
    x509::Certificate e;
    EXPECT_TRUE(x509::read_extensions(encode_sequence({encode_sequence({hex("0603551d13"), hex("0500")})}), e));
    auto not_list = x509::read_extensions(hex("0500"), e);
    ASSERT_FALSE(not_list);
    EXPECT_EQ(not_list.error().detail, "unexpected element");
}

// Truncations and random damage of a real encoding never crash or read out of bounds, and
// every fault is one of the reader's own texts.
TEST(DerReader, TruncatedAndGarbageInput) {
    // The mix reaches different paths: a plain integer, an indefinite length, a 300-byte string
    // that needs a two-byte length, and a date.
    const Bytes good = encode_sequence({encode_integer(hex("0102")), hex("3080 0500 0000"),
                                        encode_tlv(0x04, Bytes(300, 7)), encode_time(0)});
    const std::set<std::string> texts = {"unexpected end of data", "unsupported tag", "invalid length",
                                         "structure is nested too deeply", "unexpected element", "invalid date"};
    // The lambda gets itself as an argument because it cannot name itself while being defined. It
    // leaves at the first error: a failed read does not move the cursor, so going on would loop
    // forever.
    auto walk = [&](ByteView bytes, auto&& self, int depth) -> void {
        DerCursor c{bytes};
        while (!c.empty()) {
            auto e = read_any(c);
            if (!e) {
                EXPECT_TRUE(texts.count(e.error().detail)) << e.error().detail;
                return;
            }
            EXPECT_LE(e->consumed, bytes.size());
            (void)parse_time(*e);
            (void)oid_to_text(e->content);
            // Bit 0x20 marks a constructed element, whose content is walked in turn; the depth cap
            // bounds this test's own recursion.
            if ((e->tag & 0x20) && depth < 60) self(e->content, self, depth + 1);
        }
    };
    for (size_t n = 0; n <= good.size(); ++n) walk(ByteView(good).first(n), walk, 0);
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = good;
        for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
        walk(damaged, walk, 0);
        Bytes garbage(rng() % 64);
        for (auto& b : garbage) b = static_cast<std::uint8_t>(rng());
        walk(garbage, walk, 0);
    }
}

}  // namespace

namespace {

TEST(DerStrings, PrimitiveBorrowsConstructedJoins) {
    const Bytes primitive = hex("0403aabbcc");
    DerCursor p{primitive};
    auto one = read_octet_string(p);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->bytes.data(), primitive.data() + 2);  // no copy
    EXPECT_TRUE(p.empty());

    // The segments take 4, 3 and 5 bytes, which is the 0c in the header. Their contents have to be
    // joined in a buffer of their own, since they do not lie side by side.
    const Bytes constructed = hex("240c 0402aabb 0401cc 0403ddeeff");
    DerCursor c{constructed};
    auto joined = read_octet_string(c);
    ASSERT_TRUE(joined);
    EXPECT_EQ(to_hex(joined->bytes), "aabbccddeeff");
    // If copying kept the old view, the copy would still point into the buffer of the original.
    const Octets copy = *joined;  // a copy points at its own buffer
    EXPECT_EQ(copy.bytes.data(), copy.owned.data());
    EXPECT_EQ(to_hex(copy.bytes), "aabbccddeeff");

    const Bytes integer = hex("020101");
    DerCursor i{integer};
    EXPECT_EQ(read_octet_string(i).error().detail, kUnexpectedElement);
    DerCursor o{integer};
    EXPECT_EQ(read_oid(o).error().detail, kUnexpectedElement);
    DerCursor e{integer};
    EXPECT_EQ(read_explicit0(e).error().detail, kUnexpectedElement);
}

// [0] constructed wrappers nested `levels` deep around one primitive segment.
Bytes nested(int levels) {
    Bytes inner = hex("800101");
    for (int i = 0; i < levels; ++i) inner = encode_tlv(0xA0, inner);
    return inner;
}

// Both inputs have definite lengths, so read_element accepts them without looking inside. Only
// implicit_octets, which descends into the segments, applies the limit: 48 wrappers pass and 49 do
// not.
TEST(DerStrings, SegmentNestingLimit) {
    const Bytes deepest = nested(48);
    auto ok = read_element(deepest);
    ASSERT_TRUE(ok);
    auto deep_ok = implicit_octets(*ok);
    ASSERT_TRUE(deep_ok);
    EXPECT_EQ(to_hex(deep_ok->bytes), "01");
    const Bytes too_deep = nested(49);
    auto el = read_element(too_deep);
    ASSERT_TRUE(el);
    auto refused = implicit_octets(*el);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, kTooDeep);
}

// Leading zeros do not count against the 32 bits, so five bytes holding 65535 pass while
// 0100000000, which is 2^32, does not. A set top bit (80) means a negative number and is out of
// range, and an INTEGER without content is refused.
TEST(DerStrings, SmallIntegers) {
    const std::pair<std::string, std::string> cases[] = {
        {"020103", "3"},           {"02020003", "3"},           {"0205000000ffff", "65535"},
        {"0200", "expected an integer"}, {"0401 03", "expected an integer"}, {"020180", "integer out of range"},
        {"02050100000000", "integer out of range"}, {"020400000000", "0"},
    };
    for (const auto& [der, want] : cases) {
        const Bytes bytes = hex(der);
        auto el = read_element(bytes);
        ASSERT_TRUE(el) << der;
        auto v = integer_to_u32(*el);
        EXPECT_EQ(v ? std::to_string(*v) : v.error().detail, want) << der;
    }
}

}  // namespace
