#pragma once
// The rule by which typing in the courier box completes an entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// What typed text completes to: the box's new text, and where (in bytes) the part added to
/// what was typed begins; that part is selected, so the next key replaces it.
struct Completion {
    std::string text;
    std::size_t added_from = 0;
    bool operator==(const Completion&) const = default;
};

/// What `typed` (UTF-8) completes to among `entries`, letter case ignored (Unicode case
/// folding). The first entry that begins with `typed` gives `typed` followed by its rest.
/// When none does, the first entry whose code (the part after its first "|") begins with
/// `typed` gives that entry with `typed` in place of the code's start ("zh" gives
/// "中通|zhongtong", "ongtong" added). Nothing when `typed` is empty or nothing matches.
std::optional<Completion> complete_entry(const std::vector<std::string>& entries,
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
    std::optional<Completion> complete(std::string_view typed) const;

    /// Folded keys, sorted, each with the list position of its entry, and the smallest list
    /// position over ranges of them.
    struct SortedKeys {
        std::vector<std::string> folded;
        std::vector<std::uint32_t> position;
        // A segment tree over `folded` (leaves from folded.size() on).
        std::vector<std::uint32_t> smallest;
    };

  private:
    std::shared_ptr<const std::vector<std::string>> entries_;
    SortedKeys names_;  // whole entries
    SortedKeys codes_;  // the part after the first "|" of entries that have one
};

}  // namespace vesk
