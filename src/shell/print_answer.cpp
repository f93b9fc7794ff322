/*
 * Runs one query from a command line and prints its answer. print_answer() reads the settings,
 * builds the query, waits for its result and writes that to out as plain lines or as JSON;
 * messages go to err, so out holds nothing but the answer. The return value tells an answer, an
 * unusable number and other failures apart. Outside text passes through one_line(), inert_json()
 * or display_text() before it is printed.
 */
#include "shell/print_answer.h"

#include <glib.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>

#include "base/messages.h"
#include "query/current_query.h"
#include "query/interfaces.h"
#include "shell/display_text.h"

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
        const bool inert = !(c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
                             (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
                             c == 0x061C || c == 0x2028 || c == 0x2029);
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

json::object courier_json(const CourierLabel& courier) {
    return {{"code", courier.code}, {"name", courier.name}, {"recognised", courier.recognised}};
}

void say(std::FILE* err, std::string_view message) {
    std::fprintf(err, "vesk: %s\n", display_text(message).c_str());
}

}  // namespace

std::string answer_lines(const CurrentResult& result) {
    const auto& answer = result.answer;
    // The state comes first, then a line for each event in the answer's order; with no events the
    // state stands alone.
    std::string lines = one_line(state_in_words(answer.state, answer.state_name)) + "\n";
    for (const auto& event : answer.events)
        lines += one_line(event.time) + "  " + one_line(event.context) + "\n";
    return lines;
}

std::string answer_json(const CurrentResult& result) {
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
    for (const auto& other : result.other_couriers) others.push_back(courier_json(other));
    // An answer without a number of its own is given result.number instead.
    const json::object object{
        {"number", answer.number.empty() ? result.number : answer.number},
        {"courier", courier_json(result.courier)},
        {"other_couriers", std::move(others)},
        {"state", answer.state},
        {"state_words", state_in_words(answer.state, answer.state_name)},
        {"events", std::move(events)},
        {"route", json::object{{"from", answer.route.from},
                               {"current", answer.route.current},
                               {"to", answer.route.to}}},
    };
    // Escaping the finished text covers every string in it in one pass. serialize() adds no line
    // breaks, so the answer is a single line.
    return inert_json(json::serialize(object)) + "\n";
}

int print_answer(const CommandLine& line, std::FILE* out, std::FILE* err) {
    CurrentQuery query;
    try {
        const auto settings = read_checked_settings(settings_file_path());
        if (settings.values.Interface != kCurrentInterface) {
            say(err, bilingual(messages::kPrintNeedsCurrent));
            return kExitFailure;
        }
        query = make_current_query(settings.values.Current, line.courier, line.number);
    } catch (const std::exception& error) {
        // Settings and number fail into the same handler, so the number is checked again to choose
        // the code: with a bad number it is kExitUsage, even if it was the settings that failed.
        say(err, error.what());
        // The number is the one part of the settings and the line that is the user's to mend
        // here; a settings file that cannot be used is a failure like any other.
        return tracking_number_problem(clean_tracking_number(line.number)).empty() ? kExitFailure
                                                                                   : kExitUsage;
    }
    if (!line.phone.empty()) {
        // A phone from the command line replaces whatever the query was made with, for this run
        // only.
        query.account.Phone = line.phone;
        query.phone_for_parcel = true;
    }
    try {
        FetchCancel cancel;
        const CurrentResult result = run_current_query(query, FetchLimits{}, cancel);
        if (line.json) {
            std::fputs(answer_json(result).c_str(), out);
        } else {
            std::fputs(answer_lines(result).c_str(), out);
            // JSON lists the other couriers itself; the plain lines do not, so they are named on
            // err, their codes joined as in "a, b".
            if (!result.other_couriers.empty()) {
                std::string others;
                for (const auto& other : result.other_couriers)
                    others += (others.empty() ? "" : ", ") + other.code;
                say(err, messages::print_recognised(result.courier.code, others));
            }
        }
        return kExitAnswer;
    } catch (const PhoneNeeded& needed) {
        // No dialog can ask for the phone here, so the message names the option that gives it on
        // another run.
        say(err, std::string(needed.what()) + ": --phone DIGITS");
    } catch (const std::exception& error) {
        say(err, error.what());
    }
    return kExitFailure;
}

}  // namespace vesk
