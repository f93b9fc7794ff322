#include "query/current_query.h"

#include <openssl/evp.h>

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <memory>
#include <stdexcept>

#include "query/current_answer.h"

namespace vesk {
namespace {

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What the full-width form U+FFxx (bytes EF BC xx or EF BD xx) of an ASCII digit or letter
// stands for; 0 for any other character.
char ascii_of_full_width(unsigned char second, unsigned char third) {
    if (second == 0xBC && third >= 0x90 && third <= 0x99)
        return static_cast<char>('0' + third - 0x90);
    if (second == 0xBC && third >= 0xA1 && third <= 0xBA)
        return static_cast<char>('A' + third - 0xA1);
    if (second == 0xBD && third >= 0x81 && third <= 0x9A)
        return static_cast<char>('a' + third - 0x81);
    return 0;
}

std::string address_problem(std::string_view address, std::string_view setting) {
    const std::string problem = base_address_problem(address);
    if (problem.empty()) return problem;
    return problem + " (" + std::string(setting) + " in [Current] of the settings)";
}

}  // namespace

std::string clean_tracking_number(std::string_view typed) {
    std::string number;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto c = static_cast<unsigned char>(typed[i]);
        const std::string_view rest = typed.substr(i);
        if (c <= 0x20 || c == '-') continue;
        if (rest.starts_with("\u3000") || rest.starts_with("\uFF0D")) {  // blank, hyphen
            i += 2;
            continue;
        }
        if (rest.starts_with("\u00A0")) {
            i += 1;
            continue;
        }
        if (c == 0xEF && rest.size() >= 3) {
            if (const char ascii = ascii_of_full_width(static_cast<unsigned char>(rest[1]),
                                                       static_cast<unsigned char>(rest[2]))) {
                number += ascii;
                i += 2;
                continue;
            }
        }
        number += static_cast<char>(c);
    }
    return number;
}

std::string tracking_number_problem(std::string_view number) {
    const bool fits = number.size() >= 6 && number.size() <= 32 &&
                      std::all_of(number.begin(), number.end(), is_ascii_alnum);
    if (fits) return {};
    return "快递单号应为 6 到 32 位字母或数字，请检查后再查 (The tracking number must be 6 to 32 "
           "letters and digits; nothing was sent)";
}

std::string current_settings_problem(const CurrentSettings& settings) {
    if (auto problem = address_problem(settings.Address, "Address"); !problem.empty())
        return problem;
    if (settings.Customer.empty() || settings.Key.empty()) {
        return "实时查询接口需要授权码 (customer) 和密钥 (key)，请在设置中填写 (The current "
               "interface needs the customer code and the key: open the settings with Ctrl+,)";
    }
    return {};
}

std::string current_query_param(std::string_view com, std::string_view num,
                                std::string_view phone) {
    boost::json::object param;
    param["com"] = com;
    param["num"] = num;
    if (!phone.empty()) param["phone"] = phone;
    // 4: each event's state and area, finer state names and codes, and the route.
    param["resultv2"] = "4";
    param["show"] = "0";
    param["order"] = "desc";
    return boost::json::serialize(param);
}

std::string current_query_sign(std::string_view param, std::string_view key,
                               std::string_view customer) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), param.data(), param.size()) != 1 ||
        EVP_DigestUpdate(context.get(), key.data(), key.size()) != 1 ||
        EVP_DigestUpdate(context.get(), customer.data(), customer.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
        throw std::runtime_error("The query could not be signed (MD5 is not available).");
    }
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string form_encoded(std::string_view value) {
    return boost::urls::encode(value, boost::urls::unreserved_chars);
}

std::string current_query_form(const CurrentSettings& account, std::string_view com,
                               std::string_view num) {
    const std::string param = current_query_param(com, num, account.Phone);
    return "customer=" + form_encoded(account.Customer) +
           "&sign=" + current_query_sign(param, account.Key, account.Customer) +
           "&param=" + form_encoded(param);
}

std::string recognition_address(const CurrentSettings& account, std::string_view num) {
    return account.RecognitionAddress + "/autonumber/auto?num=" + form_encoded(num) +
           "&key=" + form_encoded(account.Key);
}

CurrentQuery make_current_query(const CurrentSettings& account, std::string_view courier_entry,
                                std::string_view typed_number) {
    CurrentQuery query;
    query.account = account;
    query.courier_code = trim_blanks(courier_code_from_entry(courier_entry));
    if (const auto bar = courier_entry.find('|'); bar != std::string_view::npos)
        query.courier_name = trim_blanks(courier_entry.substr(0, bar));
    query.number = clean_tracking_number(typed_number);
    if (auto problem = tracking_number_problem(query.number); !problem.empty())
        throw std::runtime_error(problem);
    return query;
}

QueryOutcome run_current_query(const CurrentQuery& query, const FetchLimits& limits,
                               FetchCancel& cancel, const FetchTrust& trust) {
    CourierLabel courier{query.courier_name, query.courier_code};
    if (courier.code.empty()) {
        if (auto problem = address_problem(query.account.RecognitionAddress, "RecognitionAddress");
            !problem.empty())
            throw std::runtime_error(problem);
        const std::string recognition =
            fetch_answer(recognition_address(query.account, query.number), build_get_request,
                         limits, &cancel, trust, TextEncoding::Utf8);
        courier = first_recognised_courier(recognition);
    }
    const std::string form = current_query_form(query.account, courier.code, query.number);
    const std::string body = fetch_answer(
        query.account.Address + "/poll/query.do",
        [&form](const RequestAddress& address) { return build_form_request(address, form); },
        limits, &cancel, trust, TextEncoding::Utf8);
    return render_tracking_answer(parse_tracking_answer(body), query.number, courier);
}

}  // namespace vesk
