// The state the App keeps for the Forms tool: a running form test and the field settings
// panel's working copy.
#pragma once

#include "core/forms/properties.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// A running form test: the bytes the document had when it began (the same shared buffer
// the document and its undo list hold) and its modified flag then.
struct FormPreview {
    view::Snapshot snapshot;
    bool was_modified = false;
};

// The field settings panel's working copy of the selected widget's properties. It belongs
// to one widget of one state of the bytes: a new generation reloads it from the document.
struct FieldPropertiesEditor {
    core::forms::FieldProperties working;
    core::forms::FieldProperties as_read;
    std::string choices_text;
    // The fields a calculation may use, read with the editor rather than every frame.
    std::vector<std::string> calculation_sources;
    std::uint32_t object = 0;
    std::uint16_t generation = 0;
    std::uint64_t bytes_generation = 0;
};

}  // namespace ui
