#pragma once
// What the pane adds at the top of a page it shows: the way back to the list of parcels, the
// parcel's name, and for a remembered parcel's last page shown again, a line that says when it
// was fetched, so that an old answer is never taken for a new one.

#include <string>
#include <string_view>

namespace vesk {

/// `page` with `line` (plain text, escaped) in a note at the top of its body. An empty page is
/// one the store did not keep: the note says so.
std::string kept_page(std::string_view page, std::string_view line);

/// The link of vesk's pages back to the list of remembered parcels (最近的快递).
inline constexpr char kParcelsLink[] = "vesk:parcels";

/// `page` as the pane shows it: a line at the top of its body with the way back to the list
/// of remembered parcels and, when the user named the parcel, its `name` (escaped and
/// isolated for direction). The way back is a link (kParcelsLink) on a page the program
/// wrote (`own`); on another page, whose links the window never follows, it says Alt+Home.
std::string pane_page(std::string_view page, std::string_view name, bool own);

}  // namespace vesk
