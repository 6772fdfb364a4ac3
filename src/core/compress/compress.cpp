#include "core/compress/compress.hpp"

#include "core/content/codec.hpp"
#include "core/content/content.hpp"
#include "core/content/walk.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/Pipeline.hh>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <expected>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace core::compress {

namespace {

constexpr std::uint64_t kMaxPixels = 200'000'000;
constexpr long kJpegMemory = 512L << 20;
constexpr std::int64_t kMaxReserve = 64LL << 20;
// More rarely helps: decoding and resampling are bound by memory.
constexpr std::size_t kMaxWorkers = 4;


// Appends whatever the object model pipes to it.
class StringSink : public Pipeline {
public:
    explicit StringSink(std::string& out) : Pipeline("stream bytes", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override { out_.append(reinterpret_cast<const char*>(data), len); }
    void finish() override {}

private:
    std::string& out_;
};

// ---- Measuring

using Corners = std::array<std::array<double, 2>, 4>;

// Every image drawn by the content, entering form XObjects with their matrices.
struct PlacementLister : content::ContentVisitor {
    std::function<void(pdf::ObjectId, const Corners&)> placed;

    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        if (!step.xobject || step.xobject->kind != content::XObjectKind::Image) return {};
        Corners corners;
        const pdf::Point unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            auto p = pdf::transform_point(state.ctm, unit[i]);
            corners[i] = {p.x, p.y};
        }
        QPDFObjectHandle image = step.xobject->object;
        placed(image.getObjGen(), corners);
        return {};
    }
    // An unreadable form is passed over.
    bool enter_form(const content::WalkStep&, const content::WalkState&) override { return true; }
};

// ---- Selecting

struct Picture {
    std::vector<std::uint8_t> samples;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 0;
};

// What the document's thread reads of a picture the level would change: enough for a worker
// to decode and shrink it without touching the document.
struct PictureJob {
    pdf::ObjectId id;
    NeededPixels needed;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 0;
    bool was_jpeg = false;
    // A soft mask that lets anything through keeps the picture lossless; a fully opaque one
    // has no edge a JPEG could blur, and does not count.
    bool has_soft_mask = false;
    bool drop_colour_key = false;  // a /Mask the soft mask overrides
    enum class Coding { samples, flate, jpeg } coding = Coding::samples;
    std::string data;             // as `coding` says
    std::size_t stored_size = 0;  // the stream's bytes as stored
};

struct Unreadable {};

// The new stream of a picture, made by a worker.
struct Replacement {
    std::string data;
    enum class Filter { none, flate, dct } filter = Filter::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool to_gray = false;
    bool drop_colour_key = false;
};

// 1 gray, 3 RGB, 0 anything else.
unsigned colour_components(QPDFObjectHandle space) {
    space = pdf::follow_references(space);
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/CalGray" || name == "/G") return 1;
        if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/RGB") return 3;
        return 0;
    }
    if (!space.isArray() || space.getArrayNItems() == 0) return 0;
    auto family = pdf::name_value(space.getArrayItem(0));
    if (!family) return 0;
    if (*family == "CalGray") return 1;
    if (*family == "CalRGB") return 3;
    if (*family == "ICCBased" && space.getArrayNItems() >= 2) {
        auto profile = pdf::follow_references(space.getArrayItem(1));
        if (!profile.isStream()) return 0;
        auto n = pdf::integer_entry(profile.getDict(), "/N");
        if (n == 1) return 1;
        if (n == 3) return 3;
    }
    return 0;
}

// /Width and /Height when both are sides a picture may have, within the pixels the pass
// takes on.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(QPDFObjectHandle dict) {
    auto width = pdf::integer_entry(dict, "/Width");
    auto height = pdf::integer_entry(dict, "/Height");
    if (!width || !height || *width < 1 || *height < 1 || *width > 4294967295LL || *height > 4294967295LL)
        return std::nullopt;
    if (static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) > kMaxPixels) return std::nullopt;
    return std::pair(static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height));
}

// Thrown by the opacity check at the first sample that is not fully opaque.
struct SeeThrough {};

