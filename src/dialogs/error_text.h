#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// The application title: the window caption and the caption of every message box.
inline constexpr std::string_view kAppTitle = "Trakora 1.0 by wenlow";

/// The text of the error box for an error message (UTF-8): the message, followed by a
/// full stop when it is not empty and its last character is not ASCII or comes after "."
/// in ASCII. So "Host not found" gains one and "Host not found." or "Read-" do not.
std::string error_box_text(std::string_view message);

}  // namespace vesk
