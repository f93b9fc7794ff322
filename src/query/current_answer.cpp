#include "query/current_answer.h"

#include <glib.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/memory_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/static_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "base/messages.h"
#include "base/parcel_state.h"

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
// of the block are touched only as the tree grows into them. Boost.JSON's static_resource
// hands the block out; it neither owns its buffer nor may be derived from, so this resource
// carries the block beside it for as long as the answer's value shares it.
class BoundedResource : public json::memory_resource {
  public:
    explicit BoundedResource(std::size_t size)
        : block_(new unsigned char[size]), arena_(block_.get(), size) {}

  private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        return arena_.allocate(bytes, align);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::unique_ptr<unsigned char[]> block_;
    json::static_resource arena_;
};

// What the tree of a recognition's answer may take, with the parser's own stack: its list
// of a few couriers takes a fraction of the slack, and no answer more than half as much again
// as its size.
std::size_t json_budget(std::size_t bytes) {
    return bytes + bytes / 2 + 1024 * 1024;
}

// Why text that is not JSON is refused.
[[noreturn]] void refuse_syntax(std::string_view body, const boost::system::error_code& ec) {
    // A proxy's or a captive network's login page answers in the service's place.
    const auto start = body.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && body[start] == '<')
        throw UnreadableAnswer(bilingual(messages::kAnswerIsWebPage));
    unreadable("not valid JSON: " + ec.message());
}

// The one place where the bytes of a recognition's answer are judged: Boost.JSON refuses
// text that is not valid UTF-8, so every string taken from the value is valid UTF-8.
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
    if (ec) refuse_syntax(body, ec);
    return value;
}

// A field that must be text when present; nullopt when absent or null.
// A text of the answer as vesk keeps it: a text longer than any the service writes is cut
// (at a character, with "…"), so that one text of 16 MiB costs no more than a line.
constexpr std::size_t kMaxTextBytes = 4096;

std::string kept_text(std::string_view text) {
    if (text.size() <= kMaxTextBytes) return std::string(text);
    // The character that holds the byte at the limit starts at or before it; it is left out
    // whole.
    const char* cut = g_utf8_find_prev_char(text.data(), text.data() + kMaxTextBytes + 1);
    return std::string(text.data(), cut ? cut : text.data()) + "…";
}

