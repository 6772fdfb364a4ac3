/*
 * Checks the helpers that read and write PDF values: numbers, text strings, references, arrays,
 * name trees, the page tree, the form dictionary and page annotations. The pure conversions are
 * run over tables of input and expected output. The rest build a tiny PDF from object bodies
 * written as text, parse it, call the helper and compare what comes back with the object numbers
 * or values in that text. Object numbers follow from a body's place in its list, so moving or
 * inserting a body changes what references such as `3 0 R` point to. ASSERT guards the steps whose
 * failure would make the following lines meaningless, and EXPECT is used elsewhere.
 */
#include "core/pdf/objects.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

using namespace core;
using namespace core::pdf;

namespace {

// A document whose catalog (object 1) carries `catalog_extra`, with no pages, plus the
// given objects from number 3 on.
PdfDocument doc_with(const std::string& catalog_extra, std::vector<std::string> more = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>"};
    // Appended after the catalog and the page root, so the first extra body is object 3, the
    // second object 4, and `catalog_extra` can name them as `3 0 R` and `4 0 R`.
    objects.insert(objects.end(), more.begin(), more.end());
    return test::parse(test::make_pdf(objects, "/Root 1 0 R"));
}

// Hands back the value as the catalog stores it, so a reference is still indirect and the helper
// under test has to follow it. A key that is not there gives null.
QPDFObjectHandle catalog_key(PdfDocument& doc, const char* key) { return doc.qpdf().getRoot().getKey(key); }

}  // namespace

// At most four decimals are written, with trailing zeros and a bare point dropped. Infinities and
// NaN become 0, since PDF has no way to write them. A small negative such as -0.00004 scales to
// -0.4 and rounds to negative zero, which must come out as "0" and not "-0".
TEST(WriteNumber, Cases) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {std::nan(""), "0"},   {inf, "0"},          {-inf, "0"},
        {-0.00004, "0"},       {-0.0, "0"},         {2.00004, "2"},
        {0.00005, "0.0001"},   {-1.00005, "-1.0001"}, {1e15, "1000000000000000"},
        {123.456, "123.456"},  {0.5, "0.5"},        {1.0 / 3, "0.3333"},
        {-2.25, "-2.25"},      {12, "12"},          {-3, "-3"},
        {1.5e20, "150000000000000000000"},          {999999999999999.0, "999999999999999"},
        {0.0201, "0.0201"},    {-10.05, "-10.05"},  {99999999999.9999, "99999999999.9999"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_number(c.in), c.out) << c.in;

    // The digits are those of the double rounded to four decimals and formatted, over the
    // range numbers are written from the scaled whole number.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -1 to 10, so magnitudes go from 0.1 to 1e10.
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 12) - 1);
        // The draw is 0 to 2000000, which maps to -1 to 1 in steps of a millionth. A draw of
        // 1500000 with magnitude 100 gives 0.5 * 100 = 50.
        const double x = (static_cast<double>(random() % 2000001) / 1000000.0 - 1.0) * magnitude;
        const double r = std::round(x * 10000.0) / 10000.0;
        std::string expected = "0";
        // Negative zero compares equal to 0 too, so tiny negatives keep the expected "0" without a
        // sign.
        if (r != 0) {
            char buf[64];
            // to_chars writes no terminating zero, so the returned end pointer marks where the
            // text stops. The longest value has a sign, eleven digits, a point and four decimals,
            // well within the buffer.
            expected.assign(buf, std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 4).ptr);
            while (expected.back() == '0') expected.pop_back();
            // The point stops the loop above, so zeros of the whole part survive: 50 goes from
            // "50.0000" to "50." and then "50".
            if (expected.back() == '.') expected.pop_back();
        }
        ASSERT_EQ(write_number(x), expected) << x;
    }

    std::string huge = write_number(1e300);
    // Only the form is checked: plain digits with no exponent, sign or point. The double nearest
    // to 1e300 is not exactly that power of ten, so its later digits are not zeros; the length of
    // 301 is one digit plus 300 more.
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(huge.size(), 301u);
}

