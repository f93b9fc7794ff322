#pragma once
// The phone that some couriers ask for with a query: the sender's or the recipient's, whole or
// its last four digits.

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// Whether the courier `code` answers only a query that names the phone: 顺丰速运, 顺丰快运
/// and 中通. (Any courier may still refuse one without it with returnCode 408.)
bool courier_needs_phone(std::string_view code);

/// The phone digits in `typed` as people write them ("138 1234 5621", "138-1234-5621",
/// "+86 13812345621", full-width digits): its last four digits, or a whole number of 7 to 15
/// digits (a leading +86 dropped from a mobile number). Nothing when it is neither.
std::optional<std::string> phone_digits(std::string_view typed);

/// Whether `number` (a cleaned tracking number) is a mobile phone number rather than a
/// parcel's: 11 digits beginning 13 to 19, or the same after 86.
bool looks_like_phone_number(std::string_view number);

}  // namespace vesk
