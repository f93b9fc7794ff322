/*
 * Answers signed tracking queries and courier recognitions with JSON about demo parcels.
 * answer_current_query decodes the form, checks account, signature and number in turn, handles the
 * reserved numbers, and hands the parcel it finds to tracking_answer, which builds the event list
 * and, when asked, adds finer fields from the static tables. answer_recognition runs a shorter
 * chain on already parsed parameters. A failed check returns at once through refusal, so the order
 * of the checks decides which error a request with several mistakes gets. The state changed
 * between calls is the moving parcel's counter, reached through the account.
 */
#include "sample_service/current_service.h"

#include <openssl/evp.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <vector>

#include "sample_service/demo_parcels.h"

namespace vesk::sample_service {
namespace {

namespace json = boost::json;

constexpr std::string_view kJson = "application/json; charset=utf-8";

Answer json_answer(const json::value& value, unsigned status = 200) {
    return {status, std::string(kJson), json::serialize(value)};
}

// The HTTP status stays 200; the failure shows only in the body, as result false and a returnCode
// that is a string, not a number.
Answer refusal(std::string_view code, std::string_view message) {
    return json_answer(json::object{{"result", false}, {"returnCode", code}, {"message", message}});
}

// A missing name and an empty value both come back as "", which lets callers test for either with
// one empty() check.
std::string value_of(const std::map<std::string, std::string>& params, const std::string& name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Compares ASCII ranges by hand, so the locale plays no part and a blank, a hyphen or any UTF-8
// byte above 0x7F fails the form.
bool is_number_form(std::string_view num) {
    return num.size() >= 6 && num.size() <= 32 && std::all_of(num.begin(), num.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The whole phone, or its last four digits.
bool phone_matches(std::string_view given, std::string_view phone) {
    // Exactly four characters are compared as a suffix: for a phone ending in 1234, "1234"
    // matches, while "234" and "01234" do not.
    return !given.empty() && (given == phone || (given.size() == 4 && phone.ends_with(given)));
}

// A value of another JSON type counts as absent: "resultv2": "4" asks for the finer answer, but
// the number 4 reads as "" and gets the plain one.
std::string text_of(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

// What the service adds when asked for its finer answer (resultv2 4 or 8), per parcel: the
// finer state, when the parcel has one, and where it goes. Parcels not here have neither.
struct FinerFacts {
    std::string_view nu;
    std::string_view state;  // empty: the main state
    std::string_view to;     // empty: the answer names no destination
};

// Looked up by number alone, without the courier code. A row with an empty state is still needed
// for its destination.
constexpr FinerFacts kFinerFacts[] = {
    {"773248605012", "301", "北京,北京市"},    {"YT7459236018824", "1002", "四川,成都市"},
    {"78631405927361", "", "江苏,南京市"},     {"4315628709534", "304", "湖北,武汉市"},
    {"SF1402857369145", "303", "上海,上海市"}, {"JDV004185296370", "301", "天津,天津市"},
    {"DPK6038417529", "", "广东,佛山市"},      {"JT5093817264053", "", "江苏,苏州市"},
    {"9872635410298", "", "陕西,西安市"},      {"557203948617", "", "湖南,怀化市"},
    {"EA204817365CN", "", "广东,深圳市"},      {"EB730591846CN", "", "上海,上海市"},
    {"EC481920573CN", "", "山东,青岛市"},      {"ED915063728CN", "", "广东,广州市"},
    {"668012937455", "", "河南,洛阳市"},
};

// The result points into the constant table, so it stays valid after the call; nullptr means that
// the parcel has no row.
const FinerFacts* finer_facts(std::string_view nu) {
    for (const auto& facts : kFinerFacts)
        if (facts.nu == nu) return &facts;
    return nullptr;
}

// The service's names of the states it gives, main and finer.
std::string_view state_name(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"0", "在途"},           {"1", "揽收"},    {"2", "疑难"},       {"3", "签收"},
        {"4", "退签"},           {"5", "派件"},    {"6", "退回"},       {"7", "转投"},
        {"10", "待清关"},        {"11", "清关中"}, {"12", "已清关"},    {"13", "清关异常"},
        {"14", "拒签"},          {"1002", "干线"}, {"301", "本人签收"}, {"303", "代签"},
        {"304", "投柜或站签收"},
    };
    for (const auto& [known, name] : kNames)
        if (known == code) return name;
    // An unknown code gives an empty name, which text_or_null turns into a JSON null.
    return {};
}

// The area of the city in an event's 【】 prefix, largest first, as the service writes it.
std::string_view area_name(std::string_view city) {
    static constexpr std::pair<std::string_view, std::string_view> kAreas[] = {
        {"上海市", "上海,上海市"},   {"北京市", "北京,北京市"}, {"广州市", "广东,广州市"},
        {"杭州市", "浙江,杭州市"},   {"南京市", "江苏,南京市"}, {"浙江金华", "浙江,金华市"},
        {"湖北武汉", "湖北,武汉市"}, {"深圳市", "广东,深圳市"}, {"重庆市", "重庆,重庆市"},
        {"天津市", "天津,天津市"},   {"佛山市", "广东,佛山市"}, {"苏州市", "江苏,苏州市"},
        {"合肥市", "安徽,合肥市"},   {"西安市", "陕西,西安市"}, {"兰州市", "甘肃,兰州市"},
        {"长沙市", "湖南,长沙市"},   {"怀化市", "湖南,怀化市"}, {"香港", "香港"},
        {"东京", "日本,东京"},       {"首尔", "韩国,首尔"},     {"悉尼", "澳大利亚,悉尼"},
        {"青岛市", "山东,青岛市"},   {"郑州市", "河南,郑州市"}, {"洛阳市", "河南,洛阳市"},
    };
    for (const auto& [known, area] : kAreas)
        if (known == city) return area;
    // A city without a row stands for itself. The returned view then points at the caller's text,
    // so it must be copied or used before that text goes away.
    return city;
}

// A value of the finer answer, or null where the service has none to give.
json::value text_or_null(std::string_view text) {
    return text.empty() ? json::value(nullptr) : json::value(json::string(text));
}

// The long road of kLongRoadNumber, newest first, ten minutes between events.
Answer long_road_answer(std::string_view com) {
    const std::string rlo = "\u202E";
    json::array data;
    for (int i = 0; i < 200; ++i) {
        char time[32];
        // Six events fill an hour and 144 a day: i = 0 is day 22 at 23:50, i = 143 is day 22 at
        // 00:00, i = 144 is day 21 at 23:50, and the oldest, i = 199, is day 21 at 14:40.
        std::snprintf(time, sizeof time, "2026-12-%02d %02d:%02d:00", 22 - i / 144,
                      23 - (i / 6) % 24, 50 - (i % 6) * 10);
        // Stations count up with time, from 1 at i = 199. The two newest events replace this text
        // below, so the highest station shown is 198.
        std::string context = "【北京市】快件在途，第 " + std::to_string(200 - i) + " 站";
        if (i == 0)
            context = "【北京市】已签收，电子回单 https://receipt.example.invalid/" +
                      std::string(2000, 'a');
        if (i == 1) context = rlo + "【北京市】派件员 已取件";
        data.push_back(json::object{{"time", time},
                                    {"ftime", time},
                                    {"context", context},
                                    {"areaName", "北京,北京市"},
                                    {"status", i == 0 ? "本人签收" : "在途"},
                                    {"statusCode", i == 0 ? "301" : "0"}});
    }
    // The finer fields are included whether or not the query asked for them.
    return json_answer(json::object{
        {"message", "ok"},
        {"nu", kLongRoadNumber},
        {"ischeck", "1"},
        {"com", com},
        {"status", "200"},
        {"state", "301"},
        {"routeInfo", json::object{{"from", json::object{{"name", rlo + "江苏,苏州市"}}},
                                   {"cur", json::object{{"name", "北京,北京市"}}},
                                   {"to", json::object{{"name", "北京,北京市"}}}}},
        {"data", std::move(data)}});
}

Answer tracking_answer(const DemoParcel& parcel, bool ascending, bool finer) {
    const FinerFacts* facts = finer ? finer_facts(parcel.nu) : nullptr;
    // The finer state replaces the main one only when it was asked for and the parcel's row has
    // one; otherwise the main state is reported.
    const std::string state =
        facts && !facts->state.empty() ? std::string(facts->state) : parcel.state;
    json::array data;
    // Both are filled while the events are still oldest first: the first becomes the route's
    // start, the last its current place.
    std::string first_area, last_area;
    for (std::size_t i = 0; i < parcel.events.size(); ++i) {
        const auto& event = parcel.events[i];
        // The place is the city in the event's 【】 prefix.
        std::string location;
        if (event.context.starts_with("【")) {
            const auto end = event.context.find("】");
            // The opening bracket takes 3 bytes in UTF-8, hence the offset. In "【北京市】..." the
            // closing bracket is found at byte 12, so substr(3, 9) yields the three characters of
            // the city. Without a closing bracket the location stays empty.
            if (end != std::string::npos) location = event.context.substr(3, end - 3);
        }
        json::object item{{"time", event.time},
                          {"ftime", event.time},
                          {"context", event.context},
                          {"location", location}};
        if (finer) {
            // The first event is the collection and the last one the parcel's state; those
            // between are on the way, or out for delivery.
            const bool last = i + 1 == parcel.events.size();
            // The test for the last event comes first, so a parcel with a single event gets its
            // state here and not "1".
            const std::string code = last                                            ? state
                                     : i == 0                                        ? "1"
                                     : event.context.find("派") != std::string::npos ? "5"
                                                                                     : "1002";
            const std::string area(location.empty() ? std::string_view() : area_name(location));
            item["areaName"] = text_or_null(area);
            item["status"] = text_or_null(state_name(code));
            item["statusCode"] = code;
            if (i == 0) first_area = area;
            // Overwritten on each pass, even with an empty area: if the newest event names no
            // place, the route's cur is null although earlier events had one.
            last_area = area;
        }
        data.push_back(std::move(item));
    }
    // Must come after the loop, which relies on oldest-first order to pick the state codes and the
    // two ends of the route.
    if (!ascending) std::reverse(data.begin(), data.end());
    // ischeck follows the parcel's main state, not the reported one, so a parcel with main state 3
    // that is reported as 301 still gets "1".
    json::object answer{{"message", "ok"},
                        {"nu", parcel.nu},
                        {"ischeck", parcel.state == "3" ? "1" : "0"},
                        {"condition", "F00"},
                        {"com", parcel.com},
                        {"status", "200"},
                        {"state", state},
                        {"data", std::move(data)}};
    if (finer) {
        const auto place = [](std::string_view name) {
            return name.empty() ? json::value(nullptr) : json::value(json::object{{"name", name}});
        };
        answer["routeInfo"] = json::object{{"from", place(first_area)},
                                           {"cur", place(last_area)},
                                           {"to", place(facts ? facts->to : "")}};
        answer["isLoop"] = false;
    }
    return json_answer(answer);
}

}  // namespace

std::string md5_upper_hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half of the byte first: 0x3F gives "3F". The 16 bytes of an MD5 digest become 32
        // digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

Answer answer_current_query(std::string_view form_body, const CurrentAccount& account) {
    const auto form = parse_query(form_body);
    const std::string customer = value_of(form, "customer");
    const std::string param_text = value_of(form, "param");
    if (customer.empty() || param_text.empty() || value_of(form, "sign").empty())
        return refusal("400", "参数错误：customer、sign 和 param 都是必需的");
    if (customer != account.customer) return refusal("601", "授权码无效或已过期");
    // The signature covers the decoded param text exactly as sent, followed by key and customer,
    // so it is checked before the JSON is parsed; re-serialized JSON could differ in blanks or
    // member order and no longer match. The comparison is case-sensitive and expects uppercase
    // digits.
    if (value_of(form, "sign") != md5_upper_hex(param_text + account.key + customer))
        return refusal("503", "验证签名失败");

    // With an error code, parse reports malformed text through ec instead of throwing, so it ends
    // in an ordinary refusal.
    boost::system::error_code ec;
    const json::value param = json::parse(param_text, ec);
    if (ec || !param.is_object()) return refusal("400", "参数错误：param 不是 JSON 对象");
    const std::string com = text_of(param.get_object(), "com");
    const std::string num = text_of(param.get_object(), "num");
    if (com.empty() || !is_number_form(num))
        return refusal("400", "参数错误：com 不能为空，num 应为 6 到 32 位字母或数字");

    // The reserved numbers are tested before the parcel lookup, so they work under any non-empty
    // com. This one answers with a real HTTP 503 and plain text, unlike the refusals.
    if (num == kUnavailableNumber)
        return {503, "text/plain; charset=utf-8", "Service Unavailable\n"};
    if (num == kServerErrorNumber) return refusal("501", "服务器错误，请稍后再试");
    // Returns before phone, resultv2 and order are read, so none of them affects the long road.
    if (num == kLongRoadNumber) return long_road_answer(com);
    const DemoParcel* parcel = find_demo_parcel(com, num);
    if (parcel == nullptr) return refusal("500", "查询无结果，请隔段时间再查");
    if (!parcel->phone.empty() &&
        !phone_matches(text_of(param.get_object(), "phone"), parcel->phone)) {
        return refusal("408",
                       "手机号码校验失败：顺丰、中通的单号需要收件人或寄件人的手机号（或后四位）");
    }
    const std::string finer = text_of(param.get_object(), "resultv2");
    // Any value other than "asc", or none, gives newest first.
    const bool ascending = text_of(param.get_object(), "order") == "asc";
    // The counter is raised only here, after every check has passed, so refused queries do not
    // move the parcel on. The atomic pre-increment returns the new value: the first query gets 1,
    // and simultaneous queries get different numbers. The account is const, but the counter behind
    // its pointer is not, and copies of the account share it.
    if (parcel->nu == kMovingNumber)
        return tracking_answer(moving_parcel_at(++*account.moving_queries), ascending,
                               finer == "4" || finer == "8");
    return tracking_answer(*parcel, ascending, finer == "4" || finer == "8");
}

Answer answer_recognition(const std::map<std::string, std::string>& params,
                          const CurrentAccount& account) {
    const std::string key = value_of(params, "key");
    if (key.empty()) return refusal("701", "缺少 key 参数");
    if (key != account.key) return refusal("601", "该 key 未开通单号识别");
    const std::string num = value_of(params, "num");
    if (num == kUnavailableNumber)
        return {503, "text/plain; charset=utf-8", "Service Unavailable\n"};
    if (!is_number_form(num)) return refusal("201", "不是有效的快递单号");
    // Success is a bare JSON array while the refusals are objects, so a client can tell them apart
    // by type. With no courier recognised the answer is an empty array, not an error.
    json::array couriers;
    for (const auto& com : recognised_couriers(num)) {
        couriers.push_back(
            json::object{{"comCode", com}, {"name", courier_name(com)}, {"lengthPre", num.size()}});
    }
    return json_answer(couriers);
}

}  // namespace vesk::sample_service
