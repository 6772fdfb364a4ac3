// Small tolerant helpers over the object model: reading numbers, texts, arrays, name trees,
// the page list and a page's annotations out of objects, and writing numbers, rectangles,
// texts and the catalog's AcroForm back. No reader changes the document or lets an
// object-model exception out; a wrong kind or a missing entry gives an empty or absent value.
//
// qpdf handles know their own document and resolve indirect objects on every access, so
// the reading helpers need no document argument. Dictionary keys may be given with or
// without the leading "/".
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <qpdf/Buffer.hh>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::pdf {

// The object a value leads to, the one follower of the core. qpdf resolves a reference
// when it is read and never keeps a reference to a reference (it reads "5 0 obj 6 0 R
// endobj" as the number 6), so one hop ends every chain and no loop can form; a dangling
// reference, or an object that cannot be read, gives a direct Null.
QPDFObjectHandle follow_references(QPDFObjectHandle object);

// The key as the object model spells it, with its leading "/".
std::string pdf_key(std::string_view key);

// An Integer or Real as a double; reals are parsed from their text without the locale.
std::optional<double> number_value(QPDFObjectHandle object);
// The numeric value of a real's text ("+.5", "-3.", "12"); nullopt when it is not one.
std::optional<double> parse_real_text(std::string_view text);

// A number as content-stream text: at most four decimals, no exponent, "0" when not finite.
std::string write_number(double x);

// A whole value below 1e9 in size as an Integer, anything else as a single precision Real
// written in its shortest form ("0.0" when not finite).
QPDFObjectHandle number_object(double v);

// A Real holding the value in single precision, written in its shortest form; "0.0" when
// it is not finite there.
QPDFObjectHandle single_real(double v);

// [x0 y0 x1 y1] as given, each through number_object.
QPDFObjectHandle rect_to_array(double x0, double y0, double x1, double y1);
inline QPDFObjectHandle rect_to_array(const Rect& r) { return rect_to_array(r.x0, r.y0, r.x1, r.y1); }

// A PDF text string's bytes as UTF-8: by its byte-order mark UTF-16BE, UTF-16LE or UTF-8,
// otherwise PDFDocEncoding.
std::string pdf_text_to_string(std::string_view bytes);

// A text stream's bytes (a script) as UTF-8: by its byte-order mark as a text string; without
// one UTF-8 when the bytes are UTF-8 (as most writers store scripts), otherwise PDFDocEncoding.
std::string pdf_text_stream_to_string(std::string_view bytes);

// UTF-8 text as a PDF text string: the bytes unchanged when all are printable ASCII or line
// breaks, otherwise UTF-16BE behind FE FF.
QPDFObjectHandle string_to_pdf_text(std::string_view text);

// A Name's text (UTF-8, repaired) or a String's decoded text; nullopt for anything else.
std::optional<std::string> object_as_text(QPDFObjectHandle object);

// The elements, as stored, of the Array under the dictionary's key; empty otherwise.
std::vector<QPDFObjectHandle> dict_array(QPDFObjectHandle dictionary, std::string_view key);

struct NameTreeEntry {
    std::string name;
    QPDFObjectHandle value;  // as stored in the Names array, not resolved
};

// The pairs of a name tree in tree order, bounded against damaged or hostile trees.
std::vector<NameTreeEntry> name_tree_entries(QPDFObjectHandle root);

// Sets the key to a reference to the object under that number (which may not exist yet:
// the reference then reads as null), or to an inline dictionary.
void dict_set_reference(PdfDocument& doc, QPDFObjectHandle dictionary, std::string_view key, ObjectId id);
void dict_set_dictionary(QPDFObjectHandle dictionary, std::string_view key, QPDFObjectHandle value);

// Bytes deflated at zlib's `level` (best by default), as a FlateDecode stream holds them;
// nothing when zlib fails.
std::optional<std::string> flate_compress(std::string_view data, int level = 9);

// A stream buffer's bytes (empty for none).
std::string buffer_string(const std::shared_ptr<Buffer>& buffer);

// The bytes deflated (zlib format, best level by default) when that saves more than 19 bytes.
std::optional<std::string> deflate_if_smaller(std::string_view raw, int level = 9);

// The catalog's AcroForm as an indirect object, made when it is missing, inline or dangling.
CoreResult<ObjectId> ensure_acroform(PdfDocument& doc);

// "object has wrong type; expected type Dictionary but found type Array", as a PDF error.
CoreError type_error(std::string_view expected, QPDFObjectHandle found);

// Every page in page-tree order; empty when the page tree cannot be read. A tree the
// object model refuses (a node among its own descendants) or whose Count disagrees with
// its pages is mended first (see mend_page_tree).
std::vector<ObjectId> page_ids(PdfDocument& doc);

// Rebuilds the page tree as one node listing the pages other readers find in order: by the
// nodes' Counts when those lead to exactly the root's Count (each node giving the first Count
// pages under it, so a node listing one page many times gives it as often as its Count
// says), else every page a walk finds, each node visited once so that a loop ends. A page
// listed twice becomes a copy of its own; inherited attributes move onto the pages; Count is
// the number found. False when the catalog has no page tree.
bool mend_page_tree(PdfDocument& doc);

// Whether the catalog's page tree leads to no page: missing, null, not a dictionary, or
// finding none even once mended. A tree that lists no kids is a document of no pages as
// written, not lost. A sound tree is answered by following its first kids down, without
// reading the rest.
bool page_tree_lost(PdfDocument& doc);

// Gives the catalog a fresh page tree, one node listing the page objects the file holds in
// object-number order (a linearized file's first page first, as its header names it).
// A page that a readable parent's whole list of kids leaves out was taken out of the
// document and stays out; attributes a page inherited from a surviving parent move onto it.
// False, with nothing changed, when the file holds no page.
bool rebuild_page_tree(PdfDocument& doc);

// The object ids of the page's Annots entries in array order. Dictionaries written straight
// into the array have no id and are left out; an unreadable array gives an empty list.
std::vector<ObjectId> page_annot_ids(PdfDocument& doc, ObjectId page);

// The id of the page at the index counted from 0.
CoreResult<ObjectId> page_id(PdfDocument& doc, size_t index);

}  // namespace core::pdf
