// Image and visual fills: the tile grid and the matrix of a tile, the resolution a picture
// states, and whole pages whose paths are filled by tiled pictures and nested visuals.
#include <cstddef>
#include <cstdio>

#include "../flow/pictures.hpp"

#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "core/xps/image_fills.hpp"
#include "core/xps/package.hpp"
#include "core/xps/page.hpp"
#include "core/xps/xps.hpp"
#include "xps_packages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace core;
using namespace xps_test;

namespace {

size_t count(const std::vector<std::string>& ops, std::string_view op) {
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
}

bool balanced(const std::vector<std::string>& ops) {
    int depth = 0;
    for (const auto& op : ops) {
        depth += op == "q" ? 1 : op == "Q" ? -1 : 0;
        if (depth < 0) return false;
    }
    return depth == 0;
}

uint32_t crc32(std::string_view bytes) {
    uint32_t crc = 0xffffffff;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return ~crc;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string png_chunk(std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
}

std::string phys(uint32_t per_metre) { return png_chunk("pHYs", be32(per_metre) + be32(per_metre) + '\1'); }

// A real PNG with a pHYs chunk placed right after the header chunk (or before IEND).
std::string png_with_phys(uint32_t width, uint32_t height, uint32_t per_metre, bool after_data = false) {
    std::string png = flow_test::make_png(width, height);
    const size_t at = after_data ? png.size() - 12 : 33;
    return png.insert(at, phys(per_metre));
}

std::string jfif(uint8_t units, uint16_t x, uint16_t y) {
    std::string bytes("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1", 13);
    return bytes + char(units) + char(x >> 8) + char(x) + char(y >> 8) + char(y);
}

}  // namespace

TEST(XpsFills, PictureResolution) {
    const std::pair<std::string, std::pair<double, double>> cases[] = {
        {png_with_phys(4, 4, 7559), {191.9986, 191.9986}},
        {png_with_phys(4, 4, 7559, true), {96, 96}},  // after IDAT: not looked at
        {flow_test::make_png(4, 4), {96, 96}},
        {jfif(1, 192, 144), {192, 144}},
        {jfif(2, 40, 40), {101.6, 101.6}},
        {jfif(0, 1, 1), {96, 96}},
        {jfif(1, 5, 300), {96, 96}},  // one implausible density drops both
        {jfif(1, 300, 20000), {96, 96}},
        {"GIF89a", {96, 96}},
        {flow_test::make_tiff(2, 2, true, 300), {300, 300}},
        {flow_test::make_tiff(2, 2, false, 300), {300, 300}},
        {flow_test::make_tiff(2, 2, true, 100, 3), {254, 254}},
        {flow_test::make_tiff(2, 2, true, 300, 1), {96, 96}},  // no unit: no resolution
        {flow_test::make_tiff(2, 2, false), {96, 96}},
        {flow_test::make_tiff(2, 2, true, 300).substr(0, 40), {96, 96}},
    };
    for (const auto& [bytes, dpi] : cases) {
        const auto [x, y] = xps::picture_resolution(bytes);
        EXPECT_NEAR(x, dpi.first, 0.001) << bytes.size();
        EXPECT_NEAR(y, dpi.second, 0.001) << bytes.size();
    }
}

TEST(XpsFills, TileMatrixMirrorsOddColumnsAndRows) {
    const auto box = xps::brush_box(0, 0, 16, 16), port = xps::brush_box(96, 96, 256, 256);
    struct Case {
        std::string_view mode;
        int64_t i, j;
        pdf::Matrix m;
    };
    const Case cases[] = {
        {"Tile", 0, 0, {16, 0, 0, 16, 96, 96}},
        {"Tile", 1, 1, {16, 0, 0, 16, 352, 352}},
        {"FlipX", 1, 0, {-16, 0, 0, 16, 608, 96}},
        {"FlipX", -1, 1, {-16, 0, 0, 16, 96, 352}},
        {"FlipX", 2, 1, {16, 0, 0, 16, 608, 352}},
        {"FlipY", 1, 1, {16, 0, 0, -16, 352, 608}},
        {"FlipXY", 1, 1, {-16, 0, 0, -16, 608, 608}},
        {"flipxy", 1, 1, {16, 0, 0, 16, 352, 352}},  // modes are exact words
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xps::tile_matrix(c.mode, box, port, c.i, c.j), c.m) << c.mode << " " << c.i << "," << c.j;
    }
    // A viewbox offset moves the source, mirrored or not: its left edge lands on the cell's.
    const auto shifted = xps::tile_matrix("FlipX", xps::brush_box(4, 0, 8, 8), xps::brush_box(0, 0, 16, 16), 1, 0);
    EXPECT_EQ(pdf::transform_point(shifted, {4, 0}).x, 32);
    EXPECT_EQ(pdf::transform_point(shifted, {12, 0}).x, 16);
}

