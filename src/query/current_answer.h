#pragma once
// The current query's JSON answers, read into data.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// One event of a parcel's road, as the service gives it (UTF-8).
struct ParcelEvent {
    std::string time;     // "yyyy-MM-dd HH:mm:ss"
    std::string context;  // where and what
};

/// A tracking answer of the current query.
struct TrackingAnswer {
    std::string number;               // the answer's `nu`, empty when it has none
    std::string courier;              // the answer's `com`, empty when it has none
    std::string state;                // the state code as text: "3", "301", "14"...
    std::vector<ParcelEvent> events;  // newest first
};

/// Reads a tracking answer. A failure answer ("result": false) throws std::runtime_error with
/// the service's own message and return code; an answer that is not JSON, or not one of the
/// service's answers, throws one with the message that says so.
TrackingAnswer parse_tracking_answer(std::string_view body);

/// The main state of the state code `state` (0 to 14; a finer three- or four-digit state
/// gives its main state), or nothing for a code that is not one.
std::optional<unsigned> main_state(std::string_view state);

/// The state in words ("在途", "已签收", "清关中"...); a finer three- or four-digit state
/// gives the words of its main state. Unknown codes give "状态 CODE".
std::string state_in_words(std::string_view state);

/// The courier as shown on the page: its name and code, or whichever is known.
struct CourierLabel {
    std::string name;         // e.g. "顺丰速运"; may be empty
    std::string code;         // e.g. "shunfeng"
    bool recognised = false;  // found by the service's recognition, not chosen by the user
};

/// The first courier that the recognition answer names. Throws std::runtime_error with a
/// message for an answer that names none, a failure answer, or one that cannot be read.
CourierLabel first_recognised_courier(std::string_view body);

}  // namespace vesk
