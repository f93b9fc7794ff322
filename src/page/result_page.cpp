#include "page/result_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/messages.h"
#include "base/page_text.h"
#include "base/text_encoding.h"
#include "page/html.h"
#include "query/current_query.h"

namespace vesk {
namespace {

constexpr std::string_view kPageHead =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>vesk</title>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
constexpr std::string_view kPageTail = "</body></html>";

// Sized for the result pane (559 x 328): one line per event where the text allows, the
// newest one marked by its background. A token longer than a line (a web address, a code)
// breaks anywhere rather than widening the page past the pane.
constexpr const char kStyle[] =
    "<style>"
    "body{margin:4px 6px;font:12px/1.4 sans-serif;color:#222;overflow-wrap:anywhere}"
    ".head{font-size:13px;font-weight:bold}"
    ".head .com{font-weight:normal;color:#444;margin-left:8px}"
    ".note{color:#555;font-size:11px}"
    ".state{margin:2px 0 4px;font-size:15px;font-weight:bold}"
    ".state.done{color:#1a7f37}.state.trouble{color:#c0392b}.state.moving{color:#1f5fa8}"
    ".state .time{color:#555;font-size:12px;font-weight:normal;margin-left:8px}"
    ".route{margin:0 0 4px;color:#333}.route .what{color:#777;font-size:11px}"
    ".st{color:#1f5fa8;font-size:11px;margin-right:6px;white-space:nowrap}"
    // The page has no doctype (the classic one must not), so tables would not inherit the font.
    "table{width:100%;border-collapse:collapse;font:inherit}"
    "th,td{border:1px solid #c8d0dc;padding:1px 5px;text-align:left;vertical-align:top}"
    "th{background:#e8eef7;font-weight:bold}"
    "td.time{white-space:nowrap;width:1%;color:#444;font-size:11px;padding-top:2px}"
    "tr.latest td{background:#f1f7ec}"
    ".none{color:#555}"
    // The progress picture: a mark a step, filled for the steps passed, ringed for the step
    // the parcel is at; a detour (trouble, return, customs) in amber beside them.
    ".progress{margin:3px 0 4px;font-size:12px;white-space:nowrap;overflow-wrap:normal}"
    ".progress .step{color:#8a8f98}.progress .mark{font-size:13px;margin-right:2px}"
    ".progress .done{color:#1a7f37}.progress .now{color:#1f5fa8;font-weight:bold}"
    ".progress .arrow{color:#b0b6bf;margin:0 5px}"
    ".progress .detour{margin-left:10px;padding:0 5px;border-radius:3px;color:#8a4b00;"
    "background:#fff1dc;border:1px solid #e8b877;font-weight:bold}"
    "</style>";

// The steps of a parcel's way, in order, as the progress picture shows them.
constexpr std::array<Markup, 4> kSteps = {"揽收", "运输中", "派件", "签收"};
constexpr std::array<std::string_view, 4> kStepWords = {"揽收", "运输中", "派件", "签收"};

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

// The state line's words: vesk's own, with the answer's name of a finer or unknown state.
void write_state(Html& body, const TrackingAnswer& answer) {
    const std::string words = state_in_words(answer.state);
    if (answer.state_name.empty() || state_in_words(answer.state, answer.state_name) == words) {
        body.text(words);
    } else if (main_state(answer.state)) {
        body.text(words) << "（";
        body.isolated(answer.state_name) << "）";
    } else {
        body.isolated(answer.state_name) << "（";
        body.text(answer.state) << "）";
    }
}

// Where a state puts the parcel on its way: the index of its step in kSteps, or none for a
// detour off it (疑难, 退签, 退回, 拒签, the customs states) and for a state not known.
struct Progress {
    std::optional<std::size_t> step;
    bool detour = false;
};

Progress progress_of(std::string_view state) {
    const auto main = main_state(state);
    if (!main) return {};
    switch (*main) {
        case 1:
            return {0};
        case 0:
        case 7:  // handed to another courier: still on its way
            return {1};
        case 5:
            return {2};
        case 3:
            return {3};
        default:
            return {std::nullopt, true};
    }
}

// The row of steps with the parcel's marked, read by a screen reader as one line:
// "进度：揽收，运输中，当前 派件，签收".
void write_progress(Html& body, const TrackingAnswer& answer) {
    const Progress progress = progress_of(answer.state);
    if (!progress.step && !progress.detour) return;
    const auto main = main_state(answer.state);
    std::string spoken = "进度：";
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        if (i > 0) spoken += "，";
        if (progress.step == i) spoken += "当前 ";
        spoken += kStepWords[i];
    }
    const std::string detour = progress.detour ? state_in_words(std::to_string(*main)) : "";
    if (progress.detour) spoken += "；当前 " + detour;
    body << "<div class=\"progress\" role=\"img\" aria-label=\"";
    body.text(spoken);
    body << "\">";
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        if (i > 0) body << "<span class=\"arrow\">→</span>";
        if (progress.step && i < *progress.step)
            body << "<span class=\"step done\"><span class=\"mark\">●</span>";
        else if (progress.step == i)
            body << "<span class=\"step now\"><span class=\"mark\">◉</span>";
        else
            body << "<span class=\"step\"><span class=\"mark\">○</span>";
        body << kSteps[i] << "</span>";
    }
    if (progress.detour) {
        body << "<span class=\"detour\">⤷ ";
        body.text(detour);
        body << "</span>";
    }
    body << "</div>";
}

