#pragma once
// A remembered parcel's last page shown again: marked with a line above its content that
// says when it was fetched, so that an old answer is never taken for a new one.

#include <string>
#include <string_view>

namespace vesk {

/// `page` with `line` (plain text, escaped) in a note at the top of its body. An empty page is
/// one the store did not keep: the note says so.
std::string kept_page(std::string_view page, std::string_view line);

}  // namespace vesk
