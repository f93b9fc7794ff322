/*
 * Ties each key of the settings file to the string in QuerySettings that holds it, with its kind,
 * its dialog texts and an optional check. The tables hold function pointers rather than values, so
 * they are constant and one row serves whichever QuerySettings a caller passes in. Callers take
 * one interface's rows, the parcel rows, or the walk over all of them that reading and saving use.
 */
#include "settings/setting_rows.h"

#include "base/messages.h"
#include "settings/service_address.h"

namespace vesk {
namespace {

// Where a setting lives in QuerySettings: a member of its own, or a member of a group's.
template <auto Member>
std::string& member(QuerySettings& s) {
    // A reference, so the same row both reads and sets the value; a caller with const settings
    // passes a copy.
    return s.*Member;
}
template <auto Group, auto Member>
std::string& group_member(QuerySettings& s) {
    // With &QuerySettings::Parcels and &ParcelSettings::Watch this is s.Parcels.Watch.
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

// No row here has a check: parcel_options raises a WatchMinutes that is too small when it
// interprets the text.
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

// The keyring is given a row's key without its group, so secret rows need distinct keys across all
// tables, as "QueryKey" and "Key" are.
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

}  // namespace

const SettingRow kInterfaceRow = {
    "Query", "Interface", member<&QuerySettings::Interface>, SettingKind::hidden, "", ""};

std::span<const SettingRow> interface_rows(std::string_view interface) {
    if (interface == kClassicInterface) return kClassicRows;
    if (interface == kCurrentInterface) return kCurrentRows;
    // With no rows, a read limited to the chosen interface asks the keyring for nothing.
    return {};
}

std::span<const SettingRow> parcel_rows() {
    return kParcelRows;
}

void for_each_setting_row(
    const std::function<void(const SettingRow&, bool saved_at_defaults)>& visit) {
    for (const auto& row : kClassicRows) visit(row, true);
    // The choice follows the classic settings in [Query].
    visit(kInterfaceRow, false);
    for (const auto& row : kCurrentRows) visit(row, false);
    for (const auto& row : kParcelRows) visit(row, false);
}

}  // namespace vesk
