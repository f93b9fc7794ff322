#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::sample_service {

/// One step of a parcel's road: when ("YYYY-MM-DD hh:mm:ss") and where and what (UTF-8).
struct TrackingEvent {
    std::string time;
    std::string context;
};

/// A parcel the sample service knows, with its events oldest first.
struct DemoParcel {
    std::string com;
    std::string nu;
    /// The service's delivery state: 0 in transit, 1 collected, 2 problem, 3 signed for,
    /// 4 returned and signed by the sender, 5 out for delivery, 6 on its way back, 7 handed to
    /// another courier, 10 to 13 customs, 14 refused by the recipient.
    std::string state;
    std::vector<TrackingEvent> events;
    /// The phone that the current query must name (whole, or its last four digits); empty
    /// when the courier asks for none.
    std::string phone = {};
};

/// A tracking number that no courier knows: it gets the "no result" answer.
inline constexpr std::string_view kNoResultNumber = "000000000000";

/// A tracking number whose query the service refuses with 503 Service Unavailable.
inline constexpr std::string_view kUnavailableNumber = "503503503503";

/// A tracking number whose current query gets the service's server-error answer (501).
inline constexpr std::string_view kServerErrorNumber = "501501501501";

/// A tracking number whose current query, under any courier, gets a long road: 200 events,
/// one of them a web address of 2,000 characters without a blank, and right-to-left
/// overrides (U+202E) in an event and in the route, as a page must hold them.
inline constexpr std::string_view kLongRoadNumber = "200200200200";

/// A parcel whose state moves on at each current query of it: 揽收, 在途, 派件, then 签收
/// from the fourth on (each service counts its own queries).
inline constexpr std::string_view kMovingNumber = "YT2026122500017";

/// The moving parcel as its `query`th current query (1, 2...) finds it.
DemoParcel moving_parcel_at(unsigned query);

/// The courier's name for a courier code ("shunfeng" gives "顺丰速运"); empty when unknown.
std::string_view courier_name(std::string_view com);

/// Every parcel the sample service knows.
const std::vector<DemoParcel>& demo_parcels();

/// The couriers the recognition names for `nu`, most likely first: for most numbers the
/// courier of its one parcel; for a few, two (see the demo table in the README).
std::vector<std::string> recognised_couriers(std::string_view nu);

/// The parcel with courier code `com` and number `nu`, or nullptr when there is none.
const DemoParcel* find_demo_parcel(std::string_view com, std::string_view nu);

}  // namespace vesk::sample_service
