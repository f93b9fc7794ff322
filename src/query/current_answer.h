#pragma once
// The current query's JSON answers, read into data.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/parcel_state.h"

namespace vesk {

/// One event of a parcel's road, as the service gives it (UTF-8). The service fills the
/// last three only when asked for its finer answer, and not always then: each may be empty.
struct ParcelEvent {
    std::string time;        // "yyyy-MM-dd HH:mm:ss"
    std::string context;     // where and what
    std::string area;        // `areaName`, largest first: "山东,济南市,历城区"
    std::string state_name;  // `status`: "揽收", "干线", "投柜或驿站"...
    std::string state_code;  // `statusCode`: "1", "1002", "501"...
};

/// Where a parcel set out, where it is now and where it goes, by the names the service
/// gives them ("河北,唐山市"); each empty when the answer does not say.
struct ParcelRoute {
    std::string from;
    std::string current;
    std::string to;

    bool empty() const { return from.empty() && current.empty() && to.empty(); }
};

/// A tracking answer of the current query.
struct TrackingAnswer {
    std::string number;               // the answer's `nu`, empty when it has none
    std::string courier;              // the answer's `com`, empty when it has none
    std::string state;                // the state code as text: "3", "301", "14"...
    std::string state_name;           // the answer's own name of a finer state, else empty
    std::vector<ParcelEvent> events;  // newest first
    std::size_t events_left_out = 0;  // older events beyond the many an answer is kept with
    ParcelRoute route;
    /// The fields of the answer that were of the wrong kind, or missing where it needs them
    /// ("com", "ftime", "state"...), each once: what they hold is not shown. The state is
    /// empty when "state" is among them.
    std::vector<std::string> fields_left_out;
};

/// The service's refusal of a query or a recognition: its own message with its return code
/// ("查询无结果，请隔段时间再查 (returnCode 500)"), and the code alone.
class ServiceRefusal : public std::runtime_error {
  public:
    ServiceRefusal(const std::string& message, std::string code)
        : std::runtime_error(message), code_(std::move(code)) {}
    /// The return code as the service gave it ("408"), or "?" when it gave none.
    const std::string& code() const { return code_; }

  private:
    std::string code_;
};

struct CourierLabel;

/// A refusal of a query whose courier the recognition guessed; the others it named can be
/// tried instead.
class RecognisedCourierRefused : public ServiceRefusal {
  public:
    RecognisedCourierRefused(const std::string& message, std::string code,
                             std::vector<CourierLabel> others);
    const std::vector<CourierLabel>& others() const { return *others_; }

  private:
    std::shared_ptr<const std::vector<CourierLabel>> others_;
};

/// Reads a tracking answer. A failure answer (a `returnCode` other than 200, or "result":
/// false, and no events) throws std::runtime_error with the service's own message and return
/// code; an answer that is not JSON, or not one of the service's answers, or one with neither
/// a state nor an event, throws one with the message that says so. Any other field may be
/// missing, null or of another kind: the answer keeps what can be read, and names the fields
/// it left out.
TrackingAnswer parse_tracking_answer(std::string_view body);

/// The state in words ("在途", "已签收", "清关中"...). A finer three- or four-digit state
/// gives the words of its main state, followed by `finer_name` (the answer's own name for
/// it) when there is one: "已签收（本人签收）". An unknown code gives "未知状态（99）", or
/// the answer's name for it with the code: "某状态（99）"; no code "未知状态".
std::string state_in_words(std::string_view state, std::string_view finer_name = {});

/// The courier as shown on the page: its name and code, or whichever is known.
struct CourierLabel {
    std::string name;         // e.g. "顺丰速运"; may be empty
    std::string code;         // e.g. "shunfeng"
    bool recognised = false;  // found by the service's recognition, not chosen by the user
};

/// The courier in words: "顺丰速运 shunfeng", or whichever of its name and code is known.
std::string courier_words(const CourierLabel& courier);

/// The couriers that the recognition answer names, most likely first, each marked
/// recognised. Throws std::runtime_error with a message for an answer that names none, a
/// failure answer (ServiceRefusal), or one that cannot be read.
/// What it says about choosing another courier speaks of `choice`.
std::vector<CourierLabel> recognised_couriers(std::string_view body,
                                              CourierChoice choice = CourierChoice::window);

}  // namespace vesk
