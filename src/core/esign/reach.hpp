// Whether an object of a signed revision takes part in what its pages show: reached from a
// page (its resources, fonts, contents, optional content, the appearances of its
// annotations) or from the catalog's optional content, whatever else the object also is. An
// update may rewrite the document details, the form or a field; when that object also serves
// the pages, the pages change with it.
//
// Reading every page's resources through the object model costs more than the rest of a
// check, so the references are found in the file's bytes instead, object by object, and only
// the few objects on the way up from an object are read through the model.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::esign {

// The references ("n g R") one object's text holds, in order, from its start to its
// "endobj" or "stream" (the next "obj" when it has neither). With `headerless`, the text is
// an object of an object stream and runs to its end. Strings and comments hold none.
std::vector<QPDFObjGen> references_in_text(std::string_view text, bool headerless);

class PageReach {
public:
    // `revision` was read from `bytes` and has the cross-reference `table`; both must outlive this.
    PageReach(QPDF& revision, std::string_view bytes, const std::map<QPDFObjGen, QPDFXRefEntry>& table);

    // Whether the pages draw with the object, or it can be told otherwise from nothing.
    bool drawn(QPDFObjGen id);

private:
    struct Step {
        bool drawing = false;  // the referencer uses the object to draw a page
        bool passes = false;   // the referencer is itself an ordinary object worth following
    };
    void index();
    Step step(QPDFObjGen referencer, QPDFObjGen object);
    bool is_tree_node(QPDFObjGen id, bool page);
    bool is_shown_annotation(QPDFObjGen id);
    std::vector<QPDFObjGen> referencers(QPDFObjGen id);

    QPDF& q_;
    std::string_view bytes_;
    const std::map<QPDFObjGen, QPDFXRefEntry>& table_;
    bool indexed_ = false;
    // (the object named, the object naming it), by the first.
    std::vector<std::pair<std::uint64_t, QPDFObjGen>> edges_;
    std::unordered_map<std::uint64_t, bool> pages_, nodes_, annotations_;
    std::optional<QPDFObjGen> root_, tree_;
};

}  // namespace core::esign
