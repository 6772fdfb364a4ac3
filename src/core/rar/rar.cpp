#include "core/rar.hpp"

namespace core::rar {

CoreError damaged_archive_error() { return CoreError::message("The archive is damaged or is not a RAR file."); }

}  // namespace core::rar
