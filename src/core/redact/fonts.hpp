// Code lengths and advances of a document's fonts, as the page interpreter reads them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::redact {

struct MeasuredCode {
    std::size_t length = 1;  // bytes of the code in the shown string
    double width = 0;        // advance in thousandths of the text size
    bool space = false;      // the single-byte code 32, which word spacing widens
    double vertical = -1000; // vertical displacement in thousandths, for fonts written top to bottom
};

class FontMeasurer {
public:
    // `bytes` is a serialisation of the document whose indirect fonts are measured.
    explicit FontMeasurer(std::string bytes);
    ~FontMeasurer();
    FontMeasurer(const FontMeasurer&) = delete;
    FontMeasurer& operator=(const FontMeasurer&) = delete;

    // The codes of `shown` in the font object `number`; nothing when the font cannot be loaded.
    std::optional<std::vector<MeasuredCode>> measure(int number, std::string_view shown);
    // True for fonts written top to bottom.
    bool vertical(int number);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace core::redact
