// Whether a file is signed: the rule that decides whether saving may rewrite it or must
// append to it so that the signatures stay valid.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

namespace core::pdf {

// True when the form's field tree holds a signature field (FT Sig) with a value dictionary.
// The walk is bounded, so a tree that loops ends as not found; a tree the object model
// cannot read is an error.
CoreResult<bool> carries_signatures(PdfDocument& doc);

}  // namespace core::pdf
