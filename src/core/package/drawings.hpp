// What the Word and Excel readers show of drawings they cannot draw: the texts a chart
// holds, and the grey box that stands in a drawing's place with what it was and its text.
#pragma once

#include "core/flow/model.hpp"
#include "core/xml/xml.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::package {

// The texts of the elements named `local` under the nodes, each element's pieces joined.
std::vector<std::string> texts_of(std::span<const xml::XmlNode> nodes, std::string_view local);

// A chart part's title, then its series' names.
std::vector<std::string> chart_texts(const xml::XmlNode& chart_part);

// A grey box: "[what]" in italics, then up to 64 lines of text, centred in runs of the given
// look, made up with empty lines to about `height` points (at most 700). With a `width`
// narrower than `available`, the box takes that width at the left; else the whole width.
flow::FlowBlock placeholder_box(const flow::FlowRun& look, const std::string& what, std::span<const std::string> lines,
                                std::optional<double> height, std::optional<double> width = std::nullopt,
                                double available = 0);

}  // namespace core::package