// Takes a mask's decoded samples and throws at the first one below the largest value, or
// past the samples its size holds; a row's padding bits are not samples.
class OpaqueSamples : public Pipeline {
public:
    OpaqueSamples(std::uint64_t row_bits, std::uint64_t rows)
        : Pipeline("soft mask", nullptr), full_(row_bits / 8), tail_bits_(row_bits % 8),
          row_bytes_((row_bits + 7) / 8), total_(row_bytes_ * rows) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > total_ - seen_) throw SeeThrough{};
        for (size_t i = 0; i < len; ++i, ++seen_) {
            const std::uint64_t at = seen_ % row_bytes_;
            const unsigned byte = data[i];
            if (at < full_ ? byte != 0xFF : (byte >> (8 - tail_bits_)) != (1u << tail_bits_) - 1) throw SeeThrough{};
        }
    }
    void finish() override {}
    bool whole() const { return seen_ == total_; }

private:
    std::uint64_t full_;
    unsigned tail_bits_;
    std::uint64_t row_bytes_;
    std::uint64_t total_;
    std::uint64_t seen_ = 0;
};

// Whether a soft mask lets nothing through: every sample at its largest value, without a
// /Decode that could turn it round, decoded losslessly to its end.
bool opaque_soft_mask(QPDFObjectHandle mask) {
    if (!mask.isStream()) return false;
    auto dict = mask.getDict();
    if (dict.hasKey("/Decode")) return false;
    auto bits = pdf::integer_entry(dict, "/BitsPerComponent");
    if (!bits || (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16)) return false;
    auto size = picture_size(dict);
    if (!size) return false;
    OpaqueSamples samples(std::uint64_t(size->first) * static_cast<std::uint64_t>(*bits), size->second);
    bool filtered = false;
    try {
        if (!mask.pipeStreamData(&samples, &filtered, 0, qpdf_dl_specialized, true, false)) return false;
    } catch (const SeeThrough&) {
        return false;
    } catch (const std::exception&) {
        return false;  // a mask that cannot be read is not known to be opaque
    }
    return filtered && samples.whole();
}

std::uint32_t scaled_side(double scale, std::uint32_t side) {
    const double v = std::round(scale * side);
    if (!(v >= 1)) return 1;
    return v > 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

double picture_scale(const PictureJob& job) {
    return std::max(job.needed.width / job.width, job.needed.height / job.height);
}

bool is_resampled(const PictureJob& job) { return picture_scale(job) < 0.8 && std::max(job.width, job.height) >= 65; }

bool becomes_jpeg(const PictureJob& job, const CompressLevel& level) {
    return job.was_jpeg ||
           (level.jpeg_for_lossless && !job.has_soft_mask && std::uint64_t(job.width) * job.height >= 16384);
}

// The picture's stored bytes when it is one the pass can handle and the level would change;
// only a predictor is undone here, by the object model.
std::optional<PictureJob> picture_job(QPDFObjectHandle object, const NeededPixels& needed, const CompressLevel& level) {
    if (!object.isStream()) return std::nullopt;
    auto dict = object.getDict();
    auto mask = pdf::follow_references(dict.getKey("/ImageMask"));
    if (mask.isBool() && mask.getBoolValue()) return std::nullopt;
    // An image's soft mask overrides its /Mask, which every reader then ignores: such a
    // picture is a soft-masked one, and its colour key or stencil goes with any new stream.
    auto soft_mask = pdf::follow_references(dict.getKey("/SMask"));
    if ((dict.hasKey("/Mask") && !soft_mask.isStream()) || dict.hasKey("/Decode")) return std::nullopt;
    if (pdf::integer_entry(dict, "/BitsPerComponent") != 8) return std::nullopt;
    auto size = picture_size(dict);
    if (!size) return std::nullopt;
    PictureJob job;
    job.id = object.getObjGen();
    job.needed = needed;
    job.width = size->first;
    job.height = size->second;
    job.components = colour_components(dict.getKey("/ColorSpace"));
    if (job.components == 0) return std::nullopt;
    job.has_soft_mask = dict.hasKey("/SMask");
    job.drop_colour_key = dict.hasKey("/Mask");

    auto filter = pdf::follow_references(dict.getKey("/Filter"));
    std::optional<std::string> filter_name;
    if (filter.isArray()) {
        if (filter.getArrayNItems() > 1) return std::nullopt;
        if (filter.getArrayNItems() == 1) {
            filter_name = pdf::name_value(filter.getArrayItem(0));
            if (!filter_name) return std::nullopt;
        }
    } else if (filter.isName()) {
        filter_name = filter.getName().substr(1);
    } else if (!filter.isNull()) {
        return std::nullopt;
    }
    if (filter_name && *filter_name != "FlateDecode" && *filter_name != "DCTDecode") return std::nullopt;
    job.was_jpeg = filter_name == "DCTDecode";
    // The mask is read only where its opacity decides between JPEG and Flate.
    if (job.has_soft_mask && !job.was_jpeg && level.jpeg_for_lossless &&
        std::uint64_t(job.width) * job.height >= 16384 && opaque_soft_mask(soft_mask))
        job.has_soft_mask = false;
    // Decided before any decoding: a picture the level leaves alone is never read.
    if (!is_resampled(job) && !(job.was_jpeg ? level.reencode_jpegs : becomes_jpeg(job, level))) return std::nullopt;

    job.data = stored_bytes(object);
    job.stored_size = job.data.size();
    if (job.was_jpeg) {
        job.coding = PictureJob::Coding::jpeg;
    } else if (filter_name && pdf::follow_references(dict.getKey("/DecodeParms")).isNull()) {
        job.coding = PictureJob::Coding::flate;
    } else if (filter_name) {
        std::string decoded;
        StringSink sink(decoded);
        bool filtered = false;
        object.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized);
        if (!filtered) throw std::runtime_error("the picture's filters cannot be undone");
        job.data = std::move(decoded);
    }
    return job;
}

