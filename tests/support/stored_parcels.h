#pragma once
// Parcels as an earlier run of the program left them, for the tests and the benchmark: where
// the store lives under a data home, times some while ago, rows written into the store, and
// a look at what it kept that makes no store.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/parcel_store.h"

namespace vesk::test {

/// The parcel store's file under the data home `data_home`, where the program keeps it.
inline std::filesystem::path store_file_in(const std::filesystem::path& data_home) {
    return data_home / "vesk" / "parcels.sqlite3";
}

/// The moment `seconds` after the epoch, as the store keeps its times.
inline store::Seconds at(std::int64_t seconds) {
    return store::Seconds(std::chrono::seconds(seconds));
}

/// An answer of 顺丰速运 for `number`, checked at `checked`, on its way unless `state` says
/// otherwise, with `page`.
inline store::Answered answer(std::string number, std::int64_t checked, std::string state = "0",
                              std::string page = "<p>page</p>") {
    store::Answered a;
    a.key = {"current", "shunfeng", number};
    a.courier_name = "顺丰速运";
    a.outcome = {state,           "在途",
                 "到达上海",      "2026-12-24 10:00:00",
                 std::move(page), R"({"number":")" + number + R"("})"};
    a.checked = at(checked);
    return a;
}

/// The moment `before` ago, to the second, as the store keeps its times.
inline store::Seconds ago(std::chrono::seconds before) {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
           before;
}

/// The store at `path`, made when there is none; throws with the store's message when no
/// store opens there.
inline std::unique_ptr<store::ParcelStore> open_store(const std::filesystem::path& path) {
    auto opened = store::ParcelStore::open(path.string());
    if (!opened.store) throw std::runtime_error("no store: " + opened.problem);
    return std::move(opened.store);
}

/// Writes `answers` into the store at `path` as an earlier run would have left them; their
/// ids, in order.
inline std::vector<std::int64_t> remember(const std::filesystem::path& path,
                                          const std::vector<store::Answered>& answers) {
    auto store = open_store(path);
    std::vector<std::int64_t> ids;
    for (const auto& answer : answers) ids.push_back(store->record(answer));
    return ids;
}

/// Whether the store at `path` holds the answer to `number` (of `courier`, when one is
/// named) with the page the window showed, which is written once the page is on screen.
/// Read only, beside a running program: it makes no store.
inline bool page_kept(const std::filesystem::path& path, const std::string& number,
                      const std::string& courier = {}) {
    sqlite3* db = nullptr;
    bool kept = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT 1 FROM parcel JOIN page ON page.parcel_id = parcel.id "
                           "WHERE (?1 = '' OR courier_code = ?1) AND number = ?2 "
                           "AND length(html) > 0",
                           -1, &query, nullptr);
        sqlite3_bind_text(query, 1, courier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(query, 2, number.c_str(), -1, SQLITE_TRANSIENT);
        kept = query && sqlite3_step(query) == SQLITE_ROW;
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return kept;
}

}  // namespace vesk::test
