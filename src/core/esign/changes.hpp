// What a file holds after a signature's signed range: nothing, only the kinds of update
// that signing and form filling make, comments on the pages, or anything else. The signed
// revision and the whole file are parsed on their own and compared object by object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace core::esign {

class PageComparison;

enum class ChangeState : std::uint8_t {
    unchanged,        // nothing but white space after the signed range
    allowed_changes,  // fields filled, signatures, document details or a request record
    comments_added,   // as above, and comments added to or changed on the pages
    pages_changed,    // anything else, or a revision that cannot be read cleanly
};

// An annotation or field added, changed or taken away after signing whose drawing changes
// what the signed page showed where it had text or anything painted.
struct Overlay {
    std::size_t page = 0;
    std::string what;  // the field "Name", a Square comment
    bool operator==(const Overlay&) const = default;
};

struct ChangeReport {
    ChangeState state = ChangeState::unchanged;
    std::vector<Overlay> overlays;  // only with allowed_changes or comments_added
    // Fields of the form that later updates added or took away ("the field "Amount"").
    std::vector<std::string> fields_added, fields_removed;
    // What a later update rewrote of the signature's own dictionary ("reason", "time"), and
    // how many other signatures of the signed revision it rewrote.
    std::vector<std::string> rewritten_entries;
    std::size_t other_signatures_rewritten = 0;
};

struct SignatureInfo;

// The changes after each signature of one file. The whole file is read once for all of its
// signatures; `bytes` must outlive the check.
class ChangeCheck {
public:
    explicit ChangeCheck(std::string_view bytes);
    ~ChangeCheck();
    ChangeCheck(const ChangeCheck&) = delete;
    ChangeCheck& operator=(const ChangeCheck&) = delete;

    // `end` is the end of the signed range (ByteRange c + d), below the size of the file.
    // The signed revision is the one its own reader saw: the catalog and page tree its
    // trailer named, compared with those of the whole file. With `signature`, what that
    // signature says of itself (its certification, name, reason, place, time) is set as the
    // signed revision holds it, and what later updates rewrote of it is reported.
    ChangeReport since(std::uint64_t end, SignatureInfo* signature = nullptr);

private:
    std::string_view bytes_;
    std::unique_ptr<QPDF> whole_;
    bool whole_read_ = false;
    std::unique_ptr<PageComparison> pages_;  // the whole file's pages, drawn when needed
};

// One signature's changes, the file read for it alone.
ChangeReport changes_since_signing(std::string_view bytes, std::uint64_t end);
ChangeState classify_changes(std::string_view bytes, std::uint64_t end);

}  // namespace core::esign