TEST(XpsFills, TileGrid) {
    auto pkg = xps::open_package(package({{"Pages/1.fpage", std::string(page_head) + "</FixedPage>"}}));
    ASSERT_TRUE(pkg);
    auto output = flow::OutputPdf::create();
    ASSERT_TRUE(output);
    xps::XpsConversion conversion{.output = std::move(*output), .package = *pkg};
    xps::XpsPageWriter writer{.conversion = conversion};
    writer.contexts.push_back({});

    using Tiles = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        std::string brush;
        std::optional<pdf::Rect> bounds;
        size_t limit;
        std::optional<Tiles> tiles;  // nothing: no grid
    };
    const std::string grid = R"(Viewbox="0,0,10,10" Viewport="0,0,10,10" )";
    const Case cases[] = {
        {grid, pdf::Rect{0, 0, 25, 5}, 2500, Tiles{{0, 0}}},
        {grid + R"(TileMode="None")", pdf::Rect{0, 0, 25, 5}, 2500, Tiles{{0, 0}}},
        {grid + R"(TileMode="Tile")", pdf::Rect{0, 0, 25, 5}, 2500, Tiles{{0, 0}, {1, 0}, {2, 0}}},
        {grid + R"(TileMode="FlipY")", pdf::Rect{-5, -5, 5, 5}, 2500, Tiles{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}},
        {grid + R"(TileMode="Tile" Transform="2,0,0,2,0,0")", pdf::Rect{0, 0, 25, 5}, 2500, Tiles{{0, 0}, {1, 0}}},
        {grid + R"(TileMode="Tile" Transform="1e-7,0,0,1e-7,0,0")", pdf::Rect{0, 0, 25, 5}, 2500, Tiles{{0, 0}}},
        {grid + R"(TileMode="Tile")", std::nullopt, 2500, Tiles{{0, 0}}},
        {grid + R"(TileMode="Tile")", pdf::Rect{0, 0, 600, 500}, 2500, Tiles{{0, 0}}},  // 3000 tiles
        {grid + R"(TileMode="Tile")", pdf::Rect{0, 0, 160, 170}, 256, Tiles{{0, 0}}},   // 272 tiles
        {grid + R"(TileMode="Tile")", pdf::Rect{0, 0, 1e300, 10}, 256, Tiles{{0, 0}}},
        {R"(Viewport="0,0,10,10" TileMode="Tile")", pdf::Rect{0, 0, 5, 5}, 256, std::nullopt},
        {R"(Viewbox="0,0,10,10" Viewport="0,0,0,10")", std::nullopt, 256, std::nullopt},
        {R"(Viewbox="0,0,10,10" Viewport="1,2,3")", pdf::Rect{0, 0, 0, 5}, 256, std::nullopt},
    };
    for (const auto& c : cases) {
        auto node = xml::parse("<ImageBrush " + c.brush + "/>");
        ASSERT_TRUE(node) << c.brush;
        auto result = xps::tile_grid(writer, *node, c.bounds, c.limit, std::nullopt);
        ASSERT_EQ(result.has_value(), c.tiles.has_value()) << c.brush;
        if (result) {
            EXPECT_EQ(result->tiles, *c.tiles) << c.brush;
        }
    }
    auto big = xps::tile_grid(writer, *xml::parse(R"(<ImageBrush Viewbox="0,0,1,1" Viewport="0,0,1,1" TileMode="Tile"/>)"),
                              pdf::Rect{0, 0, 60, 50}, 3000, std::nullopt);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->tiles.size(), 3000u);
    EXPECT_EQ(big->tiles[60], (std::pair<int64_t, int64_t>{0, 1}));  // row after row

    // Without a viewbox the picture's natural size stands in; without a viewport, the bounds.
    auto natural = xps::tile_grid(writer, *xml::parse("<ImageBrush/>"), pdf::Rect{1, 2, 4, 8}, 2500, std::pair{480.0, 240.0});
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->viewbox.width, 480);
    EXPECT_EQ(natural->viewbox.height, 240);
    EXPECT_EQ(natural->viewbox.rect, (pdf::Rect{0, 0, 480, 240}));
    EXPECT_EQ(natural->viewport.rect, (pdf::Rect{1, 2, 4, 8}));
    EXPECT_EQ(natural->viewport.height, 6);

    // The sides stay as written; the corners' difference would not (10.1 + 30.3 - 10.1 is not 30.3).
    auto written = xps::tile_grid(writer, *xml::parse(R"(<ImageBrush Viewbox="0.1,0.2,3.3,4.7" Viewport="10.1,20.2,30.3,40.4"/>)"),
                                  std::nullopt, 2500, std::nullopt);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->viewport.width, 30.3);
    EXPECT_EQ(written->viewport.height, 40.4);
    EXPECT_EQ(written->viewport.rect, (pdf::Rect{10.1, 20.2, 10.1 + 30.3, 20.2 + 40.4}));
    EXPECT_EQ(written->viewbox.width, 3.3);
}

