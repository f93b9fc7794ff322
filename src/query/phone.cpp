/*
 * Reduces a typed phone to bare digits and recognises mobile numbers, with one shared test for the
 * 11-digit form.
 */
#include "query/phone.h"

#include "base/digits.h"
#include "query/current_query.h"

namespace vesk {
namespace {

// The length is tested first, which keeps both indexes in range.
bool is_mobile(std::string_view digits) {
    return digits.size() == 11 && is_all_digits(digits) && digits[0] == '1' && digits[1] >= '3';
}

}  // namespace

bool courier_needs_phone(std::string_view code) {
    return code == "shunfeng" || code == "shunfengkuaiyun" || code == "zhongtong";
}

std::optional<std::string> phone_digits(std::string_view typed) {
    // The same blanks, hyphens and full-width forms as in a tracking number.
    std::string digits = clean_tracking_number(typed);
    if (digits.starts_with('+')) {
        digits.erase(0, 1);
        // "+8613812345621" becomes "13812345621"; a plus with any other country code or a
        // non-mobile number is refused.
        if (!digits.starts_with("86") || !is_mobile(std::string_view(digits).substr(2)))
            return std::nullopt;
        digits.erase(0, 2);
    }
    if (!is_all_digits(digits)) return std::nullopt;
    // Five or six digits are neither a whole number nor the last four.
    if (digits.size() == 4 || (digits.size() >= 7 && digits.size() <= 15)) return digits;
    return std::nullopt;
}

bool looks_like_phone_number(std::string_view number) {
    return is_mobile(number) || (number.starts_with("86") && is_mobile(number.substr(2)));
}

}  // namespace vesk
