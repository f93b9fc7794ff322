#pragma once
// The sample service's current interface: the signed query POST /poll/query.do and the
// courier recognition GET /autonumber/auto, answered in JSON as the real service answers.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sample_service/answer.h"

namespace vesk::sample_service {

/// The account that the current interface accepts.
struct CurrentAccount {
    std::string customer;
    std::string key;
    /// How many current queries of the moving parcel (kMovingNumber) this service has
    /// answered; shared by every copy of the account, one per service.
    std::shared_ptr<std::atomic<unsigned>> moving_queries =
        std::make_shared<std::atomic<unsigned>>(0);
};

/// The account of the demo and the benchmark (any made-up values do).
inline constexpr std::string_view kDemoCustomer = "VESKDEMO2026";
inline constexpr std::string_view kDemoKey = "Vd7kQ2xNp4Lr8sTz";

/// MD5 of `text` as 32 uppercase hexadecimal digits.
std::string md5_upper_hex(std::string_view text);

/// The answer to the form body of a current query (customer, sign, param): checks the
/// customer and the signature, the param's JSON, and for the parcels that need it the phone.
/// Asked with resultv2 4 or 8, it answers with each event's area and state, the finer state
/// and the route, as the real service does.
Answer answer_current_query(std::string_view form_body, const CurrentAccount& account);

/// The answer to a recognition (num, key): the couriers whose parcels have the number, most
/// likely first, or the service's error object.
Answer answer_recognition(const std::map<std::string, std::string>& params,
                          const CurrentAccount& account);

}  // namespace vesk::sample_service
