/*
 * Holds the store to its limits on page size, parcel count and total bytes by deleting rows.
 * define_store_functions must run on a connection before drop_beyond_bounds, whose ordering calls
 * the SQL function it registers. beyond_bounds tests the limits without changing anything.
 * Deleting only moves file pages to SQLite's free list; give_back_free_space is what shrinks the
 * file.
 */
#include "store/store_bounds.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/parcel_rules.h"
#include "store/parcel_store.h"
#include "store/sqlite_db.h"

namespace vesk::store {
namespace {

// The order in which parcels go when the store is over a bound.
constexpr const char* kDropOrder =
    " ORDER BY vesk_final_state(p.state_code) DESC, p.last_checked, p.id";

// Gives 1 or 0, so the descending sort puts final states first; a NULL state counts as not final.
// The text is fetched before its size because the fetch may convert the value.
void final_state_function(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const int size = sqlite3_value_bytes(values[0]);
    sqlite3_result_int(context,
                       text && final_state(std::string_view(text, static_cast<std::size_t>(size))));
}

std::int64_t pragma_value(Database& db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.column_int(0) : 0;
}

// Leaves out free pages, so a deletion counts at once although the file keeps its length: 14000
// pages of 4096 bytes with 1000 free give 53,248,000, under the 54,525,952 limit.
std::int64_t used_bytes(Database& db) {
    const std::int64_t pages =
        pragma_value(db, "PRAGMA page_count") - pragma_value(db, "PRAGMA freelist_count");
    return pages * pragma_value(db, "PRAGMA page_size");
}

// Collects every id before the caller deletes, so no SELECT is still stepping through rows being
// removed.
std::vector<std::int64_t> ids(Statement& statement) {
    std::vector<std::int64_t> found;
    while (statement.step()) found.push_back(statement.column_int(0));
    return found;
}

void drop_parcels(Database& db, const std::vector<std::int64_t>& doomed) {
    Statement page(db, "DELETE FROM page WHERE parcel_id = ?1");
    Statement parcel(db, "DELETE FROM parcel WHERE id = ?1");
    for (std::int64_t id : doomed) {
        page.bind(1, id).run();
        parcel.bind(1, id).run();
    }
}

}  // namespace

void define_store_functions(Database& db) {
    const int code = sqlite3_create_function_v2(db.handle(), "vesk_final_state", 1,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                &final_state_function, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) throw SqliteError(code, sqlite3_errstr(code));
}

// The two lengths are summed: 700 KiB of html with 400 KiB of answer goes, though neither alone
// exceeds 1 MiB. The parcel's own row is not touched.
void drop_large_pages(Database& db) {
    Statement large(db, "DELETE FROM page WHERE length(html) + length(answer) > ?1");
    large.bind(1, static_cast<std::int64_t>(kPageKeptMaxBytes)).run();
}

void drop_beyond_bounds(Database& db, std::int64_t keep) {
    // With 10003 parcels `extra` is 3, and the first three in drop order other than `keep` go.
    const std::int64_t extra = pragma_value(db, "SELECT count(*) FROM parcel") - kMostParcels;
    if (extra > 0) {
        Statement oldest(db, (std::string("SELECT p.id FROM parcel p WHERE p.id <> ?1") +
                              kDropOrder + " LIMIT ?2")
                                 .c_str());
        oldest.bind(1, keep).bind(2, extra);
        drop_parcels(db, ids(oldest));
    }

    Statement oldest_page(db, (std::string("SELECT p.id FROM parcel p JOIN page g ON"
                                           " g.parcel_id = p.id WHERE p.id <> ?1") +
                               kDropOrder + " LIMIT 1")
                                  .c_str());
    Statement drop_page(db, "DELETE FROM page WHERE parcel_id = ?1");
    Statement oldest_parcel(
        db, (std::string("SELECT p.id FROM parcel p WHERE p.id <> ?1") + kDropOrder + " LIMIT 1")
                .c_str());
    // Measured again after each single deletion, so no more goes than needed.
    while (used_bytes(db) > kStoreDataMaxBytes) {
        oldest_page.bind(1, keep);
        std::vector<std::int64_t> page = ids(oldest_page);
        // SQLite refuses to bind a statement that has been stepped and not reset, and the next
        // round binds this one again.
        oldest_page.reset();
        if (!page.empty()) {
            drop_page.bind(1, page.front()).run();
            continue;
        }
        // No page left to drop: the rows themselves are what is large.
        oldest_parcel.bind(1, keep);
        std::vector<std::int64_t> parcel = ids(oldest_parcel);
        oldest_parcel.reset();
        // Only `keep` is left, so the loop ends even if the store is still over the limit.
        if (parcel.empty()) break;
        drop_parcels(db, parcel);
    }
}

bool beyond_bounds(Database& db) {
    Statement large(db,
                    "SELECT EXISTS(SELECT 1 FROM page WHERE length(html) + length(answer) > ?1)");
    large.bind(1, static_cast<std::int64_t>(kPageKeptMaxBytes));
    return (large.step() && large.column_int(0) != 0) ||
           pragma_value(db, "SELECT count(*) FROM parcel") > kMostParcels ||
           used_bytes(db) > kStoreDataMaxBytes;
}

void give_back_free_space(Database& db, std::int64_t slack) {
    const std::int64_t free_bytes =
        pragma_value(db, "PRAGMA freelist_count") * pragma_value(db, "PRAGMA page_size");
    if (free_bytes > slack) db.execute("PRAGMA incremental_vacuum");
}

}  // namespace vesk::store
