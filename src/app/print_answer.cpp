#include "app/print_answer.h"

#include <glib.h>
#include <sys/stat.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/display_text.h"
#include "base/messages.h"
#include "courier/courier_list.h"
#include "page/result_page.h"
#include "query/current_query.h"
#include "query/interfaces.h"
#include "query/result_json.h"
#include "store/parcel_rules.h"
#include "store/parcel_store.h"

namespace vesk {
namespace {

namespace json = boost::json;

// An outside text on one line of a terminal: decoded, its controls shown as U+FFFD, its line
// ends and tabs made blanks.
std::string one_line(std::string_view text) {
    std::string line = display_text(text);
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    return line;
}

// Characters that JSON leaves as they are but a terminal acts on (C1 controls, DEL) or that
// reorder what is shown around them, written as \uXXXX: the same JSON value, inert to read.
std::string inert_json(const std::string& serialized) {
    std::string out;
    out.reserve(serialized.size());
    for (const char* p = serialized.data(); p < serialized.data() + serialized.size();
         p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const bool inert = !(c == 0x7F || (c >= 0x80 && c < 0xA0) || is_bidi_control(c) ||
                             c == 0x2028 || c == 0x2029);
        if (inert) {
            out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

std::int64_t seconds_of(store::Seconds when) {
    return static_cast<std::int64_t>(when.time_since_epoch().count());
}

// The parcel as --print names it: the user's name for it first, when it has one.
std::string parcel_head(std::string_view name, std::string_view number, std::string_view courier) {
    std::string head = name.empty() ? std::string() : one_line(name) + "  ";
    return head + one_line(number) + "  " + one_line(courier);
}

void say(std::FILE* err, std::string_view message) {
    std::fprintf(err, "vesk: %s\n", display_text(message).c_str());
}

// The parcel store, if it can be used; why not goes to `err`, and the answer is printed all
// the same.
std::unique_ptr<store::ParcelStore> open_store(std::FILE* err) {
    auto opened = store::ParcelStore::open(store::ParcelStore::default_path());
    if (!opened.problem.empty()) say(err, opened.problem);
    return std::move(opened.store);
}

// The kept answer of a parcel recorded without its answer as data (by an older vesk): its
// state and latest event, all that was kept.
void print_kept_summary(const store::Parcel& parcel, bool as_json, std::FILE* out) {
    const auto& kept = parcel.outcome;
    if (as_json) {
        json::array events;
        if (!kept.latest_event.empty())
            events.push_back(
                json::object{{"time", kept.latest_event_time}, {"context", kept.latest_event}});
        const json::object object{
            {"number", parcel.key.number},
            {"name", parcel.name},
            {"courier",
             json::object{{"code", parcel.key.courier_code}, {"name", parcel.courier_name}}},
            {"state", kept.state_code},
            {"state_words", kept.state_words},
            {"events", std::move(events)},
            {"kept", true},
            {"kept_from", std::chrono::system_clock::to_time_t(parcel.last_checked)},
        };
        std::fputs((inert_json(json::serialize(object)) + "\n").c_str(), out);
        return;
    }
    std::string lines = parcel_head(parcel.name, parcel.key.number,
                                    courier_words({parcel.courier_name, parcel.key.courier_code})) +
                        "\n" + one_line(kept.state_words) + "\n";
    if (!kept.latest_event.empty())
        lines += one_line(kept.latest_event_time) + "  " + one_line(kept.latest_event) + "\n";
    std::fputs(lines.c_str(), out);
}

// `result` as --print shows it, fresh or kept since `kept_from`; what the answer left out and
// which couriers the recognition named are said on `err`.
void print_result(const CurrentResult& result, bool as_json,
                  std::optional<store::Seconds> kept_from, std::string_view name, std::FILE* out,
                  std::FILE* err) {
    if (as_json) {
        json::object object = current_result_object(result);
        object["name"] = name;
        object["kept"] = kept_from.has_value();
        if (kept_from) object["kept_from"] = std::chrono::system_clock::to_time_t(*kept_from);
        std::fputs((inert_json(json::serialize(object)) + "\n").c_str(), out);
        return;
    }
    std::fputs(answer_lines(result, name).c_str(), out);
    if (!result.answer.fields_left_out.empty())
        say(err, messages::answer_fields_left_out(left_out_names(result.answer)));
    if (!result.other_couriers.empty()) {
        std::string others;
        for (const auto& other : result.other_couriers)
            others += (others.empty() ? "" : ", ") + courier_words(other);
        say(err, messages::print_recognised(courier_words(result.courier), others));
    }
}

// The courier's name in the courier list beside the program, for a code given on the command
// line; empty when the list does not name it (or cannot be read).
std::string listed_courier_name(std::string_view code) {
    try {
        CourierList list;
        read_courier_file(executable_directory(), list);
        return courier_name_in(list, code);
    } catch (const std::exception&) {
        return {};
    }
}

store::Answered answered(const CurrentQuery& query, const CurrentResult& result,
                         store::Seconds now) {
    const auto& answer = result.answer;
    store::Answered record;
    record.key = {std::string(kCurrentInterface), result.courier.code, result.number};
    record.courier_name = result.courier.name;
    // Only a phone given for this parcel is kept with it; the settings' one stays the default.
    if (query.phone_for_parcel) record.phone = query.account.Phone;
    record.outcome.state_code = answer.state;
    record.outcome.state_words = state_in_words(answer.state, answer.state_name);
    if (!answer.events.empty()) {
        record.outcome.latest_event = answer.events.front().context;
        record.outcome.latest_event_time = answer.events.front().time;
    }
    record.outcome.page = result_page(result).page;
    record.outcome.answer = json::serialize(current_result_object(result));
    record.checked = now;
    return record;
}

}  // namespace

std::string answer_lines(const CurrentResult& result, std::string_view name) {
    const auto& answer = result.answer;
    std::string head = parcel_head(name, answer.number.empty() ? result.number : answer.number,
                                   courier_words(result.courier));
    if (const std::string route = route_words(answer.route); !route.empty())
        head += "  " + one_line(route);
    std::string lines =
        head + "\n" + one_line(state_in_words(answer.state, answer.state_name)) + "\n";
    for (const auto& event : answer.events)
        lines += one_line(event.time) + "  " + one_line(event.context) + "\n";
    return lines;
}

std::string answer_json(const CurrentResult& result, std::string_view name) {
    json::object object = current_result_object(result);
    object["name"] = name;
    return inert_json(json::serialize(object)) + "\n";
}

namespace {

// Makes `query` the current query that `line` asks for with the settings file's account;
// else says why on `err` and gives the exit status.
std::optional<int> make_query(const CommandLine& line, CurrentQuery& query, std::FILE* err) {
    try {
        const std::string path = settings_file_path();
        // Without a file the settings' defaults choose the classic interface, which says
        // nothing of the file the user has yet to write.
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            say(err, messages::print_needs_current(path, false));
            return kExitFailure;
        }
        const auto settings = read_checked_settings(path);
        if (settings.interface != find_interface(kCurrentInterface)) {
            say(err, messages::print_needs_current(path, true));
            return kExitFailure;
        }
        query = make_current_query(settings.values.Current, line.courier, line.number);
        query.courier_choice = CourierChoice::terminal;
        if (!query.courier_code.empty())
            query.courier_name = listed_courier_name(query.courier_code);
    } catch (const std::exception& error) {
        say(err, error.what());
        // The number is the one part of the settings and the line that is the user's to mend
        // here; a settings file that cannot be used is a failure like any other.
        return tracking_number_problem(clean_tracking_number(line.number)).empty() ? kExitFailure
                                                                                   : kExitUsage;
    }
    if (!line.phone.empty()) {
        query.account.Phone = line.phone;
        query.phone_for_parcel = true;
    }
    return std::nullopt;
}

// What the store keeps of the parcel `query` asks about: its name, the phone given for it
// (into `query` unless the line gives one), and, when it was asked within the half hour and
// --force is not given, its kept answer, printed; true then.
bool print_kept(const CommandLine& line, CurrentQuery& query, store::ParcelStore& parcels,
                store::Seconds now, std::string& name, std::FILE* out, std::FILE* err) {
    auto kept = parcels.find({std::string(kCurrentInterface), query.courier_code, query.number});
    if (!kept) return false;
    name = kept->name;
    if (!query.phone_for_parcel && !kept->phone.empty()) {
        query.account.Phone = kept->phone;
        query.phone_for_parcel = true;
    }
    // The service may lock a number asked more often; the window keeps the rule too.
    if (line.force || !store::checked_recently(kept->last_checked, now) ||
        kept->outcome.state_words.empty())
        return false;
    if (const auto answer = current_result_from_json(kept->outcome.answer))
        print_result(*answer, line.json, kept->last_checked, name, out, err);
    else
        print_kept_summary(*kept, line.json, out);
    say(err, messages::print_kept_answer(store::kept_page_mark(kept->last_checked, now)));
    return true;
}

}  // namespace

int print_answer(const CommandLine& line, std::FILE* out, std::FILE* err) {
    CurrentQuery query;
    if (const auto refused = make_query(line, query, err)) return *refused;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto parcels = open_store(err);
    std::string name;
    if (parcels) {
        try {
            if (print_kept(line, query, *parcels, now, name, out, err)) return kExitAnswer;
        } catch (const store::StoreError& error) {
            say(err, error.what());
        }
    }
    try {
        FetchCancel cancel;
        const CurrentResult result = run_current_query(query, FetchLimits{}, cancel);
        if (parcels) {
            try {
                parcels->record(answered(query, result, now));
            } catch (const store::StoreError& error) {
                say(err, error.what());
            }
        }
        print_result(result, line.json, std::nullopt, name, out, err);
        return kExitAnswer;
    } catch (const PhoneNeeded& needed) {
        say(err, std::string(needed.what()) + ": --phone DIGITS");
    } catch (const std::exception& error) {
        say(err, error.what());
    }
    return kExitFailure;
}

std::string parcels_lines(const std::vector<store::Parcel>& parcels, store::Seconds now) {
    std::string lines;
    for (const auto& parcel : parcels) {
        std::string line;
        const auto part = [&line](std::string_view text) {
            if (text.empty()) return;
            if (!line.empty()) line += "  ";
            line += one_line(text);
        };
        part(parcel.name);
        part(parcel.key.number);
        part(parcel.courier_name.empty() ? parcel.key.courier_code : parcel.courier_name);
        part(parcel.outcome.state_words);
        line += "  上次查询 " + store::time_and_age(parcel.last_checked, now);
        lines += line + "\n";
        if (!parcel.outcome.latest_event.empty()) {
            lines += "    ";
            if (!parcel.outcome.latest_event_time.empty())
                lines += one_line(parcel.outcome.latest_event_time) + "  ";
            lines += one_line(parcel.outcome.latest_event) + "\n";
        }
    }
    return lines;
}

std::string parcels_json(const std::vector<store::Parcel>& parcels) {
    json::array list;
    for (const auto& parcel : parcels) {
        const auto& kept = parcel.outcome;
        list.push_back(json::object{
            {"name", parcel.name},
            {"number", parcel.key.number},
            {"courier",
             json::object{{"code", parcel.key.courier_code}, {"name", parcel.courier_name}}},
            {"interface", parcel.key.interface},
            {"state", kept.state_code},
            {"state_words", kept.state_words},
            {"latest_event",
             json::object{{"time", kept.latest_event_time}, {"context", kept.latest_event}}},
            {"last_asked", seconds_of(parcel.last_checked)},
            {"changed", seconds_of(parcel.changed)},
        });
    }
    return inert_json(json::serialize(list)) + "\n";
}

int print_parcels(const CommandLine& line, std::FILE* out, std::FILE* err) {
    std::vector<store::Parcel> parcels;
    const std::string path = store::ParcelStore::default_path();
    // Listing never makes a store where vesk has remembered nothing (or is told not to).
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        auto opened = store::ParcelStore::open(path);
        if (!opened.store) {
            say(err, opened.problem);
            return kExitFailure;
        }
        if (!opened.problem.empty()) say(err, opened.problem);
        try {
            parcels = opened.store->recent();
        } catch (const store::StoreError& error) {
            say(err, error.what());
            return kExitFailure;
        }
    }
    store::sort_for_list(parcels);
    if (line.json) {
        std::fputs(parcels_json(parcels).c_str(), out);
    } else {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        std::fputs(parcels_lines(parcels, now).c_str(), out);
        if (parcels.empty()) say(err, bilingual(messages::kNoParcelsFollowed));
    }
    return kExitAnswer;
}

}  // namespace vesk
