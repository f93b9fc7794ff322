#pragma once
// The classic query's address. All texts are byte strings in the encoding the query is sent
// in; nothing here converts or escapes them.

#include <string>
#include <string_view>

namespace vesk {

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

}  // namespace vesk
