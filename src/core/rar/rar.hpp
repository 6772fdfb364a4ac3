// RAR comic archives: the error the import shows when one cannot be read.
#pragma once

#include "core/pdf/error.hpp"

namespace core::rar {

pdf::CoreError damaged_archive_error();

}  // namespace core::rar
