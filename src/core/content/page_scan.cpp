/*
 * Reads pages without changing them: lists the pictures they draw, estimates whether text
 * recognition is worthwhile, and computes a fingerprint that shows whether a page has changed.
 * Lists and summaries share one path, in which the page's content bytes are walked by a visitor
 * that records each picture with the matrix in force. The summary's visitor extends the one for
 * pictures with counts, so a single walk yields both. Fingerprints take the undivided content
 * bytes instead, and feed them with the page geometry and the XObjects into an incremental hasher.
 * Helpers also write and recognise the marked-content tag that carries a signature's matrix.
 */
#include "core/content/page_scan.hpp"

#include "core/base/utf.hpp"
#include "core/content/walk.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/page_geometry.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace core::content {

namespace {

// The images a "Do" of the content itself draws: a stream whose own Subtype is /Image.
class ImageLister : public content::ContentVisitor {
public:
    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        if (!step.xobject || step.xobject->kind != content::XObjectKind::Image) return {};
        try {
            QPDFObjectHandle image = step.xobject->object;
            auto dict = image.getDict();
            if (dict.getKey("/Subtype").isIndirect()) return {};
            PlacedImage placed;
            placed.name = step.xobject->name;
            placed.op_index = step.index;
            placed.id = image.getObjGen();
            placed.matrix = state.ctm;
            // An image fills the unit square of its own space, so the matrix alone places it. With
            // [200 0 0 100 50 60] the corners become (50,60), (250,60), (250,160) and (50,160).
            placed.quad = image_placement_quad({pdf::Point{0, 0}, {1, 0}, {1, 1}, {0, 1}}, state.ctm);
            // A missing size is stored as 0, so users of the list must not divide by it unchecked.
            placed.width = static_cast<int32_t>(pdf::integer_entry(dict, "/Width").value_or(0));
            placed.height = static_cast<int32_t>(pdf::integer_entry(dict, "/Height").value_or(0));
            images.push_back(std::move(placed));
        } catch (const std::exception&) {
            // a picture whose dictionary cannot be read is not offered for editing
        }
        return {};
    }

    std::vector<PlacedImage> images;
};

// The pictures and, besides, the operations and those that show text.
class ScanCounter : public ImageLister {
public:
    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        ++operations;
        const Operator op = step.operation.op;
        if (op == Operator::Tj || op == Operator::TJ || op == Operator::Quote || op == Operator::DoubleQuote) ++text_operators;
        // The base class has to be called explicitly, or the images list would stay empty.
        return ImageLister::operation(step, state);
    }

    std::size_t operations = 0;
    unsigned text_operators = 0;
};

std::vector<PlacedImage> images_of(pdf::PdfDocument& doc, pdf::ObjectId page,
                                   const std::vector<content::ContentOperation>& operations) {
    auto resources = pdf::inherited_attribute(doc, page, "/Resources");
    ImageLister lister;
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(operations, resources ? *resources : QPDFObjectHandle::newNull(), lister);
    // A member of a local object is not moved implicitly on return; without std::move the list
    // would be copied.
    return std::move(lister.images);
}

}  // namespace

// Corners are mapped one by one and keep their order, so a rotated or skewed picture keeps its
// true outline, which a bounding box would lose.
Quad image_placement_quad(const Quad& points, const pdf::Matrix& m) {
    Quad out;
    for (size_t i = 0; i < 4; ++i) out[i] = pdf::transform_point(m, points[i]);
    return out;
}

// For the identity matrix the property list holds [1 0 0 1 0 0]. The caller must close the mark
// with "EMC". Numbers pass through write_number, so signature_mark_matrix may read back slightly
// rounded values.
std::string signature_mark_open(const pdf::Matrix& matrix) {
    std::string out = "/" + std::string(kSignatureTag) + " <</" + std::string(kSignatureMatrixKey) + " [";
    const char* gap = "";
    for (double v : {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}) out += gap + pdf::write_number(v), gap = " ";
    return out + "]>> BDC\n";
}

std::optional<pdf::Matrix> signature_mark_matrix(const ContentOperation& operation) {
    if (operation.op != Operator::BDC || operation.operands.size() != 2) return std::nullopt;
    const std::string* tag = operation.operands[0].name();
    const auto* properties = operation.operands[1].dictionary();
    if (!tag || *tag != kSignatureTag || !properties) return std::nullopt;
    // Duplicate keys are kept by the parser, so an unusable entry does not end the search; the
    // first one holding a valid matrix wins.
    for (const auto& [key, value] : *properties) {
        if (key != kSignatureMatrixKey || !value.array()) continue;
        // operands_matrix looks at the first six values only, so the size test is what refuses an
        // array of seven.
        if (auto m = operands_matrix(*value.array()); m && value.array()->size() == 6) return m;
    }
    return std::nullopt;
}

pdf::CoreResult<std::vector<PlacedImage>> page_images(pdf::PdfDocument& doc, size_t page_index) {
    auto page = page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    // The operations point into the bytes, which must outlive them.
    const std::string bytes = content::page_content_bytes(doc, *page);
    return images_of(doc, *page, content::parse_content(bytes));
}

