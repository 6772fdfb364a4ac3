#include "core/rar/rar.hpp"

namespace core::rar {

pdf::CoreError damaged_archive_error() { return pdf::CoreError::message("The archive is damaged or is not a RAR file."); }

}  // namespace core::rar
