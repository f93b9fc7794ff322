#include "query/interfaces.h"

#include <stdexcept>

#include "base/messages.h"
#include "query/composition.h"
#include "query/current_query.h"

namespace vesk {
namespace {

std::string classic_problem(const QuerySettings& settings, const std::string& path) {
    const std::string problem = base_address_problem(settings.QueryBaseAddress);
    return problem.empty() ? problem
                           : messages::in_query_settings(problem, "QueryBaseAddress", path);
}

// The address is finished during the press, so the returned work no longer depends on settings or
// press, and a number the list's encoding cannot hold throws before there is any work to run.
QueryWork classic_work(const QuerySettings& settings, const OkPress& press) {
    // What is sent is in the courier list's own encoding, as the service expects it.
    const std::string entry = press.courier_bytes(press.courier_text);
    const std::string number = press.list_bytes(press.number_text);
    // The encoding travels with the address, whose bytes cannot be split correctly without it: in
    // GBK a backslash may be half of a character.
    return classic_query(
        build_query_address(settings.QueryBaseAddress, settings.QueryKey, entry, number),
        press.list_encoding);
}

// Takes the UTF-8 texts of the press, not the list-encoded bytes that classic_work sends.
AskedParcel classic_asked(const QuerySettings&, const OkPress& press) {
    return {std::string(kClassicInterface),
            std::string(trim_blanks(courier_code_from_entry(press.courier_text))),
            std::string(trim_blanks(press.number_text))};
}

std::string current_problem(const QuerySettings& settings, const std::string& path) {
    const std::string problem = current_settings_problem(settings.Current);
    return problem.empty() ? problem : messages::in_settings_file(problem, path);
}

// The query is made here and not inside the returned work, so a press that cannot make one throws
// at once.
QueryWork current_work(const QuerySettings& settings, const OkPress& press) {
    // The current query speaks UTF-8 whatever the courier list's encoding.
    return current_query_work(
        make_current_query(settings.Current, press.courier_text, press.number_text));
}

// Trims as classic_asked does, so the number shown to the user and the one in AskedParcel agree.
std::string classic_number(std::string_view typed) {
    return std::string(trim_blanks(typed));
}

AskedParcel current_asked(const QuerySettings& settings, const OkPress& press) {
    // Built from the same inputs as in current_work, so the code and number are those of the query
    // that is sent.
    const auto query = make_current_query(settings.Current, press.courier_text, press.number_text);
    return {std::string(kCurrentInterface), query.courier_code, query.number};
}

const QueryInterface kInterfaces[] = {
    // The classic query leaves the pane as it was on a failure.
    {kClassicInterface, "经典接口", messages::kClassicAccount, interface_rows(kClassicInterface),
     classic_problem, classic_work, classic_number, false, classic_asked},
    {kCurrentInterface, "实时查询接口", messages::kCurrentAccount,
     interface_rows(kCurrentInterface), current_problem, current_work, clean_tracking_number, true,
     current_asked},
};

}  // namespace

std::span<const QueryInterface> query_interfaces() {
    return kInterfaces;
}

// The match is exact, including case. The result points into the static table and must not be
// freed.
const QueryInterface* find_interface(std::string_view id) {
    for (const auto& interface : kInterfaces)
        if (interface.id == id) return &interface;
    return nullptr;
}

CheckedSettings read_checked_settings(const std::string& path) {
    // A query needs the keys of its own interface only; the others' are never asked for.
    return checked_settings(read_settings(path, KeyringKeys::asked, KeyringRows::chosen), path);
}

CheckedSettings checked_settings(SettingsRead read, const std::string& path) {
    if (!read.problem.empty()) throw std::runtime_error(read.problem);
    const QueryInterface* interface = find_interface(read.values.Interface);
    if (!interface) {
        std::string ids;
        for (const auto& known : kInterfaces)
            ids += (ids.empty() ? "" : " or ") + std::string(known.id);
        throw std::runtime_error(messages::unknown_interface(ids, path));
    }
    if (auto problem = interface->problem(read.values, path); !problem.empty())
        throw std::runtime_error(problem);
    return {std::move(read.values), interface};
}

QueryWork current_query_work(CurrentQuery query) {
    // The closure owns the query, so it can outlive the caller and run on another thread; limits
    // and cancel are borrowed for the length of each run.
    return
        [query = std::move(query)](const FetchLimits& limits, FetchCancel& cancel) -> QueryResult {
            return run_current_query(query, limits, cancel);
        };
}

QueryWork classic_query(std::string address, TextEncoding encoding) {
    return [address = std::move(address), encoding](const FetchLimits& limits,
                                                    FetchCancel& cancel) -> QueryResult {
        ClassicResult result;
        result.answer =
            FetchQueryResult(address, encoding, limits, &cancel, {}, &result.content_type);
        return result;
    };
}

}  // namespace vesk
