#pragma once
// The keys of the settings file, each described once: where it is kept, where its value lives
// in QuerySettings, how the settings dialog edits it and what it checks before saving. The
// file's reading and saving, the keyring and the dialog all walk these rows.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace vesk {

/// How a setting is edited in the settings dialog.
enum class SettingKind {
    hidden,   // not shown there; kept as read
    address,  // a service address, checked before it is saved
    text,
    secret,  // masked unless the user asks to see it
    phone,
    flag,     // true or false, a check box
    minutes,  // a whole number of minutes
};

/// One key of the settings file.
struct SettingRow {
    const char* group;
    const char* key;
    std::string& (*value)(QuerySettings& settings);
    SettingKind kind;
    const char* label;  // in the settings dialog; empty when hidden
    const char* hint;   // shown under the field; may be empty
    /// Why a value cannot be saved, or null when any can (the dialog asks before it saves).
    std::string (*problem)(std::string_view value) = nullptr;
};

/// The rows of the interface whose id ([Query] Interface) is `interface`: the classic query's
/// in [Query], the current query's in [Current]; none for an id that names no interface.
std::span<const SettingRow> interface_rows(std::string_view interface);

/// The rows of [Parcels], whichever interface is chosen.
std::span<const SettingRow> parcel_rows();

/// [Query] Interface, the choice among them.
extern const SettingRow kInterfaceRow;

/// Calls `visit` with every row of the settings file, in the file's order, and whether the
/// row is written even while it keeps its default (the classic query's rows are: a file
/// written before the current query existed gains none of its settings, nor the choice).
void for_each_setting_row(
    const std::function<void(const SettingRow&, bool saved_at_defaults)>& visit);

}  // namespace vesk
