// What one conversion may build, whatever the importer: a workbook of a few kilobytes can
// name the same long text in every cell, so the texts, blocks and scanned cells the readers
// make all count against one budget, and the conversion ends once it is spent.
#pragma once

#include "core/pdf/error.hpp"

#include <cstddef>
#include <cstdint>

namespace core::package {

struct ConversionBudget {
    static constexpr uint64_t max_text_bytes = uint64_t{256} << 20;
    static constexpr uint64_t max_blocks = 4'000'000;
    static constexpr uint64_t max_scanned_cells = 2'000'000;
    static constexpr uint64_t max_picture_bytes = uint64_t{1} << 30;

    uint64_t text_bytes = 0;
    uint64_t blocks = 0;
    uint64_t scanned_cells = 0;
    uint64_t picture_bytes = 0;

    // Each false once its limit is passed; the caller then gives up the conversion.
    bool take_text(uint64_t bytes) { return (text_bytes += bytes) <= max_text_bytes; }
    bool take_blocks(uint64_t count) { return (blocks += count) <= max_blocks; }
    bool take_scanned_cell() { return ++scanned_cells <= max_scanned_cells; }
    bool take_picture(uint64_t bytes) { return (picture_bytes += bytes) <= max_picture_bytes; }
    // What pictures may still take: a declared size is checked against it before inflating.
    uint64_t pictures_left() const { return picture_bytes >= max_picture_bytes ? 0 : max_picture_bytes - picture_bytes; }
};

}  // namespace core::package