// The bound is exclusive: 999999999 is stored as an integer, while 1e9 becomes a real even though
// it is whole and its text has no point.
TEST(RectToArray, IntegersBelowOneBillionRealsOtherwise) {
    auto array = rect_to_array(999999999, 1e9, 0.5, 595.276);
    ASSERT_EQ(array.getArrayNItems(), 4);
    EXPECT_TRUE(array.getArrayItem(0).isInteger());
    EXPECT_EQ(array.getArrayItem(0).getIntValue(), 999999999);
    ASSERT_TRUE(array.getArrayItem(1).isReal());
    EXPECT_EQ(array.getArrayItem(1).getRealValue(), "1000000000");
    ASSERT_TRUE(array.getArrayItem(2).isReal());
    EXPECT_EQ(array.getArrayItem(2).getRealValue(), "0.5");
    // Single precision, written in its shortest form rather than as 595.276001.
    EXPECT_EQ(array.getArrayItem(3).getRealValue(), "595.276");
}

TEST(RectToArray, KeepsOrderAndNeverWritesNonNumbers) {
    // -1e39 is finite as a double but lies beyond the range of a single-precision float (about
    // 3.4e38), so narrowing it would give infinity. It therefore needs the same care as NaN.
    auto array = rect_to_array(10, -5, std::nan(""), -1e39);
    EXPECT_EQ(array.getArrayItem(0).getIntValue(), 10);
    EXPECT_EQ(array.getArrayItem(1).getIntValue(), -5);
    for (int i : {2, 3}) {
        ASSERT_TRUE(array.getArrayItem(i).isReal());
        // The stored text has to read back as a number. Which number stands in for the unusable
        // input is left open here.
        EXPECT_TRUE(parse_real_text(array.getArrayItem(i).getRealValue()).has_value())
            << array.getArrayItem(i).getRealValue();
    }
}

// The whole text must be one number: a lone sign, a second sign, trailing letters or empty text
// give no value rather than a partial result or 0. Digits may be missing on one side of the point,
// as in "+.5" and "3.".
TEST(NumberValue, ReadsRealTextWithoutTheLocale) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5}, {"+.5", 0.5}, {"-.25", -0.25}, {"3.", 3.0}, {"12", 12.0},
        {"", std::nullopt}, {"+", std::nullopt}, {"1.5x", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_real_text(c.text), c.value) << c.text;
    // Integer objects are accepted as well as reals and come back as a double. Other kinds, such
    // as a name, give no value.
    EXPECT_EQ(number_value(QPDFObjectHandle::newInteger(-7)), -7.0);
    EXPECT_EQ(number_value(QPDFObjectHandle::newName("/N")), std::nullopt);
}

// The leading bytes choose the decoding: FE FF is big-endian UTF-16, FF FE little-endian, EF BB BF
// is UTF-8, and anything else is PDFDocEncoding. The surrogate pair D83D DE00 must join into the
// single character U+1F600, which is F0 9F 98 80 in UTF-8. Broken UTF-8 after a mark turns into
// the replacement character EF BF BD.
TEST(PdfTextToString, ByMark) {
    struct Case {
        // Inputs holding zero bytes are given an explicit length, because a plain literal would
        // end at the first zero. Literals are split after an escape such as \x00 where the next
        // letter, like A, would be taken as another hex digit.
        std::string in;
        std::string out;
    } cases[] = {
        {std::string("\xFE\xFF\x00" "A\xD8\x3D\xDE\x00", 8), "A\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE" "A\x00\xE9\x00", 6), "A\xC3\xA9"},
        {std::string("\xFE\xFF\x00" "A\x00", 5), "A"},       // odd last byte ignored
        {"\xFE\xFF", ""},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD"},
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},                    // too short for a UTF-8 mark
        {"\x80\xA0\xE9", "\xE2\x80\xA2\xE2\x82\xAC\xC3\xA9"},  // PDFDocEncoding, not Latin-1
        {"\xFE", "\xC3\xBE"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_text_to_string(c.in), c.out);
}

// Unlike text strings, unmarked stream bytes are tried as UTF-8 before PDFDocEncoding. The choice
// covers the whole text: one byte that cannot be UTF-8, such as a lone 80, sends all of it through
// PDFDocEncoding, where 80 is a bullet and E9 is é.
TEST(PdfTextStreamToString, ByMarkThenUtf8ThenPdfDocEncoding) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string("\xFE\xFF\x00v\x00" "a\x00r", 8), "var"},
        {std::string("\xFF\xFE" "v\x00" "a\x00", 6), "va"},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                        // UTF-8 without a mark stays
        {"'\x80' + '\xE9'", "'\xE2\x80\xA2' + '\xC3\xA9'"},  // not UTF-8: PDFDocEncoding
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_text_stream_to_string(c.in), c.out);
}

