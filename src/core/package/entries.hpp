// The entries of an archive or folder by their names: the order people number pages in,
// which names are pictures, and an entry read with its bytes.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace core::package {

struct PictureEntry {
    std::string name;                 // as in the archive or folder
    std::optional<std::string> bytes;  // nothing when the entry could not be read
};

// The order people number pages in: runs of digits compare by value (page2 < page10),
// ASCII letters without case; only identical names are equal (img01 < img1).
std::strong_ordering natural_name_order(std::string_view a, std::string_view b);

// The text after the last "." of the name, ASCII lower-cased; empty without one.
std::string file_extension(std::string_view file_name);

// The names of pictures in archives and books: PNG, JPEG, GIF, BMP, TIFF, JPEG 2000, WebP.
bool is_picture_name(std::string_view name);

}  // namespace core::package
