/*
 * Shifts the UTC clock by the system's offset in minutes before splitting it into civil date and
 * time.
 */
#include "core/formscript/formscript.hpp"

#include "core/js/date.hpp"

#include <chrono>

namespace core::formscript {

pdf::DateTime local_date_time() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return pdf::date_time_from_unix(now.count() + int64_t{js::system_offset_minutes()} * 60);
}

}  // namespace core::formscript
