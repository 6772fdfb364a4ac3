// Comparing two objects, possibly of two documents, blind to the ways a writer may spell the
// same value: 1 or 1.0, a few digits more or less, literal or hexadecimal strings, entry
// order, a stream's Length.
//
// The objects handed in are compared by their contents even when they are indirect
// objects; inside arrays and dictionaries an indirect element stands for a reference and
// matches only a reference with the same number and generation. qpdf reads a dictionary
// entry whose value is null as absent, so such entries take no part either. Every
// comparison is total: a failure of the object model while reading counts as a difference.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace core::pdf {

// Numbers match within a small tolerance (single precision, 1e-5 absolute between an
// integer and a real, relative to the first operand between two reals).
bool same_object(QPDFObjectHandle a, QPDFObjectHandle b);
// With `stream_dictionaries`, Length entries are left out.
bool same_dictionary(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries);
// Every key of either dictionary outside `keys` must be in both, with values that match.
bool same_dictionary_except(QPDFObjectHandle a, QPDFObjectHandle b, const std::vector<std::string>& keys);

// As above, but numbers match only when their values are equal (1 and 1.0 match, 1.0 and
// 1.000001 do not), so that no edit, however small, is taken for unchanged.
bool same_object_exact(QPDFObjectHandle a, QPDFObjectHandle b);
bool same_dictionary_exact(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries);

// A cross-reference or object stream; a plain dictionary with such a Type is not one.
bool is_xref_or_object_stream(QPDFObjectHandle object);

}  // namespace core::pdf
