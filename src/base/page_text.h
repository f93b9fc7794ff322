#pragma once
// The text a result page shows, read from its markup as a browser lays it out: its first
// line for screen readers, and all of it for a page too large to show as markup. No GTK here:
// the page is read as markup, never run.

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

/// Every line of text that `html` shows, by the rules of first_text_line, each ended by a
/// line feed: a table's row a line, its cells apart by a blank. A line longer than
/// `max_line_bytes` goes on in the next one, cut at a character boundary.
std::string page_text(std::string_view html, std::size_t max_line_bytes = 4096);

}  // namespace vesk
