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
/// page shows no text. The bytes are the page's own, in whatever encoding the answer came;
/// a line longer than `max_bytes` bytes is cut there, at a UTF-8 character boundary (a
/// line that long is rare: whoever shows it cuts it shorter once it is decoded).
std::string first_text_line(std::string_view html, std::size_t max_bytes = 4096);

}  // namespace vesk
