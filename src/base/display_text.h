#pragma once
// The one way bytes from outside (service status lines, file contents, paths) become text
// that a widget, a message box or the accessibility tree may hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

/// The most characters display_text keeps; a longer text ends in "…" after this many.
inline constexpr std::size_t kDisplayTextMaxChars = 500;
/// The most lines display_text keeps; a text with more ends in "…" on the last one.
inline constexpr std::size_t kDisplayTextMaxLines = 12;

/// Whether `c` is an embedding, override or isolate or a directional mark: each can move the
/// text shown after it, which outside text must not do to the program's own words.
bool is_bidi_control(char32_t c);

/// `bytes` as valid UTF-8 for display: taken as UTF-8 when they are valid UTF-8, else as
/// GBK when they are valid GBK, else as UTF-8 with U+FFFD for every byte that is not.
/// Bidirectional control characters are dropped, so outside text cannot reorder what is
/// shown around it; other control characters but tab and line feed become U+FFFD; a text
/// longer than kDisplayTextMaxChars characters or kDisplayTextMaxLines lines is cut and
/// ends in "…".
std::string display_text(std::string_view bytes);

}  // namespace vesk