// Carriage return and line feed stay in the literal form, but a tab does not: "a\tb" becomes the
// FE FF mark plus two bytes for each of three characters, eight bytes in all. Characters beyond
// U+FFFF are written as a surrogate pair.
TEST(StringToPdfText, LiteralOnlyForPrintableAscii) {
    struct Case {
        std::string in;
        std::string bytes;
    } cases[] = {
        {"Hello (world)", "Hello (world)"},
        {"line\r\n", "line\r\n"},
        {"", ""},
        {"a\tb", std::string("\xFE\xFF\x00" "a\x00\t\x00" "b", 8)},
        {"\xC3\xA9", std::string("\xFE\xFF\x00\xE9", 4)},
        {"\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
    };
    for (const auto& c : cases) {
        auto object = string_to_pdf_text(c.in);
        ASSERT_TRUE(object.isString());
        EXPECT_EQ(object.getStringValue(), c.bytes);
        // Reading the result back must restore the input, which ties this writer to the reader's
        // choice by mark.
        EXPECT_EQ(pdf_text_to_string(object.getStringValue()), c.in);
    }
}

TEST(ObjectAsText, NamesStringsAndOtherKinds) {
    // Covers a string reached through a reference, a name with escaped UTF-8, a name whose byte FF
    // is not valid UTF-8, and two values that have no text. Names lose their slash and are read as
    // UTF-8, while the unmarked string goes through PDFDocEncoding, so its byte 80 becomes a
    // bullet.
    auto doc = doc_with("/S 3 0 R /N /caf#C3#A9 /Bad /x#FF /I 5 /Missing 40 0 R", {"(\x80 text)"});
    EXPECT_EQ(object_as_text(catalog_key(doc, "/S")), "\xE2\x80\xA2 text");
    EXPECT_EQ(object_as_text(catalog_key(doc, "/N")), "caf\xC3\xA9");
    EXPECT_EQ(object_as_text(catalog_key(doc, "/Bad")), "x\xEF\xBF\xBD");
    EXPECT_EQ(object_as_text(catalog_key(doc, "/I")), std::nullopt);
    EXPECT_EQ(object_as_text(catalog_key(doc, "/Missing")), std::nullopt);

    // A reference to an object the file does not hold is itself indirect. Following it must give a
    // plain direct null, so callers need only test for null.
    auto missing = follow_references(catalog_key(doc, "/Missing"));
    EXPECT_TRUE(missing.isNull());
    EXPECT_FALSE(missing.isIndirect());
}

TEST(FollowReferences, OneRuleForEveryValue) {
    // 3: a string; 4 and 5: bodies that are a reference to another object and to themselves.
    auto doc = doc_with("/D 7 /R 3 0 R /C 4 0 R /L 5 0 R /Missing 40 0 R", {"(s)", "3 0 R", "5 0 R"});

    auto direct = follow_references(catalog_key(doc, "/D"));
    EXPECT_TRUE(direct.isInteger());
    EXPECT_FALSE(direct.isIndirect());

    auto string = follow_references(catalog_key(doc, "/R"));
    ASSERT_TRUE(string.isString());
    EXPECT_EQ(string.getObjGen(), QPDFObjGen(3, 0));  // the object itself, not a copy

    // No chain or loop survives reading, so the object reached is the one named.
    for (const char* key : {"/C", "/L"}) {
        // The bodies `3 0 R` and `5 0 R` are read as integers, not as references, so /C does not
        // lead on to the string in object 3 and /L does not run in circles.
        auto reached = follow_references(catalog_key(doc, key));
        EXPECT_TRUE(reached.isInteger()) << key;
        EXPECT_FALSE(reached.isNull()) << key;
    }

    // Three ways to have no value: a reference to an absent object, a key the catalog lacks, and a
    // default-constructed handle that holds no object. All end as the same direct null.
    for (auto dangling : {catalog_key(doc, "/Missing"), catalog_key(doc, "/Absent"), QPDFObjectHandle()}) {
        auto null = follow_references(dangling);
        EXPECT_TRUE(null.isNull());
        EXPECT_FALSE(null.isIndirect());
    }
}

TEST(DictArray, ElementsAsStored) {
    auto doc = doc_with("/A [1 3 0 R /x] /R 4 0 R /D << >> /N 7", {"(s)", "[true false]"});
    auto root = doc.qpdf().getRoot();

    auto a = dict_array(root, "A");  // the leading slash is optional
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[1].isIndirect());  // not resolved into a direct copy
    EXPECT_EQ(a[1].getObjGen(), QPDFObjGen(3, 0));
    // The array itself may sit behind a reference, which is followed, although references among
    // its elements are kept as they are.
    EXPECT_EQ(dict_array(root, "/R").size(), 2u);
    EXPECT_TRUE(dict_array(root, "/D").empty());
    EXPECT_TRUE(dict_array(root, "/N").empty());
    EXPECT_TRUE(dict_array(root, "/Absent").empty());
    // A container that is not a dictionary gives an empty list, just like a missing key or a value
    // of another kind.
    EXPECT_TRUE(dict_array(QPDFObjectHandle::newInteger(1), "/A").empty());
}

