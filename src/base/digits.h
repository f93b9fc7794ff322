#pragma once
// Numbers written in text: settings, state codes, phone digits, process ids.

#include <algorithm>
#include <string_view>

namespace vesk {

/// Whether `text` is one or more of the ASCII digits 0 to 9 and nothing else (no sign, no
/// blank, no digit of another script, whatever the locale).
inline bool is_all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vesk
