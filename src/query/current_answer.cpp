#include "query/current_answer.h"

#include <algorithm>
#include <boost/json/memory_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "base/messages.h"

namespace vesk {
namespace {

namespace json = boost::json;

// An answer that is not one of the service's, whichever request it answers.
struct UnreadableAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void unreadable(const std::string& reason) {
    throw UnreadableAnswer(messages::answer_unreadable(reason));
}

// The memory of one answer's tree, in one block that is never grown: an answer of 16 MiB of
// "[0,0,…]" made a tree of 636 MB, which a parser refused only after it had taken it. Pages
// of the block are touched only as the tree grows into them.
class BoundedResource : public json::memory_resource {
  public:
    explicit BoundedResource(std::size_t size) : block_(new char[size]), size_(size) {}

  private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        const std::size_t start = (used_ + align - 1) / align * align;
        if (start > size_ || bytes > size_ - start) throw std::bad_alloc();
        used_ = start + bytes;
        return block_.get() + start;
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::unique_ptr<char[]> block_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// What the tree of an answer of `bytes` may take, with the parser's own stack. The service's
// events take 2.6 to 4.7 times their text as a tree (its ten fields an event the least, an
// event of a time and a short context the most), so a large answer may take six times its
// size: an answer at the read cap then costs at most about 100 MB on the query's thread,
// while "[0,0,…]", 43 times its size, is still refused before it is made.
std::size_t json_budget(std::size_t bytes) {
    return 6 * bytes + 1024 * 1024;
}

// The one place where the bytes of an answer are judged: Boost.JSON refuses text that is not
// valid UTF-8, so every string taken from the value is valid UTF-8.
json::value parse_json(std::string_view body) {
    boost::system::error_code ec;
    // The parser's own stack of values not yet placed (every element of an array until the
    // array ends) draws on the same budget as the tree. The value is of the same memory, or
    // taking the parser's tree would copy it.
    const json::storage_ptr memory =
        json::make_shared_resource<BoundedResource>(json_budget(body.size()));
    json::value value(memory);
    try {
        json::parser parser(memory);
        parser.reset(memory);
        parser.write(body.data(), body.size(), ec);
        if (!ec) value = parser.release();
    } catch (const std::bad_alloc&) {
        unreadable(messages::kAnswerTooComplex);
    }
    if (ec) {
        // A proxy's or a captive network's login page answers in the service's place.
        const auto start = body.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && body[start] == '<')
            throw UnreadableAnswer(bilingual(messages::kAnswerIsWebPage));
        unreadable("not valid JSON: " + ec.message());
    }
    return value;
}

// A field that must be text when present; nullopt when absent or null.
// A text of the answer as vesk keeps it: a text longer than any the service writes is cut
// (at a character, with "…"), so that one text of 16 MiB costs no more than a line.
std::string kept_text(const json::string& text) {
    constexpr std::size_t kMaxBytes = 4096;
    if (text.size() <= kMaxBytes) return std::string(text);
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.data(), cut) + "…";
}

std::optional<std::string> text_field(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) unreadable("\"" + std::string(name) + "\" is not text");
    return kept_text(value->get_string());
}

// A code the service writes either as text or as a number ("503" or 503).
std::optional<std::string> code_field(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (value->is_int64() && value->get_int64() >= 0) return std::to_string(value->get_int64());
    if (value->is_uint64()) return std::to_string(value->get_uint64());
    if (value->is_string()) return kept_text(value->get_string());
    unreadable("\"" + std::string(name) + "\" is not a code");
}

// A text that vesk shows when the service gives it: anything else there (missing, null, a
// kind the service may yet change it to) counts as not given rather than as a broken answer.
std::string optional_text(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    return value != nullptr && value->is_string() ? kept_text(value->get_string())
                                                  : std::string();
}

