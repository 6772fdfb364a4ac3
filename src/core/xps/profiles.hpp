// Colours given in an ICC profile of the package (ContextColor), turned into sRGB through
// lcms2: one transform per profile part, made on first use and kept for the conversion.
#pragma once

#include "core/xps/package.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace core::xps {

// A profile part larger than this is not read.
inline constexpr uint64_t max_profile_bytes = uint64_t{16} << 20;

class ProfileTransforms {
public:
    ProfileTransforms();
    ~ProfileTransforms();
    ProfileTransforms(ProfileTransforms&&) noexcept;
    ProfileTransforms& operator=(ProfileTransforms&&) noexcept;

    // The sRGB (0..1) of the channels (0..1, as XPS writes them) in the profile `part`;
    // none when the part cannot be read, is no profile, or has another number of channels
    // (the caller then takes the channels as they stand). A failure is remembered.
    std::optional<std::array<double, 3>> to_srgb(const XpsPackage& package, const std::string& part,
                                                 std::span<const double> channels) const;

private:
    struct Transform;
    mutable std::map<std::string, std::shared_ptr<const Transform>> cache_;
};

}  // namespace core::xps
