#include "query/interfaces.h"

#include <stdexcept>

#include "base/messages.h"
#include "query/composition.h"
#include "query/current_query.h"

namespace vesk {
namespace {

// Where a setting lives in QuerySettings: a member of its own, or a member of a group's.
template <auto Member>
std::string& member(QuerySettings& s) {
    return s.*Member;
}
template <auto Group, auto Member>
std::string& group_member(QuerySettings& s) {
    return (s.*Group).*Member;
}

// The current interface's addresses carry the key or a signature made with it.
std::string current_address_problem(std::string_view address) {
    const std::string problem = key_address_problem(address);
    return problem.empty() ? problem : messages::in_current_settings(problem, "Address");
}
std::string recognition_address_problem(std::string_view address) {
    const std::string problem = key_address_problem(address);
    return problem.empty() ? problem : messages::in_current_settings(problem, "RecognitionAddress");
}

constexpr SettingRow kParcelRows[] = {
    {"Parcels", "Remember", group_member<&QuerySettings::Parcels, &ParcelSettings::Remember>,
     SettingKind::flag, "记住查询过的快递", "关闭后不再写入任何记录"},
    {"Parcels", "Watch", group_member<&QuerySettings::Parcels, &ParcelSettings::Watch>,
     SettingKind::flag, "检查状态变化",
     "关闭窗口后也在后台按检查间隔重查未签收的快递，状态变了就通知"},
    {"Parcels", "WatchMinutes",
     group_member<&QuerySettings::Parcels, &ParcelSettings::WatchMinutes>, SettingKind::minutes,
     "检查间隔（分钟）", "至少 30 分钟"},
};

constexpr SettingRow kClassicRows[] = {
    {"Query", "QueryBaseAddress", member<&QuerySettings::QueryBaseAddress>, SettingKind::address,
     "查询地址", "", base_address_problem},
    {"Query", "QueryKey", member<&QuerySettings::QueryKey>, SettingKind::secret, "密钥", ""},
};

constexpr SettingRow kCurrentRows[] = {
    {"Current", "Address", group_member<&QuerySettings::Current, &CurrentSettings::Address>,
     SettingKind::address, "查询地址", "", current_address_problem},
    {"Current", "Customer", group_member<&QuerySettings::Current, &CurrentSettings::Customer>,
     SettingKind::text, "授权码", ""},
    {"Current", "Key", group_member<&QuerySettings::Current, &CurrentSettings::Key>,
     SettingKind::secret, "密钥", ""},
    {"Current", "Phone", group_member<&QuerySettings::Current, &CurrentSettings::Phone>,
     SettingKind::phone, "手机号", "收件人或寄件人手机号，顺丰、中通必填；可只填后四位"},
    {"Current", "RecognitionAddress",
     group_member<&QuerySettings::Current, &CurrentSettings::RecognitionAddress>,
     SettingKind::address, "识别地址", "单号识别请求的地址中带有密钥", recognition_address_problem},
};

std::string classic_problem(const QuerySettings& settings, const std::string& path) {
    const std::string problem = base_address_problem(settings.QueryBaseAddress);
    return problem.empty() ? problem
                           : messages::in_query_settings(problem, "QueryBaseAddress", path);
}

QueryWork classic_work(const QuerySettings& settings, const OkPress& press) {
    // What is sent is in the courier list's own encoding, as the service expects it.
    const std::string entry = press.courier_bytes(press.courier_text);
    const std::string number = press.list_bytes(press.number_text);
    return classic_query(
        build_query_address(settings.QueryBaseAddress, settings.QueryKey, entry, number),
        press.list_encoding);
}

AskedParcel classic_asked(const QuerySettings&, const OkPress& press) {
    return {std::string(kClassicInterface),
            std::string(trim_blanks(courier_code_from_entry(press.courier_text))),
            std::string(trim_blanks(press.number_text))};
}

std::string current_problem(const QuerySettings& settings, const std::string& path) {
    const std::string problem = current_settings_problem(settings.Current);
    return problem.empty() ? problem : messages::in_settings_file(problem, path);
}

QueryWork current_work(const QuerySettings& settings, const OkPress& press) {
    // The current query speaks UTF-8 whatever the courier list's encoding.
    return current_query_work(
        make_current_query(settings.Current, press.courier_text, press.number_text));
}

std::string classic_number(std::string_view typed) {
    return std::string(trim_blanks(typed));
}

AskedParcel current_asked(const QuerySettings& settings, const OkPress& press) {
    const auto query = make_current_query(settings.Current, press.courier_text, press.number_text);
    return {std::string(kCurrentInterface), query.courier_code, query.number};
}

const QueryInterface kInterfaces[] = {
    // The classic query leaves the pane as it was on a failure.
    {kClassicInterface, "经典接口", messages::kClassicAccount, kClassicRows, true, classic_problem,
     classic_work, classic_number, false, classic_asked},
    {kCurrentInterface, "实时查询接口", messages::kCurrentAccount, kCurrentRows, false,
     current_problem, current_work, clean_tracking_number, true, current_asked},
};

}  // namespace

const SettingRow kInterfaceRow = {
    "Query", "Interface", member<&QuerySettings::Interface>, SettingKind::hidden, "", ""};

std::span<const SettingRow> parcel_rows() {
    return kParcelRows;
}

std::span<const QueryInterface> query_interfaces() {
    return kInterfaces;
}

const QueryInterface* find_interface(std::string_view id) {
    for (const auto& interface : kInterfaces)
        if (interface.id == id) return &interface;
    return nullptr;
}

void for_each_setting_row(
    const std::function<void(const SettingRow&, const QueryInterface*)>& visit) {
    for (const auto& interface : kInterfaces) {
        for (const auto& row : interface.rows) visit(row, &interface);
        // The choice follows the classic settings in [Query].
        if (&interface == &kInterfaces[0]) visit(kInterfaceRow, nullptr);
    }
    for (const auto& row : kParcelRows) visit(row, nullptr);
}

CheckedSettings read_checked_settings(const std::string& path) {
    auto read = read_settings(path);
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
    return
        [query = std::move(query)](const FetchLimits& limits, FetchCancel& cancel) -> QueryResult {
            return run_current_query(query, limits, cancel);
        };
}

QueryWork classic_query(std::string address, TextEncoding encoding) {
    return [address = std::move(address), encoding](const FetchLimits& limits,
                                                    FetchCancel& cancel) -> QueryResult {
        return ClassicResult{FetchQueryResult(address, encoding, limits, &cancel)};
    };
}

}  // namespace vesk