TEST(XpsFills, TiledPictureIsOneObjectDrawnPerTileOnEveryPage) {
    const std::string brush =
        R"(<Path Data="M 0,0 L 25,0 L 25,10 L 0,10 Z"><Path.Fill><ImageBrush ImageSource="{SOURCE}" Viewbox="0,0,4,4" )"
        R"(Viewport="0,0,10,10" TileMode="Tile" Opacity="0.5"/></Path.Fill></Path>)";
    auto with = [&](std::string source) {
        std::string page = brush;
        page.replace(page.find("{SOURCE}"), 8, source);
        return std::string(page_head) + page + "</FixedPage>";
    };
    // 4 pixels at 192 dots an inch: 2 units a side, a quarter of each 4-unit viewbox.
    auto doc = xps::convert_xps(package({{"Pages/1.fpage", with("../Resources/pic.png")},
                                         {"Pages/2.fpage", with("{ColorConvertedBitmap /Resources/pic.png /Resources/p.icc}")},
                                         {"Resources/pic.png", png_with_phys(4, 4, 7559)}}));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    for (size_t page = 0; page < 2; ++page) {
        const auto ops = page_operators(*doc, page);
        EXPECT_EQ(count(ops, "/Im0 Do"), 3u) << page;
        for (const char* cell : {"0 0 10 10 re", "10 0 10 10 re", "20 0 10 10 re"}) EXPECT_EQ(count(ops, cell), 1u) << cell;
        EXPECT_EQ(count(ops, "5 0 0 -5 0 5 cm"), 1u);
        EXPECT_EQ(count(ops, "5 0 0 -5 10 5 cm"), 1u);
        EXPECT_EQ(count(ops, "/A128 gs"), 1u);
        EXPECT_TRUE(balanced(ops));
    }
    auto pages = doc->qpdf().getAllPages();
    EXPECT_EQ(pages[0].getKey("/Resources").getKey("/XObject").getKey("/Im0").getObjGen(),
              pages[1].getKey("/Resources").getKey("/XObject").getKey("/Im0").getObjGen());
}

