#pragma once
// The rule by which typing in the courier box completes an entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "courier/courier_list.h"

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
/// It takes 12 bytes per entry, and the folded text of the entries that case folding
/// changes; it may be built on any thread and then used from another.
class CompletionIndex {
  public:
    /// Indexes `entries` (UTF-8, in list order), which it shares and which must not change.
    explicit CompletionIndex(std::shared_ptr<const CourierEntries> entries);
    explicit CompletionIndex(const std::vector<std::string>& entries);

    /// What complete_entry(entries, typed) gives.
    std::optional<Completion> complete(std::string_view typed) const;
    /// The list position of the first entry that is exactly `text`; nothing when none is.
    std::optional<std::size_t> find(std::string_view text) const;

    /// The bytes it holds beyond the entries, for the memory figures.
    std::size_t memory_bytes() const;

    /// List positions in the sorted order of their keys (whole entries, or codes), with the
    /// first list position in each block of kBlock of them.
    struct SortedKeys {
        static constexpr std::size_t kBlock = 64;
        std::vector<std::uint32_t> position;
        std::vector<std::uint32_t> block_first;
    };

  private:
    // The entry at `position` case-folded: its own bytes when folding leaves it as it is.
    std::string_view folded(std::uint32_t position) const;
    std::string_view code_key(std::uint32_t position) const;

    std::shared_ptr<const CourierEntries> entries_;
    CourierEntries changed_;                  // the folded entries that differ from theirs
    std::vector<std::uint32_t> folded_slot_;  // per entry: its place in changed_, or a mark
    SortedKeys names_;                        // whole entries
    SortedKeys codes_;                        // the part after the first "|", where there is one
};

}  // namespace vesk