std::string optional_code(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    if (value == nullptr) return {};
    if (value->is_int64() && value->get_int64() >= 0) return std::to_string(value->get_int64());
    if (value->is_uint64()) return std::to_string(value->get_uint64());
    return optional_text(object, name);
}

// The service's published answers carry "result": false and "returnCode": null beside a
// full answer, so neither alone makes a failure: a failure says so and has no events.
void throw_if_refused(const json::object& object,
                      std::string (*refused)(std::string_view message,
                                             std::string_view return_code) =
                          messages::service_refused) {
    const json::value* data = object.if_contains("data");
    if (data != nullptr && data->is_array() && !data->get_array().empty()) return;
    const json::value* result = object.if_contains("result");
    const auto code = code_field(object, "returnCode");
    const bool said_false = result != nullptr && result->is_bool() && !result->get_bool();
    if (!said_false && (!code || *code == "200")) return;
    const std::string message = text_field(object, "message").value_or("");
    throw ServiceRefusal(refused(message, code.value_or("?")), code.value_or("?"));
}

// The number of a state code: one to four digits. The one place a state's text is read.
std::optional<unsigned> state_number(std::string_view state) {
    const bool digits =
        !state.empty() && state.size() <= 4 &&
        std::all_of(state.begin(), state.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    return static_cast<unsigned>(std::stoul(std::string(state)));
}

// The words of the main states.
std::optional<std::string_view> main_state_words(unsigned code) {
    switch (code) {
        case 0:
            return "在途";
        case 1:
            return "揽收";
        case 2:
            return "疑难";
        case 3:
            return "已签收";
        case 4:
            return "退签";
        case 5:
            return "派件中";
        case 6:
            return "退回";
        case 7:
            return "转投";
        case 10:
            return "待清关";
        case 11:
            return "清关中";
        case 12:
            return "已清关";
        case 13:
            return "清关异常";
        case 14:
            return "拒签";
        default:
            return std::nullopt;
    }
}

// The main state of a finer one: 301 本人签收 is 3, 501 投柜或驿站 is 5; the four-digit
// 1001 到达派件城市, 1002 干线 and 1003 转递 are stages of 0 在途, not of customs (10).
std::optional<unsigned> main_state_of(unsigned code) {
    if (main_state_words(code)) return code;
    if (code >= 100 && code <= 999) return code / 100;
    if (code >= 1000 && code <= 1099) return 0;
    if (code >= 1100 && code <= 1499) return code / 100;
    return std::nullopt;
}

// A parcel has tens of events; an answer of more keeps its newest, so that the events of an
// answer of 16 MiB cost what a page can show.
constexpr std::size_t kMaxEvents = 1000;

// Newest first whatever order the service used (its times sort as text), at most kMaxEvents.
void keep_newest_events(TrackingAnswer& answer) {
    std::stable_sort(answer.events.begin(), answer.events.end(),
                     [](const ParcelEvent& a, const ParcelEvent& b) { return a.time > b.time; });
    if (answer.events.size() > kMaxEvents) {
        answer.events_left_out += answer.events.size() - kMaxEvents;
        answer.events.resize(kMaxEvents);
    }
}

}  // namespace

