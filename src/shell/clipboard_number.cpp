#include "shell/clipboard_number.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "query/current_query.h"
#include "query/phone.h"

namespace vesk {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_capital(char c) {
    return c >= 'A' && c <= 'Z';
}

// One run of letters and digits in the text, and what came right after it.
struct Group {
    std::string text;
    char after = '\0';  // the one character after it when that is a blank or a hyphen
    bool joinable = false;
};

bool has_digit(std::string_view group) {
    return std::any_of(group.begin(), group.end(), is_digit);
}

// "SF" of "SF 1402": a courier's prefix, written apart from its digits.
bool is_prefix(std::string_view group) {
    return !group.empty() && group.size() <= 3 &&
           std::all_of(group.begin(), group.end(), is_capital);
}

// 2024-05-17 and the like: a year, a month, a day.
bool is_date(const std::vector<std::string>& parts) {
    if (parts.size() != 3 || parts[0].size() != 4 || parts[1].size() > 2 || parts[2].size() > 2)
        return false;
    for (const auto& part : parts)
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_digit)) return false;
    return true;
}

// The text as ASCII where it can be: full-width letters, digits, blanks and hyphens as their
// plain forms (compatibility normalisation), everything else as it is.
std::string plain_forms(std::string_view text) {
    std::unique_ptr<gchar, decltype(&g_free)> normal(
        g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_ALL), g_free);
    return normal ? std::string(normal.get()) : std::string();
}

}  // namespace

std::vector<std::string> clipboard_tracking_numbers(std::string_view bytes) {
    std::vector<std::string> numbers;
    if (bytes.size() > kLongestNumberText ||
        !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return numbers;
    // Only ASCII letters and digits are taken from it, so nothing else of it can reach the
    // field or the list.
    const std::string text = plain_forms(bytes);

    // The groups of letters and digits, each with the blank or hyphen that follows it.
    std::vector<Group> groups;
    for (std::size_t at = 0; at < text.size();) {
        if (!is_digit(text[at]) && !is_letter(text[at])) {
            ++at;
            continue;
        }
        Group group;
        while (at < text.size() && (is_digit(text[at]) || is_letter(text[at])))
            group.text += text[at++];
        if (at < text.size() && (text[at] == ' ' || text[at] == '-')) {
            group.after = text[at];
            // Joined to the next group only across that one character.
            group.joinable =
                at + 1 < text.size() && (is_digit(text[at + 1]) || is_letter(text[at + 1]));
        }
        groups.push_back(std::move(group));
    }

    // Numbers: a group, and the groups of digits it is written apart from.
    for (std::size_t i = 0; i < groups.size();) {
        std::vector<std::string> parts{groups[i].text};
        std::size_t next = i + 1;
        const bool starts_with_prefix = is_prefix(groups[i].text);
        while (next < groups.size() && groups[next - 1].joinable) {
            const std::string& part = groups[next].text;
            const bool digits = std::all_of(part.begin(), part.end(), is_digit);
            const bool after_prefix = next == i + 1 && starts_with_prefix;
            if (!digits || !(has_digit(groups[next - 1].text) || after_prefix)) break;
            parts.push_back(part);
            ++next;
        }
        std::string joined;
        for (const auto& part : parts) joined += part;
        const std::string number = clean_tracking_number(joined);
        if (has_digit(number) && !is_date(parts) && tracking_number_problem(number).empty() &&
            !looks_like_phone_number(number) &&
            std::find(numbers.begin(), numbers.end(), number) == numbers.end())
            numbers.push_back(number);
        i = next;
    }
    return numbers;
}

}  // namespace vesk
