// Form script services: the civil date and time now in the system time zone.
#pragma once

#include "core/pdf/date.hpp"

namespace core::formscript {

// The system clock now, in the system time zone: the "today" of form scripts.
pdf::DateTime local_date_time();

}  // namespace core::formscript