// zlib's inflate of the whole stream, which must give exactly `size` bytes; output past a
// data error counts as the object model's decoder would give it.
std::optional<std::vector<std::uint8_t>> inflate_exactly(std::string_view packed, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::size_t fed = 0;
    int rc = Z_OK;
    z.next_out = out.data();
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            if (fed == packed.size()) break;
            const std::size_t chunk = std::min<std::size_t>(packed.size() - fed, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + fed));
            z.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        const std::size_t produced = static_cast<std::size_t>(z.next_out - out.data());
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
        if (z.avail_out == 0) break;
        rc = inflate(&z, Z_NO_FLUSH);
    }
    const std::size_t produced = static_cast<std::size_t>(z.next_out - out.data());
    inflateEnd(&z);
    if (produced != size) return std::nullopt;
    out.pop_back();
    return out;
}

std::optional<Picture> decode_picture(PictureJob& job) {
    Picture picture;
    picture.width = job.width;
    picture.height = job.height;
    picture.components = job.components;
    const std::uint64_t size = std::uint64_t(job.width) * job.height * job.components;
    switch (job.coding) {
        case PictureJob::Coding::samples:
            if (job.data.size() != size) return std::nullopt;
            picture.samples.assign(job.data.begin(), job.data.end());
            return picture;
        case PictureJob::Coding::flate: {
            auto samples = inflate_exactly(job.data, size);
            if (!samples) return std::nullopt;
            picture.samples = std::move(*samples);
            return picture;
        }
        case PictureJob::Coding::jpeg: {
            // Only 8-bit gray and 8-bit colour decode; the decoder's own memory is bounded.
            const content::JpegDecoding decoding{content::JpegDecoding::Output::stored, kJpegMemory, kMaxPixels};
            auto jpeg = content::decode_jpeg(job.data, decoding);
            if (!jpeg || jpeg->components != static_cast<int>(job.components) || jpeg->width != job.width ||
                jpeg->height != job.height)
                return std::nullopt;
            picture.samples = std::move(jpeg->bytes);
            return picture;
        }
    }
    return std::nullopt;
}

// RGB pixels that are all gray keep one sample each.
bool fold_to_gray(std::vector<std::uint8_t>& samples) {
    for (size_t i = 0; i + 2 < samples.size(); i += 3)
        if (samples[i] != samples[i + 1] || samples[i] != samples[i + 2]) return false;
    std::vector<std::uint8_t> gray(samples.size() / 3);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = samples[i * 3];
    samples = std::move(gray);
    return true;
}