std::string kept_text(const json::string& text) {
    return kept_text(std::string_view(text.data(), text.size()));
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

// The service's published answers carry "result": false and "returnCode": null beside a
// full answer, so neither alone makes a failure: a failure says so and has no events.
void throw_if_refused(const json::object& object,
                      const std::function<std::string(std::string_view message,
                                                      std::string_view return_code)>& refused) {
    const json::value* data = object.if_contains("data");
    if (data != nullptr && data->is_array() && !data->get_array().empty()) return;
    const json::value* result = object.if_contains("result");
    const auto code = code_field(object, "returnCode");
    const bool said_false = result != nullptr && result->is_bool() && !result->get_bool();
    if (!said_false && (!code || *code == "200")) return;
    const std::string message = text_field(object, "message").value_or("");
    throw ServiceRefusal(refused(message, code.value_or("?")), code.value_or("?"));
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

// A field of a tracking answer as it was found: absent, null, given (its text as kept_text
// keeps it, or a code as text), or of a kind the field cannot be.
struct Field {
    enum class Kind { absent, null, given, wrong } kind = Kind::absent;
    std::string value;

    // The field's value when it was given as it must be; nullopt when absent, null or wrong.
    std::optional<std::string> given() const {
        if (kind == Kind::given) return value;
        return std::nullopt;
    }
};

// Adds `name` to the names of the fields left out of an answer, once.
void left_out(std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Reads a tracking answer as Boost.JSON parses it, keeping only what vesk shows: no tree of
// the answer is made, so its memory is that of the events kept, whatever the answer holds (a
// tree of the service's events took 2.6 to 4.7 times their text, and of "[0,0,…]" 43 times).
// Boost.JSON refuses text that is not valid UTF-8, so every text taken is valid UTF-8. The
// answer is judged once it has been read whole, in this order: its syntax, a refusal, then
// each field. A field of the wrong kind, or missing where the answer needs it, costs only
// itself: the answer is shown with what can be read and the names of the fields left out.
class AnswerReader {
  public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    TrackingAnswer answer() {
        if (!answer_is_object_) unreadable("not a JSON object");
        throw_if_refused();
        std::vector<std::string> names;
        // The number and the courier asked stand in for ones the answer does not give.
        if (nu_.kind == Field::Kind::wrong) left_out(names, "nu");
        if (com_.kind == Field::Kind::wrong) left_out(names, "com");
        answer_.number = nu_.given().value_or("");
        answer_.courier = com_.given().value_or("");
        const auto state = state_.given();
        const auto code = state ? state_number(*state) : std::nullopt;
        if (!code) left_out(names, "state");
        // A parcel the courier has not yet reported on comes with no list, or null.
        if (data_ == Field::Kind::wrong) left_out(names, "data");
        for (const auto& name : event_left_out_) left_out(names, name);
        // Without a state and without events, nothing of the answer is the parcel's.
        if (!code && answer_.events.empty())
            throw UnreadableAnswer(messages::answer_without_state(
                !state ? (state_.kind == Field::Kind::wrong ? "\"state\" is not a code"
                                                            : "no \"state\"")
                       : "\"state\" is not a state code"));
        answer_.state = code ? *state : "";
        answer_.fields_left_out = std::move(names);
        keep_newest_events(answer_);

        // The answer names a finer state only in the events it gives that state.
        if (code && !main_state_words(*code)) {
            for (const auto& event : answer_.events) {
                if (event.state_code == answer_.state && !event.state_name.empty()) {
                    answer_.state_name = event.state_name;
                    break;
                }
            }
        }
        return std::move(answer_);
    }

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return open(Type::object); }
    bool on_array_begin(boost::system::error_code&) { return open(Type::array); }
    bool on_object_end(std::size_t, boost::system::error_code&) {
        if (frames_.back().place == Place::event) finish_event();
        frames_.pop_back();
        return true;
    }
    bool on_array_end(std::size_t, boost::system::error_code&) {
        frames_.pop_back();
        return true;
    }
    bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
        append_cut(key_, part, kMaxKeyBytes);
        return true;
    }
    bool on_key(json::string_view part, std::size_t, boost::system::error_code&) {
        append_cut(key_, part, kMaxKeyBytes);
        frames_.back().key = std::move(key_);
        key_.clear();
        return true;
    }
    bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
        append_cut(text_, part, kMaxTextBytes);
        return true;
    }
    bool on_string(json::string_view part, std::size_t, boost::system::error_code&) {
        append_cut(text_, part, kMaxTextBytes);
        value(Type::text, text_);
        text_.clear();
        return true;
    }
    bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t number, json::string_view, boost::system::error_code&) {
        if (number < 0)
            value(Type::other_number);
        else
            value(Type::code, std::to_string(number));
        return true;
    }
    bool on_uint64(std::uint64_t number, json::string_view, boost::system::error_code&) {
        value(Type::code, std::to_string(number));
        return true;
    }
    bool on_double(double, json::string_view, boost::system::error_code&) {
        value(Type::other_number);
        return true;
    }
    bool on_bool(bool yes, boost::system::error_code&) {
        value(yes ? Type::yes : Type::no);
        return true;
    }
    bool on_null(boost::system::error_code&) {
        value(Type::null);
        return true;
    }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  private:
    // The kinds of value, as far as vesk tells them apart: a code is a number not below zero.
    enum class Type { object, array, text, code, other_number, yes, no, null };
    // How a field takes a value: as text or code that must be of its kind when present, or
    // as text or code that vesk shows when the service gives it, anything else there
    // (missing, null, a kind the service may yet change it to) counting as not given rather
    // than as a broken answer.
    enum class Rule { text, code, shown_text, shown_code };
    // Where a container is in the answer; whatever is inside `other` is passed over.
    enum class Place { answer, data, event, route, route_part, other };
    struct Frame {
        Place place;
        std::string key;                    // of the value being read, in an object
        std::string* route_part = nullptr;  // the place a route part's name goes to
    };
    struct Event {
        Field ftime, time, context, area, state_name, state_code;
    };

    // No key vesk reads is longer: a longer one is kept cut, and matches none.
    static constexpr std::size_t kMaxKeyBytes = 16;

    // As much of a text as kept_text looks at, or of a key as tells it from the ones read.
    static void append_cut(std::string& to, json::string_view part, std::size_t most) {
        if (to.size() <= most) to.append(part.data(), std::min(part.size(), most + 1 - to.size()));
    }

    static void take(Field& field, Rule rule, Type type, std::string_view text) {
        const bool shown_only = rule == Rule::shown_text || rule == Rule::shown_code;
        const bool code = rule == Rule::code || rule == Rule::shown_code;
        if (type == Type::text) {
            field = {Field::Kind::given, kept_text(text)};
        } else if (type == Type::code && code) {
            field = {Field::Kind::given, std::string(text)};
        } else if (shown_only) {
            field = {Field::Kind::absent, {}};
        } else {
            field = {type == Type::null ? Field::Kind::null : Field::Kind::wrong, {}};
        }
    }

    bool open(Type type) {
        std::string* route_part = nullptr;
        const Place place = value(type, {}, &route_part);
        frames_.push_back({place, {}, route_part});
        return true;
    }

    // Takes a value by where it is, and says where it is when it is a container.
    Place value(Type type, std::string_view text = {}, std::string** route_part = nullptr) {
        if (frames_.empty()) {
            answer_is_object_ = type == Type::object;
            return answer_is_object_ ? Place::answer : Place::other;
        }
        const Frame& frame = frames_.back();
        const std::string_view key = frame.key;
        switch (frame.place) {
            case Place::answer:
                return answer_field(key, type, text);
            case Place::data:
                has_events_ = true;
                if (type == Type::object) {
                    event_ = {};
                    return Place::event;
                }
                left_out(event_left_out_, "data");
                return Place::other;
            case Place::event:
                if (key == "ftime")
                    take(event_.ftime, Rule::text, type, text);
                else if (key == "time")
                    take(event_.time, Rule::text, type, text);
                else if (key == "context")
                    take(event_.context, Rule::text, type, text);
                else if (key == "areaName")
                    take(event_.area, Rule::shown_text, type, text);
                else if (key == "status")
                    take(event_.state_name, Rule::shown_text, type, text);
                else if (key == "statusCode")
                    take(event_.state_code, Rule::shown_code, type, text);
                return Place::other;
            case Place::route: {
                std::string* part = key == "from"  ? &answer_.route.from
                                    : key == "cur" ? &answer_.route.current
                                    : key == "to"  ? &answer_.route.to
                                                   : nullptr;
                if (part == nullptr) return Place::other;
                part->clear();
                if (type != Type::object || route_part == nullptr) return Place::other;
                *route_part = part;
                return Place::route_part;
            }
            case Place::route_part:
                if (key == "name") *frame.route_part = type == Type::text ? kept_text(text) : "";
                return Place::other;
            case Place::other:
                return Place::other;
        }
        return Place::other;
    }

    Place answer_field(std::string_view key, Type type, std::string_view text) {
        if (key == "nu")
            take(nu_, Rule::text, type, text);
        else if (key == "com")
            take(com_, Rule::text, type, text);
        else if (key == "message")
            take(message_, Rule::text, type, text);
        else if (key == "state")
            take(state_, Rule::code, type, text);
        else if (key == "returnCode")
            take(return_code_, Rule::code, type, text);
        else if (key == "result")
            said_false_ = type == Type::no;
        else if (key == "data") {
            // Of a key given twice, the last counts.
            data_ = type == Type::array  ? Field::Kind::given
                    : type == Type::null ? Field::Kind::null
                                         : Field::Kind::wrong;
            answer_.events.clear();
            answer_.events_left_out = 0;
            has_events_ = false;
            event_left_out_.clear();
            if (type == Type::array) return Place::data;
        } else if (key == "routeInfo") {
            answer_.route = {};
            if (type == Type::object) return Place::route;
        }
        return Place::other;
    }

    // An event is kept with what it has of its time and its text; one with neither is left out.
    void finish_event() {
        std::optional<std::string> time;
        if (event_.ftime.kind == Field::Kind::wrong) left_out(event_left_out_, "ftime");
        if (event_.ftime.kind == Field::Kind::given && !event_.ftime.value.empty()) {
            time = std::move(event_.ftime.value);
        } else if (event_.time.kind == Field::Kind::given) {
            time = std::move(event_.time.value);
        } else {
            left_out(event_left_out_, "time");
        }
        const bool context = event_.context.kind == Field::Kind::given;
        if (!context) left_out(event_left_out_, "context");
        if (!time && !context) return;
        answer_.events.push_back({std::move(time).value_or(""), std::move(event_.context.value),
                                  std::move(event_.area.value), std::move(event_.state_name.value),
                                  std::move(event_.state_code.value)});
        if (answer_.events.size() == 2 * kMaxEvents) keep_newest_events(answer_);
    }

    // Judged as throw_if_refused judges an answer read whole.
    void throw_if_refused() const {
        if (data_ == Field::Kind::given && has_events_) return;
        const auto code = return_code_.given();
        if (!said_false_ && (!code || *code == "200")) return;
        const std::string message = message_.given().value_or("");
        throw ServiceRefusal(messages::service_refused(message, code.value_or("?")),
                             code.value_or("?"));
    }

    std::vector<Frame> frames_;
    std::string key_;
    std::string text_;
    bool answer_is_object_ = false;
    Field nu_, com_, message_, state_, return_code_;
    bool said_false_ = false;
    Field::Kind data_ = Field::Kind::absent;
    bool has_events_ = false;
    Event event_;
    std::vector<std::string> event_left_out_;  // fields of events, in the order first met
    TrackingAnswer answer_;
};

}  // namespace

