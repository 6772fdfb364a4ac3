// Path geometry: the abbreviated path syntax and PathGeometry elements turned into content
// path operators, matrices, and the stroke attributes of an element.
#pragma once

#include "core/content/content.hpp"
#include "core/xml/xml.hpp"

#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace core::xps {

struct GeometryPath {
    std::optional<pdf::Rect> bounds;
    std::string path;                        // every figure
    std::optional<std::string> filled_path;  // only when some figure is not filled
    bool even_odd = true;
};

// Points a geometry may hold; past it the rest is dropped.
inline constexpr size_t max_geometry_points = 1'000'000;

// Builds the path text figure by figure.
class GeometryBuilder {
public:
    void begin_figure(double x, double y, bool filled);
    void line_to(double x, double y);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    void quad_to(double x1, double y1, double x2, double y2);
    // An elliptical arc from the current point, as the path syntax gives it.
    void arc_to(double rx, double ry, double rotation, bool large, bool sweep, double x, double y);
    void close();
    pdf::Point current() const { return current_; }
    bool full() const { return points_ >= max_geometry_points; }
    GeometryPath finish(bool even_odd) &&;

private:
    void add_point(double x, double y);
    void write(std::string_view text);

    GeometryPath result_;
    std::string filled_;
    bool figure_filled_ = true;
    bool any_unfilled_ = false;
    bool open_ = false;
    pdf::Point current_;
    pdf::Point start_;
    size_t points_ = 0;
};

// The abbreviated syntax ("F1 M 0,0 L 10,0 A 5,5 0 0 1 20,0 Z"); nothing when it holds no
// drawable figure. Reading stops at the first thing it cannot read.
std::optional<GeometryPath> parse_path_data(std::string_view text);

// A PathGeometry element (Figures attribute and PathFigure children).
std::optional<GeometryPath> path_geometry_element(const xml::XmlNode& element);

// "a,b,c,d,e,f" with every number finite.
std::optional<pdf::Matrix> parse_matrix(std::string_view text);

// The line width, caps, join and miter limit of a path's stroke, as content operators.
std::string stroke_attributes(const xml::XmlNode& element);

// Numbers of the path syntax: decimal with an optional exponent.
std::optional<double> parse_number(std::string_view text);

// Numbers separated by commas, white space or both; pieces that are no finite number are
// left out.
std::vector<double> parse_number_list(std::string_view text);

}  // namespace core::xps
