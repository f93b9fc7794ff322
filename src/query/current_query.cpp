#include "query/current_query.h"

#include <glib.h>

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <stdexcept>

#include "base/messages.h"
#include "query/composition.h"
#include "query/current_answer.h"
#include "query/phone.h"
#include "settings/service_address.h"

namespace vesk {
namespace {

// Callers take an empty text as "no problem", so it is returned before the setting's name is put
// to the message.
std::string address_problem(std::string_view address, std::string_view setting) {
    const std::string problem = key_address_problem(address);
    if (problem.empty()) return problem;
    return messages::in_current_settings(problem, setting);
}

}  // namespace

std::string clean_tracking_number(std::string_view typed) {
    // NFKC folds what a Chinese input method types in full width (digits, letters, the
    // ideographic blank, the full-width hyphen) and the no-break blank into their ASCII forms,
    // so one rule for blanks and hyphens then does for all of them.
    std::string number;
    gchar* folded =
        g_utf8_normalize(typed.data(), static_cast<gssize>(typed.size()), G_NORMALIZE_NFKC);
    // Bytes that are not UTF-8 are left as they are: no letter or digit comes of them, so the
    // number is refused with them in it.
    const std::string_view text = folded ? std::string_view(folded) : typed;
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative, be
    // dropped like blanks, and a number with stray characters in it could then pass the check.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x20 && c != '-') number += c;
    // `text` may point into `folded`, so it is freed only after the loop; g_free accepts the null
    // left by a failed normalization.
    g_free(folded);
    return number;
}

std::string tracking_number_problem(std::string_view number) {
    // The size is in bytes, which equals characters here because anything but ASCII fails the
    // second test. Expects the output of clean_tracking_number: "SF 1234-5678" fails as typed, but
    // passes as "SF12345678".
    const bool fits =
        number.size() >= 6 && number.size() <= 32 &&
        std::all_of(number.begin(), number.end(), [](char c) { return g_ascii_isalnum(c) != 0; });
    if (fits) return {};
    return bilingual(messages::kTrackingNumberForm);
}

bool is_courier_code(std::string_view code) {
    return !code.empty() && code.size() <= 64 &&
           std::all_of(code.begin(), code.end(), [](char c) { return g_ascii_isalnum(c) != 0; });
}

// Reports one problem at a time, addresses first. The recognition's address is checked even for
// users who always choose a courier.
std::string current_settings_problem(const CurrentSettings& settings) {
    if (auto problem = address_problem(settings.Address, "Address"); !problem.empty())
        return problem;
    if (auto problem = address_problem(settings.RecognitionAddress, "RecognitionAddress");
        !problem.empty())
        return problem;
    if (settings.Customer.empty() || settings.Key.empty()) {
        return bilingual(messages::kNeedsCustomerAndKey);
    }
    return {};
}

// The object keeps its members in the order they are added, and the text returned is what gets
// signed. An empty phone leaves the member out altogether.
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
    const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> md5(g_checksum_new(G_CHECKSUM_MD5),
                                                                     &g_checksum_free);
    // Feeding the parts one after another gives the digest of their concatenation, so their order
    // is part of the signature.
    for (const std::string_view part : {param, key, customer})
        g_checksum_update(md5.get(), reinterpret_cast<const guchar*>(part.data()),
                          static_cast<gssize>(part.size()));
    // GLib writes the digest in lowercase; the service compares it in uppercase.
    std::string hex = g_checksum_get_string(md5.get());
    for (char& c : hex) c = g_ascii_toupper(c);
    return hex;
}

std::string form_encoded(std::string_view value) {
    // GLib keeps the unreserved characters and writes every other byte as %XX, but reads its
    // text only up to a NUL: each NUL is written here.
    const auto escaped = [](std::string_view part) {
        gchar* text = g_uri_escape_string(std::string(part).c_str(), nullptr, FALSE);
        std::string out(text);
        g_free(text);
        return out;
    };
    std::string encoded;
    std::size_t start = 0;
    for (std::size_t nul; (nul = value.find('\0', start)) != std::string_view::npos;
         start = nul + 1)
        encoded += escaped(value.substr(start, nul - start)) + "%00";
    return encoded + escaped(value.substr(start));
}

std::string current_query_form(const CurrentSettings& account, std::string_view com,
                               std::string_view num) {
    // The same string is signed and sent: the signature covers the JSON before percent-encoding,
    // which the receiver undoes. The signature itself is only hexadecimal digits and needs no
    // encoding.
    const std::string param = current_query_param(com, num, account.Phone);
    return "customer=" + form_encoded(account.Customer) +
           "&sign=" + current_query_sign(param, account.Key, account.Customer) +
           "&param=" + form_encoded(param);
}

