// Colours in an ICC profile of the package: through the profile, with the channels taken as
// they stand when the profile cannot be read.
#include "core/xps/brushes.hpp"
#include "core/xps/profiles.hpp"
#include "core/xps/xps.hpp"
#include "support/test_support.hpp"
#include "xps_packages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace core;
using namespace xps_test;

namespace {

// Ghostscript's CMYK profile, a real press profile from Debian.
const std::filesystem::path cmyk_profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::array<double, 3> fill_colour(pdf::PdfDocument& doc) {
    for (const auto& op : page_operators(doc, 0)) {
        if (!op.ends_with(" rg")) continue;
        std::istringstream in(op);
        std::array<double, 3> c{};
        in >> c[0] >> c[1] >> c[2];
        return c;
    }
    ADD_FAILURE() << "no fill colour";
    return {};
}

}  // namespace

TEST(XpsProfiles, CmykColoursGoThroughTheirProfile) {
    TEST_NEEDS(std::filesystem::exists(cmyk_profile), "ghostscript's ICC profiles");
    const std::string page = std::string(page_head) +
        R"(<Path Data="M 0,0 L 10,0 L 10,10 Z" Fill="ContextColor ../Resources/press.icc 1,1,0,0,0"/></FixedPage>)";
    auto doc = xps::convert_xps(package({{"Pages/1.fpage", page}, {"Resources/press.icc", test::read_file(cmyk_profile)}}));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    const auto c = fill_colour(*doc);
    // A press's cyan is a muted blue-green, never the screen's pure (0, 1, 1).
    EXPECT_LT(c[0], 0.2);
    EXPECT_GT(c[1], 0.4);
    EXPECT_LT(c[1], 0.9);
    EXPECT_GT(c[2], 0.75);

    // The same numbers with a part that is no profile are taken as they stand.
    auto plain = xps::convert_xps(package({{"Pages/1.fpage", page}, {"Resources/press.icc", "not a profile"}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(fill_colour(*plain), (std::array<double, 3>{0, 1, 1}));
}

TEST(XpsProfiles, TheChannelCountMustMatchTheProfile) {
    TEST_NEEDS(std::filesystem::exists(cmyk_profile), "ghostscript's ICC profiles");
    // The package reads from these bytes, which must outlive it.
    const std::string bytes =
        package({{"Pages/1.fpage", std::string(page_head) + "</FixedPage>"}, {"p.icc", test::read_file(cmyk_profile)}});
    auto pkg = xps::open_package(bytes);
    ASSERT_TRUE(pkg);
    xps::ProfileTransforms profiles;
    const double cmyk[] = {0, 0, 0, 0}, rgb[] = {1, 0, 0};
    auto white = profiles.to_srgb(*pkg, "p.icc", cmyk);
    ASSERT_TRUE(white);
    for (double v : *white) EXPECT_GT(v, 0.95);
    EXPECT_FALSE(profiles.to_srgb(*pkg, "p.icc", rgb));
    EXPECT_FALSE(profiles.to_srgb(*pkg, "missing.icc", cmyk));
    // No profile: the old reading of the numbers.
    auto colour = xps::parse_colour("ContextColor /x.icc 1,0.5,0.5,0.5,0.5");
    ASSERT_TRUE(colour);
    EXPECT_DOUBLE_EQ(colour->r, 0.25);
}
