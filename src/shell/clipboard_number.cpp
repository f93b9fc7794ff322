#include "shell/clipboard_number.h"

#include "base/display_text.h"
#include "query/current_query.h"
#include "query/phone.h"

namespace vesk {
namespace {

// A number of 32 characters written with blanks or hyphens between all of them, full-width,
// fits with room to spare; anything longer is a page or a message, not a number.
constexpr std::size_t kLongestNumberText = 256;

}  // namespace

std::optional<std::string> clipboard_tracking_number(std::string_view text) {
    if (text.size() > kLongestNumberText) return std::nullopt;
    const std::string number = clean_tracking_number(display_text(text));
    if (!tracking_number_problem(number).empty() || looks_like_phone_number(number))
        return std::nullopt;
    return number;
}

}  // namespace vesk