TrackingAnswer parse_tracking_answer(std::string_view body) {
    json::basic_parser<AnswerReader> parser{json::parse_options{}};
    boost::system::error_code ec;
    const std::size_t read = parser.write_some(false, body.data(), body.size(), ec);
    if (!ec && read < body.size()) ec = json::error::extra_data;
    if (ec) refuse_syntax(body, ec);
    return parser.handler().answer();
}

std::string state_in_words(std::string_view state, std::string_view finer_name) {
    if (state.empty() && finer_name.empty()) return "未知状态";
    if (const auto code = state_number(state)) {
        if (const auto words = main_state_words(*code)) return std::string(*words);
        if (const auto main = main_state(state)) {
            if (const auto words = main_state_words(*main)) {
                if (finer_name.empty() || finer_name == *words) return std::string(*words);
                return std::string(*words) + "（" + std::string(finer_name) + "）";
            }
        }
    }
    return (finer_name.empty() ? std::string("未知状态") : std::string(finer_name)) + "（" +
           std::string(state) + "）";
}

std::string courier_words(const CourierLabel& courier) {
    if (courier.name.empty()) return courier.code;
    if (courier.code.empty()) return courier.name;
    return courier.name + " " + courier.code;
}

RecognisedCourierRefused::RecognisedCourierRefused(const std::string& message, std::string code,
                                                   std::vector<CourierLabel> others)
    : ServiceRefusal(message, std::move(code)),
      others_(std::make_shared<const std::vector<CourierLabel>>(std::move(others))) {}

std::vector<CourierLabel> recognised_couriers(std::string_view body, CourierChoice choice) try {
    const json::value value = parse_json(body);
    if (value.is_object()) {
        throw_if_refused(value.get_object(),
                         [choice](std::string_view message, std::string_view code) {
                             return messages::recognition_refused(message, code, choice);
                         });
        unreadable("not a list of couriers");
    }
    if (!value.is_array()) unreadable("not a list of couriers");
    const json::array& list = value.get_array();
    if (list.empty()) {
        throw std::runtime_error(messages::no_courier_recognised(choice));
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
        const bool listed =
            std::any_of(couriers.begin(), couriers.end(),
                        [&](const CourierLabel& c) { return c.code == courier.code; });
        if (!listed) couriers.push_back(std::move(courier));
    }
    return couriers;
} catch (const UnreadableAnswer& e) {
    // An answer of the recognition's says whose it is.
    throw std::runtime_error(messages::recognition_failed(e.what()));
}

}  // namespace vesk
