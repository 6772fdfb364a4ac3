/*
 * Sorts characters into the classes by which lines are broken and measured.
 */
#include "core/flow/lines.hpp"

namespace core::flow {

CharClass char_class(char32_t c) {
    if (c == 0x09) return CharClass::Tab;
    if (c == 0x0A || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) return CharClass::LineBreak;
    if (c == 0x20 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x205F)
        return CharClass::Space;
    if (c == 0xAD) return CharClass::SoftHyphen;
    if (c == 0x200B) return CharClass::ZeroWidthSpace;
    // Reached only after the tests above, so tab and line feed, though below 0x20, keep their own
    // classes. U+00A0 and U+2007 match no test and end as Visible.
    if (c == 0xFEFF || (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
        (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE0FFF) || c < 0x20 ||
        (c >= 0x7F && c <= 0x9F))
        return CharClass::Invisible;
    return CharClass::Visible;
}

}  // namespace core::flow
