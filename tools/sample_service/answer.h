#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vesk::sample_service {

/// What the service answers to one request, before it goes on the wire.
struct Answer {
    unsigned status = 200;
    std::string content_type;
    std::string body;
};

/// The values of a query string ("a=1&b=2", no "?"), percent-decoded; for a repeated name
/// the first value counts. "+" stays "+": clients of this service encode a blank as "%20".
std::map<std::string, std::string> parse_query(std::string_view query);

/// `text` with every "%XX" (two hex digits) replaced by its byte; any other "%" stays.
std::string percent_decode(std::string_view text);

/// The answer to the tracking query `params` (id, com, nu, show, muti, order). When `key`
/// is not empty an `id` other than `key` gets the service's error answer.
Answer answer_tracking_query(const std::map<std::string, std::string>& params,
                             std::string_view key);

/// The answer to a request with `method` and `target` ("/api?..."): the tracking query for
/// GET or POST of /api, otherwise 404 Not Found or 405 Method Not Allowed.
Answer answer_request(std::string_view method, std::string_view target, std::string_view key);

struct CurrentAccount;

/// As above, and also the current interface for `account`: POST /poll/query.do with the form
/// `body`, and the recognition GET (or POST) /autonumber/auto.
Answer answer_request(std::string_view method, std::string_view target, std::string_view body,
                      std::string_view key, const CurrentAccount& account);

}  // namespace vesk::sample_service
