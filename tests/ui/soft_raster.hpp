// A small software rasteriser for ImGui's draw lists, so tests can look at what a widget
// painted without a GPU: triangles with interpolated vertex colours, the font atlas sampled
// at the nearest texel, blended with straight alpha over the canvas as ImGui's OpenGL back
// end does.
#pragma once

#include <imgui.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_raster {

// Pixels are stored row by row, four floats each, with the colour not multiplied by its alpha. In
// a canvas 10 wide, pixel (3, 2) starts at (2 * 10 + 3) * 4 = 92 and its alpha is at 95.
struct Canvas {
    int width = 0, height = 0;
    std::vector<float> rgba;  // straight alpha, 0..1

    Canvas(int w, int h, ImVec4 fill = {0, 0, 0, 0}) : width(w), height(h), rgba(std::size_t(w) * h * 4) {
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = fill.x;
            rgba[i + 1] = fill.y;
            rgba[i + 2] = fill.z;
            rgba[i + 3] = fill.w;
        }
    }
    // Neither reader checks the range: x and y must lie inside the canvas.
    float alpha(int x, int y) const { return rgba[(std::size_t(y) * width + x) * 4 + 3]; }
    ImVec4 pixel(int x, int y) const {
        const float* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// `origin` is the point of the draw list's coordinates that lands on pixel (0, 0).
inline void rasterise(const ImDrawList& list, Canvas& canvas, ImVec2 origin = {0, 0}, float scale = 1) {
    // Needs a current ImGui context. The pixels belong to the font atlas and are not freed here.
    unsigned char* atlas = nullptr;
    int atlas_w = 0, atlas_h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &atlas_w, &atlas_h);
    // Takes ImGui's default packing with red in the lowest byte, so 0xff0000ff becomes opaque red.
    auto colour_of = [](ImU32 c) {
        return ImVec4(float(c & 0xff) / 255, float((c >> 8) & 0xff) / 255, float((c >> 16) & 0xff) / 255,
                      float(c >> 24) / 255);
    };
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert* v[3];
            // The indexes count from the command's own first vertex, so VtxOffset has to be added;
            // without it, large lists split into several ranges would pick the wrong vertices.
            for (int k = 0; k < 3; ++k) v[k] = &list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i + k]];
            ImVec2 p[3];
            // With origin (100, 50) and scale 2, the point (110, 60) lands on (20, 20).
            for (int k = 0; k < 3; ++k) p[k] = {(v[k]->pos.x - origin.x) * scale, (v[k]->pos.y - origin.y) * scale};
            // Twice the signed area. The sign is kept because the weights below are divided by it,
            // which makes them positive inside the triangle for either winding. A triangle without
            // area is skipped, as it would divide by zero.
            float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
            if (std::abs(area) < 1e-9f) continue;
            // The bounding box is cut to the canvas, so the pixel writes stay in range. For a
            // triangle wholly outside, the end falls before the start and the loop does not run.
            int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
            int x1 = std::min(canvas.width - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
            int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
            int y1 = std::min(canvas.height - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
            // The clip rectangle holds left, top, right and bottom in the list's coordinates, so
            // it needs the same shift and scale as the vertices.
            float clip_x0 = (cmd.ClipRect.x - origin.x) * scale, clip_y0 = (cmd.ClipRect.y - origin.y) * scale;
            float clip_x1 = (cmd.ClipRect.z - origin.x) * scale, clip_y1 = (cmd.ClipRect.w - origin.y) * scale;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    // Coverage is decided at the pixel's centre.
                    float px = x + 0.5f, py = y + 0.5f;
                    if (px < clip_x0 || px > clip_x1 || py < clip_y0 || py > clip_y1) continue;
                    // Each weight is the share of the vertex with the same number and is 1 at that
                    // vertex. They add up to 1, and a negative one means that the centre lies
                    // outside.
                    float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                    float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                    float w2 = 1 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    ImVec4 c[3] = {colour_of(v[0]->col), colour_of(v[1]->col), colour_of(v[2]->col)};
                    ImVec4 src(w0 * c[0].x + w1 * c[1].x + w2 * c[2].x, w0 * c[0].y + w1 * c[1].y + w2 * c[2].y,
                               w0 * c[0].z + w1 * c[1].z + w2 * c[2].z, w0 * c[0].w + w1 * c[1].w + w2 * c[2].w);
                    float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
                    float t = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
                    // The clamp matters at the far edge: a coordinate of exactly 1 would otherwise
                    // select a column or row past the atlas.
                    int tx = std::clamp(int(u * atlas_w), 0, atlas_w - 1), ty = std::clamp(int(t * atlas_h), 0, atlas_h - 1);
                    const unsigned char* texel = atlas + (std::size_t(ty) * atlas_w + tx) * 4;
                    // The texel tints the vertex colour. ImGui points plain shapes at a white
                    // texel, so their colour passes through unchanged.
                    src.x *= texel[0] / 255.0f;
                    src.y *= texel[1] / 255.0f;
                    src.z *= texel[2] / 255.0f;
                    src.w *= texel[3] / 255.0f;
                    float* d = &canvas.rgba[(std::size_t(y) * canvas.width + x) * 4];
                    // Half-opaque paint on a half-opaque pixel gives 0.5 + 0.5 * 0.5 = 0.75. A
                    // channel of 1 over 0 then becomes 0.5 / 0.75, about 0.67.
                    float out_a = src.w + d[3] * (1 - src.w);
                    for (int k = 0; k < 3; ++k) {
                        float s = (&src.x)[k];
                        // The division turns the blended sum back into straight alpha. When both
                        // sides are fully transparent there is no colour to recover, and 0 avoids
                        // dividing by zero.
                        d[k] = out_a > 0 ? (s * src.w + d[k] * d[3] * (1 - src.w)) / out_a : 0;
                    }
                    // Stored last, because the loop above still needs the old alpha.
                    d[3] = out_a;
                }
        }
    }
}

// Paints the lists in their order, so later ones cover earlier ones, as on screen.
inline void rasterise(const ImDrawData& data, Canvas& canvas, float scale = 1) {
    for (int i = 0; i < data.CmdListsCount; ++i) rasterise(*data.CmdLists[i], canvas, {0, 0}, scale);
}

// Returns false when the file cannot be opened or libpng reports an error while writing.
inline bool write_png(const Canvas& canvas, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it must be set before the writing
    // calls that follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(canvas.width) * 4);
    for (int y = 0; y < canvas.height; ++y) {
        // The row's size is also the distance between rows in the canvas, four values per pixel.
        // Values are clamped and rounded, so 0.5 becomes 128. PNG stores straight alpha as well,
        // so the colours need no conversion.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = png_byte(std::lround(std::clamp(canvas.rgba[std::size_t(y) * row.size() + i], 0.0f, 1.0f) * 255));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

}  // namespace test_raster