TrackingAnswer parse_tracking_answer(std::string_view body) {
    const json::value value = parse_json(body);
    if (!value.is_object()) unreadable("not a JSON object");
    const json::object& object = value.get_object();
    throw_if_refused(object);

    TrackingAnswer answer;
    answer.number = text_field(object, "nu").value_or("");
    answer.courier = text_field(object, "com").value_or("");
    const auto state = code_field(object, "state");
    if (!state) unreadable("no \"state\"");
    const auto code = state_number(*state);
    if (!code) unreadable("\"state\" is not a state code");
    answer.state = *state;

    // A parcel the courier has not yet reported on comes with no list, or null.
    const json::value* data = object.if_contains("data");
    if (data != nullptr && !data->is_null() && !data->is_array())
        unreadable("\"data\" is not a list");
    // Both sides of the choice are lvalues: with a temporary on one side it made a copy of
    // the whole list.
    static const json::array no_events;
    const json::array& items = data != nullptr && data->is_array() ? data->get_array() : no_events;
    for (const json::value& item : items) {
        if (!item.is_object()) unreadable("an event is not an object");
        const json::object& event = item.get_object();
        auto time = text_field(event, "ftime");
        if (!time || time->empty()) time = text_field(event, "time");
        const auto context = text_field(event, "context");
        if (!time || !context) unreadable("an event has no \"time\" or \"context\"");
        answer.events.push_back({std::move(*time), std::move(*context),
                                 optional_text(event, "areaName"), optional_text(event, "status"),
                                 optional_code(event, "statusCode")});
        if (answer.events.size() == 2 * kMaxEvents) keep_newest_events(answer);
    }
    keep_newest_events(answer);

    // The answer names a finer state only in the events it gives that state.
    if (!main_state_words(*code)) {
        for (const auto& event : answer.events) {
            if (event.state_code == answer.state && !event.state_name.empty()) {
                answer.state_name = event.state_name;
                break;
            }
        }
    }

    if (const json::value* route = object.if_contains("routeInfo");
        route != nullptr && route->is_object()) {
        const auto place = [&](std::string_view name) {
            const json::value* part = route->get_object().if_contains(name);
            return part != nullptr && part->is_object() ? optional_text(part->get_object(), "name")
                                                        : std::string();
        };
        answer.route = {place("from"), place("cur"), place("to")};
    }
    return answer;
}

std::optional<unsigned> main_state(std::string_view state) {
    const auto code = state_number(state);
    return code ? main_state_of(*code) : std::nullopt;
}

std::string state_in_words(std::string_view state, std::string_view finer_name) {
    if (const auto code = state_number(state)) {
        if (const auto words = main_state_words(*code)) return std::string(*words);
        if (const auto main = main_state_of(*code)) {
            if (const auto words = main_state_words(*main)) {
                if (finer_name.empty() || finer_name == *words) return std::string(*words);
                return std::string(*words) + "（" + std::string(finer_name) + "）";
            }
        }
    }
    return (finer_name.empty() ? std::string("未知状态") : std::string(finer_name)) + "（" +
           std::string(state) + "）";
}

RecognisedCourierRefused::RecognisedCourierRefused(const std::string& message, std::string code,
                                                   std::vector<CourierLabel> others)
    : ServiceRefusal(message, std::move(code)),
      others_(std::make_shared<const std::vector<CourierLabel>>(std::move(others))) {}

std::vector<CourierLabel> recognised_couriers(std::string_view body) try {
    const json::value value = parse_json(body);
    if (value.is_object()) {
        throw_if_refused(value.get_object(), messages::recognition_refused);
        unreadable("not a list of couriers");
    }
    if (!value.is_array()) unreadable("not a list of couriers");
    const json::array& list = value.get_array();
    if (list.empty()) {
        throw std::runtime_error(bilingual(messages::kNoCourierRecognised));
    }
    std::vector<CourierLabel> couriers;
    for (const auto& item : list) {
        if (!item.is_object()) unreadable("a courier is not an object");
        CourierLabel courier;
        courier.code = text_field(item.get_object(), "comCode").value_or("");
        if (courier.code.empty()) unreadable("a courier has no \"comCode\"");
        courier.name = text_field(item.get_object(), "name").value_or("");
        courier.recognised = true;
        // The same courier twice is one choice.
        const bool listed = std::any_of(couriers.begin(), couriers.end(),
                                        [&](const CourierLabel& c) { return c.code == courier.code; });
        if (!listed) couriers.push_back(std::move(courier));
    }
    return couriers;
} catch (const UnreadableAnswer& e) {
    // An answer of the recognition's says whose it is.
    throw std::runtime_error(messages::recognition_failed(e.what()));
}

}  // namespace vesk
