#pragma once
// Settings that point the program at the sample service, for the tests and the benchmark.

#include <string>

#include "sample_service/current_service.h"
#include "settings/settings.h"

namespace vesk::test {

/// Points `settings` at the sample service at `base` on its current interface, for both the
/// query and the recognition of couriers, with the service's demo account.
inline void point_at_sample_service(QuerySettings& settings, const std::string& base) {
    settings.Interface = kCurrentInterface;
    settings.Current.Address = base;
    settings.Current.RecognitionAddress = base;
    settings.Current.Customer = std::string(sample_service::kDemoCustomer);
    settings.Current.Key = std::string(sample_service::kDemoKey);
}

}  // namespace vesk::test