// A worker's whole work on one picture: the smaller stream, nothing when nothing smaller
// comes of it, an error when the picture cannot be read.
pdf::Checked<std::optional<Replacement>, Unreadable> shrink_picture(PictureJob job, const CompressLevel& level) {
    auto picture = decode_picture(job);
    const std::size_t old_size = job.stored_size;
    job.data = {};
    if (!picture) return std::unexpected(Unreadable{});
    const std::uint32_t w = picture->width;
    const std::uint32_t h = picture->height;
    const bool resampled = is_resampled(job);
    const bool jpeg_out = becomes_jpeg(job, level);

    Replacement out;
    out.width = w;
    out.height = h;
    out.drop_colour_key = job.drop_colour_key;
    std::vector<std::uint8_t> samples;
    if (resampled) {
        const double scale = picture_scale(job);
        out.width = scaled_side(scale, w);
        out.height = scaled_side(scale, h);
        samples = resample(picture->samples, picture->components, w, h, out.width, out.height);
    } else {
        samples = std::move(picture->samples);
    }
    picture->samples = {};
    unsigned components = picture->components;
    if (components == 3 && fold_to_gray(samples)) {
        components = 1;
        out.to_gray = true;
    }

    if (jpeg_out) {
        // Tables made for the picture: a few per cent smaller for the same pixels.
        const content::JpegEncoding encoding{level.jpeg_quality, true};
        auto bytes = content::encode_jpeg(samples, out.width, out.height, static_cast<int>(components), encoding);
        if (!bytes) return std::nullopt;
        out.data = std::move(*bytes);
        out.filter = Replacement::Filter::dct;
    } else {
        std::string_view plain(reinterpret_cast<const char*>(samples.data()), samples.size());
        auto packed = pdf::flate_compress(plain);
        if (packed && packed->size() + 19 < plain.size()) {
            out.data = std::move(*packed);
            out.filter = Replacement::Filter::flate;
        } else {
            out.data.assign(plain);
        }
    }
    if (!(out.data.size() * 10 < old_size * 9)) return std::nullopt;
    return out;
}

// Everything is ready: the stream changes in one go under its own number.
void apply_replacement(QPDFObjectHandle object, Replacement& replacement) {
    auto dict = object.getDict();
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(replacement.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(replacement.height));
    dict.removeKey("/DecodeParms");
    dict.removeKey("/Filter");
    if (replacement.drop_colour_key) dict.removeKey("/Mask");
    if (replacement.to_gray) dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    QPDFObjectHandle filter = QPDFObjectHandle::newNull();
    if (replacement.filter == Replacement::Filter::dct) filter = QPDFObjectHandle::newName("/DCTDecode");
    if (replacement.filter == Replacement::Filter::flate) filter = QPDFObjectHandle::newName("/FlateDecode");
    object.replaceStreamData(replacement.data, filter, QPDFObjectHandle::newNull());
}

// Jobs handed from the document's thread to the workers; the reader waits while `capacity`
// jobs are waiting, so only a few pictures' bytes are held at once.
class JobQueue {
public:
    explicit JobQueue(std::size_t capacity) : capacity_(capacity) {}
    void push(PictureJob job) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < capacity_; });
        waiting_.push_back(std::move(job));
        ready_.notify_one();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    std::optional<PictureJob> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty()) return std::nullopt;
        PictureJob job = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
        return job;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<PictureJob> waiting_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace

std::string stored_bytes(QPDFObjectHandle stream) {
    std::string bytes;
    // The stated length only sizes the first allocation; a false one costs nothing more.
    if (auto length = pdf::integer_entry(stream.getDict(), "/Length"); length && *length > 0)
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*length, kMaxReserve)));
    StringSink sink(bytes);
    stream.pipeStreamData(&sink, 0, qpdf_dl_none);
    return bytes;
}

void note_placement(NeededPixels& needed, const Corners& corners, double target_dpi) {
    auto distance = [](const std::array<double, 2>& a, const std::array<double, 2>& b) {
        return std::hypot(b[0] - a[0], b[1] - a[1]);
    };
    const double width = distance(corners[0], corners[1]) / 72 * target_dpi;
    const double height = distance(corners[0], corners[3]) / 72 * target_dpi;
    if (!std::isnan(width)) needed.width = std::max(needed.width, width);
    if (!std::isnan(height)) needed.height = std::max(needed.height, height);
}

