#include "base/page_text.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace vesk {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); });
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Whether `text` starts with the end tag's name `name` ("</" already passed).
bool names_element(std::string_view text, std::string_view name) {
    return starts_with_nocase(text, name) &&
           (text.size() == name.size() || !g_ascii_isalnum(text[name.size()]));
}

// Elements whose content is never shown as text.
constexpr std::string_view kHidden[] = {"script",   "style",    "head",   "title",
                                        "template", "noscript", "iframe", "object"};
// Elements that start or end a line of their own.
constexpr std::string_view kBlocks[] = {
    "address", "article", "aside",  "blockquote", "body",   "br",    "caption",  "center",
    "dd",      "details", "dialog", "div",        "dl",     "dt",    "fieldset", "figcaption",
    "figure",  "footer",  "form",   "h1",         "h2",     "h3",    "h4",       "h5",
    "h6",      "header",  "hr",     "html",       "legend", "li",    "main",     "nav",
    "ol",      "p",       "pre",    "section",    "table",  "tbody", "tr",       "ul"};

void append_utf8(std::string& out, gunichar code) {
    // A reference to no character (0, a surrogate, past U+10FFFF) stands for U+FFFD, as a
    // browser reads it; GLib would write a surrogate's bytes, which are not UTF-8.
    if (code == 0 || !g_unichar_validate(code)) code = 0xFFFD;
    char bytes[6];
    out.append(bytes, g_unichar_to_utf8(code, bytes));
}

// The character reference at the start of `text` ("&...;"): what it stands for and how many
// bytes it takes; {"", 0} when it is none this reader knows, so the "&" stays as it is.
std::pair<std::string, std::size_t> character_reference(std::string_view text) {
    // Only as far as the longest reference read here: looking further for the ";" at each
    // "&" made a page of "&" take time in the square of its size.
    constexpr std::size_t kLongest = 10;
    const auto end = text.substr(0, kLongest + 1).find(';');
    if (end == std::string_view::npos) return {"", 0};
    const std::string_view name = text.substr(1, end - 1);
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& [known, stands_for] : kNamed)
        if (name == known) return {std::string(stands_for), end + 1};
    if (name.size() < 2 || name[0] != '#') return {"", 0};
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return {"", 0};
    std::uint32_t code = 0;
    for (char c : digits) {
        const int value = hex ? g_ascii_xdigit_value(c) : g_ascii_digit_value(c);
        if (value < 0) return {"", 0};
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + value, 0x110000);
    }
    std::string out;
    append_utf8(out, code);
    return {out, end + 1};
}

// Where the tag starting at `start` ("<") ends, just past its ">"; quoted attribute values
// may hold ">".
std::size_t tag_end(std::string_view html, std::size_t start) {
    char quote = 0;
    for (std::size_t i = start + 1; i < html.size(); ++i) {
        if (quote) {
            if (html[i] == quote) quote = 0;
        } else if (html[i] == '"' || html[i] == '\'') {
            quote = html[i];
        } else if (html[i] == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// Collects the text of one line: blanks only between words, none at either end.
class Line {
  public:
    explicit Line(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    void add_blank() { blank_pending_ = !text_.empty(); }
    void add(std::string_view text) {
        if (blank_pending_) text_ += ' ';
        blank_pending_ = false;
        text_ += text;
    }
    bool empty() const { return text_.empty(); }
    bool full() const { return text_.size() > max_bytes_; }  // one byte past: where to cut

    // The line, cut at `max_bytes` (at a character), and a new one begun; what was cut off
    // begins it.
    std::string take() {
        std::string rest;
        if (text_.size() > max_bytes_) {
            std::size_t cut = max_bytes_;
            while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
            rest = text_.substr(cut);
            text_.resize(cut);
            while (!text_.empty() && text_.back() == ' ') text_.pop_back();
            while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        }
        std::string line = std::move(text_);
        text_ = std::move(rest);
        blank_pending_ = false;
        return line;
    }

  private:
    std::size_t max_bytes_;
    std::string text_;
    bool blank_pending_ = false;
};

// Reads the lines of text `html` shows, in order, handing each to `on_line` (lines of at most
// `max_bytes`, a longer one going on in the next), until it returns false or the page ends.
template <class OnLine>
void read_lines(std::string_view html, std::size_t max_bytes, OnLine on_line) {
    Line line(max_bytes);
    std::size_t i = 0;
    while (i < html.size()) {
        if (line.full() && !on_line(line.take())) return;
        const char c = html[i];
        if (c == '<' && html.substr(i, 4) == "<!--") {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
        } else if (c == '<' && i + 1 < html.size() &&
                   (html[i + 1] == '!' || html[i + 1] == '?' || html[i + 1] == '/' ||
                    g_ascii_isalnum(html[i + 1]))) {
            const bool closing = html[i + 1] == '/';
            std::size_t name_end = i + (closing ? 2 : 1);
            std::string name;
            while (name_end < html.size() && g_ascii_isalnum(html[name_end]))
                name += g_ascii_tolower(html[name_end++]);
            i = tag_end(html, i);
            if (!closing && is_one_of(name, kHidden)) {
                // Up to the element's end tag; without one, nothing after it shows.
                std::size_t close = i;
                while ((close = html.find("</", close)) != std::string_view::npos &&
                       !names_element(html.substr(close + 2), name))
                    close += 2;
                i = close == std::string_view::npos ? html.size() : tag_end(html, close);
            } else if (is_one_of(name, kBlocks)) {
                if (!line.empty() && !on_line(line.take())) return;
            } else if (name == "td" || name == "th") {
                line.add_blank();
            }
        } else if (c == '&') {
            const auto [text, length] = character_reference(html.substr(i));
            if (length == 0) {
                line.add("&");
                ++i;
            } else {
                if (text == " ")
                    line.add_blank();
                else
                    line.add(text);
                i += length;
            }
        } else if (is_space(c)) {
            line.add_blank();
            ++i;
        } else {
            line.add(html.substr(i, 1));
            ++i;
        }
    }
    while (!line.empty())
        if (!on_line(line.take())) return;
}

}  // namespace

std::string first_text_line(std::string_view html, std::size_t max_bytes) {
    std::string first;
    read_lines(html, max_bytes, [&first](std::string line) {
        first = std::move(line);
        return false;
    });
    return first;
}

std::string page_text(std::string_view html, std::size_t max_line_bytes) {
    std::string text;
    read_lines(html, max_line_bytes, [&text](std::string line) {
        text += line;
        text += '\n';
        return true;
    });
    return text;
}

}  // namespace vesk
