// The per-page caches of a document, the rules for asking its render thread to fill them,
// and the painting of a page with the mapping of page space onto the screen.
#include "ui/view/view.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

namespace ui::view {
namespace {

// The rules every render request passes, in order; true when it was sent. The caller has
// already checked that the answer is not cached.
bool send_request(Document& doc, PendingRequest request, std::size_t limit, worker::RenderRequest message) {
    if (doc.render_error || render_requests_held(doc)) return false;
    if (doc.pending.size() >= limit) return false;
    if (doc.pending.contains(request)) return false;
    if (request.kind == RequestKind::TextLayer && request.page >= doc.pages.size()) return false;
    doc.pending.insert(request);
    // Sent to an ended worker it is lost; the entry stays until the bytes change.
    (void)doc.render_channel.requests.send(std::move(message));
    return true;
}

TextLayer text_layer_with_limit(Document& doc, std::uint64_t page, std::size_t limit) {
    // With a reader the page's words are asked for first, and the layer waits for them.
    bool words_answered = !doc.reader || doc.scan_words.contains(page);
    if (!words_answered) request_scan_words(doc, page);
    if (auto found = doc.text_layers.find(page); found != doc.text_layers.end())
        return words_answered ? found->second : nullptr;
    send_request(doc, {RequestKind::TextLayer, page}, limit, worker::PageTextRequest{doc.generation, page});
    return nullptr;
}

// An image of these bytes drawn within 2 % of the scale the view wants now.
bool image_is_current(const Document& doc, std::uint64_t page, std::uint64_t generation, float drawn_at, float scale,
                      float pixels_per_point) {
    auto [width, height] = displayed_size(doc.pages[page]);
    const float wanted = render_scale(width, height, scale, pixels_per_point);
    return generation == doc.generation && std::abs(drawn_at / wanted - 1.0f) < 0.02f;  // a NaN is not
}

// Asks for the page's image unless the one cached is current; true when it was asked for.
bool ask_for_image(Document& doc, std::uint64_t page, const PageTexture* cached, float scale, float pixels_per_point) {
    if (cached && image_is_current(doc, page, cached->generation, cached->scale, scale, pixels_per_point)) return false;
    auto [width, height] = displayed_size(doc.pages[page]);
    const float wanted = render_scale(width, height, scale, pixels_per_point);
    return send_request(doc, {RequestKind::PageImage, page}, kViewRequestLimit,
                        worker::RenderPageRequest{false, wanted, doc.generation, page});
}

}  // namespace

core::ocr::SharedScanWords ScanAnswers::words(std::uint64_t page) const {
    auto found = found_.find(page);
    return found == found_.end() ? nullptr : found->second;
}

void ScanAnswers::set(std::uint64_t page, core::ocr::SharedScanWords words) {
    if (page >= answered_.size()) answered_.resize(page + 1, false);
    if (!answered_[page]) {
        answered_[page] = true;
        ++count_;
    }
    if (words)
        found_.insert_or_assign(page, std::move(words));
    else
        found_.erase(page);
}

void ScanAnswers::clear() {
    answered_ = {};
    count_ = 0;
    found_.clear();
}

bool render_requests_held(const Document& doc) {
    return (doc.early_page && !doc.early_page_overdue) || doc.early_page_showing;
}

void request_scan_words(Document& doc, std::uint64_t page) {
    if (!doc.reader || page >= doc.pages.size() || doc.scan_words.contains(page) || doc.scan_requested.contains(page))
        return;
    doc.scan_requested.insert(page);
    (void)doc.reader->requests.send(reader::ReaderRequest{nullptr, doc.generation, page});
}

void request_all_scan_words(Document& doc) {
    doc.page_list_wanted = true;  // the reader starts with it
    if (!doc.reader || std::exchange(doc.scan_whole, true) || doc.reader_held) return;
    (void)doc.reader->requests.send(reader::ReaderRequest{nullptr, doc.generation, 0, nullptr, true});
}

TextLayer merge_scan_words(const Document& doc, std::uint64_t page, const TextLayer& raw) {
    auto words = doc.scan_words.words(page);
    if (!raw || !words || page >= doc.pages.size()) return raw;
    return std::make_shared<const core::render::PageText>(core::ocr::page_text_from_words(*raw, *words, doc.pages[page]));
}

reader::ReaderRequest reader_version_request(const Document& doc) {
    reader::PageObjects pages;
    if (!doc.page_objects.empty() && doc.page_objects.size() == doc.pages.size())
        pages = std::make_shared<const std::vector<core::pdf::ObjectId>>(doc.page_objects);
    return {doc.bytes, doc.generation, 0, std::move(pages), doc.scan_whole};
}

void set_reader(Document& doc, bool on, shell::RepaintHandle repaint, reader::ThreadStarter start,
                bool after_first_answer) {
    doc.scan_words.clear();
    doc.scan_words_found = 0;
    doc.scan_requested.clear();
    doc.scan_whole = false;
    doc.reader.reset();
    doc.reader_held = false;
    doc.text_layers = doc.raw_text_layers;
    if (!on) return;
    doc.reader = reader::start_reader(std::move(repaint), start);
    doc.reader_held = doc.reader && after_first_answer;
    if (doc.reader && !doc.reader_held) (void)doc.reader->requests.send(reader_version_request(doc));
}

// Called once the first page is drawn and the full page list is in: that list's parse and the
// reader's would otherwise overlap.
void release_reader(Document& doc) {
    if (!std::exchange(doc.reader_held, false) || !doc.reader) return;
    (void)doc.reader->requests.send(reader_version_request(doc));
    // Pages asked for while it was held were not seen by it: they go first now.
    for (std::uint64_t page : doc.scan_requested)
        (void)doc.reader->requests.send(reader::ReaderRequest{nullptr, doc.generation, page});
}

TextLayer view_text_layer(Document& doc, std::uint64_t page) { return text_layer_with_limit(doc, page, kViewRequestLimit); }

TextLayer page_text_layer(Document& doc, std::uint64_t page) {
    // A find or a job reads pages the view does not show: with the reader, which waits for the
    // full list.
    doc.page_list_wanted = true;
    return text_layer_with_limit(doc, page, kScanRequestLimit);
}

TextLayer cached_text_layer(const Document& doc, std::uint64_t page) {
    auto found = doc.text_layers.find(page);
    return found == doc.text_layers.end() ? nullptr : found->second;
}

void request_thumbnail(Document& doc, std::uint64_t page, float scale) {
    // A thumbnail of these bytes is good at any scale: the strip never re-renders on zoom.
    if (auto found = doc.thumbnails.find(page); found && found->generation == doc.generation) return;
    auto& owed = doc.owed_thumbnails;
    auto entry = std::find_if(owed.begin(), owed.end(), [&](const Document::OwedThumbnail& o) {
        return o.page == page && o.generation == doc.generation;
    });
    const float drawn_at = entry != owed.end() && entry->drawn_at > scale ? entry->drawn_at : 0;
    if (send_request(doc, {RequestKind::Thumbnail, page}, kViewRequestLimit,
                     worker::RenderPageRequest{true, scale, doc.generation, page, drawn_at}) &&
        entry != owed.end())
        owed.erase(entry);
}

PagePictures page_pictures(Document& doc, std::uint64_t page) {
    if (auto found = doc.pictures.find(page); found != doc.pictures.end()) return found->second;
    std::vector<PagePicture> list;
    try {
        if (auto pictures = core::paragraph::page_pictures(doc.pdf, page)) list = std::move(*pictures);
    } catch (const std::exception&) {
        // A page whose pictures cannot be listed has none; the empty list is kept too.
    }
    auto shared = std::make_shared<const std::vector<PagePicture>>(std::move(list));
    doc.pictures[page] = shared;
    return shared;
}

ParagraphList page_paragraphs(Document& doc, std::uint64_t page) {
    TextLayer layer = view_text_layer(doc, page);
    if (!layer || page >= doc.pages.size()) return nullptr;
    auto& entry = doc.paragraphs[page];
    if (entry.source != layer) {
        const auto rotation = core::paragraph::display_rotation_tenths(doc.pages[page].rotation);
        entry.paragraphs = std::make_shared<const std::vector<core::paragraph::PageParagraph>>(
            core::paragraph::find_paragraphs(*layer, rotation));
        entry.source = std::move(layer);
    }
    return entry.paragraphs;
}

void evict_far_textures(Document& doc, std::uint64_t first, std::uint64_t last) {
    const std::uint64_t low = first < 2 ? 0 : first - 2;
    const std::uint64_t high = last + 2 < last ? last : last + 2;
    doc.page_textures.erase_if([&](std::uint64_t page, const PageTexture&) { return page < low || page > high; });
    let_held_page_go(doc);
}

void let_held_page_go(Document& doc) {
    if (!doc.held_page) return;
    (void)doc.render_channel.spent_pixels.send(std::move(doc.held_page->pixels));
    doc.held_page.reset();
}

void forget_page_textures(Document& doc) {
    doc.page_textures.clear();
    let_held_page_go(doc);
}

std::pair<std::uint64_t, std::uint64_t> kept_pages(std::uint64_t first, std::uint64_t last, bool moved_down,
                                                   bool turning) {
    // Paging on, the page left above is not wanted again soon: its storage serves the next.
    const std::uint64_t previous = moved_down || !turning ? first : first > 0 ? first - 1 : 0;
    const std::uint64_t next = last + 1 < last || !turning ? last : last + 1;
    return {previous, next};
}

void keep_textures_of_view(Document& doc, std::uint64_t first, std::uint64_t last, bool moved_down, bool turning) {
    const auto [previous, next] = kept_pages(first, last, moved_down, turning);
    doc.page_textures.erase_if([&](std::uint64_t page, const PageTexture&) { return page < previous || page > next; });
    if (doc.held_page && (doc.held_page->generation != doc.generation || doc.held_page->page < previous ||
                          doc.held_page->page > next))
        let_held_page_go(doc);
}

float render_scale(double width, double height, float scale, float pixels_per_point, double max_side) {
    const float a = scale * pixels_per_point;
    const double b = std::sqrt(kMaxImagePixels / std::max(width * height, 1.0));
    const double c = max_side / std::max(std::max(width, height), 1.0);
    return std::max(std::min(a, static_cast<float>(std::min(b, c))), 0.05f);
}

std::size_t page_image_budget(float width_pixels, float height_pixels) {
    const double area = std::max(static_cast<double>(width_pixels), 0.0) * std::max(static_cast<double>(height_pixels), 0.0);
    return static_cast<std::size_t>(std::clamp(5 * 4 * area, double{8u << 20}, double{kPageImageBudget}));
}

std::size_t thumbnail_budget(float width_pixels, float height_pixels) {
    const double area = std::max(static_cast<double>(width_pixels), 0.0) * std::max(static_cast<double>(height_pixels), 0.0);
    return static_cast<std::size_t>(std::clamp(3 * 4 * area, double{1u << 20}, double{kThumbnailBudget}));
}

void fill_around(ImDrawList& painter, const ScreenRect& area, std::span<const ScreenRect> holes, ImU32 colour) {
    if (!(area.right > area.left && area.bottom > area.top)) return;
    std::vector<ScreenRect> inside;
    std::vector<float> edges{area.top, area.bottom};
    for (const ScreenRect& hole : holes) {
        const ScreenRect cut{std::max(hole.left, area.left), std::max(hole.top, area.top), std::min(hole.right, area.right),
                             std::min(hole.bottom, area.bottom)};
        if (!(cut.right > cut.left && cut.bottom > cut.top)) continue;
        inside.push_back(cut);
        edges.push_back(cut.top);
        edges.push_back(cut.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(inside.begin(), inside.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.left < b.left; });
    // Band by band, between every top and bottom edge, the runs no hole covers.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const float top = edges[i], bottom = edges[i + 1];
        float x = area.left;
        for (const ScreenRect& hole : inside) {
            if (hole.top > top || hole.bottom < bottom) continue;
            if (hole.left > x) painter.AddRectFilled({x, top}, {hole.left, bottom}, colour);
            x = std::max(x, hole.right);
        }
        if (area.right > x) painter.AddRectFilled({x, top}, {area.right, bottom}, colour);
    }
}

void paint_page(ImDrawList& painter, Document& doc, std::uint64_t page, const ScreenRect& rect, float scale,
                float pixels_per_point) {
    // The shadow only where it shows, at the right and bottom edges: with a software
    // rasteriser every layer drawn under the page costs as much as the page itself.
    const ImU32 shadow = IM_COL32(0, 0, 0, 40);
    painter.AddRectFilled({rect.right, rect.top + 3}, {rect.right + 2, rect.bottom + 3}, shadow);
    painter.AddRectFilled({rect.left + 2, rect.bottom}, {rect.right, rect.bottom + 3}, shadow);
    // The caller keeps the index below the page count; a slip shows a blank sheet, never a
    // read past the page list.
    const PageTexture* found = page < doc.pages.size() ? doc.page_textures.show(page) : nullptr;
    // An image of older bytes or at another scale is still better than a blank sheet while
    // its replacement is rendered. It is opaque: no sheet under it.
    if (found && found->texture) {
        ImVec2 end{rect.right, rect.bottom};
        // An image rendered for this very scale has whole pixels where the page's place on
        // screen has fractions: it is shown at its own size, a texel to a pixel (sampled
        // nearest, crisp), its last part pixel reaching less than a pixel past the sheet, and
        // whatever it falls short of is filled white. Any other image is stretched over the
        // page (and filtered).
        if (page < doc.pages.size() && pixels_per_point > 0) {
            auto [width, height] = displayed_size(doc.pages[page]);
            if (found->scale == render_scale(width, height, scale, pixels_per_point)) {
                const float pixel = 1.0f / pixels_per_point;
                end = {std::min(rect.right + pixel, rect.left + static_cast<float>(found->texture.width()) * pixel),
                       std::min(rect.bottom + pixel, rect.top + static_cast<float>(found->texture.height()) * pixel)};
            }
        }
        painter.AddImage(found->texture.id(), {rect.left, rect.top}, end);
        if (end.x < rect.right) painter.AddRectFilled({end.x, rect.top}, {rect.right, rect.bottom}, IM_COL32_WHITE);
        if (end.y < rect.bottom) painter.AddRectFilled({rect.left, end.y}, {end.x, rect.bottom}, IM_COL32_WHITE);
    } else {
        painter.AddRectFilled({rect.left, rect.top}, {rect.right, rect.bottom}, IM_COL32_WHITE);
    }
    if (page >= doc.pages.size()) return;
    ask_for_image(doc, page, found, scale, pixels_per_point);
}

void read_ahead_page(Document& doc, std::uint64_t page, float scale, float pixels_per_point, bool with_thumbnail) {
    if (page >= doc.pages.size() || !doc.pending.empty()) return;
    if (doc.held_page && doc.held_page->page == page) {
        if (image_is_current(doc, page, doc.held_page->generation, doc.held_page->scale, scale, pixels_per_point))
            return;
        let_held_page_go(doc);
    }
    if (!ask_for_image(doc, page, doc.page_textures.find(page), scale, pixels_per_point)) return;
    doc.read_ahead_asked = page;
    if (with_thumbnail) {
        request_thumbnail(doc, page, thumbnail_scale(doc.pages[page], pixels_per_point));
        return;
    }
    if (auto found = doc.thumbnails.find(page); found && found->generation == doc.generation) return;
    auto [width, height] = displayed_size(doc.pages[page]);
    std::erase_if(doc.owed_thumbnails, [&](const Document::OwedThumbnail& o) { return o.page == page; });
    doc.owed_thumbnails.push_back({page, doc.generation, render_scale(width, height, scale, pixels_per_point)});
    if (doc.owed_thumbnails.size() > kOwedThumbnails) doc.owed_thumbnails.pop_front();
}

float thumbnail_scale(const core::pdf::PageGeometry& page, float pixels_per_point) {
    auto [w, h] = displayed_size(page);
    return static_cast<float>(pixels_per_point * kThumbnailImageSide / std::max(std::max(w, h), 1.0));
}

ScreenPoint page_point_to_screen(const PagePlacement& placement, double x, double y) {
    const core::pdf::Rect& box = placement.geometry.crop_box;
    double u = 0, v = 0;
    switch (placement.geometry.rotation) {
        case 90: u = y - box.y0; v = x - box.x0; break;
        case 180: u = box.x1 - x; v = y - box.y0; break;
        case 270: u = box.y1 - y; v = box.x1 - x; break;
        default: u = x - box.x0; v = box.y1 - y; break;
    }
    return {placement.rect.left + static_cast<float>(u) * placement.scale,
            placement.rect.top + static_cast<float>(v) * placement.scale};
}

std::array<ScreenPoint, 4> page_rect_to_screen(const PagePlacement& placement, const std::array<double, 8>& points) {
    std::array<ScreenPoint, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = page_point_to_screen(placement, points[2 * i], points[2 * i + 1]);
    return out;
}

ScreenRect page_box_to_screen(const PagePlacement& placement, const core::pdf::Rect& box) {
    auto corners = page_rect_to_screen(placement, {box.x0, box.y0, box.x1, box.y0, box.x0, box.y1, box.x1, box.y1});
    ScreenRect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& p : corners) {
        out.left = std::min(out.left, p.x);
        out.top = std::min(out.top, p.y);
        out.right = std::max(out.right, p.x);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

}  // namespace ui::view
