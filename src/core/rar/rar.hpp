// RAR comic archives (RAR4 and RAR5), read from memory through libarchive.
#pragma once

#include "core/package/budget.hpp"
#include "core/package/entries.hpp"
#include "core/pdf/error.hpp"

#include <string_view>
#include <vector>

namespace core::rar {

pdf::CoreError damaged_archive_error();

// Every JPEG or PNG entry of the archive, whatever folder it is in, in archive order. An
// entry whose bytes cannot be read (damaged, encrypted, a method the library lacks) comes
// without bytes and counts as damaged later. Pictures count against the budget before they
// are read; an archive past it is refused as too large.
pdf::CoreResult<std::vector<package::PictureEntry>> read_pictures(std::string_view bytes, package::ConversionBudget& budget);

}  // namespace core::rar
