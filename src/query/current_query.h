#pragma once
// The current query: a signed form POST to {Address}/poll/query.do, preceded by the service's
// courier recognition ({RecognitionAddress}/autonumber/auto) when no courier is given.

#include <string>
#include <string_view>

#include "query/fetch.h"
#include "query/query_result.h"
#include "query/settings.h"

namespace vesk {

/// The tracking number as users type or paste it, made one token: blanks (also U+3000 and
/// U+00A0) and hyphens ("-", "－") dropped, full-width digits and letters made ASCII.
std::string clean_tracking_number(std::string_view typed);

/// Why the cleaned `number` cannot be queried (in Chinese and English); empty when it is 6 to
/// 32 ASCII letters and digits.
std::string tracking_number_problem(std::string_view number);

/// Why the current query cannot be sent with `settings` (an address that is not a service
/// address, no customer code or no key); empty when it can. Names the setting, never its value.
std::string current_settings_problem(const CurrentSettings& settings);

/// The `param` text of a query: the JSON object
/// {"com","num"[,"phone"],"resultv2":"4","show":"0","order":"desc"}.
std::string current_query_param(std::string_view com, std::string_view num, std::string_view phone);

/// The signature of `param`: MD5 of param + key + customer, 32 uppercase hexadecimal digits.
std::string current_query_sign(std::string_view param, std::string_view key,
                               std::string_view customer);

/// `value` percent-encoded as a form value: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string form_encoded(std::string_view value);

/// The form body customer=…&sign=…&param=… of a query for courier `com` and number `num`.
/// The key signs it and is not in it.
std::string current_query_form(const CurrentSettings& account, std::string_view com,
                               std::string_view num);

/// The address of the recognition of `num`: {RecognitionAddress}/autonumber/auto?num=…&key=….
std::string recognition_address(const CurrentSettings& account, std::string_view num);

/// One press of OK on the current interface.
struct CurrentQuery {
    CurrentSettings account;
    std::string courier_code;  // empty: the service's recognition picks the courier
    std::string courier_name;  // shown with the code on the page; may be empty
    std::string number;        // cleaned and checked
};

/// The query that OK sends for the combo box text `courier_entry` ("name|code", or a code;
/// an empty code asks the recognition) and the number as typed. Throws std::runtime_error with
/// the user's message when the number cannot be queried; nothing is sent then.
CurrentQuery make_current_query(const CurrentSettings& account, std::string_view courier_entry,
                                std::string_view typed_number);

/// Runs `query` (recognition first when it names no courier, then the query itself), both
/// exchanges under `cancel`, and returns its answer. Throws std::runtime_error with the
/// user's message, or FetchCancelled.
CurrentResult run_current_query(const CurrentQuery& query, const FetchLimits& limits,
                               FetchCancel& cancel, const FetchTrust& trust = {});

}  // namespace vesk