namespace {

// One pass of the tent filter along `length` samples, each `step` apart, for every line.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::vector<float>> weights;
};

Taps tent_taps(std::uint32_t in, std::uint32_t out) {
    Taps taps;
    taps.first.resize(out);
    taps.weights.resize(out);
    const double ratio = static_cast<double>(in) / out;
    const double support = std::max(ratio, 1.0);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double c = (i + 0.5) * ratio;
        long long lo = static_cast<long long>(std::floor(c - support));
        long long hi = static_cast<long long>(std::ceil(c + support));
        lo = std::max(lo, 0LL);
        hi = std::min(hi, static_cast<long long>(in));
        if (hi <= lo) {
            lo = std::min<long long>(lo, in - 1);
            hi = lo + 1;
        }
        std::vector<double> w;
        double sum = 0;
        for (long long j = lo; j < hi; ++j) {
            const double v = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) - (c - 0.5)) / support);
            w.push_back(v);
            sum += v;
        }
        taps.first[i] = static_cast<std::uint32_t>(lo);
        for (double& v : w) taps.weights[i].push_back(static_cast<float>(sum > 0 ? v / sum : 1.0 / w.size()));
    }
    return taps;
}

}  // namespace

namespace {

// The SSE2 paths do each sample's arithmetic as the plain loops do, in the same order, so
// the result does not depend on which runs.

// One output row of the vertical pass: the taps' rows weighted and summed in order, in floats.
void vertical_row(const std::uint8_t* const* rows, const float* weights, std::size_t taps, std::size_t length,
                  float* out) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= length; x += 8) {
        __m128 low = _mm_setzero_ps();
        __m128 high = _mm_setzero_ps();
        for (std::size_t k = 0; k < taps; ++k) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i words = _mm_unpacklo_epi8(bytes, zero);
            const __m128 w = _mm_set1_ps(weights[k]);
            low = _mm_add_ps(low, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero))));
            high = _mm_add_ps(high, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero))));
        }
        _mm_storeu_ps(out + x, low);
        _mm_storeu_ps(out + x + 4, high);
    }
#endif
    for (; x < length; ++x) {
        float sum = 0;
        for (std::size_t k = 0; k < taps; ++k) sum += weights[k] * rows[k][x];
        out[x] = sum;
    }
}

std::uint8_t rounded_sample(double sum) { return static_cast<std::uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0)); }

