#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// The page with every line written with CR LF: CR LF, a lone CR and a lone LF each end a
/// line (LF CR is two line ends), and the last line gets a CR LF too. All other bytes,
/// NUL included, pass unchanged. An empty page has no lines and gives an empty string.
std::string crlf_lines(std::string_view page);

}  // namespace vesk