// "河北,唐山市" as read: the parts of a place apart by blanks.
std::string place_text(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == ',') c = ' ';
    return text;
}

// The words of the parts of a route.
constexpr char kFromWord[] = "出发地";
constexpr char kCurrentWord[] = "当前所在";
constexpr char kToWord[] = "目的地";

// Where the parcel set out, is now and goes, as far as the answer says.
void write_route(Html& body, const ParcelRoute& route) {
    if (route.empty()) return;
    body << "<div class=\"route\">";
    bool first = true;
    const auto part = [&](Markup what, const std::string& place) {
        if (place.empty()) return;
        if (!first) body << " → ";
        first = false;
        body << "<span class=\"what\">" << what << "</span> ";
        body.isolated(place_text(place));
    };
    part(kFromWord, route.from);
    part(kCurrentWord, route.current);
    part(kToWord, route.to);
    body << "</div>";
}

// The link that queries `number` again with `courier`.
std::string courier_choice_link(const CourierLabel& courier, std::string_view number) {
    return "vesk:courier?code=" + form_encoded(courier.code) +
           "&name=" + form_encoded(courier.name) + "&number=" + form_encoded(number);
}

// The other couriers the recognition named, each a link that queries `number` with it.
void write_courier_choices(Html& body, const std::vector<CourierLabel>& others,
                           std::string_view number) {
    if (others.empty()) return;
    body << "<div class=\"note others\">也可能是：";
    bool first = true;
    for (const auto& other : others) {
        if (!first) body << "、";
        first = false;
        body << "<a href=\"";
        body.text(courier_choice_link(other, number));
        body << "\">";
        body.isolated(courier_words(other));
        body << "</a>";
    }
    body << "（点一家即按它查询）</div>";
}

}  // namespace

std::string route_words(const ParcelRoute& route) {
    std::string words;
    const auto part = [&](std::string_view what, const std::string& place) {
        if (place.empty()) return;
        words.append(words.empty() ? "" : " → ").append(what).append(" ").append(place_text(place));
    };
    part(kFromWord, route.from);
    part(kCurrentWord, route.current);
    part(kToWord, route.to);
    return words;
}

std::string left_out_names(const TrackingAnswer& answer) {
    std::string names;
    for (const auto& name : answer.fields_left_out) names += (names.empty() ? "" : "、") + name;
    return names;
}

