/*
 * Turns a PDF's bytes into page content for the exports, and that content into ordered blocks or
 * plain text. for_each_page drives the work: page workers supply geometry, glyphs and painted
 * boxes, while a separate object model on the calling thread supplies the title and pictures and
 * places recognised words. read_pages gathers the same stream into one ExportSource. page_blocks
 * then takes the tables' glyphs out, finds paragraphs in the rest and merges everything by top
 * edge, and page_plain_text writes that order as lines. Glyph indices belong to one particular
 * text: a table cell's point into the page's full text, a paragraph's into the filtered text kept
 * in PageBlocks.
 */
#include "core/office/page_content.hpp"

#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/paragraph/attributes.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/records.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/save.hpp"
#include "core/render/pool.hpp"
#include "core/redact/blank.hpp"
#include "core/tables/bidi.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>

namespace core::office {

namespace {

// A JPEG a Word reader shows as it is: plain DCT data in gray or RGB, nothing remapped or masked.
bool plain_jpeg(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    // A one-element array means the same as a bare name. A longer chain such as Flate then DCT
    // stays an array and fails the next test, because its raw bytes are not yet a JPEG.
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    if (!filter.isName() || filter.getName() != "/DCTDecode") return false;
    // An absent colour space, an array such as ICCBased, or DeviceCMYK is refused here and takes
    // the decoding route instead.
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (!space.isName() || (space.getName() != "/DeviceRGB" && space.getName() != "/DeviceGray")) return false;
    return !dict.hasKey("/Decode") && !dict.hasKey("/SMask") && !dict.hasKey("/Mask");
}

// Interleaves the samples at 8 bits each: gray takes 1 channel, a stencil or gray with alpha 2,
// colour 3, colour with alpha 4. Expects one sample per pixel for gray and stencils, three for
// colour, and one alpha value per pixel where alpha is present.
std::optional<std::string> png_of(const redact::DecodedImage& image) {
    // Widened before multiplying: 70,000 by 70,000 is 4.9 billion, more than 32 bits hold.
    const std::size_t pixels = std::size_t(image.width) * image.height;
    const bool alpha = image.alpha.has_value() || image.mask;
    const bool gray = image.gray || image.mask;
    const std::size_t channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    std::vector<std::uint8_t> samples(pixels * channels);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* out = &samples[i * channels];
        if (image.mask) {
            // A stencil paints black where it is set and nothing elsewhere.
            out[0] = 0;
            // The stencil's sample becomes the alpha value. The continue matters, since a stencil
            // need not have an alpha plane to read below.
            out[1] = image.samples[i];
            continue;
        }
        if (gray) {
            out[0] = image.samples[i];
        } else {
            std::memcpy(out, &image.samples[i * 3], 3);
        }
        // Alpha is the last channel: index 1 beside gray, index 3 beside colour.
        if (alpha) out[channels - 1] = (*image.alpha)[i];
    }
    png_image png;
    // libpng's simplified API needs the structure zeroed and its version set before any call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = gray ? (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY) : (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
    png_alloc_size_t size = 0;
    // The first call only measures the encoded size, the second writes. The row stride of 0 tells
    // libpng the rows are packed without padding, which is how the loop above filled them.
    if (!png_image_write_get_memory_size(png, size, 0, samples.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, samples.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // The write call sets size to the bytes it really produced.
    out.resize(size);
    return out;
}

// An encoded picture ready to embed. The bytes are shared, so repeated placements point at one
// copy; width and height are the image's own pixels, not its size on the page.
struct PictureFile {
    std::shared_ptr<const std::string> data;
    bool jpeg = false;
    std::uint32_t width = 0, height = 0;
};

// One file per image object: a picture placed on many pages is converted once.
class PictureFiles {
public:
    std::optional<PictureFile> get(pdf::PdfDocument& doc, pdf::ObjectId id) {
        // A stored nullopt counts as found too, so a picture that failed once is not tried again
        // on later pages.
        if (auto found = files_.find(id); found != files_.end()) return found->second;
        std::optional<PictureFile> file;
        try {
            file = convert(doc.qpdf().getObject(id));
        } catch (const std::exception&) {
            // A picture that cannot be read is left out; the text still exports.
        }
        // Stored whatever the outcome, after the catch, so failures are remembered as well.
        files_.emplace(id, file);
        return file;
    }

private:
    // Passes a plain JPEG through byte for byte, with no loss from encoding it again; other images
    // are decoded and written as PNG.
    static std::optional<PictureFile> convert(QPDFObjectHandle image) {
        if (!image.isStream()) return std::nullopt;
        QPDFObjectHandle dict = image.getDict();
        if (plain_jpeg(dict)) {
            // Raw means still DCT-encoded, which is the JPEG file itself. The bytes are copied
            // into a string of their own, so they do not depend on the buffer. An absent /Width or
            // /Height is recorded as 0.
            auto raw = image.getRawStreamData();
            return PictureFile{std::make_shared<const std::string>(raw->getBuffer(), raw->getBuffer() + raw->getSize()),
                               true, static_cast<std::uint32_t>(pdf::integer_entry(dict, "/Width").value_or(0)),
                               static_cast<std::uint32_t>(pdf::integer_entry(dict, "/Height").value_or(0))};
        }
        auto decoded = redact::decode_image(image);
        if (!decoded) return std::nullopt;
        auto png = png_of(*decoded);
        if (!png) return std::nullopt;
        return PictureFile{std::make_shared<const std::string>(std::move(*png)), false, decoded->width,
                           decoded->height};
    }

    // Object ids are unique within one document, so an instance must serve a single document.
    // Entries stay until the instance goes, so memory grows with the number of distinct pictures.
    std::map<pdf::ObjectId, std::optional<PictureFile>> files_;
};

// Most of the page's words are recognised ones or an invisible layer over a scan.
bool read_from_scan(const render::PageText& text) {
    // Counts glyphs rather than words, leaving out single spaces. With 120 hidden and 15 shown the
    // page is a scan; a tie, or a page with no glyphs, is not.
    std::size_t hidden = 0, shown = 0;
    for (const auto& g : text.glyphs) {
        if (g.text == " ") continue;
        ++(g.invisible || g.recognised ? hidden : shown);
    }
    return hidden > shown;
}

std::vector<PagePicture> page_pictures(pdf::PdfDocument& doc, std::size_t page, const render::DisplayGeometry& geometry,
                                       bool scanned, PictureFiles& files) {
    std::vector<PagePicture> out;
    auto placed = content::page_images(doc, page);
    // When the placements cannot be read the page goes out without pictures, and the export
    // carries on.
    if (!placed) return out;
    // Half of this is the limit for scans: on a 612 by 792 page, a picture over 242,352 square
    // units is dropped from a scanned page, while a 300 by 400 photo (120,000) stays.
    const double page_area = geometry.width * geometry.height;
    for (const auto& image : *placed) {
        pdf::Rect box = pdf::kNoBounds;
        for (const auto& corner : image.quad) box = pdf::unite(box, corner);
        // One infinite or NaN coordinate makes the whole sum non-finite, so a single test covers
        // all four. Boxes thinner than one unit are skipped before any decoding is spent on them.
        if (!std::isfinite(box.x0 + box.y0 + box.x1 + box.y1) || box.width() < 1 || box.height() < 1) continue;
        // On a page read by recognition the picture covering it is the scan itself, which the
        // recognised words stand for.
        if (scanned && box.width() * box.height() > 0.5 * page_area) continue;
        auto file = files.get(doc, image.id);
        if (!file) continue;
        out.push_back({file->data, file->jpeg, file->width, file->height, box});
    }
    return out;
}

}  // namespace

pdf::CoreResult<pdf::SharedBytes> readable_bytes(pdf::SharedBytes bytes,
                                                                   std::optional<std::string_view> password) {
    // The encryption dictionary is named in the trailer or the cross-reference stream's
    // dictionary, neither of which is ever compressed.
    if (!password && bytes->find("/Encrypt") == std::string::npos) return bytes;
    // The name may also turn up in ordinary content, which costs a parse but does no harm: the
    // check below then returns the original bytes.
    auto opened = pdf::open_pdf(*bytes, password);
    if (!opened) return std::unexpected(opened.error());
    if (!opened->was_encrypted) return bytes;
    // for_each_page opens its bytes without a password, so an encrypted document has to be
    // rewritten before it gets there.
    auto plain = pdf::serialize_pdf(opened->document);
    if (!plain) return std::unexpected(plain.error());
    return std::make_shared<const std::string>(std::move(*plain));
}

pdf::CoreResult<std::optional<std::string>> for_each_page(const pdf::SharedBytes& bytes,
                                                          const ScanWordsByPage& words, Detail detail,
                                                          const std::function<bool()>& cancelled,
                                                          const std::function<void(PageContent&&)>& take) {
    // Only the page count is read here; the workers parse the bytes for themselves, so this
    // parse is let go at once rather than held through the whole export.
    std::size_t count = 0;
    {
        auto display = render::load_for_display(bytes);
        if (!display) return std::unexpected(display.error());
        count = display->page_count();
    }
    // The object model places recognised words and finds the pictures and the title.
    std::optional<pdf::OpenedPdf> model;
    // Stays empty when no object model is opened, so the later tests of page against its size also
    // keep the empty model from being dereferenced.
    std::vector<pdf::ObjectId> ids;
    std::string title;
    // Plain text without recognised words needs nothing from the object model, so the second parse
    // is skipped and the title comes back empty.
    if (detail != Detail::Text || !words.empty()) {
        auto opened = pdf::open_pdf(*bytes, std::nullopt);
        if (!opened) return std::unexpected(opened.error());
        model = std::move(*opened);
        ids = pdf::page_ids(model->document);
        try {
            title = pdf::info_text(model->document.trailer().getKey("/Info"), "Title").value_or("");
        } catch (const std::exception&) {
            // A damaged Info dictionary only costs the title.
        }
    }
    PictureFiles files;
    // What the renderer reads of each page comes from the page workers, in page order; the
    // object model's part stays on this thread.
    struct Rendered {
        // Geometry and text are filled at every detail level; painted stays empty for
        // Detail::Text, which finds no tables.
        render::DisplayGeometry geometry;
        render::PageText text;
        std::vector<pdf::Rect> painted;
    };
    // Runs on the worker threads, so it captures detail by value and touches none of the loop's
    // state. The span's first document is the one parsed from the single byte buffer given to the
    // run.
    auto work = [detail](std::span<render::DisplayDocument> shown, std::size_t page) -> pdf::CoreResult<Rendered> {
        Rendered r;
        auto geometry = render::display_geometry(shown[0], page);
        if (!geometry) return std::unexpected(geometry.error());
        r.geometry = *geometry;
        auto text = render::page_text(shown[0], page);
        if (!text) return std::unexpected(text.error());
        r.text = std::move(*text);
        if (detail != Detail::Text) {
            auto painted = render::painted_boxes(shown[0], page);
            if (!painted) return std::unexpected(painted.error());
            r.painted = std::move(*painted);
        }
        return r;
    };
    render::PageRun<Rendered> pages({bytes}, count, work, {.thread_name = "export pages"});
    for (std::size_t page = 0; page < count; ++page) {
        // Asked once per page, before waiting for its result. An empty optional means cancelled,
        // as distinct from an empty title; pages already handed to take are not called back, here
        // or on an error.
        if (cancelled()) return std::optional<std::string>{};
        auto rendered = pages.next();
        // Two layers: no result at all from the run is an internal error, while a result holding
        // an error is the page's own failure and is passed on.
        if (!rendered) return std::unexpected(pdf::CoreError::internal());
        if (!*rendered) return std::unexpected(rendered->error());
        PageContent content;
        content.geometry = (*rendered)->geometry;
        content.text = std::move((*rendered)->text);
        // Measured on the glyphs the renderer read, before recognised words may replace them. A
        // page with no such lines falls back to its display rotation.
        content.rotation = reading_rotation(content.text, paragraph::display_rotation_tenths(content.geometry.rotation));
        if (auto found = words.find(page); found != words.end() && found->second && page < ids.size())
            content.text = ocr::page_text_from_words(content.text, *found->second,
                                                     pdf::page_geometry(model->document, ids[page]));
        // Must come before the loop below clears the flags it counts; afterwards no page would
        // look scanned.
        const bool scanned = read_from_scan(content.text);
        // The paragraph finder passes over hidden glyphs, which suits editing; for an export
        // the words of a scan are the page's words.
        for (auto& glyph : content.text.glyphs) glyph.invisible = glyph.recognised = false;
        // Runs once the text is final, because the cells record glyph indices into it. Adding,
        // removing or reordering glyphs after this would make them point at the wrong ones.
        if (detail != Detail::Text) content.tables = tables::find_tables(content.text, (*rendered)->painted);
        if (detail == Detail::Pictures && page < ids.size())
            content.pictures = page_pictures(model->document, page, content.geometry, scanned, files);
        take(std::move(content));
    }
    return std::optional<std::string>{std::move(title)};
}

// Holds every page in memory at once, unlike for_each_page, which hands each one on. An error or a
// cancel discards the pages gathered so far.
pdf::CoreResult<std::optional<ExportSource>> read_pages(const pdf::SharedBytes& bytes,
                                                        const ScanWordsByPage& words, Detail detail,
                                                        const std::function<bool()>& cancelled) {
    ExportSource source;
    auto title = for_each_page(bytes, words, detail, cancelled,
                               [&source](PageContent&& page) { source.pages.push_back(std::move(page)); });
    // The result has three states, unwrapped in order: an error, a cancelled run, then the title.
    if (!title) return std::unexpected(title.error());
    if (!*title) return std::optional<ExportSource>{};
    source.title = std::move(**title);
    return std::optional<ExportSource>{std::move(source)};
}

// A vote by glyph count: each line votes for its direction, in tenths of a degree, with as many
// votes as it has glyphs. With 80 glyphs one way and 20 another, 160 > 100 and the first wins; at
// 50 and 50 neither passes and the display rotation is used.
std::uint32_t reading_rotation(const render::PageText& text, std::uint32_t display) {
    std::map<std::uint32_t, std::size_t> glyphs_by_direction;
    std::size_t total = 0;
    for (const auto& line : text.lines) {
        // Adding up the glyphs' baseline edges gives the line one direction in which wide glyphs
        // weigh more and small wobbles even out.
        double dx = 0, dy = 0;
        std::size_t n = 0;
        for (std::size_t i = line.start; i < std::min(line.end, text.glyphs.size()); ++i) {
            const auto& q = text.glyphs[i].quad;
            dx += q[1].x - q[0].x;
            dy += q[1].y - q[0].y;
            ++n;
        }
        // A line without glyphs has no direction, and must not add an entry to the map.
        if (n == 0) continue;
        glyphs_by_direction[paragraph::angle_tenths(dx, dy)] += n;
        total += n;
    }
    // At most one direction can hold more than half the glyphs, so the map's order does not affect
    // the answer.
    for (const auto& [direction, n] : glyphs_by_direction)
        if (2 * n > total) return direction;
    return display;
}

render::PageText text_outside_tables(const PageContent& page) {
    std::unordered_set<std::size_t> taken;
    for (const auto& table : page.tables)
        for (const auto& row : table.rows)
            for (const auto& cell : row) taken.insert(cell.glyphs.begin(), cell.glyphs.end());
    // Without table glyphs the text is returned whole, indices unchanged.
    if (taken.empty()) return page.text;
    render::PageText out;
    for (const auto& line : page.text.lines) {
        render::TextLine kept = line;
        // The line keeps its other properties but gets a new range. If a table owns glyphs 3 to 5
        // of a first line spanning 0 to 10, the kept line spans 0 to 7.
        kept.start = out.glyphs.size();
        for (std::size_t g = line.start; g < line.end && g < page.text.glyphs.size(); ++g)
            if (!taken.contains(g)) out.glyphs.push_back(page.text.glyphs[g]);
        kept.end = out.glyphs.size();
        // A line lying wholly inside a table leaves nothing and is dropped.
        if (kept.end > kept.start) out.lines.push_back(kept);
    }
    return out;
}

PageBlocks page_blocks(const PageContent& page) {
    PageBlocks out;
    out.text = text_outside_tables(page);
    // The paragraphs index into out.text, not page.text, which is why both travel together in the
    // result.
    out.paragraphs = paragraph::find_paragraphs(out.text, page.rotation);
    std::vector<Block> others;
    for (std::size_t i = 0; i < page.tables.size(); ++i) {
        const auto& t = page.tables[i];
        others.push_back({Block::Table, display_top(page.geometry, t.box), i});
    }
    for (std::size_t i = 0; i < page.pictures.size(); ++i) {
        const auto& p = page.pictures[i];
        others.push_back({Block::Picture, display_top(page.geometry, p.box), i});
    }
    // Tables were added first, so the stable sort puts a table before a picture with the same top.
    std::stable_sort(others.begin(), others.end(), [](const Block& a, const Block& b) { return a.top < b.top; });
    std::size_t next = 0;
    for (std::size_t i = 0; i < out.paragraphs.size(); ++i) {
        const auto& b = out.paragraphs[i].bbox;
        // Paragraphs keep the finder's order; a table or picture goes in before the first
        // paragraph whose top is level with or below its own. With paragraphs at -700 and -400 and
        // a table at -500, the order is paragraph, table, paragraph.
        const double top = display_top(page.geometry, b);
        while (next < others.size() && others[next].top <= top) out.order.push_back(others[next++]);
        out.order.push_back({Block::Paragraph, top, i});
    }
    while (next < others.size()) out.order.push_back(others[next++]);
    return out;
}

CellLook cell_look(const render::PageText& text, const std::vector<std::size_t>& glyphs, double left, double right) {
    CellLook look;
    std::size_t counted = 0, bold = 0, italic = 0;
    // Starts crossed over, at the opposite edges, so that the glyphs' corners pull both ends in to
    // the text's real extent.
    double x0 = right, x1 = left;
    for (std::size_t g : glyphs) {
        if (g >= text.glyphs.size()) continue;
        const auto& glyph = text.glyphs[g];
        if (glyph.text.empty() || glyph.text == " ") continue;
        ++counted;
        bold += glyph.style.bold;
        italic += glyph.style.italic;
        for (const auto& corner : glyph.quad) {
            x0 = std::min(x0, corner.x);
            x1 = std::max(x1, corner.x);
        }
    }
    // A cell with no visible glyphs keeps the default look.
    if (counted == 0) return look;
    // A strict majority: 6 bold glyphs of 10 make the cell bold, 5 do not.
    look.bold = bold * 2 > counted;
    look.italic = italic * 2 > counted;
    // In a cell from 100 to 300 the slack is 20. Text from 170 to 232 leaves 70 and 68, so it is
    // centred; text from 240 to 296 leaves 140 and 4, so it is right-aligned. Other cases keep the
    // default alignment.
    const double width = right - left, before = x0 - left, after = right - x1;
    // Gaps of less than a tenth of the cell (or three points) count as touching its edge.
    const double slack = std::max(3.0, 0.1 * width);
    if (before > slack && after > slack && std::abs(before - after) < slack) look.alignment = "center";
    else if (before > slack && after <= slack) look.alignment = "right";
    return look;
}

namespace {

// One line of a paragraph as the text export writes it.
std::string line_words(const render::PageText& text, const std::vector<std::size_t>& line, bool right_to_left) {
    const auto& glyphs = text.glyphs;
    std::vector<std::size_t> kept;
    // Visible glyphs accepted so far, for spotting repeats. At size 12 a same-text glyph within
    // 0.96 units counts as a repeat, while the second l of "all" lies further off and stays.
    // Blanks are not compared.
    std::vector<const render::Glyph*> placed;
    for (std::size_t index : line) {
        if (index >= glyphs.size()) continue;
        const render::Glyph& g = glyphs[index];
        const bool blank = g.text.empty() || g.text == " " || g.text == "\u00A0";
        // The same glyph painted again (fake bold, shadows) is read once.
        const bool again = !blank && std::any_of(placed.begin(), placed.end(), [&](const render::Glyph* p) {
            return p->text == g.text && std::hypot(p->quad[0].x - g.quad[0].x, p->quad[0].y - g.quad[0].y) < 0.08 * g.size;
        });
        if (again) continue;
        if (!blank) placed.push_back(&g);
        kept.push_back(index);
    }
    if (right_to_left) {
        std::string words = tables::right_to_left_text(text, tables::placed_left_to_right(text, kept));
        std::replace(words.begin(), words.end(), '\n', ' ');
        const auto first = words.find_first_not_of(' ');
        // An all-blank line ends here, so the trimming below has at least one other character to
        // find.
        if (first == std::string::npos) return {};
        words.erase(0, first);
        words.erase(words.find_last_not_of(' ') + 1);
        return words;
    }
    std::string words;
    const render::Glyph* previous = nullptr;
    bool blank = false;
    for (std::size_t index : kept) {
        const render::Glyph& g = glyphs[index];
        if (g.text.empty() || g.text == " " || g.text == "\u00A0") {
            // A blank is only noted and is written before the next visible glyph. Runs of blanks
            // thus become one space, and leading or trailing ones vanish.
            blank = previous != nullptr;
            continue;
        }
        if (previous) {
            // The gap along this glyph's baseline from the end of the one before.
            const double bx = g.quad[1].x - g.quad[0].x, by = g.quad[1].y - g.quad[0].y;
            const double length = std::hypot(bx, by);
            // Projecting onto the baseline makes the gap hold for rotated lines too. Between
            // glyphs of size 10, a gap of 2.5 gives a space and 0.4 does not; overlapping glyphs
            // give a negative gap and no space.
            const double gap = length > 0 ? ((g.quad[0].x - previous->quad[1].x) * bx + (g.quad[0].y - previous->quad[1].y) * by) / length : 0;
            if (blank || gap > 0.1 * std::max(g.size, previous->size)) words += ' ';
        }
        words += g.text;
        previous = &g;
        blank = false;
    }
    return words;
}

// A table row by row: its cells' texts parted by tabs, a cell's own lines joined by spaces.
void append_table_text(std::string& out, const tables::Table& table) {
    for (const auto& row : table.rows) {
        std::string line;
        std::size_t kept = 0;
        for (const auto& cell : row) {
            // A covered cell takes no column: A, covered, B is written as A, one tab, B.
            if (cell.covered) continue;
            // The count keeps the tab after an empty first cell, where the line itself is still
            // empty.
            if (!line.empty() || kept > 0) line += '\t';
            ++kept;
            std::string text = cell.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            line += text;
        }
        // Drops the tabs of empty cells at the row's end. If the row holds nothing but tabs, npos
        // + 1 wraps to 0 and the whole line is erased, so the row is skipped.
        line.erase(line.find_last_not_of('\t') + 1);
        if (line.empty()) continue;
        out += line;
        out += '\n';
    }
}

}  // namespace

std::string page_plain_text(const PageContent& page) {
    // Each paragraph that has text becomes one output line, and so does each table row that has
    // any; pictures are passed over.
    const PageBlocks blocks = page_blocks(page);
    std::string out;
    for (const auto& block : blocks.order) {
        if (block.kind == Block::Table) {
            append_table_text(out, page.tables[block.index]);
            continue;
        }
        if (block.kind != Block::Paragraph) continue;
        const auto& found = blocks.paragraphs[block.index];
        // Decided once for the whole paragraph, so a line of mostly Latin words inside a
        // right-to-left paragraph is still ordered like its neighbours.
        const bool right_to_left = tables::mostly_right_to_left(found.text);
        std::string text;
        for (const auto& line : found.lines) {
            const std::string words = line_words(blocks.text, line, right_to_left);
            if (!words.empty()) paragraph::append_line_text(text, words);
        }
        if (text.empty()) continue;
        out += text;
        out += '\n';
    }
    return out;
}

// A sort key that grows down the page as displayed. PDF y runs upward, so an unrotated page uses
// the negated top edge: 700 gives -700, ahead of -500. A 90 degree clockwise turn brings the left
// edge to the top, 180 the bottom edge and 270 the right edge. Keys compare only within one page.
double display_top(const render::DisplayGeometry& geometry, const pdf::Rect& box) {
    switch (geometry.rotation) {
        case 90: return box.x0;
        case 180: return box.y0;
        case 270: return -box.x1;
        default: return -box.y1;
    }
}

}  // namespace core::office
