#include "page/html.h"

namespace vesk {

// Ours rather than GLib's g_markup_escape_text, which writes ' as &apos; (a name HTML 4
// lacks) where vesk's pages have always written &#39;, and control characters as references.
std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the "&" at `at` would be read as the start of a character reference: a name starts
// with a letter (a digit is no name, but is kept to the safe side), a number with "#" and a
// digit or "x". What follows the text is not known here, so an "&" near its end counts too.
bool may_begin_reference(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return true;
    const char next = text[at + 1];
    if (is_ascii_alnum(next)) return true;
    if (next != '#') return false;
    if (at + 2 >= text.size()) return true;
    const char after = text[at + 2];
    return (after >= '0' && after <= '9') || after == 'x' || after == 'X';
}

}  // namespace

// Ours rather than GLib's: GLib escapes every "&", which made a page of a large answer's text
// five times its size.
std::string content_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '<')
            out += "&lt;";
        else if (c == '&' && may_begin_reference(text, at))
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

}  // namespace vesk
