#include "shell/clipboard_number.h"

#include "base/display_text.h"
#include "query/current_query.h"
#include "query/phone.h"

namespace vesk {

std::optional<std::string> clipboard_tracking_number(std::string_view text) {
    if (text.size() > kLongestClipboardNumber) return std::nullopt;
    const std::string number = clean_tracking_number(display_text(text));
    if (!tracking_number_problem(number).empty() || looks_like_phone_number(number))
        return std::nullopt;
    return number;
}

}  // namespace vesk
