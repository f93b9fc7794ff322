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
    /// The service's delivery state: 0 in transit, 1 collected, 3 signed for, 5 out for delivery.
    std::string state;
    std::vector<TrackingEvent> events;
};

/// A tracking number that no courier knows: it gets the "no result" answer.
inline constexpr std::string_view kNoResultNumber = "000000000000";

/// A tracking number whose query the service refuses with 503 Service Unavailable.
inline constexpr std::string_view kUnavailableNumber = "503503503503";

/// Every parcel the sample service knows.
const std::vector<DemoParcel>& demo_parcels();

/// The parcel with courier code `com` and number `nu`, or nullptr when there is none.
const DemoParcel* find_demo_parcel(std::string_view com, std::string_view nu);

}  // namespace vesk::sample_service
