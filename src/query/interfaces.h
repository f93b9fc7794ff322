#pragma once
// The service's interfaces, each described once: the settings it keeps, how they are checked,
// what a press of OK starts, and what the settings dialog shows of it. Everything that
// depends on which interface is chosen asks this table.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "query/current_query.h"
#include "query/fetch.h"
#include "query/query_result.h"
#include "query/settings.h"

namespace vesk {

/// The work of one query, run on a worker thread: its exchanges, all under `cancel`. Throws
/// std::runtime_error with the user's message, or FetchCancelled.
using QueryWork = std::function<QueryResult(const FetchLimits& limits, FetchCancel& cancel)>;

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

/// What a press of OK gives an interface: the window's two texts (UTF-8), and how the
/// courier list writes texts in its own encoding.
struct OkPress {
    std::string courier_text;  // as the courier box shows it
    std::string number_text;   // as typed
    /// The bytes the courier list gives the courier box's text (an entry's own bytes).
    std::function<std::string(std::string_view text)> courier_bytes;
    /// Any other text in the courier list's encoding; throws the user's message when that
    /// encoding cannot hold it.
    std::function<std::string(std::string_view text)> list_bytes;
    TextEncoding list_encoding;
};

/// The parcel a press of OK asks about, as the parcel store keeps it: the interface, the
/// courier code (empty when the service is to recognise it) and the number as sent (UTF-8).
struct AskedParcel {
    std::string interface;
    std::string courier_code;
    std::string number;
};

/// One interface of the service.
struct QueryInterface {
    std::string_view id;    // the value of [Query] Interface
    std::string_view name;  // in the settings dialog's choice
    /// Which account it is for, one line in the settings dialog.
    std::string_view account;
    std::span<const SettingRow> rows;
    /// Whether its settings are written to the file even while they keep their defaults.
    bool saved_at_defaults;
    /// Why no query can be sent with `settings` read from `path`, naming the setting and the
    /// file, never a value; empty when one can.
    std::string (*problem)(const QuerySettings& settings, const std::string& path);
    /// The query a press of OK starts. Throws std::runtime_error with the user's message
    /// when the press cannot make one; nothing is sent then.
    QueryWork (*work)(const QuerySettings& settings, const OkPress& press);
    /// The number a press queries, from the number as typed, as the user reads it in what
    /// vesk says about the query.
    std::string (*number_of)(std::string_view typed);
    /// Whether a failed query replaces the page in the pane by one of vesk's own that names
    /// the number and the failure, so the last parcel's page is never read as the new one's.
    bool failure_replaces_page;
    /// The parcel that press asks about. Throws like `work` when the press cannot make one.
    AskedParcel (*asked)(const QuerySettings& settings, const OkPress& press);
};

/// Every interface, the default (classic) first.
std::span<const QueryInterface> query_interfaces();

/// The interface whose id is `id`, or null.
const QueryInterface* find_interface(std::string_view id);

/// [Query] Interface, the choice among them.
extern const SettingRow kInterfaceRow;

/// The rows of [Parcels], whichever interface is chosen.
std::span<const SettingRow> parcel_rows();

/// Calls `visit` with every row of the settings file, in the file's order; the rows that
/// belong to no interface come with a null one.
void for_each_setting_row(
    const std::function<void(const SettingRow&, const QueryInterface*)>& visit);

/// Settings that a query can be sent with, and their interface.
struct CheckedSettings {
    QuerySettings values;
    const QueryInterface* interface;
};

/// Reads the settings file at `path` and checks it for a query. Throws std::runtime_error
/// with the user's message when the file cannot be used, names no interface, or the chosen
/// interface's settings cannot send a query: the defaults in place of a broken file would
/// send the number to a service the user may never have chosen.
CheckedSettings read_checked_settings(const std::string& path);

/// The current query `query` as work for the runner.
QueryWork current_query_work(CurrentQuery query);

/// The classic query of `address` (its bytes in `encoding`).
QueryWork classic_query(std::string address, TextEncoding encoding);

}  // namespace vesk
