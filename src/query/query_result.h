#pragma once
// What a query hands over when it is done: the data of its answer. The page part makes the
// page of it.

#include <string>
#include <variant>
#include <vector>

#include "query/current_answer.h"

namespace vesk {

/// The answer of the classic query: the service's bytes as they came.
struct ClassicResult {
    std::string answer;
    std::string content_type = {};  // the answer's Content-Type; empty when it had none
};

/// The answer of the current query, with what the page shows beside it.
struct CurrentResult {
    TrackingAnswer answer;
    std::string number;    // as sent, cleaned
    CourierLabel courier;  // as chosen, or as the service recognised it
    /// The other couriers the recognition named, most likely first; the page offers them.
    std::vector<CourierLabel> other_couriers = {};
};

/// The answer of a query of either interface.
using QueryResult = std::variant<ClassicResult, CurrentResult>;

}  // namespace vesk
