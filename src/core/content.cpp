/*
 * Turns a PDF colour array into RGB by how many numbers it holds; an error thrown while reading
 * becomes an empty result.
 */
#include "core/content.hpp"

#include "core/objects.hpp"

#include <vector>

namespace core::content {

std::optional<Colour> colour_from_array(QPDFObjectHandle object) {
    try {
        object = follow_references(object);
        if (!object.isArray()) return std::nullopt;
        std::vector<float> n;
        for (auto& item : object.getArrayAsVector())
            if (auto v = number_value(follow_references(item))) n.push_back(static_cast<float>(*v));
        switch (n.size()) {
        case 1:
            return Colour{n[0], n[0], n[0]};
        case 3:
            return Colour{n[0], n[1], n[2]};
        case 4:
            // Black scales down what each ink lets through: 0, 1, 1, 0 gives red 1, green 0, blue
            // 0.
            return Colour{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3])};
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace core::content
