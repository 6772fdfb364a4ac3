#include "core/esign/read.hpp"

#include "core/esign/signature.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/text_encoding.hpp"

#include <algorithm>

namespace core::esign {

namespace {

QPDFObjectHandle entry(QPDFObjectHandle dictionary, std::string_view key) {
    if (!dictionary.isDictionary()) return QPDFObjectHandle::newNull();
    return pdf::follow_references(dictionary.getKey(pdf::pdf_key(key)));
}

std::optional<std::array<std::uint64_t, 4>> read_byte_range(QPDFObjectHandle array) {
    if (!array.isArray()) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto& element : array.getArrayAsVector()) {
        if (element.isIndirect() || !element.isInteger()) continue;
        const long long value = element.getIntValue();
        numbers.push_back(value < 0 ? 0 : static_cast<std::uint64_t>(value));
    }
    if (numbers.size() != 4) return std::nullopt;
    return std::array<std::uint64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<std::uint8_t> read_doc_mdp(QPDFObjectHandle signature) {
    QPDFObjectHandle reference = entry(signature, "Reference");
    if (!reference.isArray()) return std::nullopt;
    for (auto& element : reference.getArrayAsVector()) {
        QPDFObjectHandle transform = pdf::follow_references(element);
        if (!transform.isDictionary()) continue;
        QPDFObjectHandle method = transform.getKey("/TransformMethod");
        if (!method.isName() || method.getName() != "/DocMDP") continue;
        QPDFObjectHandle params = entry(transform, "TransformParams");
        if (!params.isDictionary()) return 2;
        QPDFObjectHandle p = params.getKey("/P");
        if (!p.isInteger()) return 2;
        const long long level = p.getIntValue();
        return level < 2 ? 1 : level == 2 ? 2 : 3;
    }
    return std::nullopt;
}

std::string name_text(QPDFObjectHandle name) {
    if (!name.isName()) return {};
    const std::string bytes = name.getName().substr(1);
    return pdf::utf8_sanitise(bytes);
}

}  // namespace

std::string read_text_entry(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        QPDFObjectHandle value = entry(dictionary, key);
        if (!value.isString()) return {};
        return pdf::pdf_text_to_string(value.getStringValue());
    } catch (const std::exception&) {
        return {};
    }
}

std::string cut_to_der(std::string bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x30) return bytes;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < 0x80) {
        bytes.resize(std::min<std::size_t>(second + 2u, bytes.size()));
        return bytes;
    }
    const std::size_t n = second - 0x80u;
    if (n == 0 || n > 4 || bytes.size() < n + 2) return bytes;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < n; ++i) length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length + n + 2, bytes.size())));
    return bytes;
}

void sort_signatures(std::vector<SignatureInfo>& signatures) {
    auto end_of = [](const SignatureInfo& s) { return s.byte_range[2] + s.byte_range[3]; };
    std::stable_sort(signatures.begin(), signatures.end(), [&](const SignatureInfo& a, const SignatureInfo& b) {
        return end_of(a) < end_of(b);
    });
}

std::vector<SignatureInfo> read_signatures(pdf::PdfDocument& doc) {
    std::vector<SignatureInfo> out;
    // Only what the file holds: the list is checked against the bytes as opened.
    const auto pairs = signed_fields_in_file(doc);
    if (pairs.empty()) return out;
    const std::vector<forms::FormField> fields = forms::read_fields(doc);
    for (const auto& [field_id, value_id] : pairs) {
        SignatureInfo info;
        info.field_id = field_id;
        try {
            info.field_name = read_text_entry(doc.qpdf().getObject(field_id), "T");
            QPDFObjectHandle signature = doc.qpdf().getObject(value_id);
            if (!signature.isDictionary()) {
                info.unusable = std::string(kNoSignatureData);
                out.push_back(std::move(info));
                continue;
            }
            QPDFObjectHandle range_entry = entry(signature, "ByteRange");
            auto range = read_byte_range(range_entry);
            QPDFObjectHandle contents = entry(signature, "Contents");
            if (!range) info.unusable = std::string(range_entry.isArray() ? kUnclearRange : kNoByteRange);
            else if (!contents.isString()) info.unusable = std::string(kNoSignatureValue);
            if (range) info.byte_range = *range;
            if (contents.isString()) {
                info.raw_contents = contents.getStringValue();
                info.contents = cut_to_der(info.raw_contents);
            }
            info.doc_mdp = read_doc_mdp(signature);
            for (const auto& field : fields) {
                if (field.field != field_id) continue;
                const auto& r = field.rect;
                if (r[2] - r[0] > 1 && r[3] - r[1] > 1) {
                    info.widget = SignatureWidget{field.page, r};
                    break;
                }
            }
            info.name = read_text_entry(signature, "Name");
            info.reason = read_text_entry(signature, "Reason");
            info.location = read_text_entry(signature, "Location");
            info.signing_time = read_text_entry(signature, "M");
            info.subfilter = name_text(signature.getKey("/SubFilter"));
        } catch (const std::exception& e) {
            info.damage = pdf::core_error_from_pdf_error(e);
        }
        out.push_back(std::move(info));
    }
    sort_signatures(out);
    return out;
}

}  // namespace core::esign
