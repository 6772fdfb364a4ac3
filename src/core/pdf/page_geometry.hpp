// A page's inherited attributes and its geometry: the boxes and rotation, and the way
// between the upright (view) space a page is displayed in and its own space.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace core::pdf {

struct PageGeometry {
    Rect media_box{0, 0, 612, 792};
    Rect crop_box{0, 0, 612, 792};
    int rotation = 0;  // 0, 90, 180 or 270
};

bool same_geometry(const PageGeometry& a, const PageGeometry& b);

// Every page's geometry, as a document's view keeps it for as long as the file is open. The
// pages of a file mostly share their boxes and turn, so each geometry is kept once and a page
// costs four bytes: a 10,000-page file's list is 40 KB, not 720.
class PageList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PageGeometry;
        using difference_type = std::ptrdiff_t;
        using pointer = const PageGeometry*;
        using reference = const PageGeometry&;
        const_iterator() = default;
        const_iterator(const PageList* list, std::size_t at) : list_(list), at_(at) {}
        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type n) const { return (*list_)[at_ + n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++at_; return was; }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { const_iterator was = *this; --at_; return was; }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const PageList* list_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;
    using value_type = PageGeometry;
    using size_type = std::size_t;

    PageList() = default;
    PageList(std::initializer_list<PageGeometry> pages);
    PageList(const std::vector<PageGeometry>& pages);  // implicit: readers that build a vector
    PageList(std::size_t count, const PageGeometry& geometry);

    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    const PageGeometry& operator[](std::size_t page) const { return shapes_[index_[page]]; }
    const PageGeometry& front() const { return (*this)[0]; }
    const PageGeometry& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(const PageGeometry& geometry);
    void set(std::size_t page, const PageGeometry& geometry);
    void clear();
    void reserve(std::size_t pages) { index_.reserve(pages); }
    friend bool operator==(const PageList& a, const PageList& b);

private:
    std::uint32_t shape_of(const PageGeometry& geometry);
    std::vector<PageGeometry> shapes_;
    std::vector<std::uint32_t> index_;
};

// The value of a key on the page or the nearest ancestor holding it (at most 64 levels),
// with references followed.
std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc, ObjectId page, std::string_view key);

PageGeometry page_geometry(PdfDocument& doc, ObjectId page);
// The geometry from the page's own entries alone: `page_geometry` when no ancestor holds a
// box or a turn.
PageGeometry own_page_geometry(PdfDocument& doc, ObjectId page);

// Upright (view) space to page space for the page as displayed, as the six numbers of a
// content-stream matrix: origin at the crop box's top-left corner after the rotation, y
// downwards. Rotations other than 90, 180 and 270 count as 0.
Matrix upright_to_page_matrix(const PageGeometry& geometry);

// The page-space bounding box of a view-space box, and the view-space box of a page-space
// rectangle (the rotations are quarter turns, so both are exact).
Rect page_box(const PageGeometry& geometry, const Rect& view);
Rect view_box(const PageGeometry& geometry, const Rect& rect);

}  // namespace core::pdf
