// What a file holds after a signature's signed range: nothing, only the kinds of update
// that signing and form filling make, comments on the pages, or anything else. The signed
// revision and the whole file are parsed on their own and compared object by object.
#pragma once

#include <cstdint>
#include <string_view>

namespace core::esign {

enum class ChangeState : std::uint8_t {
    unchanged,        // nothing but white space after the signed range
    allowed_changes,  // fields filled, signatures, document details or a request record
    comments_added,   // as above, and comments added to or changed on the pages
    pages_changed,    // anything else, or a revision that cannot be read cleanly
};

// `end` is the end of the signed range (ByteRange c + d), below the size of `bytes`.
ChangeState classify_changes(std::string_view bytes, std::uint64_t end);

}  // namespace core::esign