// One output row of the horizontal pass; products in floats, sums in doubles, in tap order.
void horizontal_row(const float* in, const Taps& taps, std::uint32_t new_width, unsigned components,
                    std::uint8_t* out) {
    for (std::uint32_t x = 0; x < new_width; ++x) {
        const auto& w = taps.weights[x];
        const float* first = in + static_cast<std::size_t>(taps.first[x]) * components;
        std::uint8_t* pixel = out + static_cast<std::size_t>(x) * components;
#if defined(__SSE2__)
        if (components == 3) {
            __m128d red_green = _mm_setzero_pd();
            __m128d blue = _mm_setzero_pd();
            for (std::size_t k = 0; k < w.size(); ++k) {
                const float* s = first + k * 3;
                const __m128 product = _mm_mul_ps(_mm_set1_ps(w[k]), _mm_setr_ps(s[0], s[1], s[2], 0.0f));
                red_green = _mm_add_pd(red_green, _mm_cvtps_pd(product));
                blue = _mm_add_sd(blue, _mm_cvtps_pd(_mm_movehl_ps(product, product)));
            }
            double sums[2];
            _mm_storeu_pd(sums, red_green);
            pixel[0] = rounded_sample(sums[0]);
            pixel[1] = rounded_sample(sums[1]);
            pixel[2] = rounded_sample(_mm_cvtsd_f64(blue));
            continue;
        }
#endif
        for (unsigned c = 0; c < components; ++c) {
            double sum = 0;
            for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * first[k * components + c];
            pixel[c] = rounded_sample(sum);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& pixels, unsigned components, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height) {
    // Vertical, H rows to the new height in floats, then horizontal, W columns to the new
    // width with each sample rounded and limited; one row at a time, so the floats stay in
    // the cache.
    const size_t row_in = static_cast<size_t>(width) * components;
    const size_t row_out = static_cast<size_t>(new_width) * components;
    const Taps vertical = tent_taps(height, new_height);
    const Taps horizontal = tent_taps(width, new_width);
    std::vector<float> middle(row_in);
    std::vector<const std::uint8_t*> rows;
    std::vector<std::uint8_t> result(static_cast<size_t>(new_height) * row_out);
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const auto& w = vertical.weights[y];
        rows.clear();
        for (size_t k = 0; k < w.size(); ++k) rows.push_back(pixels.data() + (vertical.first[y] + k) * row_in);
        vertical_row(rows.data(), w.data(), w.size(), row_in, middle.data());
        std::uint8_t* out = result.data() + y * row_out;
        horizontal_row(middle.data(), horizontal, new_width, components, out);
    }
    return result;
}

void reduce_pictures(pdf::PdfDocument& doc, const CompressLevel& level, std::uint64_t& seen, std::uint64_t& smaller,
                     std::vector<UnreadablePicture>* unreadable) {
    std::map<pdf::ObjectId, NeededPixels> needed;
    std::map<pdf::ObjectId, std::size_t> first_page;
    std::vector<pdf::ObjectId> pages;
    try {
        pages = pdf::page_ids(doc);
    } catch (const std::exception&) {
        return;
    }
    for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
        const auto& page = pages[page_index];
        try {
            auto resources = pdf::inherited_attribute(doc, page, "/Resources");
            const std::string bytes = content::page_content_bytes(doc, page);
            PlacementLister lister;
            lister.placed = [&](pdf::ObjectId id, const Corners& corners) {
                note_placement(needed[id], corners, level.target_dpi);
                first_page.try_emplace(id, page_index);
            };
            // Only its visitor could fail the walk, and it never does.
            (void)content::walk_content(std::string_view(bytes), resources ? *resources : QPDFObjectHandle::newNull(),
                                        lister);
        } catch (const std::exception&) {
            // A page whose placements cannot be read is passed over.
        }
    }
    seen += needed.size();

    // The document stays on this thread, which reads each picture's bytes; the workers decode,
    // resample and encode, and the streams change here once they are all done.
    const std::size_t workers =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxWorkers, needed.size()});
    JobQueue queue(2 * workers);
    std::mutex done_mutex;
    std::vector<std::pair<pdf::ObjectId, Replacement>> done;
    std::set<pdf::ObjectId> failed;
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i)
            threads.emplace_back([&] {
                while (auto job = queue.pop()) {
                    const pdf::ObjectId id = job->id;
                    try {
                        auto replacement = shrink_picture(std::move(*job), level);
                        std::lock_guard lock(done_mutex);
                        if (!replacement)
                            failed.insert(id);
                        else if (*replacement)
                            done.emplace_back(id, std::move(**replacement));
                    } catch (const std::exception&) {
                        // Out of memory for this picture: it stays as it was.
                    }
                }
            });
        // Opens the workers' way out whatever happens here, before they are joined.
        struct CloseOnExit {
            JobQueue& queue;
            ~CloseOnExit() { queue.close(); }
        } closer{queue};
        for (const auto& [id, pixels] : needed) {
            try {
                if (auto job = picture_job(doc.qpdf().getObject(id), pixels, level)) queue.push(std::move(*job));
            } catch (const std::exception&) {
                // The picture stays as it was.
                std::lock_guard lock(done_mutex);
                failed.insert(id);
            }
        }
    }
    if (unreadable)
        for (const auto& id : failed) unreadable->push_back({id, first_page[id]});
    std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, replacement] : done) {
        try {
            apply_replacement(doc.qpdf().getObject(id), replacement);
            ++smaller;
        } catch (const std::exception&) {
            // The picture stays as it was, and is named as one that could not be read.
            if (unreadable) unreadable->push_back({id, first_page[id]});
        }
    }
}

}  // namespace core::compress
