#pragma once
// The service's interfaces, each described once: the settings it keeps (their rows), how they
// are checked, what a press of OK starts, and what the settings dialog shows of it. Everything that
// depends on which interface is chosen asks this table.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "query/current_query.h"
#include "query/fetch.h"
#include "query/query_result.h"
#include "settings/setting_rows.h"
#include "settings/settings.h"

namespace vesk {

/// The work of one query, run on a worker thread: its exchanges, all under `cancel`. Throws
/// std::runtime_error with the user's message, or FetchCancelled.
using QueryWork = std::function<QueryResult(const FetchLimits& limits, FetchCancel& cancel)>;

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

/// Settings that a query can be sent with, and their interface.
struct CheckedSettings {
    QuerySettings values;
    const QueryInterface* interface;
};

/// Reads the settings file at `path` and checks it for a query. Throws std::runtime_error
/// with the user's message when the file cannot be used, names no interface, or the chosen
/// interface's settings cannot send a query: the defaults in place of a broken file would
/// send the number to a service the user may never have chosen. Of the keys the file does not
/// hold, only the chosen interface's are asked of the keyring.
CheckedSettings read_checked_settings(const std::string& path);

/// Checks `read`, the settings file at `path` as read, as read_checked_settings does.
CheckedSettings checked_settings(SettingsRead read, const std::string& path);

/// The current query `query` as work for the runner.
QueryWork current_query_work(CurrentQuery query);

/// The classic query of `address` (its bytes in `encoding`).
QueryWork classic_query(std::string address, TextEncoding encoding);

}  // namespace vesk
