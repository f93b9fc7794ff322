#pragma once
// A tracking number copied from a shop's page or a message, offered to the number field.

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// The tracking number that the clipboard text `text` (outside bytes) holds: the text decoded,
/// then cleaned as a typed number is. Nothing when that is not 6 to 32 letters and digits, is
/// a mobile phone number, or the text is far longer than any number could be written.
std::optional<std::string> clipboard_tracking_number(std::string_view text);

}  // namespace vesk
