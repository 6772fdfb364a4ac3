// The details of one signature in its card: the heading, the verdict and the rows, with
// the two date texts they use.
#pragma once

#include "core/esign/check.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::signing {

// "5 Mar 2024" from seconds since 1970 (UTC, proleptic Gregorian).
std::string date_text(std::int64_t seconds);
// "5 Mar 2024 14:07 UTC".
std::string date_time_text(std::int64_t seconds);
// "5 Mar 2024" from a PDF date such as D:20240305123000+01'00'; empty when it has fewer
// than eight digits.
std::string pdf_date_text(std::string_view text);

// The card's second heading line: "Signature 2 · 5 Mar 2024 14:07 UTC".
std::string signature_subtitle(const core::esign::SignatureCheck& check, std::size_t position);

// What "Since then:" says; empty when the verdict already says it all.
std::string since_text(const core::esign::SignatureCheck& check);

struct DetailRow {
    std::string label;
    std::string value;
};
// The rows under the verdict in order, empty ones left out.
std::vector<DetailRow> detail_rows(const core::esign::SignatureCheck& check);

// Where a "Show on page" jump asked to go.
struct SignatureJump {
    std::size_t page = 0;
    core::pdf::Rect rect{};
};

// The body of one card; `jump` receives the widget when its button is clicked.
void signature_card(const core::esign::Verdict& verdict, const std::string& name,
                    const core::esign::SignatureCheck& check, std::size_t position,
                    std::optional<SignatureJump>& jump);

}  // namespace ui::signing
