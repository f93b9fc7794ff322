#pragma once
// The result pages: the classic answer's page, and the page vesk writes for an answer of the
// current query.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/current_answer.h"
#include "query/query_result.h"

namespace vesk {

/// What the window shows for an answer: the result page, and a short plain-text summary of
/// it (UTF-8) for announcing, empty when the page has none of its own.
struct QueryOutcome {
    std::string page;
    std::string summary;
    /// The answer of a current query, for its page with all events (see kEventsAtFirst).
    std::shared_ptr<const CurrentResult> current = {};
    /// Whether vesk wrote the page itself from the answer's data, so that its links are the
    /// program's own; a classic page is the service's HTML.
    bool written_here = false;
};

/// A current answer's page shows its newest events up to this many; a link
/// "vesk:events?all" ("显示全部 N 条") asks for the page with all of them.
inline constexpr std::size_t kEventsAtFirst = 50;

/// The HTML document shown for a classic answer: a head declaring UTF-8, the answer's bytes
/// unchanged, and the closing tags.
std::string build_result_page(std::string_view answer);

/// A classic answer larger than this is shown as its text: as markup it could take the web
/// process past its memory mark (10 MB took a plain WebKit window 1.15 GB).
inline constexpr std::size_t kLargestClassicPage = 2 * 1024 * 1024;

/// The page of a classic answer: build_result_page(answer), its bytes as UTF-8 when they are
/// GBK (see page_from_gb18030, with the answer's `content_type`), or for an answer larger than
/// kLargestClassicPage a line saying so and the text its markup shows (page_text: a table's row a
/// line), in blocks of 64 lines.
std::string classic_page(std::string_view answer, std::string_view content_type = {});

/// The result page of a tracking answer for `number` and `courier`, and its summary (the
/// state in words and the time of the latest event, e.g. "已签收 2026-12-20 14:03:11").
/// Every text of the answer reaches the page HTML-escaped. The other couriers the recognition
/// named are offered as links "vesk:courier?code=…&name=…&number=…", which query with them.
/// At most `most_events` events are listed, the newest; when there are more, the link to all.
QueryOutcome render_tracking_answer(const TrackingAnswer& answer, std::string_view number,
                                    const CourierLabel& courier,
                                    const std::vector<CourierLabel>& other_couriers = {},
                                    std::size_t most_events = kEventsAtFirst);

/// The route as the page words it, in plain text: "出发地 河北 唐山市 → 目的地 上海"; empty
/// when the answer gives none.
std::string route_words(const ParcelRoute& route);

/// The names of the fields left out of `answer`, as its page names them: "com、ftime".
std::string left_out_names(const TrackingAnswer& answer);

/// The page of `result` with all its events.
QueryOutcome all_events_page(const CurrentResult& result);

/// The page shown in place of an answer when the query for `number` failed with `message`;
/// other couriers the recognition named are offered as on an answer's page.
std::string failure_page(std::string_view number, std::string_view message,
                         const std::vector<CourierLabel>& other_couriers = {});

/// The page of a query's answer, of either interface.
QueryOutcome result_page(const QueryResult& result);

}  // namespace vesk