// TIFF is one of the formats every XPS reader must draw; its resolution sizes it as for PNG.
TEST(XpsFills, TiffPicturesAreDrawnAtTheirResolution) {
    const std::string page = std::string(page_head) +
        R"(<Path Data="M 0,0 L 16,0 L 16,8 L 0,8 Z"><Path.Fill><ImageBrush ImageSource="/Resources/pic.tif" )"
        R"(Viewbox="0,0,8,4" Viewport="0,0,16,8"/></Path.Fill></Path></FixedPage>)";
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        // 16 by 8 pixels at 192 dots an inch: 8 by 4 units, the whole viewbox.
        auto doc = xps::convert_xps(
            package({{"Pages/1.fpage", page}, {"Resources/pic.tif", flow_test::make_tiff(16, 8, little, 192)}}));
        ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
        const auto ops = page_operators(*doc, 0);
        EXPECT_EQ(count(ops, "/Im0 Do"), 1u);
        auto pages = doc->qpdf().getAllPages();
        auto image = pages[0].getKey("/Resources").getKey("/XObject").getKey("/Im0");
        ASSERT_TRUE(image.isStream());
        EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 16);
        EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), 8);
        const auto samples = image.getStreamData(qpdf_dl_all);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(samples->getBuffer()), 3), "\x10\x80\xF0");
        EXPECT_EQ(count(ops, "16 0 0 -8 0 8 cm"), 1u) << ::testing::PrintToString(ops);
    }
}

TEST(XpsFills, VisualIsDrawnOncePerTileBeforeThePathsStroke) {
    const std::string page = std::string(page_head) +
        R"(<Path Data="M 0,0 L 20,0 L 20,10 L 0,10 Z" Stroke="#FF000000" StrokeThickness="1"><Path.Fill>)"
        R"(<VisualBrush Viewbox="0,0,10,10" Viewport="0,0,10,10" TileMode="FlipX" Opacity="0.5"><VisualBrush.Visual>)"
        R"(<Path Data="M 0,0 L 5,0 L 5,5 Z" Fill="#FF0000FF"/></VisualBrush.Visual></VisualBrush></Path.Fill></Path>)"
        R"(<Path Data="M 0,0 L 5,0 L 5,5 Z"><Path.Fill><VisualBrush Viewbox="0,0,10,10" Viewport="0,0,10,10"/></Path.Fill></Path>)"
        "</FixedPage>";
    auto doc = xps::convert_xps(package({{"Pages/1.fpage", page}}));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    const auto ops = page_operators(*doc, 0);
    EXPECT_TRUE(balanced(ops));
    EXPECT_EQ(count(ops, "0 0 1 rg"), 2u);
    EXPECT_EQ(count(ops, "1 0 0 1 0 0 cm"), 2u);  // the brush's identity transform and the first tile
    EXPECT_EQ(count(ops, "-1 0 0 1 20 0 cm"), 1u);  // the second column mirrored
    EXPECT_EQ(count(ops, "0 0 10 10 re"), 2u);
    EXPECT_EQ(count(ops, "/A128 gs"), 2u);  // the brush's opacity reaches the content
    const auto last_fill = std::find(ops.rbegin(), ops.rend(), "0 0 1 rg").base();
    const auto stroke = std::find(ops.begin(), ops.end(), "S");
    ASSERT_NE(stroke, ops.end());
    EXPECT_GT(stroke, last_fill);
    EXPECT_EQ(count(ops, "f*"), 2u);  // a visual brush without a visual fills nothing
}