std::string build_result_page(std::string_view answer) {
    // The service's own markup, as it came: the classic page is these bytes and no others.
    std::string page;
    page.reserve(kPageHead.size() + answer.size() + kPageTail.size());
    page += kPageHead;
    page += answer;
    page += kPageTail;
    return page;
}

// The text page's blocks: each of as many lines.
constexpr std::size_t kLinesPerBlock = 64;

std::string classic_page(std::string_view bytes, std::string_view content_type) {
    // The page declares UTF-8: an answer in GBK is shown as the text it is.
    const std::optional<std::string> decoded = page_from_gb18030(bytes, content_type);
    const std::string_view answer = decoded ? std::string_view(*decoded) : bytes;
    if (answer.size() <= kLargestClassicPage) return build_result_page(answer);
    // Shown as the text its markup shows, a table's row a line.
    const std::string text = page_text(answer);
    Html body;
    // Laid out whole: a screen reader reads only what is laid out, and End reaches the last
    // row only when every block above it has its height. (Blocks laid out as they came into
    // view showed 15 MiB in 0.2 s instead of 5.8 s, but only the first block to a screen
    // reader, and End stopped short wherever the blocks' guessed heights were wrong.)
    body << "<style>pre{white-space:pre-wrap;overflow-wrap:anywhere;margin:0;font:12px/1.4 "
            "monospace}p.note{font:12px sans-serif;color:#555}</style><p class=\"note\">";
    body.text(messages::answer_shown_as_text(answer.size()));
    body << "</p>";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        for (std::size_t lines = 0; end < text.size() && lines < kLinesPerBlock; ++lines)
            end = text.find('\n', end) + 1;  // every line ends in one
        // Escaped as text content only: 16 MiB of "&" written out as "&amp;" made a page of
        // 80 MiB, which WebKit takes in on the window's thread. The block's last line end is
        // the block's own end.
        body << "<pre>";
        body.content(text.substr(at, end - 1 - at));
        body << "</pre>";
        at = end;
    }
    return build_result_page(body.str());
}

// Past this the events of an answer are not written into its page: the page of all of them
// holds a hundred thousand events of the service's kind, and no more than 16 MiB of the
// fivefold escaped text of a hostile one.
constexpr std::size_t kPageMaxBytes = 16 * 1024 * 1024;

