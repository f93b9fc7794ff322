#pragma once
// The current query: a signed form POST to {Address}/poll/query.do, preceded by the service's
// courier recognition ({RecognitionAddress}/autonumber/auto) when no courier is given.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "query/fetch.h"
#include "query/query_result.h"
#include "settings/settings.h"

namespace vesk {

/// The tracking number as users type or paste it, made one token: blanks (also U+3000 and
/// U+00A0) and hyphens ("-", "－") dropped, full-width digits and letters made ASCII.
std::string clean_tracking_number(std::string_view typed);

/// Why the cleaned `number` cannot be queried (in Chinese and English); empty when it is 6 to
/// 32 ASCII letters and digits.
std::string tracking_number_problem(std::string_view number);

/// Whether `code` can be a courier code: 1 to 64 ASCII letters and digits ("shunfeng").
bool is_courier_code(std::string_view code);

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

/// The courier box's first entry while the interface is current: the service recognises the
/// courier from the number, as with an empty box.
inline constexpr std::string_view kRecognitionEntry = "自动识别";

/// One press of OK on the current interface.
struct CurrentQuery {
    CurrentSettings account;   // its Phone is the phone sent; may be empty
    std::string courier_code;  // empty: the service's recognition picks the courier
    std::string courier_name;  // shown with the code on the page; may be empty
    std::string number;        // cleaned and checked
    /// The courier came from the recognition of an earlier run of this query; the others it
    /// named are still offered.
    bool courier_recognised = false;
    std::vector<CourierLabel> other_couriers;
    /// The phone was given for this parcel (asked for, or kept with it), not the settings'
    /// default: a refusal of it is not asked about again.
    bool phone_for_parcel = false;
    /// Where the user names another courier, for what a failure says about it.
    CourierChoice courier_choice = CourierChoice::window;
};

/// Thrown by run_current_query instead of sending a query that the courier would refuse
/// without the phone (顺丰, 中通), or after the service refused one for the phone (returnCode
/// 408), when no phone was given for this parcel. `query` names its courier, so that running
/// it again with the phone asks no recognition.
class PhoneNeeded : public std::runtime_error {
  public:
    PhoneNeeded(CurrentQuery query, bool refused);
    CurrentQuery query;
    /// The service refused the query (with the settings' phone, or none).
    bool refused;
};

/// The query that OK sends for the combo box text `courier_entry` ("name|code", or a code;
/// an empty code or kRecognitionEntry asks the recognition) and the number as typed. Throws
/// std::runtime_error with the user's message when the number cannot be queried; nothing is sent
/// then.
CurrentQuery make_current_query(const CurrentSettings& account, std::string_view courier_entry,
                                std::string_view typed_number);

/// Runs `query` (recognition first when it names no courier, then the query itself), both
/// exchanges under `cancel`, and returns its answer. Throws PhoneNeeded (see there),
/// std::runtime_error with the user's message (a refusal after the recognition names the
/// courier guessed and the others), or FetchCancelled.
CurrentResult run_current_query(const CurrentQuery& query, const FetchLimits& limits,
                                FetchCancel& cancel, const FetchTrust& trust = {});

}  // namespace vesk
