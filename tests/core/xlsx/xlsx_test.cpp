/*
 * Checks that cell references turn into zero-based row and column numbers, and that text outside
 * the accepted form gives no value.
 */
#include "core/xlsx/xlsx.hpp"

#include <gtest/gtest.h>

using namespace core;

TEST(XlsxCellReference, ParsesColumnsAndRows) {
    struct Case {
        // Letters count in base 26 from A = 1: AB is 1 * 26 + 2 = 28, so column 27, and row 12
        // becomes 11.
        const char* text;
        uint32_t row;
        uint32_t column;
    } cases[] = {
        {"A1", 0, 0},
        {"AB12", 11, 27},
        {"xfd1048576", 1048575, 16383},
        {"$C$3", 2, 2},
        {" \u00A0Z26\u3000", 25, 25},
        {"ZZZ1", 0, 18277},
        {"A0001", 0, 0},
    };
    for (const auto& c : cases) {
        auto cell = xlsx::parse_cell_reference(c.text);
        ASSERT_TRUE(cell.has_value()) << c.text;
        EXPECT_EQ(cell->row, c.row) << c.text;
        EXPECT_EQ(cell->column, c.column) << c.text;
    }
}

TEST(XlsxCellReference, RefusesEverythingElse) {
    // 4294967297 wraps a 32-bit row to 1: the digits must never wrap into range.
    for (const char* text : {"A0", "A1048577", "ABCD1", "1A", "A1B", "", "A", "$", "A-1", "A 1", "\xC3\x84" "1",
                             "A4294967297", "A18446744073709551617"}) {
        // 18446744073709551617 is 2^64 + 1, which would wrap a 64-bit row to 1.
        EXPECT_EQ(xlsx::parse_cell_reference(text).has_value(), false) << text;
    }
}
