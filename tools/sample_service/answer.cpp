/*
 * Turns one request, given as method, target and body, into a status, content type and body.
 * answer_request() splits the target at the first "?" and chooses by path: the current interface
 * and the recognition go to their own functions, and /api goes through parse_query() to
 * answer_tracking_query(). That one tests for the unavailable number, then the key, then the
 * parcel, and writes JSON or HTML from the same events. Request values stay raw bytes after
 * decoding and become valid UTF-8 only where they are written into an answer here.
 */
#include "sample_service/answer.h"

#include <algorithm>
#include <vector>

#include "page/html.h"
#include "sample_service/current_service.h"
#include "sample_service/demo_parcels.h"

namespace vesk::sample_service {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query values are raw bytes from the client and may be GBK or garbage; the answers are
// UTF-8, so anything that is not well-formed UTF-8 becomes U+FFFD before it is echoed.
std::string to_valid_utf8(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[i + k]); };
        const unsigned char lead = byte(0);
        std::size_t length = lead < 0x80                      ? 1
                             : (lead >= 0xC2 && lead <= 0xDF) ? 2
                             : (lead >= 0xE0 && lead <= 0xEF) ? 3
                             : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                              : 0;
        // The length test comes first, so a sequence cut off by the end of the input is not read
        // past it. With the bytes C4 E3, one character in GBK, C4 asks for two bytes but E3 is no
        // continuation byte, and E3 then asks for three where one is left: the result is two
        // U+FFFD.
        bool ok = length != 0 && i + length <= in.size();
        for (std::size_t k = 1; ok && k < length; ++k) ok = (byte(k) & 0xC0) == 0x80;
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
        if (ok && lead == 0xE0) ok = byte(1) >= 0xA0;
        if (ok && lead == 0xED) ok = byte(1) < 0xA0;
        if (ok && lead == 0xF0) ok = byte(1) >= 0x90;
        if (ok && lead == 0xF4) ok = byte(1) < 0x90;
        if (ok) {
            out.append(in.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is given up, so a good character right behind it survives: E4
            // followed by "A" becomes U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

// Echoed values are made valid UTF-8 first, then escaped as the program escapes its own pages.
std::string html_escaped(std::string_view text) {
    return vesk::html_escaped(to_valid_utf8(text));
}

std::string json_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : to_valid_utf8(text)) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters below without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string param(const std::map<std::string, std::string>& params, const std::string& name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::string json_answer(std::string_view message, std::string_view status, std::string_view state,
                        std::string_view com, std::string_view nu,
                        const std::vector<const TrackingEvent*>& events) {
    std::string json = "{\"message\":" + json_string(message) +
                       ",\"status\":" + json_string(status) + ",\"state\":" + json_string(state) +
                       ",\"com\":" + json_string(com) + ",\"nu\":" + json_string(nu) +
                       ",\"data\":[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i != 0) json += ',';
        json += "{\"time\":" + json_string(events[i]->time) +
                ",\"ftime\":" + json_string(events[i]->time) +
                ",\"context\":" + json_string(events[i]->context) + '}';
    }
    return json + "]}";
}

std::string html_table(const std::vector<const TrackingEvent*>& events) {
    std::string html =
        "<table id='showtablecontext' cellspacing='0' cellpadding='4' border='1' "
        "style='width:100%;border-collapse:collapse;font-size:13px'>"
        "<tr style='background:#e8eef7;font-weight:bold'>"
        "<td style='width:150px'>时间</td><td>地点和跟踪进度</td></tr>";
    for (const auto* event : events) {
        html += "<tr><td>" + html_escaped(event->time) + "</td><td>" +
                html_escaped(event->context) + "</td></tr>";
    }
    return html + "</table>";
}

// `text` goes in as markup, so a caller must escape whatever came from the request, as the
// no-result answer does with nu and com.
std::string html_notice(std::string_view text) {
    return "<p style='color:#b00;font-size:13px'>" + std::string(text) + "</p>";
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds test keeps a cut-off "%4" at the end as it is. Decoded bytes are not looked
        // at again, so "%2541" gives "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> params;
    while (!query.empty()) {
        const auto amp = query.find('&');
        // The text is cut at "&" and "=" before decoding, so "%26" and "%3D" can stand inside a
        // value. "a=b=c" gives a the value "b=c", and a name without "=" gets an empty value.
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        params.emplace(percent_decode(name), percent_decode(value));
    }
    return params;
}

Answer answer_tracking_query(const std::map<std::string, std::string>& params,
                             std::string_view key) {
    const std::string com = param(params, "com");
    const std::string nu = param(params, "nu");
    const bool html = param(params, "show") == "2";

    // Tested before the key, so this number gets its 503 whatever the id.
    if (nu == kUnavailableNumber) {
        return {503, std::string(kHtml),
                "<html><head><title>503 Service Unavailable</title></head><body>"
                "<h1>503 Service Unavailable</h1></body></html>"};
    }
    // A wrong id and an unknown parcel are both HTTP 200; a JSON client tells them from success by
    // the status field, "2" and "0" against "1".
    if (!key.empty() && param(params, "id") != key) {
        constexpr std::string_view message = "授权验证失败：id 不正确，请检查查询密钥";
        if (html) return {200, std::string(kHtml), html_notice(std::string(message) + "。")};
        return {200, std::string(kJson), json_answer(message, "2", "0", com, nu, {})};
    }

    const DemoParcel* parcel = find_demo_parcel(com, nu);
    if (parcel == nullptr) {
        constexpr std::string_view message = "查询无结果，请确认快递公司和单号是否正确";
        if (html) {
            return {200, std::string(kHtml),
                    html_notice("没有找到单号 " + html_escaped(nu) + "（快递公司 " +
                                html_escaped(com) + "）的跟踪信息，请确认快递公司和单号后再查。")};
        }
        return {200, std::string(kJson), json_answer(message, "0", "0", com, nu, {})};
    }

    // Pointers into the parcel, whose events are stored oldest first; reversing or trimming this
    // list leaves the parcel as it is.
    std::vector<const TrackingEvent*> events;
    for (const auto& event : parcel->events) events.push_back(&event);
    // The service's default order is newest first; only "asc" turns it round.
    if (param(params, "order") != "asc") std::reverse(events.begin(), events.end());
    // Takes the newest event from the parcel itself, so the order asked for makes no difference;
    // the parcel must have at least one event.
    if (param(params, "muti") == "0") events = {&parcel->events.back()};
    if (html) return {200, std::string(kHtml), html_table(events)};
    return {200, std::string(kJson), json_answer("ok", "1", parcel->state, com, nu, events)};
}

// Passes an empty body, so a POST of /poll/query.do through this overload ends in the refusal for
// missing parameters, while recognition works with the demo key.
Answer answer_request(std::string_view method, std::string_view target, std::string_view key) {
    return answer_request(method, target, {}, key,
                          {std::string(kDemoCustomer), std::string(kDemoKey)});
}

Answer answer_request(std::string_view method, std::string_view target, std::string_view body,
                      std::string_view key, const CurrentAccount& account) {
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (path == "/poll/query.do") {
        if (method != "POST") return {405, std::string(kPlain), "Method Not Allowed\n"};
        return answer_current_query(body, account);
    }
    // The path is judged before the method, so an unknown path is 404 even for PUT, while PUT of
    // /api is 405.
    if (path != "/api" && path != "/autonumber/auto") {
        return {404, std::string(kPlain), "Not Found\n"};
    }
    if (method != "GET" && method != "POST") {
        return {405, std::string(kPlain), "Method Not Allowed\n"};
    }
    if (path == "/autonumber/auto") return answer_recognition(parse_query(query), account);
    // `key` guards /api only; the recognition above checks the account's key. For both, the values
    // come from the target and a POST body is ignored.
    return answer_tracking_query(parse_query(query), key);
}

}  // namespace vesk::sample_service
