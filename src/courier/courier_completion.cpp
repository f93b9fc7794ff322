#include "courier/courier_completion.h"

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

constexpr std::uint32_t kUnchanged = kNone;    // folding leaves the entry as it is
constexpr std::uint32_t kNotUtf8 = kNone - 1;  // never completes

// Sorts `positions` by `key` (ties in list order) and notes each block's first position.
template <typename Key>
SortedKeys sorted_keys(std::vector<std::uint32_t> positions, const Key& key) {
    std::sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view ka = key(a), kb = key(b);
        return ka < kb || (ka == kb && a < b);
    });
    SortedKeys sorted;
    sorted.position = std::move(positions);
    sorted.position.shrink_to_fit();
    for (std::size_t from = 0; from < sorted.position.size(); from += SortedKeys::kBlock) {
        const auto begin = sorted.position.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end =
            sorted.position.begin() + static_cast<std::ptrdiff_t>(std::min(
                                          sorted.position.size(), from + SortedKeys::kBlock));
        sorted.block_first.push_back(*std::min_element(begin, end));
    }
    return sorted;
}

// The first list position among sorted places [from, to).
std::uint32_t first_in_list(const SortedKeys& keys, std::size_t from, std::size_t to) {
    constexpr std::size_t kBlock = SortedKeys::kBlock;
    std::uint32_t first = kNone;
    while (from < to && from % kBlock != 0) first = std::min(first, keys.position[from++]);
    while (from + kBlock <= to) {
        first = std::min(first, keys.block_first[from / kBlock]);
        from += kBlock;
    }
    while (from < to) first = std::min(first, keys.position[from++]);
    return first;
}

using Completer = std::optional<Completion> (*)(std::string_view typed, std::string_view entry,
                                                std::string_view folded_typed);

// The sorted places [from, to) whose key begins with `folded_typed`.
template <typename Key>
std::pair<std::size_t, std::size_t> keys_beginning_with(const SortedKeys& keys, const Key& key,
                                                        std::string_view folded_typed) {
    const auto& order = keys.position;
    const auto from = std::partition_point(order.begin(), order.end(),
                                           [&](std::uint32_t p) { return key(p) < folded_typed; });
    const auto to = std::partition_point(
        from, order.end(), [&](std::uint32_t p) { return key(p).starts_with(folded_typed); });
    return {static_cast<std::size_t>(from - order.begin()),
            static_cast<std::size_t>(to - order.begin())};
}

// The completion by the first entry in list order among `keys` that `complete` accepts.
template <typename Key>
std::optional<Completion> first_completion(const SortedKeys& keys, const Key& key,
                                           const CourierEntries& list, std::string_view typed,
                                           std::string_view folded_typed, Completer complete) {
    // Every entry that begins with the typed text has a folded key that begins with the
    // folded text: those keys sit together in sorted order.
    const auto [from, to] = keys_beginning_with(keys, key, folded_typed);
    if (from == to) return std::nullopt;
    const std::uint32_t first = first_in_list(keys, from, to);
    if (auto text = complete(typed, list[first], folded_typed)) return text;
    // The folded text ends inside the folding of one of that entry's characters ("stras" of
    // "Straße"); rare enough to settle by looking at every candidate.
    std::optional<Completion> best;
    std::uint32_t best_position = kNone;
    for (std::size_t place = from; place != to; ++place) {
        const std::uint32_t position = keys.position[place];
        if (position >= best_position) continue;
        if (auto text = complete(typed, list[position], folded_typed)) {
            best = std::move(text);
            best_position = position;
        }
    }
    return best;
}

std::shared_ptr<const CourierEntries> packed(const std::vector<std::string>& entries) {
    auto list = std::make_shared<CourierEntries>();
    for (const auto& entry : entries) list->push_back(entry);
    return list;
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

CompletionIndex::CompletionIndex(const std::vector<std::string>& entries)
    : CompletionIndex(packed(entries)) {}

CompletionIndex::CompletionIndex(std::shared_ptr<const CourierEntries> entries)
    : entries_(std::move(entries)) {
    const auto& list = *entries_;
    folded_slot_.resize(list.size(), kUnchanged);
    std::vector<std::uint32_t> names, codes;
    names.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view entry = list[i];
        if (!is_utf8(entry)) {
            folded_slot_[i] = kNotUtf8;
            continue;
        }
        const std::string key = casefold(entry);
        if (key != entry) {
            folded_slot_[i] = static_cast<std::uint32_t>(changed_.size());
            changed_.push_back(key);
        }
        names.push_back(static_cast<std::uint32_t>(i));
        if (code_start(entry)) codes.push_back(static_cast<std::uint32_t>(i));
    }
    changed_.shrink_to_fit();
    names_ = sorted_keys(std::move(names), [this](std::uint32_t p) { return folded(p); });
    codes_ = sorted_keys(std::move(codes), [this](std::uint32_t p) { return code_key(p); });
}

std::string_view CompletionIndex::folded(std::uint32_t position) const {
    const std::uint32_t slot = folded_slot_[position];
    return slot == kUnchanged ? (*entries_)[position] : changed_[slot];
}

// Folding keeps "|" and goes character by character, so the folded code is what follows the
// first "|" of the folded entry.
std::string_view CompletionIndex::code_key(std::uint32_t position) const {
    const std::string_view key = folded(position);
    return key.substr(key.find('|') + 1);
}

std::optional<Completion> CompletionIndex::complete(std::string_view typed) const {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed);
    const auto name = [this](std::uint32_t p) { return folded(p); };
    const auto code = [this](std::uint32_t p) { return code_key(p); };
    if (auto text =
            first_completion(names_, name, *entries_, typed, folded_typed, &completed_by_name))
        return text;
    return first_completion(codes_, code, *entries_, typed, folded_typed, &completed_by_code);
}

std::optional<std::size_t> CompletionIndex::find(std::string_view text) const {
    if (!is_utf8(text)) return std::nullopt;
    const std::string key = casefold(text);
    const auto name = [this](std::uint32_t p) { return folded(p); };
    const auto& order = names_.position;
    const auto from = std::partition_point(order.begin(), order.end(),
                                           [&](std::uint32_t p) { return name(p) < key; });
    // Entries of the same folded text sit together, in list order.
    for (auto place = from; place != order.end() && name(*place) == key; ++place)
        if ((*entries_)[*place] == text) return *place;
    return std::nullopt;
}

std::size_t CompletionIndex::memory_bytes() const {
    const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return changed_.memory_bytes() + bytes(folded_slot_) + bytes(names_.position) +
           bytes(names_.block_first) + bytes(codes_.position) + bytes(codes_.block_first);
}

}  // namespace vesk
