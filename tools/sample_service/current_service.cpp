#include "sample_service/current_service.h"

#include <openssl/evp.h>

#include <algorithm>
#include <boost/json.hpp>
#include <vector>

#include "sample_service/demo_parcels.h"

namespace vesk::sample_service {
namespace {

namespace json = boost::json;

constexpr std::string_view kJson = "application/json; charset=utf-8";

Answer json_answer(const json::value& value, unsigned status = 200) {
    return {status, std::string(kJson), json::serialize(value)};
}

Answer refusal(std::string_view code, std::string_view message) {
    return json_answer(json::object{{"result", false}, {"returnCode", code}, {"message", message}});
}

std::string value_of(const std::map<std::string, std::string>& params, const std::string& name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

bool is_number_form(std::string_view num) {
    return num.size() >= 6 && num.size() <= 32 && std::all_of(num.begin(), num.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The whole phone, or its last four digits.
bool phone_matches(std::string_view given, std::string_view phone) {
    return !given.empty() && (given == phone || (given.size() == 4 && phone.ends_with(given)));
}

std::string text_of(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

Answer tracking_answer(const DemoParcel& parcel, bool ascending) {
    json::array data;
    for (const auto& event : parcel.events) {
        // The place is the city in the event's 【】 prefix.
        std::string location;
        if (event.context.starts_with("【")) {
            const auto end = event.context.find("】");
            if (end != std::string::npos) location = event.context.substr(3, end - 3);
        }
        data.push_back(json::object{{"time", event.time},
                                    {"ftime", event.time},
                                    {"context", event.context},
                                    {"location", location}});
    }
    if (!ascending) std::reverse(data.begin(), data.end());
    return json_answer(json::object{{"message", "ok"},
                                    {"nu", parcel.nu},
                                    {"ischeck", parcel.state == "3" ? "1" : "0"},
                                    {"condition", "F00"},
                                    {"com", parcel.com},
                                    {"status", "200"},
                                    {"state", parcel.state},
                                    {"data", std::move(data)}});
}

}  // namespace

std::string md5_upper_hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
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
    if (value_of(form, "sign") != md5_upper_hex(param_text + account.key + customer))
        return refusal("503", "验证签名失败");

    boost::system::error_code ec;
    const json::value param = json::parse(param_text, ec);
    if (ec || !param.is_object()) return refusal("400", "参数错误：param 不是 JSON 对象");
    const std::string com = text_of(param.get_object(), "com");
    const std::string num = text_of(param.get_object(), "num");
    if (com.empty() || !is_number_form(num))
        return refusal("400", "参数错误：com 不能为空，num 应为 6 到 32 位字母或数字");

    if (num == kUnavailableNumber)
        return {503, "text/plain; charset=utf-8", "Service Unavailable\n"};
    if (num == kServerErrorNumber) return refusal("501", "服务器错误，请稍后再试");
    const DemoParcel* parcel = find_demo_parcel(com, num);
    if (parcel == nullptr) return refusal("500", "查询无结果，请隔段时间再查");
    if (!parcel->phone.empty() &&
        !phone_matches(text_of(param.get_object(), "phone"), parcel->phone)) {
        return refusal("408",
                       "手机号码校验失败：顺丰、中通的单号需要收件人或寄件人的手机号（或后四位）");
    }
    return tracking_answer(*parcel, text_of(param.get_object(), "order") == "asc");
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
    json::array couriers;
    for (const auto& com : recognised_couriers(num)) {
        couriers.push_back(
            json::object{{"comCode", com}, {"name", courier_name(com)}, {"lengthPre", num.size()}});
    }
    return json_answer(couriers);
}

}  // namespace vesk::sample_service