namespace {

// The number and the courier, as the answer names them or as they were asked for; the
// courier the service recognised, and the others it might be.
void write_answer_head(Html& body, const TrackingAnswer& answer, std::string_view number,
                       const CourierLabel& courier,
                       const std::vector<CourierLabel>& other_couriers) {
    CourierLabel shown = courier;
    if (!answer.courier.empty() && answer.courier != courier.code) shown = {"", answer.courier};
    body << "<div class=\"head\"><span class=\"num\">";
    body.isolated(answer.number.empty() ? number : std::string_view(answer.number));
    // The blanks between the parts keep them apart when the page is read as text.
    body << "</span> <span class=\"com\">";
    body.isolated(courier_words(shown));
    body << "</span></div>";
    if (courier.recognised) {
        body << "<div class=\"note\">快递公司由单号自动识别：";
        body.isolated(courier_words(courier));
        body << "</div>";
    }
    write_courier_choices(body, other_couriers, number);
}

// The state, the time of the latest event and the route, and what of the answer was left out.
void write_answer_state(Html& body, const TrackingAnswer& answer, const std::string& latest) {
    write_progress(body, answer);
    body << "<div class=\"state " << state_class(answer.state) << "\">";
    write_state(body, answer);
    if (!latest.empty()) {
        body << " <span class=\"time\">";
        body.isolated(latest);
        body << "</span>";
    }
    body << "</div>";
    write_route(body, answer.route);
    if (!answer.fields_left_out.empty()) {
        body << "<p class=\"note left-out\">";
        body.isolated(messages::answer_fields_left_out(left_out_names(answer)));
        body << "</p>";
    }
}

// The events, newest first, up to `most_events` of them and as many as the page has room
// for; how many more there are, and how many were left out.
void write_events(Html& body, const TrackingAnswer& answer, std::size_t most_events) {
    if (answer.events.empty()) {
        body << "<p class=\"none\">暂无跟踪记录</p>";
        return;
    }
    body << "<table><tr><th>时间</th><th>地点和跟踪进度</th></tr>";
    // An answer may hold any number of events; the page stays small by listing the newest
    // and leaving the rest to the page that vesk makes when they are asked for.
    const std::size_t listed = std::min(most_events, answer.events.size());
    std::size_t written = 0;
    for (; written < listed; ++written) {
        // Escaped, a text can grow fivefold (&amp;): the page of a hostile answer stops
        // here, far past any parcel's.
        if (body.str().size() > kPageMaxBytes) break;
        const auto& event = answer.events[written];
        body << (written == 0 ? Markup("<tr class=\"latest\">") : Markup("<tr>"));
        body << "<td class=\"time\">";
        body.isolated(event.time);
        body << "</td><td>";
        if (!event.state_name.empty()) {
            body << "<span class=\"st\">";
            body.isolated(event.state_name);
            body << "</span>";
        }
        body.isolated(event.context);
        body << "</td></tr>";
    }
    body << "</table>";
    if (listed < answer.events.size()) {
        body << "<p class=\"more\"><a href=\"vesk:events?all\">显示全部 ";
        body.text(std::to_string(answer.events.size())) << " 条</a></p>";
    }
    if (const std::size_t left_out = answer.events_left_out + (listed - written); left_out > 0) {
        body << "<p class=\"none\">更早的 ";
        body.text(std::to_string(left_out));
        body << " 条记录未显示 (older events not shown)</p>";
    }
}

}  // namespace

QueryOutcome render_tracking_answer(const TrackingAnswer& answer, std::string_view number,
                                    const CourierLabel& courier,
                                    const std::vector<CourierLabel>& other_couriers,
                                    std::size_t most_events) {
    const std::string words = state_in_words(answer.state, answer.state_name);
    const std::string latest = answer.events.empty() ? "" : answer.events.front().time;
    Html body;
    body << kStyle;
    write_answer_head(body, answer, number, courier, other_couriers);
    write_answer_state(body, answer, latest);
    write_events(body, answer, most_events);
    return {build_result_page(body.str()), latest.empty() ? words : words + " " + latest, {}, true};
}

QueryOutcome all_events_page(const CurrentResult& result) {
    return render_tracking_answer(result.answer, result.number, result.courier,
                                  result.other_couriers, SIZE_MAX);
}

std::string failure_page(std::string_view number, std::string_view message,
                         const std::vector<CourierLabel>& other_couriers) {
    Html body;
    body << kStyle << "<div class=\"head\">";
    if (!number.empty()) {
        body << "<span class=\"num\">";
        body.isolated(number);
        body << "</span>";
    }
    body << "</div><div class=\"state trouble\">查询未成功</div><p class=\"why\">";
    body.isolated(message);
    body << "</p>";
    write_courier_choices(body, other_couriers, number);
    body << "<p class=\"none\">这不是此单号的查询结果。</p>";
    return build_result_page(body.str());
}

QueryOutcome result_page(const QueryResult& result) {
    if (const auto* classic = std::get_if<ClassicResult>(&result))
        return {classic_page(classic->answer, classic->content_type), {}};
    const auto& current = std::get<CurrentResult>(result);
    QueryOutcome outcome = render_tracking_answer(current.answer, current.number, current.courier,
                                                  current.other_couriers);
    if (current.answer.events.size() > kEventsAtFirst)
        outcome.current = std::make_shared<const CurrentResult>(current);
    return outcome;
}

}  // namespace vesk
