#pragma once
// The one way vesk writes a page of its own: markup comes only from string literals, and
// every other text goes through the escaping below, so no outside value can add markup,
// script or a request to a page.

#include <string>
#include <string_view>

namespace vesk {

/// A piece of markup. Only a constant (a string literal) can be one: its constructor runs at
/// compile time.
class Markup {
  public:
    consteval Markup(const char* markup) : markup_(markup) {}
    std::string_view view() const { return markup_; }

  private:
    const char* markup_;
};

/// `text` with & < > " ' written as character references.
std::string html_escaped(std::string_view text);

/// `text` as the content of an element such as <pre>: only what the parser could read as
/// anything but text is escaped, a "<" and an "&" that could begin a character reference
/// (before a letter or digit, "#" and a digit or "x", or where the text ends and markup
/// may follow). A text of "&" keeps its size, where html_escaped makes it five times larger.
std::string content_escaped(std::string_view text);

/// A page being written.
class Html {
  public:
    /// Appends markup: `page << "<td>"`. Nothing but a literal compiles here.
    Html& operator<<(Markup markup) {
        html_ += markup.view();
        return *this;
    }
    /// Appends text, escaped: `page.text(event.context)`.
    Html& text(std::string_view text) {
        html_ += html_escaped(text);
        return *this;
    }
    /// Appends text as the content of an element, escaped as little as it can be.
    Html& content(std::string_view text) {
        html_ += content_escaped(text);
        return *this;
    }
    /// Appends text from outside as page content: escaped, and isolated for direction, so
    /// that a right-to-left mark or override inside it cannot reorder what stands around it.
    Html& isolated(std::string_view text) {
        html_ += "<bdi>";
        html_ += html_escaped(text);
        html_ += "</bdi>";
        return *this;
    }
    /// The page written so far.
    const std::string& str() const { return html_; }

  private:
    std::string html_;
};

}  // namespace vesk