ScanSummary page_scan_summary(pdf::PdfDocument& doc, size_t page_index) {
    auto page = page_id(doc, page_index);
    // A page that cannot be found gives a default summary, not an error.
    if (!page) return {};
    return page_scan_summary(doc, *page);
}

ScanSummary page_scan_summary(pdf::PdfDocument& doc, pdf::ObjectId page) {
    ScanSummary summary;
    const pdf::PageGeometry geometry = pdf::page_geometry(doc, page);
    const std::string bytes = content::page_content_bytes(doc, page);
    // Walked as it is parsed: the reader scans every page, and a drawing's list of operations
    // would be ten times its bytes.
    auto resources = pdf::inherited_attribute(doc, page, "/Resources");
    ScanCounter counter;
    (void)content::walk_content_streamed(bytes, resources ? *resources : QPDFObjectHandle::newNull(), counter);
    summary.text_operator_count = counter.text_operators;
    summary.no_content = counter.operations == 0;

    const pdf::Rect& crop = geometry.crop_box;
    double covered = 0;
    // Shares are added up per picture, so overlapping pictures count more than once, and a rotated
    // one counts with its whole bounding box. On a 600 by 800 page, a 600 by 500 picture gives
    // 300000 / 480000 = 0.625.
    for (const auto& image : counter.images) {
        pdf::Rect box = transformed_bbox(image.matrix, {0, 0, 1, 1});
        double x0 = std::max(box.x0, crop.x0), y0 = std::max(box.y0, crop.y0);
        double x1 = std::min(box.x1, crop.x1), y1 = std::min(box.y1, crop.y1);
        // Both sides must be tested: for a picture outside the crop box in both directions, two
        // negative lengths would multiply to a positive area.
        if (x1 > x0 && y1 > y0) covered += (x1 - x0) * (y1 - y0);
    }
    // An empty or inverted crop box counts as area 1, which keeps the division defined.
    double area = std::max(1.0, std::max(0.0, crop.x1 - crop.x0) * std::max(0.0, crop.y1 - crop.y0));
    summary.picture_share = std::min(1.0, covered / area);
    return summary;
}

bool has_non_white_space(std::string_view utf8) {
    // A bad byte is U+FFFD, which is not white space.
    for (size_t i = 0; i < utf8.size();) {
        const base::Utf8At at = base::utf8_at(utf8, i);
        if (!u_isUWhiteSpace(static_cast<UChar32>(at.c))) return true;
        i = at.next;
    }
    return false;
}

// The order of the tests decides. Eight invisible characters rule recognition out even on a fully
// pictured page, while half a page of pictures asks for it however much visible text there is.
// Otherwise a page with content needs it below eight in total: 3 visible and 4 invisible do, 5 and
// 3 do not.
bool text_recognition_needed(double picture_share, bool no_content, size_t visible, size_t invisible) {
    if (invisible > 7) return false;  // the page already carries an invisible text layer
    if (picture_share >= 0.5) return true;
    return !no_content && visible + invisible < 8;
}

// ---- Fingerprints -------------------------------------------------------------------

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round. Each line works on what the lines before it left, so their order is part of
// the result, and the additions are meant to wrap.
void sip_round(uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13) ^ v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17) ^ v[2];
    v[2] = rotl(v[2], 32);
}

}  // namespace

// One round per eight-byte block, with the block mixed in before and after it.
void PageHasher::block(uint64_t m) {
    v_[3] ^= m;
    sip_round(v_);
    v_[0] ^= m;
}

// The result depends on the bytes and not on how calls divide them. Between calls, tail_ holds the
// last length_ % 8 bytes, lowest first, with zeros above. After "abc" it is 0x636261; "defgh" then
// completes the same block that "abcdefgh" would give at once.
void PageHasher::write(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    // Bytes into the unfinished block until it is whole, then whole blocks, then the rest.
    while (n > 0 && length_ % 8 != 0) {
        tail_ |= uint64_t{*p++} << (8 * (length_ % 8));
        --n;
        if (++length_ % 8 == 0) {
            block(tail_);
            // Later bytes are combined with OR, so old bits must be cleared first.
            tail_ = 0;
        }
    }
    for (; n >= 8; n -= 8, p += 8, length_ += 8) {
        uint64_t m = 0;
        // Assembled from the highest byte down, so the value is the same on machines of either
        // byte order.
        for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
        block(m);
    }
    for (; n > 0; --n, ++length_) tail_ |= uint64_t{*p++} << (8 * (length_ % 8));
}

namespace {

// The view points into buf, which must outlive it. The 16-bit value 0x0102 becomes the bytes 02 01
// on every machine.
template <class T>
std::string_view little_endian(T v, unsigned char (&buf)[sizeof(T)]) {
    for (size_t i = 0; i < sizeof(T); ++i) buf[i] = static_cast<unsigned char>(v >> (8 * i));
    return {reinterpret_cast<const char*>(buf), sizeof(T)};
}

}  // namespace

