#include "page/kept_page.h"

#include <algorithm>
#include <cctype>

#include "base/messages.h"
#include "page/html.h"

namespace vesk {
namespace {

// Where the body's content starts: after its <body ...> tag, else at the start of the page.
std::size_t body_start(std::string_view page) {
    std::string lower(page.size(), '\0');
    std::transform(page.begin(), page.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t at = lower.find("<body"); at != std::string::npos;
         at = lower.find("<body", at + 1)) {
        const char after = at + 5 < lower.size() ? lower[at + 5] : '\0';
        if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
            continue;
        const std::size_t end = lower.find('>', at);
        return end == std::string::npos ? 0 : end + 1;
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
