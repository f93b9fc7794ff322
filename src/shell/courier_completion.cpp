#include "shell/courier_completion.h"

#include <glib.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace vesk {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::string casefold(const char* text, gssize length) {
    gchar* folded = g_utf8_casefold(text, length);
    std::string result(folded);
    g_free(folded);
    return result;
}

bool is_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Where in `entry` the part matching `folded_typed` ends, if `entry` begins with it.
// Folding goes character by character, since a character may fold to several ("ß" to "ss")
// and a match must end on one of the entry's own character boundaries.
std::optional<std::size_t> matched_prefix_end(std::string_view entry,
                                              std::string_view folded_typed) {
    std::string folded;
    const char* const begin = entry.data();
    const char* const end = begin + entry.size();
    for (const char* c = begin; c < end;) {
        const char* next = g_utf8_next_char(c);
        folded += casefold(c, next - c);
        c = next;
        if (folded.size() >= folded_typed.size()) {
            if (folded != folded_typed) return std::nullopt;
            return static_cast<std::size_t>(c - begin);
        }
        if (!folded_typed.starts_with(folded)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> completed(std::string_view typed, std::string_view entry,
                                     std::string_view folded_typed) {
    if (const auto end = matched_prefix_end(entry, folded_typed))
        return std::string(typed) + std::string(entry.substr(*end));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> complete_entry(const std::vector<std::string>& entries,
                                          std::string_view typed) {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed.data(), static_cast<gssize>(typed.size()));
    for (const auto& entry : entries) {
        if (!is_utf8(entry)) continue;
        if (auto text = completed(typed, entry, folded_typed)) return text;
    }
    return std::nullopt;
}

CompletionIndex::CompletionIndex(std::shared_ptr<const std::vector<std::string>> entries)
    : entries_(std::move(entries)) {
    const auto& list = *entries_;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!is_utf8(list[i])) continue;
        keys.push_back(casefold(list[i].data(), static_cast<gssize>(list[i].size())));
        positions.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
    });
    const std::size_t n = order.size();
    folded_.reserve(n);
    position_.reserve(n);
    smallest_.assign(2 * n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
        folded_.push_back(std::move(keys[order[i]]));
        position_.push_back(positions[order[i]]);
        smallest_[n + i] = position_.back();
    }
    for (std::size_t i = n; i-- > 1;)
        smallest_[i] = std::min(smallest_[2 * i], smallest_[2 * i + 1]);
}

std::uint32_t CompletionIndex::first_in_list(std::size_t from, std::size_t to) const {
    std::uint32_t first = kNone;
    for (from += folded_.size(), to += folded_.size(); from < to; from /= 2, to /= 2) {
        if (from % 2 == 1) first = std::min(first, smallest_[from++]);
        if (to % 2 == 1) first = std::min(first, smallest_[--to]);
    }
    return first;
}

std::optional<std::string> CompletionIndex::complete(std::string_view typed) const {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed.data(), static_cast<gssize>(typed.size()));
    // Every entry that begins with the typed text has a folded key that begins with the
    // folded text: those keys sit together in sorted order.
    const auto from = std::lower_bound(folded_.begin(), folded_.end(), folded_typed);
    const auto to = std::partition_point(
        from, folded_.end(), [&](const std::string& key) { return key.starts_with(folded_typed); });
    if (from == to) return std::nullopt;
    const std::uint32_t first = first_in_list(from - folded_.begin(), to - folded_.begin());
    const auto& list = *entries_;
    if (auto text = completed(typed, list[first], folded_typed)) return text;
    // The folded text ends inside the folding of one of that entry's characters ("stras" of
    // "Straße"); rare enough to settle by looking at every candidate.
    std::optional<std::uint32_t> best;
    for (auto key = from; key != to; ++key) {
        const std::uint32_t position = position_[key - folded_.begin()];
        if ((!best || position < *best) && matched_prefix_end(list[position], folded_typed))
            best = position;
    }
    if (!best) return std::nullopt;
    return completed(typed, list[*best], folded_typed);
}

}  // namespace vesk
