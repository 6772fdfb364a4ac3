/*
 * Defines the accessors to HarfBuzz's two call tables and the error callers return when one is
 * null.
 */
#include "core/fonts/harfbuzz.hpp"

namespace core::fonts {

// The ".0" names are the runtime libraries' own, present without development packages.
PELAGRIN_OPEN_CALLS(HbCalls, harfbuzz, "libharfbuzz.so.0", PELAGRIN_HB_CALLS)
PELAGRIN_OPEN_CALLS(HbSubsetCalls, harfbuzz_subset, "libharfbuzz-subset.so.0", PELAGRIN_HB_SUBSET_CALLS)

pdf::CoreError harfbuzz_missing() {
    return pdf::CoreError::unsupported(
        "Text cannot be set here: the text shaping library (HarfBuzz) is not installed.");
}

}  // namespace core::fonts
