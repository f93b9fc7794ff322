#pragma once
// The query address and the result page. All texts are byte strings in the
// encoding the query is sent in; nothing here converts or escapes them.

#include <string>
#include <string_view>

namespace vesk {

/// What a query hands to the window: the result page, and a short plain-text summary of it
/// (UTF-8) for announcing, empty when the page has none of its own.
struct QueryOutcome {
    std::string page;
    std::string summary;
};

/// `text` without its leading and trailing bytes of value 32 or less (blanks and
/// control characters); bytes of 128 and above never count as blanks.
std::string_view trim_blanks(std::string_view text);

/// The courier code of a courier entry ("name|code"): everything after the first "|",
/// or the whole entry when it has none.
std::string_view courier_code_from_entry(std::string_view entry);

/// The full query address: base, then id, com and nu (key, code and number trimmed),
/// then the fixed "&show=2&muti=1&order=asc". Values are inserted unescaped.
std::string build_query_address(std::string_view base_address, std::string_view key,
                                std::string_view courier_entry, std::string_view number);

/// The HTML document shown for a service answer: a head declaring UTF-8, the answer's
/// bytes unchanged, and the closing tags.
std::string build_result_page(std::string_view answer);

}  // namespace vesk
