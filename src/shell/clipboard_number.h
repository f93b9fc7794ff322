#pragma once
// A tracking number copied from a shop's page or a message, offered to the number field.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// A number of 32 characters written with blanks or hyphens between all of them, full-width,
/// fits with room to spare; a longer text is a page or a message, not a number.
inline constexpr std::size_t kLongestClipboardNumber = 256;

/// The tracking number that the clipboard text `text` (outside bytes) holds: the text decoded,
/// then cleaned as a typed number is. Nothing when that is not 6 to 32 letters and digits, is
/// a mobile phone number, or the text is far longer than any number could be written.
std::optional<std::string> clipboard_tracking_number(std::string_view text);

}  // namespace vesk
