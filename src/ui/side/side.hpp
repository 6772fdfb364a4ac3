// The frame of the side panel's content.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui::side {

// Insets the content by 1 point on the left, top and bottom and 11 on the right; no fill.
void side_panel_frame(const std::function<void()>& content);

// How the comments list names an annotation subtype: "Drawing" for Ink, "Note" for Text and
// so on; other subtypes by their own name.
std::string annotation_kind_label(std::string_view subtype);

}  // namespace ui::side
