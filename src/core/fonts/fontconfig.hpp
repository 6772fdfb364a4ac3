// Owners of fontconfig's handles, shared by everything that asks fontconfig.
#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>

namespace core::fonts {

// Ties four kinds of fontconfig handle to the matching destroy call through unique_ptr aliases, so
// a handle is released when its owner leaves scope. unique_ptr skips the deleter for null, so an
// owner can directly take the result of a call that failed.
struct FcConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FcObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using FcConfigOwner = std::unique_ptr<FcConfig, FcConfigDeleter>;
using FcPatternOwner = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FcObjectSetOwner = std::unique_ptr<FcObjectSet, FcObjectSetDeleter>;
using FcFontSetOwner = std::unique_ptr<FcFontSet, FcFontSetDeleter>;

}  // namespace core::fonts
