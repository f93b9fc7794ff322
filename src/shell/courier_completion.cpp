#include "shell/courier_completion.h"

#include <glib.h>

namespace vesk {
namespace {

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

}  // namespace

std::optional<std::string> complete_entry(const std::vector<std::string>& entries,
                                          std::string_view typed) {
    if (typed.empty() || !is_utf8(typed)) return std::nullopt;
    const std::string folded_typed = casefold(typed.data(), static_cast<gssize>(typed.size()));
    for (const auto& entry : entries) {
        if (!is_utf8(entry)) continue;
        if (const auto end = matched_prefix_end(entry, folded_typed))
            return std::string(typed) + entry.substr(*end);
    }
    return std::nullopt;
}

}  // namespace vesk
