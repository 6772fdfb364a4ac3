#include "core/compress/compress.hpp"

#include "core/pdf/objects.hpp"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace core::compress {

namespace {

// Text forms and old packings: the same data deflated takes less room.
constexpr std::array<std::string_view, 8> kWasteful = {"/ASCII85Decode", "/A85", "/ASCIIHexDecode", "/AHx",
                                                        "/LZWDecode",     "/LZW", "/RunLengthDecode", "/RL"};
constexpr std::array<std::string_view, 2> kDeflate = {"/FlateDecode", "/Fl"};

bool named_in(std::string_view name, auto const& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The filter chain's names, or nothing when it is not a name or an array of names.
std::optional<std::vector<std::string>> filter_chain(QPDFObjectHandle filter) {
    filter = pdf::follow_references(filter);
    std::vector<std::string> names;
    if (filter.isName()) {
        names.push_back(filter.getName());
        return names;
    }
    if (!filter.isArray()) return std::nullopt;
    for (auto item : filter.aitems()) {
        item = pdf::follow_references(item);
        if (!item.isName()) return std::nullopt;
        names.push_back(item.getName());
    }
    return names;
}

// Keeps what the decoder gives up to the bound, and stops the decoding past it.
class BoundedSink : public Pipeline {
public:
    BoundedSink(std::string& out, std::size_t bound) : Pipeline("recoded stream", nullptr), out_(out), bound_(bound) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > bound_ - out_.size()) throw std::length_error("the stream decodes past the bound");
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& out_;
    std::size_t bound_;
};

}  // namespace

std::size_t recode_streams(pdf::PdfDocument& doc, std::size_t max_decoded) {
    std::size_t recoded = 0;
    std::vector<QPDFObjectHandle> objects;
    try {
        objects = doc.qpdf().getAllObjects();
    } catch (const std::exception&) {
        return 0;
    }
    for (auto& object : objects) {
        try {
            if (!object.isStream()) continue;
            auto dict = object.getDict();
            // The metadata the save refreshes stays readable as it is.
            if (dict.getKey("/Type").isNameAndEquals("/Metadata")) continue;
            auto chain = filter_chain(dict.getKey("/Filter"));
            if (!chain || chain->empty()) continue;
            if (std::none_of(chain->begin(), chain->end(), [](const auto& f) { return named_in(f, kWasteful); }))
                continue;
            // Only chains that decode without loss to the data itself; a picture codec at the
            // end keeps the whole chain as it is.
            if (!std::all_of(chain->begin(), chain->end(),
                             [](const auto& f) { return named_in(f, kWasteful) || named_in(f, kDeflate); }))
                continue;
            std::string decoded;
            BoundedSink sink(decoded, max_decoded);
            bool filtered = false;
            // Data that does not decode to its end stays as it is, so nothing is lost.
            if (!object.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false) || !filtered) continue;
            auto packed = pdf::flate_compress(decoded);
            if (!packed || packed->size() >= stored_bytes(object).size()) continue;
            object.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            ++recoded;
        } catch (const std::exception&) {
            // A stream that cannot be read stays as it is.
        }
    }
    return recoded;
}

}  // namespace core::compress
