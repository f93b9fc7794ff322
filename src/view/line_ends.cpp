#include "view/line_ends.h"

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

// Where the next `c` at or after `from` is in `page`, or its size when there is none; memchr
// finds it many bytes at a time (string_view::find_first_of looks at one byte per call, which
// for a page of 16 MiB held the window for 60 ms).
std::size_t next_of(std::string_view page, char c, std::size_t from) {
    if (from >= page.size()) return page.size();
    const void* at = std::memchr(page.data() + from, c, page.size() - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - page.data()) : page.size();
}

}  // namespace

std::string crlf_lines(std::string_view page) {
    std::string lines;
    lines.reserve(page.size() + page.size() / 32 + 2);
    std::size_t start = 0;
    std::size_t next_cr = next_of(page, '\r', 0);
    std::size_t next_lf = next_of(page, '\n', 0);
    while (start < page.size()) {
        if (next_cr < start) next_cr = next_of(page, '\r', start);
        if (next_lf < start) next_lf = next_of(page, '\n', start);
        const std::size_t end = std::min(next_cr, next_lf);
        if (end == page.size()) {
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
