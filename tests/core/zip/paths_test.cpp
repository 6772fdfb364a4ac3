/*
 * Runs three string helpers through tables of input and expected output, with no archive involved:
 * joining a reference to a base folder, decoding percent escapes and splitting off a URI scheme.
 * The tables share no state, and a failing row prints its input.
 */
#include "core/zip/zip.hpp"

#include <gtest/gtest.h>

using namespace core;

// Escapes are decoded before the path is split, so %2F separates and %2E%2E climbs. A climb stops
// at the package root: "a/" with "../../x" gives "x".
TEST(ZipPaths, ResolvesReferencesInsideThePackage) {
    struct Case {
        const char* base;
        const char* reference;
        const char* part;
    } cases[] = {
        {"Documents/1/Pages/", "../Resources/Fonts/font%201.odttf#frag", "Documents/1/Resources/Fonts/font 1.odttf"},
        {"Documents/1/Pages/", "/Documents/1/FixedDocument.fdoc", "Documents/1/FixedDocument.fdoc"},
        {"word/", "media/image1.png", "word/media/image1.png"},
        {"word/", "./media//image1.png?x=1", "word/media/image1.png"},
        {"a/", "../../x", "x"},
        {"", "../../../../etc/passwd", "etc/passwd"},
        {"OEBPS/", "..%2F..%2F..%2Fetc/passwd", "etc/passwd"},
        {"OEBPS/", "%2E%2E/%2e%2e/secret", "secret"},
        {"OEBPS/text/", "", "OEBPS/text"},
        {"OEBPS/text/", "#only-a-fragment", "OEBPS/text"},
        {"", "/", ""},
        {"x/", "a/b/../../..", ""},
        {"x/", "a%2Fb", "x/a/b"},
        {"x/", "caf%C3%A9.xhtml", "x/caf\xC3\xA9.xhtml"},
    };
    for (const auto& c : cases) EXPECT_EQ(zip::resolve_part_path(c.base, c.reference), c.part) << c.base << " + " << c.reference;
}

// A % that starts no valid escape stays, and reading goes on at the next character, so %%41 gives
// %A. Decoded bytes that are not UTF-8 become U+FFFD.
TEST(ZipPaths, PercentDecoding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41%42", "AB"},
        {"%4a%4A", "JJ"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%G1", "%G1"},
        {"%4G", "%4G"},
        {"%%41", "%A"},
        {"%+A", "\n"},
        {"%+", "%+"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%C3%A9", "\xC3\xA9"},
        {"%C3", "\xEF\xBF\xBD"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(zip::percent_decode(c.in), c.out) << c.in;
}

TEST(ZipPaths, UriSchemes) {
    EXPECT_EQ(zip::uri_scheme("Mailto:x"), "Mailto");
    EXPECT_EQ(zip::uri_scheme("https://example.org/a:b"), "https");
    EXPECT_EQ(zip::uri_scheme("1a+b.c-d:x"), "1a+b.c-d");
    // One letter before the colon is not a scheme, which keeps C:\file.xps a path.
    for (const char* none : {"a:b", "C:\\file.xps", "dir/a:b", "no colon", ":x", "sp ace:x", ""}) {
        EXPECT_EQ(zip::uri_scheme(none), std::nullopt) << none;
    }
}
