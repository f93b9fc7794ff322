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

std::string casefold(std::string_view text) {
    return casefold(text.data(), static_cast<gssize>(text.size()));
}

bool is_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Where the code of `entry` begins (after its first "|"), if it has one.
std::optional<std::size_t> code_start(std::string_view entry) {
    const auto bar = entry.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return bar + 1;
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

// The completion of `typed` by `entry` whose part from `from` on begins with it.
std::optional<Completion> completed(std::string_view typed, std::string_view entry,
                                    std::size_t from, std::string_view folded_typed) {
    const auto end = matched_prefix_end(entry.substr(from), folded_typed);
    if (!end) return std::nullopt;
    Completion completion;
    completion.text = std::string(entry.substr(0, from)) + std::string(typed);
    completion.added_from = completion.text.size();
    completion.text += entry.substr(from + *end);
    return completion;
}

std::optional<Completion> completed_by_name(std::string_view typed, std::string_view entry,
                                            std::string_view folded_typed) {
    return completed(typed, entry, 0, folded_typed);
}

std::optional<Completion> completed_by_code(std::string_view typed, std::string_view entry,
                                            std::string_view folded_typed) {
    const auto from = code_start(entry);
    if (!from) return std::nullopt;
    return completed(typed, entry, *from, folded_typed);
}

using SortedKeys = CompletionIndex::SortedKeys;

SortedKeys sorted_keys(std::vector<std::string> keys, const std::vector<std::uint32_t>& positions) {
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
    });
    const std::size_t n = order.size();
    SortedKeys sorted;
    sorted.folded.reserve(n);
    sorted.position.reserve(n);
    sorted.smallest.assign(2 * n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
        sorted.folded.push_back(std::move(keys[order[i]]));
        sorted.position.push_back(positions[order[i]]);
        sorted.smallest[n + i] = sorted.position.back();
    }
    for (std::size_t i = n; i-- > 1;)
        sorted.smallest[i] = std::min(sorted.smallest[2 * i], sorted.smallest[2 * i + 1]);
    return sorted;
}

// The list order of the first entry whose folded key lies in sorted positions [from, to).
std::uint32_t first_in_list(const SortedKeys& keys, std::size_t from, std::size_t to) {
    std::uint32_t first = kNone;
    const std::size_t n = keys.folded.size();
    for (from += n, to += n; from < to; from /= 2, to /= 2) {
        if (from % 2 == 1) first = std::min(first, keys.smallest[from++]);
        if (to % 2 == 1) first = std::min(first, keys.smallest[--to]);
    }
    return first;
}

using Completer = std::optional<Completion> (*)(std::string_view typed, std::string_view entry,
                                                std::string_view folded_typed);

// The completion by the first entry in list order among `keys` that `complete` accepts.
std::optional<Completion> first_completion(const SortedKeys& keys,
                                           const std::vector<std::string>& list,
                                           std::string_view typed, std::string_view folded_typed,
                                           Completer complete) {
    // Every entry that begins with the typed text has a folded key that begins with the
    // folded text: those keys sit together in sorted order.
    const auto begin = keys.folded.begin();
    const auto from = std::lower_bound(begin, keys.folded.end(), folded_typed);
    const auto to = std::partition_point(from, keys.folded.end(), [&](const std::string& key) {
        return key.starts_with(folded_typed);
    });
    if (from == to) return std::nullopt;
    const std::uint32_t first = first_in_list(keys, from - begin, to - begin);
    if (auto text = complete(typed, list[first], folded_typed)) return text;
    // The folded text ends inside the folding of one of that entry's characters ("stras" of
    // "Straße"); rare enough to settle by looking at every candidate.
    std::optional<Completion> best;
    std::uint32_t best_position = kNone;
    for (auto key = from; key != to; ++key) {
        const std::uint32_t position = keys.position[key - begin];
        if (position >= best_position) continue;
        if (auto text = complete(typed, list[position], folded_typed)) {
            best = std::move(text);
            best_position = position;
        }
    }
    return best;
}

}  // namespace

std::optional<Completion> complete_entry(const std::vector<std::string>& entries,
                                         std::string_view typed) {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed);
    for (const Completer complete : {&completed_by_name, &completed_by_code}) {
        for (const auto& entry : entries) {
            if (!is_utf8(entry)) continue;
            if (auto text = complete(typed, entry, folded_typed)) return text;
        }
    }
    return std::nullopt;
}

CompletionIndex::CompletionIndex(std::shared_ptr<const std::vector<std::string>> entries)
    : entries_(std::move(entries)) {
    const auto& list = *entries_;
    std::vector<std::string> names, codes;
    std::vector<std::uint32_t> name_positions, code_positions;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!is_utf8(list[i])) continue;
        names.push_back(casefold(list[i]));
        name_positions.push_back(static_cast<std::uint32_t>(i));
        if (const auto from = code_start(list[i])) {
            codes.push_back(casefold(std::string_view(list[i]).substr(*from)));
            code_positions.push_back(static_cast<std::uint32_t>(i));
        }
    }
    names_ = sorted_keys(std::move(names), name_positions);
    codes_ = sorted_keys(std::move(codes), code_positions);
}

std::optional<Completion> CompletionIndex::complete(std::string_view typed) const {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed);
    if (auto text = first_completion(names_, *entries_, typed, folded_typed, &completed_by_name))
        return text;
    return first_completion(codes_, *entries_, typed, folded_typed, &completed_by_code);
}

}  // namespace vesk
