#include "page/kept_page.h"

#include <algorithm>

#include "base/messages.h"
#include "page/html.h"

namespace vesk {
namespace {

// Where the body's content starts: after its <body ...> tag, else at the start of the page.
// Looked for in place: a lowered copy of the page cost the window's thread 75 ms for a page
// of 32 MiB.
std::size_t body_start(std::string_view page) {
    constexpr std::string_view kTag = "<body";
    // A tag's name is matched in ASCII, whatever the locale.
    const auto same_letter = [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
    };
    for (std::size_t at = page.find('<'); at != std::string_view::npos;
         at = page.find('<', at + 1)) {
        const std::string_view here = page.substr(at, kTag.size());
        if (!std::equal(here.begin(), here.end(), kTag.begin(), kTag.end(), same_letter)) continue;
        const char after = at + 5 < page.size() ? page[at + 5] : '\0';
        if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
            continue;
        const std::size_t end = page.find('>', at);
        return end == std::string_view::npos ? 0 : end + 1;
    }
    return 0;
}

// `page` with `top` at the start of its body.
std::string inserted_at_top(std::string_view page, const std::string& top) {
    const std::size_t at = body_start(page);
    std::string out;
    out.reserve(page.size() + top.size());
    out.append(page.substr(0, at));
    out.append(top);
    out.append(page.substr(at));
    return out;
}

}  // namespace

std::string kept_page(std::string_view page, std::string_view line) {
    Html note;
    note << "<p class=\"vesk-kept\" role=\"note\" style=\"margin:0 0 8px 0;padding:4px 8px;"
            "background:#fff6cc;border:1px solid #e6cf70;color:#333333\">";
    note.text(line);
    // A page the store did not keep comes back empty: the note says why there is nothing
    // under it.
    if (page.empty()) {
        note.text(" ");
        note.text(messages::kPageNotKept);
    }
    note << "</p>";
    return inserted_at_top(page, note.str());
}

std::string pane_page(std::string_view page, std::string_view name, bool own) {
    // Styled in place: a classic answer's page has no style of vesk's.
    Html top;
    top << "<div class=\"vesk-top\" style=\"margin:0 0 4px 0;font:12px sans-serif;color:#555555\">";
    if (own)
        top << "<a href=\"vesk:parcels\" style=\"color:#1f5fa8\">← 最近的快递</a>"
               "<span style=\"color:#888888\">（Alt+Home）</span>";
    else
        top << "<span class=\"vesk-back\">← 最近的快递：Alt+Home</span>";
    if (!name.empty()) {
        top << "<span class=\"vesk-name\" style=\"margin-left:12px;color:#333333;"
               "font-weight:bold\">备注：";
        top.isolated(name);
        top << "</span>";
    }
    top << "</div>";
    return inserted_at_top(page, top.str());
}

}  // namespace vesk
