#pragma once
// An answer of the current query as JSON: what vesk --print --json writes, and what the parcel
// store keeps of a parcel's last answer, so that a kept answer is printed as a fresh one.

#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

#include "query/query_result.h"

namespace vesk {

/// `result` as one object: "number", "courier" {code, name, recognised}, "other_couriers",
/// "state", "state_name", "state_words", "events" [{time, context, area, state_name,
/// state_code}], "route" {from, current, to}, "fields_left_out" [names], "events_left_out".
boost::json::object current_result_object(const CurrentResult& result);

/// The result that current_result_object wrote as `json`; nothing when `json` is not such an
/// object (empty, damaged, or of another kind). Keys it lacks are left empty.
std::optional<CurrentResult> current_result_from_json(std::string_view json);

}  // namespace vesk
