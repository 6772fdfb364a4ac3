/*
 * Converts colours given by an ICC profile inside the package to sRGB through Little CMS. The
 * first use of a profile part reads it, builds a transform from it and stores that in a cache;
 * later colours go straight to the stored transform. A failure is stored too, as a null pointer,
 * so a missing library or an unreadable part costs one attempt and gives no value from then on.
 */
#include "core/xps/profiles.hpp"
#include "platform/util/util.hpp"

#include <lcms2.h>

#include <algorithm>

namespace core::xps {

namespace {

// The colour engine, opened at the first colour profile of an XPS file rather than at every
// start; without it, colours given by profile take their fallback sRGB values.
#define PELAGRIN_LCMS_CALLS(X) X(cmsOpenProfileFromMem) X(cmsCreate_sRGBProfile) X(cmsGetColorSpace) \
    X(cmsCreateTransform) X(cmsDoTransform) X(cmsDeleteTransform) X(cmsCloseProfile)
PELAGRIN_CALL_TABLE(LcmsCalls, PELAGRIN_LCMS_CALLS)
PELAGRIN_OPEN_CALLS(LcmsCalls, lcms_calls, "liblcms2.so.2", PELAGRIN_LCMS_CALLS)

// Only reached once a transform exists, which needs the library.
const LcmsCalls& lcms() { return *lcms_calls(); }

}  // namespace

struct ProfileTransforms::Transform {
    cmsHTRANSFORM transform = nullptr;
    size_t channels = 0;
    bool cmyk = false;  // lcms takes CMYK in 0..100
    ~Transform() {
        if (transform) lcms().cmsDeleteTransform(transform);
    }
};

namespace {

struct ProfileCloser {
    // unique_ptr does not call this for null, so a profile that failed to open is not closed. Both
    // profiles close once the transform has been made, which keeps working without them.
    void operator()(void* profile) const { lcms().cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

}  // namespace

ProfileTransforms::ProfileTransforms() = default;
ProfileTransforms::~ProfileTransforms() = default;
ProfileTransforms::ProfileTransforms(ProfileTransforms&&) noexcept = default;
ProfileTransforms& ProfileTransforms::operator=(ProfileTransforms&&) noexcept = default;

std::optional<std::array<double, 3>> ProfileTransforms::to_srgb(const XpsPackage& package, const std::string& part,
                                                                std::span<const double> channels) const {
    // Spellings of a part name that differ only in ASCII case share one cache entry.
    const std::string key = lower_ascii(part);
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        std::shared_ptr<Transform> made;
        auto bytes = lcms_calls() ? read_part(package, part, max_profile_bytes) : std::nullopt;
        if (bytes) {
            ProfilePtr source(lcms().cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size())));
            ProfilePtr srgb(lcms().cmsCreate_sRGBProfile());
            if (source && srgb) {
                const auto space = lcms().cmsGetColorSpace(source.get());
                cmsUInt32Number format = 0;
                size_t n = 0;
                if (space == cmsSigCmykData) format = TYPE_CMYK_DBL, n = 4;
                else if (space == cmsSigRgbData) format = TYPE_RGB_DBL, n = 3;
                else if (space == cmsSigGrayData) format = TYPE_GRAY_DBL, n = 1;
                // Other colour spaces leave n at 0 and are cached as failures.
                if (n > 0) {
                    auto transform = std::make_shared<Transform>();
                    transform->transform = lcms().cmsCreateTransform(source.get(), format, srgb.get(), TYPE_RGB_DBL,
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
    // The count must match exactly; this also keeps the loop below within its four slots, as no
    // transform has more than four channels.
    if (!transform || channels.size() != transform->channels) return std::nullopt;
    std::array<double, 4> in{};
    // A CMYK value of 0.25 goes in as 25, while an RGB or grey one stays 0.25. Values outside 0..1
    // are clamped before scaling.
    for (size_t i = 0; i < channels.size(); ++i) in[i] = std::clamp(channels[i], 0.0, 1.0) * (transform->cmyk ? 100.0 : 1.0);
    std::array<double, 3> out{};
    lcms().cmsDoTransform(transform->transform, in.data(), out.data(), 1);
    for (double& v : out) v = std::clamp(v, 0.0, 1.0);
    return out;
}

}  // namespace core::xps