TEST(XpsFills, VisualBrushesNestSixDeep) {
    // Each level is a stroked square filled by a visual of the next; the last is solid red.
    auto chain = [](int levels) {
        std::string xml = R"(<Path Data="M 0,0 L 10,0 L 10,10 Z" Fill="#FFFF0000"/>)";
        for (int k = 0; k < levels; ++k) {
            xml = R"(<Path Data="M 0,0 L 10,0 L 10,10 L 0,10 Z" Stroke="#FF000000"><Path.Fill>)"
                  R"(<VisualBrush Viewbox="0,0,10,10" Viewport="0,0,10,10"><VisualBrush.Visual>)" +
                  xml + "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>";
        }
        return std::string(page_head) + xml + "</FixedPage>";
    };
    for (const auto& [levels, red] : {std::pair{6, true}, std::pair{7, false}}) {
        auto doc = xps::convert_xps(package({{"Pages/1.fpage", chain(levels)}}));
        ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
        const auto ops = page_operators(*doc, 0);
        EXPECT_EQ(count(ops, "1 0 0 rg"), red ? 1u : 0u) << levels;
        EXPECT_EQ(count(ops, "S"), red ? 6u : 7u) << levels;
        EXPECT_TRUE(balanced(ops));
    }
}

// A radial gradient placed by its brush transform whose stops fade out: its transparent
// stops let the page show through (a soft mask carries their alpha), and the opaque centre
// keeps its own colour. A gradient of one alpha needs no mask.
TEST(XpsFills, RadialGradientWithTransparentStopsFadesIntoThePage) {
    auto page = [](const char* inner, const char* middle, const char* outer) {
        return std::string(R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="400" Height="300">)") +
               R"(<Path Data="M 0,0 L 400,0 400,300 0,300 Z" Fill="#FF2040C0"/>)"
               R"(<Path Data="M 20,20 L 380,20 380,280 20,280 Z"><Path.Fill>)"
               R"(<RadialGradientBrush MappingMode="Absolute" Center="0,0" GradientOrigin="0,0" RadiusX="100" RadiusY="100">)"
               R"(<RadialGradientBrush.Transform><MatrixTransform Matrix="1.5,0,0,1,200,150"/></RadialGradientBrush.Transform>)"
               R"(<RadialGradientBrush.GradientStops><GradientStop Color=")" + inner + R"(" Offset="0"/>)"
               "<GradientStop Color=\"" + middle + R"(" Offset="0.6"/><GradientStop Color=")" + outer +
               R"(" Offset="1"/></RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path></FixedPage>)";
    };
    auto render = [](pdf::PdfDocument& doc) {
        auto bytes = pdf::serialize_pdf(doc);
        EXPECT_TRUE(bytes);
        auto shown = render::load_for_display(std::make_shared<const std::string>(bytes.value_or("")));
        EXPECT_TRUE(shown);
        // 96 XPS units an inch: at this scale a pixel is one unit.
        auto picture = render::render_page(*shown, 0, 4.0f / 3);
        EXPECT_TRUE(picture);
        return std::move(*picture);
    };
    auto pixel = [](const render::RenderedPage& p, uint32_t x, uint32_t y) {
        const uint8_t* at = &p.pixels[(size_t(y) * p.width + x) * 4];
        return std::array<int, 3>{at[0], at[1], at[2]};
    };

    auto faded = xps::convert_xps(package({{"Pages/1.fpage", page("#FFFFFF00", "#80FFFF00", "#00FFFFFF")}}));
    ASSERT_TRUE(faded) << pdf::core_error_text(faded.error());
    EXPECT_EQ(count(page_operators(*faded, 0), "/M0 gs"), 1u);
    const auto shown = render(*faded);
    ASSERT_GE(shown.width, 399u);
    ASSERT_GE(shown.height, 299u);
    // The transform moves the centre to (200, 150), where the first stop is opaque yellow.
    const auto centre = pixel(shown, 200, 150);
    EXPECT_GT(centre[0], 230);
    EXPECT_GT(centre[1], 230);
    EXPECT_LT(centre[2], 40);
    // Past the ellipse's edge (150 units across, 100 down) the last stop is fully transparent:
    // the page's blue shows, not a pale grey or white.
    for (const auto& [x, y] : {std::pair{30u, 30u}, {370u, 270u}, {200u, 270u}}) {
        const auto edge = pixel(shown, x, y);
        EXPECT_NEAR(edge[0], 0x20, 12) << x << "," << y;
        EXPECT_NEAR(edge[2], 0xC0, 12) << x << "," << y;
    }
    // Half way out, half transparent yellow over blue.
    const auto half = pixel(shown, 200 + 90, 150);
    EXPECT_GT(half[0], 0x20 + 40);
    EXPECT_LT(half[2], 0xC0 - 40);

    auto even = xps::convert_xps(package({{"Pages/1.fpage", page("#80FFFF00", "#80FFFF00", "#80FF0000")}}));
    ASSERT_TRUE(even);
    const auto ops = page_operators(*even, 0);
    EXPECT_EQ(count(ops, "/M0 gs"), 0u);
    EXPECT_EQ(count(ops, "/A128 gs"), 1u);
}

