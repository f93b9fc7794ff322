// Arbitrary bytes as com.txt: the reader must split them by its line rules and every entry
// must show as text and send its own bytes again, whatever the file holds.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "courier/courier_list.h"

namespace {

// Entries checked one by one; query_bytes decodes the whole list for each, so checking more
// of a long file would only slow the search down without reaching new code.
constexpr std::size_t kCheckedEntries = 16;

[[noreturn]] void fail(const char* what, std::string_view entry) {
    std::fprintf(stderr, "courier list invariant broken: %s (entry of %zu bytes:", what,
                 entry.size());
    for (unsigned char c : entry) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, ")\n");
    std::abort();
}

void check(bool holds, const char* what, std::string_view entry = {}) {
    if (!holds) fail(what, entry);
}

bool valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Encoding `text` may fail, but only with the user's message.
bool encodes(const vesk::CourierList& list, std::string_view text, std::string& bytes) {
    try {
        bytes = vesk::to_list_encoding(list, text);
        return true;
    } catch (const std::runtime_error& e) {
        check(e.what()[0] != '\0', "an encoding error without a message", text);
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vesk::CourierList list = vesk::parse_courier_list(bytes);

    std::size_t line_breaks = 0;
    for (char c : bytes) line_breaks += c == '\n';
    check(list.entries.size() <= line_breaks + 1, "more entries than lines");

    bool all_utf8 = true;
    for (const auto& entry : list.entries) {
        check(entry.find_first_of(std::string_view("\n\r\x1A\0", 4)) == std::string::npos,
              "an entry holds LF, CR, Ctrl+Z or NUL", entry);
        all_utf8 = all_utf8 && valid_utf8(entry);
    }
    if (all_utf8)
        check(list.encoding == vesk::TextEncoding::Utf8, "all-UTF-8 entries not taken as UTF-8");

    // A read that broke off gives the entries of its whole lines, never anything else.
    const vesk::CourierList prefix = vesk::parse_courier_list_prefix(bytes.substr(0, size / 2));
    check(prefix.entries.size() <= list.entries.size(), "a broken-off read has more entries");
    for (std::size_t i = 0; i < prefix.entries.size(); ++i)
        check(prefix.entries[i] == list.entries[i], "a broken-off read changed an entry",
              prefix.entries[i]);

    const std::size_t checked = std::min(list.entries.size(), kCheckedEntries);
    std::vector<std::string> shown_texts;
    for (std::size_t i = 0; i < checked; ++i)
        shown_texts.push_back(vesk::entry_display_text(list, list.entries[i]));
    for (std::size_t i = 0; i < checked; ++i) {
        const std::string_view entry = list.entries[i];
        const std::string& shown = shown_texts[i];
        check(valid_utf8(shown), "display text is not valid UTF-8", entry);
        check(shown.find('\0') == std::string::npos, "display text holds NUL", entry);

        // The combo box gives back the displayed text: the query must send the bytes of the
        // first entry shown that way, which is this one unless an earlier one looks the same.
        std::size_t first = 0;
        while (shown_texts[first] != shown) ++first;
        check(vesk::query_bytes(list, shown) == list.entries[first],
              "query bytes of a displayed entry are not that entry's bytes", entry);

        // An entry that decodes without replacement characters is plain text of its encoding,
        // so that text is writable in the list's encoding again.
        const bool clean = list.encoding == vesk::TextEncoding::Utf8
                               ? valid_utf8(entry)
                               : shown.find("\xEF\xBF\xBD") == std::string::npos;
        std::string encoded;
        if (clean) {
            check(encodes(list, shown, encoded), "a cleanly decoded entry cannot be encoded",
                  entry);
            check(vesk::entry_display_text(list, encoded) == shown,
                  "re-encoded entry shows differently", entry);
        }
        if (list.encoding == vesk::TextEncoding::Utf8 && clean)
            check(shown == entry, "a valid UTF-8 entry is not shown as it is", entry);
    }

    // Whatever is typed into the courier box (here: the input itself) either becomes bytes
    // to send or is refused with a message.
    std::string typed;
    if (valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos) {
        try {
            typed = vesk::query_bytes(list, bytes);
        } catch (const std::runtime_error& e) {
            check(e.what()[0] != '\0', "a query text error without a message");
        }
    }
    return 0;
}
