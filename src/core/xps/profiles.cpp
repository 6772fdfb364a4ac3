#include "core/xps/profiles.hpp"

#include <lcms2.h>

#include <algorithm>

namespace core::xps {

struct ProfileTransforms::Transform {
    cmsHTRANSFORM transform = nullptr;
    size_t channels = 0;
    bool cmyk = false;  // lcms takes CMYK in 0..100
    ~Transform() {
        if (transform) cmsDeleteTransform(transform);
    }
};

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

}  // namespace

ProfileTransforms::ProfileTransforms() = default;
ProfileTransforms::~ProfileTransforms() = default;
ProfileTransforms::ProfileTransforms(ProfileTransforms&&) noexcept = default;
ProfileTransforms& ProfileTransforms::operator=(ProfileTransforms&&) noexcept = default;

std::optional<std::array<double, 3>> ProfileTransforms::to_srgb(const XpsPackage& package, const std::string& part,
                                                                std::span<const double> channels) const {
    const std::string key = lower_ascii(part);
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        std::shared_ptr<Transform> made;
        if (auto bytes = read_part(package, part, max_profile_bytes)) {
            ProfilePtr source(cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size())));
            ProfilePtr srgb(cmsCreate_sRGBProfile());
            if (source && srgb) {
                const auto space = cmsGetColorSpace(source.get());
                cmsUInt32Number format = 0;
                size_t n = 0;
                if (space == cmsSigCmykData) format = TYPE_CMYK_DBL, n = 4;
                else if (space == cmsSigRgbData) format = TYPE_RGB_DBL, n = 3;
                else if (space == cmsSigGrayData) format = TYPE_GRAY_DBL, n = 1;
                if (n > 0) {
                    auto transform = std::make_shared<Transform>();
                    transform->transform = cmsCreateTransform(source.get(), format, srgb.get(), TYPE_RGB_DBL,
                                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
                    transform->channels = n;
                    transform->cmyk = space == cmsSigCmykData;
                    if (transform->transform) made = std::move(transform);
                }
            }
        }
        found = cache_.emplace(key, std::move(made)).first;
    }
    const Transform* transform = found->second.get();
    if (!transform || channels.size() != transform->channels) return std::nullopt;
    std::array<double, 4> in{};
    for (size_t i = 0; i < channels.size(); ++i) in[i] = std::clamp(channels[i], 0.0, 1.0) * (transform->cmyk ? 100.0 : 1.0);
    std::array<double, 3> out{};
    cmsDoTransform(transform->transform, in.data(), out.data(), 1);
    for (double& v : out) v = std::clamp(v, 0.0, 1.0);
    return out;
}

}  // namespace core::xps
