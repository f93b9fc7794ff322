#include "page/result_page.h"

#include "page/html.h"
#include "query/current_query.h"

namespace vesk {
namespace {

constexpr std::string_view kPageHead =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>vesk</title>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
constexpr std::string_view kPageTail = "</body></html>";

// Sized for the result pane (559 x 328): one line per event where the text allows, the
// newest one marked by its background.
constexpr const char kStyle[] =
    "<style>"
    "body{margin:4px 6px;font:12px/1.4 sans-serif;color:#222}"
    ".head{font-size:13px;font-weight:bold}"
    ".head .com{font-weight:normal;color:#444;margin-left:8px}"
    ".note{color:#555;font-size:11px}"
    ".state{margin:2px 0 4px;font-size:15px;font-weight:bold}"
    ".state.done{color:#1a7f37}.state.trouble{color:#c0392b}.state.moving{color:#1f5fa8}"
    ".state .time{color:#555;font-size:12px;font-weight:normal;margin-left:8px}"
    "table{width:100%;border-collapse:collapse}"
    "th,td{border:1px solid #c8d0dc;padding:1px 5px;text-align:left;vertical-align:top}"
    "th{background:#e8eef7;font-weight:bold}"
    "td.time{white-space:nowrap;width:1%;color:#444;font-size:11px;padding-top:2px}"
    "tr.latest td{background:#f1f7ec}"
    ".none{color:#555}"
    "</style>";

// The colour group of a state on the page.
Markup state_class(std::string_view state) {
    const auto main = main_state(state);
    if (!main) return "other";
    switch (*main) {
        case 3:
            return "done";
        case 2:
        case 4:
        case 6:
        case 13:
        case 14:
            return "trouble";
        default:
            return "moving";
    }
}

std::string courier_text(const CourierLabel& courier) {
    if (courier.name.empty()) return courier.code;
    if (courier.code.empty()) return courier.name;
    return courier.name + " " + courier.code;
}

// The link that queries `number` again with `courier`.
std::string courier_choice_link(const CourierLabel& courier, std::string_view number) {
    return "vesk:courier?code=" + form_encoded(courier.code) + "&name=" +
           form_encoded(courier.name) + "&number=" + form_encoded(number);
}

}  // namespace

std::string build_result_page(std::string_view answer) {
    // The service's own markup, as it came: the classic page is these bytes and no others.
    std::string page;
    page.reserve(kPageHead.size() + answer.size() + kPageTail.size());
    page += kPageHead;
    page += answer;
    page += kPageTail;
    return page;
}

QueryOutcome render_tracking_answer(const TrackingAnswer& answer, std::string_view number,
                                    const CourierLabel& courier,
                                    const std::vector<CourierLabel>& other_couriers) {
    CourierLabel shown = courier;
    if (!answer.courier.empty() && answer.courier != courier.code) shown = {"", answer.courier};
    const std::string words = state_in_words(answer.state, answer.state_name);
    const std::string latest = answer.events.empty() ? "" : answer.events.front().time;

    Html body;
    body << kStyle << "<div class=\"head\"><span class=\"num\">";
    body.text(answer.number.empty() ? number : std::string_view(answer.number));
    // The blanks between the parts keep them apart when the page is read as text.
    body << "</span> <span class=\"com\">";
    body.text(courier_text(shown));
    body << "</span></div>";
    if (courier.recognised) {
        body << "<div class=\"note\">快递公司由单号自动识别：";
        body.text(courier_text(courier));
        body << "</div>";
    }
    if (!other_couriers.empty()) {
        body << "<div class=\"note others\">也可能是：";
        bool first = true;
        for (const auto& other : other_couriers) {
            if (!first) body << "、";
            first = false;
            body << "<a href=\"";
            body.text(courier_choice_link(other, number));
            body << "\">";
            body.text(courier_text(other));
            body << "</a>";
        }
        body << "（点一家即按它查询）</div>";
    }
    body << "<div class=\"state " << state_class(answer.state) << "\">";
    body.text(words);
    if (!latest.empty()) {
        body << " <span class=\"time\">";
        body.text(latest);
        body << "</span>";
    }
    body << "</div>";
    if (answer.events.empty()) {
        body << "<p class=\"none\">暂无跟踪记录</p>";
    } else {
        body << "<table><tr><th>时间</th><th>地点和跟踪进度</th></tr>";
        bool first = true;
        for (const auto& event : answer.events) {
            if (first)
                body << "<tr class=\"latest\">";
            else
                body << "<tr>";
            first = false;
            body << "<td class=\"time\">";
            body.text(event.time);
            body << "</td><td>";
            body.text(event.context);
            body << "</td></tr>";
        }
        body << "</table>";
    }
    return {build_result_page(body.str()), latest.empty() ? words : words + " " + latest};
}

QueryOutcome result_page(const QueryResult& result) {
    if (const auto* classic = std::get_if<ClassicResult>(&result))
        return {build_result_page(classic->answer), {}};
    const auto& current = std::get<CurrentResult>(result);
    return render_tracking_answer(current.answer, current.number, current.courier,
                                  current.other_couriers);
}

}  // namespace vesk
