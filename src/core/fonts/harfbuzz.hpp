// HarfBuzz and its subsetter, opened at the first face that is shaped, read or subset rather
// than at every start: with GLib, which HarfBuzz brings, they cost each process about 1 MiB
// of mapped pages, also in the many runs that never set text.
#pragma once

#include "core/pdf/error.hpp"
#include "platform/util/util.hpp"

#include <hb-subset.h>
#include <hb.h>

namespace core::fonts {

#define PELAGRIN_HB_CALLS(X)                                                                                  \
    X(hb_blob_create) X(hb_blob_create_or_fail) X(hb_blob_destroy) X(hb_blob_get_data) X(hb_blob_get_length) \
    X(hb_buffer_add_codepoints) X(hb_buffer_create) X(hb_buffer_destroy) X(hb_buffer_get_glyph_infos)        \
    X(hb_buffer_get_glyph_positions) X(hb_buffer_set_direction) X(hb_buffer_set_language)                    \
    X(hb_buffer_set_script) X(hb_face_create) X(hb_face_destroy) X(hb_face_get_glyph_count)                  \
    X(hb_face_get_upem) X(hb_face_reference_blob) X(hb_face_reference_table) X(hb_font_create)               \
    X(hb_font_destroy) X(hb_font_get_glyph_h_advance) X(hb_font_make_immutable) X(hb_font_set_scale)         \
    X(hb_language_get_default) X(hb_script_from_string) X(hb_set_add) X(hb_shape) X(hb_tag_from_string)
PELAGRIN_CALL_TABLE(HbCalls, PELAGRIN_HB_CALLS)

#define PELAGRIN_HB_SUBSET_CALLS(X)                                                                  \
    X(hb_subset_input_create_or_fail) X(hb_subset_input_destroy) X(hb_subset_input_glyph_set)       \
    X(hb_subset_input_set) X(hb_subset_input_set_flags) X(hb_subset_or_fail)
PELAGRIN_CALL_TABLE(HbSubsetCalls, PELAGRIN_HB_SUBSET_CALLS)

// The calls, or null when the library is not installed.
const HbCalls* harfbuzz();
const HbSubsetCalls* harfbuzz_subset();

// What a caller tells the user when one of them is missing.
pdf::CoreError harfbuzz_missing();

}  // namespace core::fonts
