// RAR comic archives: the error the import shows when one cannot be read.
#pragma once

#include "core/error.hpp"

namespace core::rar {

CoreError damaged_archive_error();

}  // namespace core::rar
