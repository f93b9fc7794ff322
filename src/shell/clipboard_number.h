#pragma once
// Tracking numbers in a text copied from a shop's page or a message, offered to the number
// field: "快递单号：SF 1402-8573-69145 请查收" holds SF1402857369145.

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The most bytes of clipboard text looked at: a message or a shop's line, not a page.
inline constexpr std::size_t kLongestNumberText = 1024;

/// The tracking numbers that the clipboard text `text` (outside bytes) holds, in their order,
/// each once and cleaned as a typed number is: the runs of letters and digits with a digit in
/// them, joined across a single blank or hyphen between groups of digits (and after a short
/// capital prefix, "SF 1402-8573"), that are 6 to 32 letters and digits and neither a mobile
/// phone number nor a date. Nothing when the text is not UTF-8 or is longer than
/// kLongestNumberText.
std::vector<std::string> clipboard_tracking_numbers(std::string_view text);

}  // namespace vesk
