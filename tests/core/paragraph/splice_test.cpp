// Where a rewritten paragraph's block is put in the page content.
#include "core/paragraph/splice.hpp"

#include <gtest/gtest.h>

namespace {

using core::paragraph::splice_block;

TEST(SpliceBlock, TheBlockTakesThePlaceOfTheFirstChangedOperation) {
    const std::string block = "q\n/PelagrinPara <<>> BDC\nBT\nET\nEMC\nQ\n";
    struct Case {
        const char* what;
        std::string before, after;  // the content, and the same once the old text was taken out
        std::string expected;       // with the block put in
    };
    const Case cases[] = {
        {"between text objects",
         "BT /F1 9 Tf 10 700 Td (head) Tj ET BT 10 680 Td (old) Tj ET BT 10 660 Td (tail) Tj ET",
         "BT /F1 9 Tf 10 700 Td (head) Tj ET\nBT\n10 680 Td\n[-1500] TJ\nET\nBT 10 660 Td (tail) Tj ET",
         "BT\n/F1 9 Tf\n10 700 Td\n(head) Tj\nET\n" + block + "BT\n10 680 Td\n[-1500] TJ\nET\nBT\n10 660 Td\n(tail) Tj\nET\n"},
        // One text object for the column: it is closed before the paragraph's line and
        // opened again behind the block, at the line the paragraph began on.
        {"inside a text object",
         "BT /F1 9 Tf 10 700 Td (head) Tj 0 -20 Td (old) Tj 0 -20 Td (tail) Tj ET",
         "BT /F1 9 Tf 10 700 Td (head) Tj 0 -20 Td [-1500] TJ 0 -20 Td (tail) Tj ET",
         "BT\n/F1 9 Tf\n10 700 Td\n(head) Tj\n0 -20 Td\nET\n" + block +
             "BT\n1 0 0 1 10 680 Tm\n[-1500] TJ\n0 -20 Td\n(tail) Tj\nET\n"},
        // A marked sequence begun in the text object is not split: the block goes before it.
        {"a marked sequence inside the text object",
         "BT /F1 9 Tf 10 700 Td (head) Tj 0 -20 Td /Span <<>> BDC (old) Tj EMC ET",
         "BT /F1 9 Tf 10 700 Td (head) Tj 0 -20 Td /Span <<>> BDC [-1500] TJ EMC ET",
         "BT\n/F1 9 Tf\n10 700 Td\n(head) Tj\n0 -20 Td\nET\n" + block +
             "BT\n1 0 0 1 10 680 Tm\n/Span <<>> BDC\n[-1500] TJ\nEMC\nET\n"},
        // Under a transformation the block is drawn through its inverse, in page coordinates.
        {"under a transformation", "q 0.5 0 0 0.5 0 0 cm BT 10 700 Td (old) Tj ET Q",
         "q 0.5 0 0 0.5 0 0 cm BT 10 700 Td [-1500] TJ ET Q",
         "q\n0.5 0 0 0.5 0 0 cm\nq\n2 0 0 2 0 0 cm\n" + block + "Q\nBT\n10 700 Td\n[-1500] TJ\nET\nQ\n"},
    };
    for (const auto& c : cases) {
        auto spliced = splice_block(c.before, c.after, block);
        ASSERT_TRUE(spliced) << c.what;
        EXPECT_EQ(*spliced, c.expected) << c.what;
    }
    // Nothing changed, or a transformation that cannot be undone: no place.
    EXPECT_FALSE(splice_block("BT (a) Tj ET", "BT (a) Tj ET", block));
    EXPECT_FALSE(splice_block("0 0 0 0 0 0 cm BT (a) Tj ET", "0 0 0 0 0 0 cm BT [-500] TJ ET", block));
}

}  // namespace
