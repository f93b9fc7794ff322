/*
 * Turns the result of a current query into a JSON object and reads such an object back. Writing
 * copies the fields and adds the state in words, which is derived and so ignored on reading.
 * Reading is lenient: after checking the few parts that mark the object as a result, it goes
 * through small typed getters that treat a missing key and a value of the wrong type alike. A key
 * added on one side must be added on the other, or it is lost when a kept answer is read back.
 */
#include "query/result_json.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <string>

namespace vesk {
namespace {

namespace json = boost::json;

json::object courier_object(const CourierLabel& courier) {
    return {{"code", courier.code}, {"name", courier.name}, {"recognised", courier.recognised}};
}

// The text at `key` of `object`, or empty when it has none.
std::string text_at(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    if (value == nullptr || !value->is_string()) return {};
    return std::string(value->get_string());
}

// The pointer leads into `object` and is valid only while that lives unchanged; null stands for
// both a missing key and a value of another type.
const json::object* object_at(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_object() ? &value->get_object() : nullptr;
}

// Same contract as object_at, for arrays.
const json::array* array_at(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value != nullptr && value->is_array() ? &value->get_array() : nullptr;
}

// Anything but a JSON true under "recognised", even the string "true", reads as false.
CourierLabel courier_of(const json::object& object) {
    CourierLabel courier{text_at(object, "name"), text_at(object, "code")};
    const json::value* recognised = object.if_contains("recognised");
    courier.recognised = recognised != nullptr && recognised->is_bool() && recognised->get_bool();
    return courier;
}

}  // namespace

json::object current_result_object(const CurrentResult& result) {
    const auto& answer = result.answer;
    json::array events;
    for (const auto& event : answer.events) {
        events.push_back(json::object{{"time", event.time},
                                      {"context", event.context},
                                      {"area", event.area},
                                      {"state_name", event.state_name},
                                      {"state_code", event.state_code}});
    }
    json::array others;
    for (const auto& other : result.other_couriers) others.push_back(courier_object(other));
    json::array left_out;
    for (const auto& name : answer.fields_left_out) left_out.push_back(json::string(name));
    // The number in the answer wins over the one sent, which fills in only when the answer has
    // none. The arrays are moved in, so they must not be used after this.
    return {
        {"number", answer.number.empty() ? result.number : answer.number},
        {"courier", courier_object(result.courier)},
        {"other_couriers", std::move(others)},
        {"state", answer.state},
        {"state_name", answer.state_name},
        {"state_words", state_in_words(answer.state, answer.state_name)},
        {"events", std::move(events)},
        {"events_left_out", answer.events_left_out},
        {"route", json::object{{"from", answer.route.from},
                               {"current", answer.route.current},
                               {"to", answer.route.to}}},
        {"fields_left_out", std::move(left_out)},
    };
}

std::optional<CurrentResult> current_result_from_json(std::string_view text) {
    boost::system::error_code ec;
    // With an error code the parser reports bad text instead of throwing; empty text is an error
    // too.
    const json::value value = json::parse(text, ec);
    if (ec || !value.is_object()) return std::nullopt;
    const json::object& object = value.get_object();
    const json::object* courier = object_at(object, "courier");
    const json::array* events = array_at(object, "events");
    // These three mark the object as a result. "state" need only be present: if it is not a string
    // it is read as empty. An empty "events" array is accepted.
    if (courier == nullptr || events == nullptr || !object.contains("state")) return std::nullopt;

    CurrentResult result;
    result.number = text_at(object, "number");
    result.courier = courier_of(*courier);
    if (const json::array* others = array_at(object, "other_couriers")) {
        for (const auto& other : *others)
            if (other.is_object()) result.other_couriers.push_back(courier_of(other.get_object()));
    }
    TrackingAnswer& answer = result.answer;
    // Only one number is written, so both fields get it; if the sent number differed from the
    // answer's, the sent one does not come back.
    answer.number = result.number;
    // The answer's own courier code is not written; it is filled from the courier object.
    answer.courier = result.courier.code;
    answer.state = text_at(object, "state");
    answer.state_name = text_at(object, "state_name");
    for (const auto& item : *events) {
        // One damaged entry is skipped and the other events are kept, in their order.
        if (!item.is_object()) continue;
        const json::object& event = item.get_object();
        answer.events.push_back({text_at(event, "time"), text_at(event, "context"),
                                 text_at(event, "area"), text_at(event, "state_name"),
                                 text_at(event, "state_code")});
    }
    // The parser gives a whole number that fits as int64 and uses uint64 only above that range, so
    // a count of 3 takes the second branch. A negative, fractional or non-numeric value leaves the
    // field as it was constructed.
    if (const json::value* left = object.if_contains("events_left_out");
        left != nullptr && left->is_uint64())
        answer.events_left_out = left->get_uint64();
    else if (left != nullptr && left->is_int64() && left->get_int64() > 0)
        answer.events_left_out = static_cast<std::size_t>(left->get_int64());
    if (const json::object* route = object_at(object, "route"))
        answer.route = {text_at(*route, "from"), text_at(*route, "current"), text_at(*route, "to")};
    if (const json::array* names = array_at(object, "fields_left_out")) {
        for (const auto& name : *names)
            if (name.is_string()) answer.fields_left_out.emplace_back(name.get_string());
    }
    return result;
}

}  // namespace vesk