TEST(NameTree, TreeOrderKeysAndSkippedPairs) {
    // Root's own pairs come first, then kid 3's subtree, then kid 4; keys are not sorted.
    auto doc = doc_with("/T 3 0 R", {
                                         "<< /Names [(z) 1 /n 2 5 6 (odd)] /Kids [4 0 R 5 0 R] >>",
                                         "<< /Names [<FEFF00E9> 3 0 R] /Kids [6 0 R] >>",
                                         "<< /Names [(a) 4] >>",
                                         "<< /Names [(deep) 5] >>",
                                     });
    // Objects: 3 root, 4 first kid, 5 second kid, 6 grandchild under 4.
    auto entries = name_tree_entries(catalog_key(doc, "/T"));
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    // In the root, z and n count because a key may be a string or a name; the pair 5 6 is skipped
    // for its integer key, and (odd) has no value after it. Kid 4 then gives its UTF-16 key as é,
    // its own kid gives deep, and kid 5 comes last with a.
    EXPECT_EQ(names, (std::vector<std::string>{"z", "n", "\xC3\xA9", "deep", "a"}));
    EXPECT_TRUE(entries[2].value.isIndirect());
    EXPECT_EQ(entries[0].value.getIntValue(), 1);
}

TEST(NameTree, BoundedAgainstHugeDeepAndLoopingTrees) {
    std::string names;
    for (int i = 0; i < 6000; ++i) names += "(k" + std::to_string(i) + ") " + std::to_string(i) + " ";
    auto big = doc_with("/T << /Names [" + names + "] >>");
    auto entries = name_tree_entries(catalog_key(big, "/T"));
    // 6000 pairs are offered and the first 5000 are kept, so the last entry is k4999, counting
    // from zero.
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries.back().name, "k4999");

    // Forty nested nodes, one pair each: the kids of the node at depth 32 are not read.
    std::vector<std::string> chain;
    // Node i is object i + 3 and names object i + 4 as its kid. The root is depth 0, so depths 0
    // to 32 give 33 entries.
    for (int i = 0; i < 40; ++i)
        chain.push_back("<< /Names [(d" + std::to_string(i) + ") 0] /Kids [" + std::to_string(i + 4) + " 0 R] >>");
    auto deep = doc_with("/T 3 0 R", chain);
    EXPECT_EQ(name_tree_entries(catalog_key(deep, "/T")).size(), 33u);

    auto loop = doc_with("/T 3 0 R", {"<< /Names [(x) 1] /Kids [3 0 R] >>"});
    // Node 3 is its own kid and is read again at each depth from 0 to 32, so the same pair appears
    // 33 times. The depth limit ends the loop; repeated nodes are not filtered out.
    EXPECT_EQ(name_tree_entries(catalog_key(loop, "/T")).size(), 33u);
    // A loop that doubles at every level ends at the node limit, keeping the first 5,000 pairs.
    auto doubling = doc_with("/T 3 0 R", {"<< /Names [(x) 1] /Kids [3 0 R 3 0 R] >>"});
    // Depth alone would still allow 2^33 - 1 visits here, so the walk also needs a bound on its
    // total work.
    EXPECT_EQ(name_tree_entries(catalog_key(doubling, "/T")).size(), 5000u);
}

