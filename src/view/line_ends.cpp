#include "view/line_ends.h"

namespace vesk {

std::string crlf_lines(std::string_view page) {
    std::string lines;
    lines.reserve(page.size() + page.size() / 32 + 2);
    std::size_t start = 0;
    while (start < page.size()) {
        const std::size_t end = page.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.append(page.substr(start));
            break;
        }
        lines.append(page.substr(start, end - start));
        lines.append("\r\n");
        start = end + 1;
        if (page[end] == '\r' && start < page.size() && page[start] == '\n') ++start;
    }
    // A last line without its own line end still gets one.
    if (!page.empty() && page.back() != '\r' && page.back() != '\n') lines.append("\r\n");
    return lines;
}

}  // namespace vesk