void PageHasher::write_u64(uint64_t v) {
    unsigned char buf[8];
    write(little_endian(v, buf));
}

void PageHasher::write_u32(uint32_t v) {
    unsigned char buf[4];
    write(little_endian(v, buf));
}

void PageHasher::write_u16(uint16_t v) {
    unsigned char buf[2];
    write(little_endian(v, buf));
}

// The bit pattern is hashed, so 0.0 and -0.0 give different results although they compare equal.
void PageHasher::write_f64(double v) { write_u64(std::bit_cast<uint64_t>(v)); }

// Works on a copy of the state, so finishing does not disturb the hasher and more can be written
// afterwards.
uint64_t PageHasher::finish() {
    uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    // The tail fills at most seven bytes, which leaves the top one for the length modulo 256.
    // After 11 bytes, the low three hold the tail and the top one holds 11.
    const uint64_t last = tail_ | (length_ << 56);
    v[3] ^= last;
    sip_round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

namespace {

void hash_stored_data(PageHasher& hasher, QPDFObjectHandle stream) {
    std::string data;
    try {
        data = pdf::buffer_string(stream.getRawStreamData());
    } catch (const std::exception&) {
        // hashed as empty: the same damaged stream gives the same print
    }
    // The length goes first so that neighbouring fields cannot trade bytes: "ab" then "c" differs
    // from "a" then "bc".
    hasher.write_u64(data.size());
    hasher.write(data);
}

}  // namespace

void hash_page_resources(pdf::PdfDocument& doc, std::optional<QPDFObjectHandle> resources, int depth,
                         std::set<pdf::ObjectId>& visited, PageHasher& hasher) {
    if (!resources) return;
    try {
        auto dict = pdf::follow_references(*resources);
        if (!dict.isDictionary()) return;
        auto xobjects = pdf::follow_references(dict.getKey("/XObject"));
        if (!xobjects.isDictionary()) return;
        // The map is sorted by key, so the order in which the file lists the names has no effect.
        for (const auto& [key, value] : xobjects.getDictAsMap()) {
            std::string_view name = std::string_view(key).substr(1);
            hasher.write_u64(name.size());
            hasher.write(name);
            if (!value.isIndirect()) continue;
            pdf::ObjectId id = value.getObjGen();
            hasher.write_u32(static_cast<uint32_t>(id.getObj()));
            hasher.write_u16(static_cast<uint16_t>(id.getGen()));
            // The id is already hashed by now, so a second use still counts, but its data is read
            // once. This also ends the recursion when forms refer to each other in a circle.
            if (!visited.insert(id).second) continue;
            auto object = doc.qpdf().getObject(id);
            if (!object.isStream()) continue;
            hash_stored_data(hasher, object);
            auto stream_dict = object.getDict();
            for (const char* entry : {"/Width", "/Height", "/Matrix", "/BBox", "/SMask", "/Mask"}) {
                if (!stream_dict.hasKey(entry)) continue;
                auto v = stream_dict.getKey(entry);
                // A reference unparses to its number, such as "12 0 R", which says nothing of a
                // mask's contents; hence the stream's data is added below.
                hasher.write(v.unparse());
                hasher.write("\xFF");
                if (v.isIndirect() && v.isStream()) hash_stored_data(hasher, v);
            }
            // The page's resources are depth 0 and the deepest ones hashed are depth 4.
            if (depth <= 3 && stream_dict.hasKey("/Resources"))
                hash_page_resources(doc, stream_dict.getKey("/Resources"), depth + 1, visited, hasher);
        }
    } catch (const std::exception&) {
        // resources that cannot be read add nothing more to the print
    }
}

uint64_t page_fingerprint(pdf::PdfDocument& doc, size_t page_index) {
    auto page = page_id(doc, page_index);
    // 0 stands for a page that cannot be found.
    if (!page) return 0;
    return page_fingerprint(doc, *page);
}

// The order and width of the writes are part of the print: after a change to either, prints kept
// from earlier would no longer match. Content is hashed decoded, XObject data as stored.
uint64_t page_fingerprint(pdf::PdfDocument& doc, pdf::ObjectId page) {
    PageHasher hasher;
    const pdf::PageGeometry geometry = pdf::page_geometry(doc, page);
    const pdf::Rect& crop = geometry.crop_box;
    for (double v : {crop.x0, crop.y0, crop.x1, crop.y1}) hasher.write_f64(v);
    hasher.write_u32(static_cast<uint32_t>(geometry.rotation));
    const std::string bytes = content::page_content_bytes(doc, page);
    hasher.write_u64(bytes.size());
    hasher.write(bytes);
    // A new set for each page keeps its print independent of which pages were hashed before.
    std::set<pdf::ObjectId> visited;
    hash_page_resources(doc, pdf::inherited_attribute(doc, page, "/Resources"), 0, visited, hasher);
    return hasher.finish();
}

}  // namespace core::content