TEST(PageId, FindsPagesAndReportsMissingOnes) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>"};
    // The pages become objects 3 to 7 in kid order, so page index 2 is object 5.
    for (int i = 0; i < 5; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    auto doc = test::parse(test::make_pdf(objects, "/Root 1 0 R"));

    auto third = page_id(doc, 2);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, QPDFObjGen(5, 0));
    auto sixth = page_id(doc, 5);
    ASSERT_FALSE(sixth.has_value());
    EXPECT_EQ(sixth.error().kind, CoreErrorKind::Invalid);
    // The index passed in counts from zero but the message counts from one, so index 5 is reported
    // as page 6.
    EXPECT_EQ(core::pdf::core_error_text(sixth.error()), "page 6 does not exist");
}

TEST(PageIds, FollowTreeOrderAndSeeEdits) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 5 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 4 0 R >>",
            "<< /Type /Page /Parent 4 0 R >>",
        },
        "/Root 1 0 R"));
    // Kid 4 is an inner node whose kids are listed as 6 then 5, and page 3 follows it. The answer
    // keeps that order and does not sort by object number.
    EXPECT_EQ(page_ids(doc), (std::vector<ObjectId>{ObjectId(6, 0), ObjectId(5, 0), ObjectId(3, 0)}));

    // Editing the tree directly must show in the next answer.
    auto root = doc.qpdf().getObject(2, 0);
    // This changes the dictionary without going through qpdf's page functions, and qpdf keeps a
    // cached page list that such an edit does not refresh. An answer taken from that cache would
    // still list the old pages.
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({doc.qpdf().getObject(3, 0)}));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    EXPECT_EQ(page_ids(doc), (std::vector<ObjectId>{ObjectId(3, 0)}));
}

TEST(PageIds, EmptyWithoutAPageTree) {
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"));
    EXPECT_TRUE(page_ids(doc).empty());
}

// A page left without a tree keeps what it inherited from the parents it still names.
TEST(RebuildPageTree, PagesSpellOutWhatTheirParentsHandDown) {
    const struct {
        const char* name;
        std::vector<std::string> objects;  // from 2 on; 2 is the page
        const char* rotate;                // unparsed; nullptr for none
        // In the form qpdf writes arrays, with a space inside each bracket, since it is compared
        // with unparsed text. nullptr means the key must be absent: no default box is made up.
        const char* media;
    } cases[] = {
        {"two levels up", {"<< /Type /Page /Parent 3 0 R >>", "<< /Parent 4 0 R /MediaBox [0 0 9 9] >>", "<< /Rotate 90 >>"},
         "90", "[ 0 0 9 9 ]"},
        {"the nearest wins", {"<< /Type /Page /Parent 3 0 R >>", "<< /Parent 4 0 R /Rotate 90 >>", "<< /Rotate 180 >>"},
         "90", nullptr},
        {"the page's own wins", {"<< /Type /Page /Parent 3 0 R /Rotate 270 >>", "<< /Rotate 90 /MediaBox [0 0 9 9] >>"},
         "270", "[ 0 0 9 9 ]"},
        {"parents in a loop",
         {"<< /Type /Page /Parent 3 0 R >>", "<< /Parent 4 0 R /MediaBox [0 0 9 9] >>", "<< /Parent 3 0 R /Rotate 90 >>"},
         "90", "[ 0 0 9 9 ]"},
        {"a loop back to the page", {"<< /Type /Page /Parent 3 0 R >>", "<< /Parent 2 0 R /Rotate 90 >>"}, "90", nullptr},
        {"a parent written in place", {"<< /Type /Page /Parent << /Rotate 90 >> >>"}, nullptr, nullptr},
        {"a parent that is no dictionary", {"<< /Type /Page /Parent 3 0 R >>", "[ /Rotate 90 ]"}, nullptr, nullptr},
    };
    // The loop cases must end while still collecting what each parent offers: with 2 naming 3, 3
    // naming 4 and 4 naming 3, the box comes from 3 and the rotation from 4. A parent written in
    // place or one that is an array hands down nothing.
    for (const auto& c : cases) {
        // Object 99 does not exist, so the document starts without a usable page tree. The catalog
        // takes number 1, which makes the page under test object 2.
        std::vector<std::string> objects{"<< /Type /Catalog /Pages 99 0 R >>"};
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        auto doc = test::parse(test::make_pdf(objects, "/Root 1 0 R"));
        ASSERT_TRUE(rebuild_page_tree(doc)) << c.name;
        // Only object 2 has /Type /Page; the old parents must not turn up as pages.
        ASSERT_EQ(page_ids(doc), std::vector<ObjectId>{ObjectId(2, 0)}) << c.name;
        auto page = doc.qpdf().getObject(2, 0);
        // The page now hangs from the new root, so its old parents can no longer supply values.
        // That is why inherited keys have to be on the page itself.
        EXPECT_EQ(page.getKey("/Parent").getObjGen(), doc.qpdf().getRoot().getKey("/Pages").getObjGen()) << c.name;
        for (const auto& [key, want] : {std::pair{"/Rotate", c.rotate}, std::pair{"/MediaBox", c.media}}) {
            if (want) EXPECT_EQ(page.getKey(key).unparse(), want) << c.name << " " << key;
            else EXPECT_FALSE(page.hasKey(key)) << c.name << " " << key;
        }
    }
}