// A sun as a driver draws it: no MappingMode (XPS points are absolute), a Transform that
// scales about the centre, and stops that leave both ends open. The colour holds at the first
// stop's colour out to 0.71 of the radius, fades to the second by 0.94 and holds it beyond;
// the pixels over white are computed from the stops by hand.
TEST(XpsFills, RadialGradientStopsSitAtTheirShareOfTheTransformedRadius) {
    const std::string page = R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="400" Height="400">)"
                             R"(<Path Data="M 0,0 L 400,0 400,400 0,400 Z"><Path.Fill>)"
                             R"(<RadialGradientBrush Center="200,200" GradientOrigin="200,200" RadiusX="100" RadiusY="100")"
                             R"( Transform="1.2,0,0,1.2,-40,-40"><RadialGradientBrush.GradientStops>)"
                             R"(<GradientStop Color="#F5FFFF00" Offset="0.71"/><GradientStop Color="#5CFFFCFF" Offset="0.94"/>)"
                             R"(</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path></FixedPage>)";
    auto doc = xps::convert_xps(package({{"Pages/1.fpage", page}}));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    auto bytes = pdf::serialize_pdf(*doc);
    ASSERT_TRUE(bytes);
    auto shown = render::load_for_display(std::make_shared<const std::string>(*bytes));
    ASSERT_TRUE(shown);
    auto picture = render::render_page(*shown, 0, 4.0f / 3);  // a pixel a unit
    ASSERT_TRUE(picture);
    ASSERT_GE(picture->width, 399u);
    // The stops over white: colour c with alpha a gives c a + (1 - a), channel by channel.
    struct Stop {
        double offset, a;
        std::array<double, 3> c;
    };
    const Stop first{0.71, 0xF5 / 255.0, {1, 1, 0}}, second{0.94, 0x5C / 255.0, {1, 0xFC / 255.0, 1}};
    auto expected = [&](double s) {
        const double t = std::clamp((s - first.offset) / (second.offset - first.offset), 0.0, 1.0);
        const double a = first.a + (second.a - first.a) * t;
        std::array<int, 3> out{};
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<int>(std::lround(255 * ((first.c[k] + (second.c[k] - first.c[k]) * t) * a + 1 - a)));
        return out;
    };
    // The transformed radius is 120 units about (200, 200).
    for (const double d : {0.0, 40.0, 80.0, 90.0, 99.0, 106.0, 116.0, 150.0}) {
        const uint32_t x = 200 + static_cast<uint32_t>(d);
        const uint8_t* at = &picture->pixels[(size_t(200) * picture->width + x) * 4];
        const auto want = expected(d / 120);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], want[k], 10) << "at " << d << " units, channel " << k;
    }
}