std::string recognition_address(const CurrentSettings& account, std::string_view num) {
    return account.RecognitionAddress + "/autonumber/auto?num=" + form_encoded(num) +
           "&key=" + form_encoded(account.Key);
}

PhoneNeeded::PhoneNeeded(CurrentQuery asked, bool refused_before)
    : std::runtime_error(bilingual(messages::kPhoneNeeded)),
      query(std::move(asked)),
      refused(refused_before) {}

CurrentQuery make_current_query(const CurrentSettings& account, std::string_view courier_entry,
                                std::string_view typed_number) {
    CurrentQuery query;
    query.account = account;
    // For the recognition entry both fields stay empty, and the empty code is what makes
    // run_current_query ask. "顺丰速运|shunfeng" gives the part before the bar as the name; an entry
    // without a bar leaves the name empty.
    if (trim_blanks(courier_entry) != kRecognitionEntry) {
        query.courier_code = trim_blanks(courier_code_from_entry(courier_entry));
        if (const auto bar = courier_entry.find('|'); bar != std::string_view::npos)
            query.courier_name = trim_blanks(courier_entry.substr(0, bar));
    }
    query.number = clean_tracking_number(typed_number);
    if (auto problem = tracking_number_problem(query.number); !problem.empty())
        throw std::runtime_error(problem);
    return query;
}

namespace {

// One exchange of the current query. Its failures are told in the current interface's words,
// naming the host it went to (never the whole address: the recognition's carries the key).
std::string exchange(const std::string& address, const RequestBuilder& make_request,
                     const FetchLimits& limits, FetchCancel& cancel, const FetchTrust& trust) {
    try {
        return fetch_answer(address, TextEncoding::Utf8, make_request, limits, &cancel, trust);
    } catch (const FetchCancelled&) {
        // A cancel keeps its type, so callers can tell it from a failed exchange.
        throw;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(messages::current_exchange_failure(
            e.what(), parse_request_address(address, TextEncoding::Utf8).host));
    }
}

// A refusal of a query whose courier was only guessed says so, and which others there are.
[[noreturn]] void refused_after_recognition(const ServiceRefusal& refusal,
                                            const CourierLabel& guessed,
                                            const std::vector<CourierLabel>& others,
                                            CourierChoice choice) {
    std::string named;
    for (const auto& other : others) named += (named.empty() ? "" : "、") + courier_words(other);
    throw RecognisedCourierRefused(
        messages::refused_after_recognition(refusal.what(), courier_words(guessed), named, choice),
        refusal.code(), others);
}

}  // namespace

CurrentResult run_current_query(const CurrentQuery& query, const FetchLimits& limits,
                                FetchCancel& cancel, const FetchTrust& trust) {
    CourierLabel courier{query.courier_name, query.courier_code, query.courier_recognised};
    std::vector<CourierLabel> others = query.other_couriers;
    if (courier.code.empty()) {
        if (auto problem = address_problem(query.account.RecognitionAddress, "RecognitionAddress");
            !problem.empty())
            throw std::runtime_error(problem);
        std::string recognition;
        try {
            recognition = exchange(recognition_address(query.account, query.number),
                                   build_get_request, limits, cancel, trust);
        } catch (const FetchCancelled&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(messages::recognition_failed(e.what()));
        }
        others = recognised_couriers(recognition, query.courier_choice);
        courier = others.front();
        others.erase(others.begin());
    }
    const auto phone_needed = [&](bool refused) {
        CurrentQuery again = query;
        again.courier_code = courier.code;
        again.courier_name = courier.name;
        again.courier_recognised = courier.recognised;
        again.other_couriers = others;
        return PhoneNeeded(std::move(again), refused);
    };
    // Sent without the phone, the query would only be refused.
    if (query.account.Phone.empty() && courier_needs_phone(courier.code)) throw phone_needed(false);
    const std::string form = current_query_form(query.account, courier.code, query.number);
    const std::string body = exchange(
        query.account.Address + "/poll/query.do",
        [&form](const RequestAddress& address) { return build_form_request(address, form); },
        limits, cancel, trust);
    try {
        return {parse_tracking_answer(body), query.number, courier, std::move(others)};
    } catch (const ServiceRefusal& refusal) {
        if (refusal.code() == "408" && !query.phone_for_parcel) throw phone_needed(true);
        // The signature (503) and the key's term and balance (601) are the account's: another
        // courier would be refused alike.
        if (refusal.code() == "503" || refusal.code() == "601")
            throw ServiceRefusal(messages::account_refused(refusal.what()), refusal.code());
        if (courier.recognised)
            refused_after_recognition(refusal, courier, others, query.courier_choice);
        throw;
    }
}

}  // namespace vesk
