#pragma once
// The rule by which typing in the courier box completes an entry.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The text that `typed` (UTF-8) completes to: `typed` followed by the rest of the first of
/// `entries` that begins with it, letter case ignored (Unicode case folding); nothing when
/// `typed` is empty or no entry begins with it.
std::optional<std::string> complete_entry(const std::vector<std::string>& entries,
                                          std::string_view typed);

}  // namespace vesk
