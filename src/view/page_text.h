#pragma once
// The text a reader sees first in a result page, for screen readers. No GTK here: the page
// is read as markup, never run.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

/// The first line of text that `html` shows, as a browser lays it out: tags dropped (with
/// what script, style, head and similar elements hold), block elements (p, div, br, tr, li,
/// headings, table, ...) ending lines, table cells of a row joined by a blank, character
/// references decoded, runs of white space made one blank, the line trimmed. Empty when the
/// page shows no text. Cut at a character boundary to at most `max_bytes` bytes. The bytes
/// are the page's own; they are not checked to be UTF-8.
std::string first_text_line(std::string_view html, std::size_t max_bytes = 300);

}  // namespace vesk
