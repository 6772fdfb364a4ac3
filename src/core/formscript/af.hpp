// The text rules of the AF date, time, special-format and list functions, apart from the
// event they act on.
#pragma once

#include "core/formscript/format.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::formscript {

// The picture of AFDate_Format / AFTime_Format by index; a negative or too large index
// gives entry 0.
std::string_view af_date_format(int64_t index);
std::string_view af_time_format(int64_t index);

// AFDate_Format's new text: the value read by the picture (today supplying what it leaves
// out) and written back by it; nullopt when the value cannot be read.
std::optional<std::string> af_date_reformat(std::string_view value, std::string_view picture, DefaultDate today);

// AFDate_Keystroke's message for a committed text the picture cannot read; nullopt when it
// can or when the text is blank.
std::optional<std::string> af_date_commit_message(std::string_view typed, std::string_view picture, bool time,
                                                  DefaultDate today);

size_t count_digits(std::string_view text);
// Every character an ASCII digit, blank, "(", ")", "-" or ".".
bool has_only_phone_characters(std::string_view text);
// 9 a digit, A a letter, O a letter or number, X anything, others themselves; the texts
// must have as many characters as each other.
bool matches_mask(std::string_view mask, std::string_view text);
// The runs of ASCII digits, at most 1000.
std::vector<std::string> collect_digit_runs(std::string_view text);

// AFSpecial_Format's mask for a kind (0 ZIP, 1 ZIP+4, 2 phone, others social security).
std::string_view af_special_mask(int64_t kind, size_t digits);
// AFSpecial_Format's text; nullopt for a blank value, which stays as it is.
std::optional<std::string> af_special_text(int64_t kind, std::string_view value);
// AFSpecial_Keystroke's message for a committed text of the wrong digits or characters.
std::optional<std::string> af_special_commit_message(int64_t kind, std::string_view typed);
// AFSpecial_KeystrokeEx's message for a committed text that does not fit the mask.
std::optional<std::string> af_mask_commit_message(std::string_view mask, std::string_view typed);

}  // namespace core::formscript
