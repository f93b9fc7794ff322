#pragma once
// The rule by which typing in the courier box completes an entry.

#include <cstdint>
#include <memory>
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

/// A courier list made ready for completion once, so that each typed key costs a search
/// that grows with the logarithm of the list's length rather than a pass over the list.
class CompletionIndex {
  public:
    /// Indexes `entries` (UTF-8, in list order), which it shares and which must not change.
    explicit CompletionIndex(std::shared_ptr<const std::vector<std::string>> entries);
    explicit CompletionIndex(std::vector<std::string> entries)
        : CompletionIndex(std::make_shared<const std::vector<std::string>>(std::move(entries))) {}

    /// What complete_entry(entries, typed) gives.
    std::optional<std::string> complete(std::string_view typed) const;

  private:
    // The list order of the first entry whose folded key lies in sorted positions
    // [from, to).
    std::uint32_t first_in_list(std::size_t from, std::size_t to) const;

    std::shared_ptr<const std::vector<std::string>> entries_;
    // The valid entries' folded keys, sorted, each with the entry's list position.
    std::vector<std::string> folded_;
    std::vector<std::uint32_t> position_;
    // A segment tree of the smallest list position over ranges of folded_ (leaves from
    // folded_.size() on).
    std::vector<std::uint32_t> smallest_;
};

}  // namespace vesk