TEST(EnsureAcroform, InlineOneIsStoredOnceAndKept) {
    auto doc = doc_with("/AcroForm << /Fields [3 0 R] /DA (/Helv 0 Tf) >>", {"<< /T (a) >>"});
    auto first = ensure_acroform(doc);
    ASSERT_TRUE(first);
    auto stored = doc.qpdf().getObject(*first);
    EXPECT_EQ(stored.getKey("/DA").getStringValue(), "/Helv 0 Tf");
    EXPECT_EQ(stored.getKey("/Fields").getArrayNItems(), 1);
    // The second call must find the object made by the first. A new one each time would leave
    // earlier ids pointing at a form the catalog no longer uses.
    EXPECT_EQ(*ensure_acroform(doc), *first);
    // A catalog with no form at all also gets one, with no fields in it.
    auto bare = doc_with("");
    auto made = ensure_acroform(bare);
    ASSERT_TRUE(made);
    EXPECT_EQ(bare.qpdf().getObject(*made).getKey("/Fields").getArrayNItems(), 0);
}

// The expected kind is given by the caller, and the found kind is taken from the object itself,
// with null reported as Null.
TEST(TypeError, NamesBothKinds) {
    EXPECT_EQ(type_error("Dictionary", QPDFObjectHandle::newArray()).text,
              "object has wrong type; expected type Dictionary but found type Array");
    EXPECT_EQ(type_error("String", QPDFObjectHandle::newNull()).text,
              "object has wrong type; expected type String but found type Null");
    EXPECT_EQ(type_error("String", QPDFObjectHandle::newInteger(1)).kind, CoreErrorKind::Pdf);
}

TEST(PageAnnotIds, ListsTheReferencesInArrayOrder) {
    struct Case {
        // Spliced into the page dictionary, so an empty string means a page with no /Annots.
        std::string page_entries;
        std::vector<ObjectId> want;
    };
    const Case cases[] = {
        {"/Annots [5 0 R 4 0 R]", {ObjectId(5, 0), ObjectId(4, 0)}},
        {"/Annots 6 0 R", {ObjectId(4, 0), ObjectId(5, 0)}},                    // the array held apart
        {"/Annots [<< /Subtype /Text >> 4 0 R]", {ObjectId(4, 0)}},             // a direct entry has no id
        {"", {}},
        {"/Annots 4 0 R", {}},                                                  // not an array
        {"/Annots [4 0 R 4 0 R]", {ObjectId(4, 0), ObjectId(4, 0)}},
    };
    for (const auto& c : cases) {
        // Object 3 is the page, 4 and 5 are annotations, and 6 is an array that lists both, for
        // the case where /Annots is a reference.
        auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R " + c.page_entries + " >>",
                                               "<< /Type /Annot /Subtype /Text >>", "<< /Type /Annot /Subtype /Square >>",
                                               "[4 0 R 5 0 R]"},
                                              "/Root 1 0 R"));
        EXPECT_EQ(page_annot_ids(doc, ObjectId(3, 0)), c.want) << c.page_entries;
    }
    auto doc = test::parse(test::make_simple_pdf());
    EXPECT_TRUE(page_annot_ids(doc, ObjectId(99, 0)).empty());  // no such page object
}
