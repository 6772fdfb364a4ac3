// The digital signatures a document carries, as plain records read from its signature
// fields and signature dictionaries, oldest first. Nothing is verified here, nothing is
// changed, and nothing fails: every signature a field claims is listed, one without usable
// data with the reason (so that it reads as unverifiable rather than as no signature), and a
// broken optional entry reads as empty.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/pdf/geometry.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::esign {

struct SignatureWidget {
    std::size_t page = 0;
    pdf::Rect rect{};  // x0, y0, x1, y1 in page space
};

struct SignatureInfo {
    pdf::ObjectId field_id;
    std::optional<pdf::ObjectId> value_id;  // none for a signature dictionary written in its field
    std::string field_name;
    std::optional<SignatureWidget> widget;  // none for an invisible signature
    std::string name, reason, location;
    std::string signing_time;  // /M as stored
    std::string subfilter;
    std::string contents;       // cut to the DER element it starts with
    std::string raw_contents;   // the whole /Contents string, placeholder zeros included
    std::array<std::uint64_t, 4> byte_range{};
    std::optional<std::uint8_t> doc_mdp;  // 1 to 3 for a certification signature
    // Set when reading the signature failed; the entries read before it are kept.
    std::optional<pdf::CoreError> damage;
    // Set when the field claims a signature that cannot be checked at all, with the reason.
    std::optional<std::string> unusable;
};

inline constexpr std::string_view kNoSignatureData = "The signature's data is missing from the file.";
inline constexpr std::string_view kNoByteRange = "The signature does not say which part of the file it covers.";
inline constexpr std::string_view kUnclearRange = "The signature does not say clearly which part of the file it covers.";
inline constexpr std::string_view kNoSignatureValue = "The signature holds no signature value.";

std::vector<SignatureInfo> read_signatures(pdf::PdfDocument& doc);

// What a signature dictionary says of itself: its certification level, name, reason, place,
// time and format.
void read_signature_entries(QPDFObjectHandle signature, SignatureInfo& info);

// By the end of the signed part of the file, then by field number: the order of signing.
void sort_signatures(std::vector<SignatureInfo>& signatures);

// The DER element the bytes start with, without the placeholder's trailing zeros.
std::string cut_to_der(std::string bytes);

}  // namespace core::esign
