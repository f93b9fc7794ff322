#include "store/parcel_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/messages.h"
#include "store/parcel_rules.h"
#include "store/sqlite_db.h"
#include "store/store_bounds.h"
#include "store/store_file.h"

namespace vesk::store {
namespace {

// Each step brings the schema from its index to the next version; a file of version N runs
// the steps from N on. A step never changes what an earlier one made in a way that loses data.
constexpr const char* kUpgradeSteps[] = {
    // 0 → 1: the parcels and, apart so that listing them never reads a page, their pages.
    "CREATE TABLE parcel("
    " id INTEGER PRIMARY KEY,"
    " interface TEXT NOT NULL, courier_code TEXT NOT NULL, number TEXT NOT NULL,"
    " courier_name TEXT NOT NULL DEFAULT '',"
    " state_code TEXT NOT NULL DEFAULT '', state_words TEXT NOT NULL DEFAULT '',"
    " latest_event TEXT NOT NULL DEFAULT '', latest_event_time TEXT NOT NULL DEFAULT '',"
    " last_checked INTEGER NOT NULL, first_added INTEGER NOT NULL,"
    " UNIQUE(interface, courier_code, number));"
    "CREATE TABLE page(parcel_id INTEGER PRIMARY KEY, html BLOB NOT NULL);",
    // 1 → 2: the phone digits given for a parcel; the list's order without a sort.
    "ALTER TABLE parcel ADD COLUMN phone TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX parcel_by_last_checked ON parcel(last_checked DESC, id DESC);",
    // 2 → 3: the answer as data beside its page, so that a kept answer is told in full.
    "ALTER TABLE page ADD COLUMN answer BLOB NOT NULL DEFAULT '';",
    // 3 → 4: the user's name for a parcel, and when its state or latest event last changed
    // (as far as vesk knows: at its last answer, for the parcels kept before).
    "ALTER TABLE parcel ADD COLUMN name TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE parcel ADD COLUMN changed INTEGER NOT NULL DEFAULT 0;"
    "UPDATE parcel SET changed = last_checked;",
};
static_assert(std::size(kUpgradeSteps) == kSchemaVersion);

constexpr int kBusyTimeoutMs = 5000;
// How long folding the log after a forget waits for a reader before it is left for later.
constexpr int kFoldWaitMs = 200;
// Free room up to this much stays in the file after a record, for the next pages.
constexpr std::int64_t kFreeSlackBytes = 4 * 1024 * 1024;

using messages::StoreProblem;

std::int64_t pragma_int(Database& db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.column_int(0) : 0;
}

enum class FileState { Usable, Broken, Newer };

/// What the file holds, read without writing to it.
FileState inspect(Database& db) {
    std::int64_t application_id = pragma_int(db, "PRAGMA application_id");
    std::int64_t version = pragma_int(db, "PRAGMA user_version");
    std::int64_t tables = pragma_int(db, "SELECT count(*) FROM sqlite_schema");
    if (application_id != kApplicationId) {
        // A database nobody has written to yet is ours to set up; one with content that does
        // not carry our mark belongs to some other program.
        return (version == 0 && tables == 0 && application_id == 0) ? FileState::Usable
                                                                    : FileState::Broken;
    }
    if (version > kSchemaVersion) return FileState::Newer;
    // Ours by its mark, yet without the tables its version has: nothing in it can be used.
    const std::int64_t ours = pragma_int(
        db,
        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('parcel', 'page')");
    return version == 0 || ours == 2 ? FileState::Usable : FileState::Broken;
}

void upgrade(Database& db) {
    Transaction transaction(db);
    // Read again inside the transaction: another window may have upgraded meanwhile.
    std::int64_t version = pragma_int(db, "PRAGMA user_version");
    if (version > kSchemaVersion) throw SqliteError(SQLITE_NOTADB, "newer schema");
    for (auto step = version; step < kSchemaVersion; ++step) db.execute(kUpgradeSteps[step]);
    // Each record looks for the tries of its number under other couriers: without this, a
    // scan of every parcel (1 ms of 10,000). Not a step of the schema, so a file that has it
    // stays one every earlier vesk opens (SQLite keeps up an index it was never told of).
    db.execute("CREATE INDEX IF NOT EXISTS parcel_by_number ON parcel(number, interface)");
    if (version != kSchemaVersion) {
        db.execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        db.execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    }
    transaction.commit();
}

std::string courier_clause(const ParcelKey& key) {
    return key.courier_code.empty() ? "" : " AND p.courier_code = ?3";
}

}  // namespace

std::string store_problem(const std::string& path, int code, int system_error) {
    // An I/O failure says more by its errno: the shared memory file that cannot grow on a
    // full disk is an SQLITE_IOERR, a log that cannot be made in a read-only folder one of
    // SQLITE_CANTOPEN.
    const int primary = code & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY ||
        primary == SQLITE_FULL) {
        switch (system_error) {
            case ENOSPC:
            case EDQUOT:
                return messages::store_problem(StoreProblem::disk_full, path);
            case EROFS:
            case EACCES:
            case EPERM:
                // The file opened for writing, so what could not be made is beside it.
                if (primary == SQLITE_CANTOPEN) {
                    return messages::store_problem(
                        StoreProblem::folder_read_only,
                        std::filesystem::path(path).parent_path().string());
                }
                return messages::store_problem(StoreProblem::read_only, path);
            default:
                break;
        }
    }
    switch (primary) {
        case SQLITE_FULL:
            return messages::store_problem(StoreProblem::disk_full, path);
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return messages::store_problem(StoreProblem::read_only, path);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return messages::store_problem(StoreProblem::busy, path);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return messages::store_problem(StoreProblem::damaged, path);
        default:
            return messages::store_problem(StoreProblem::other, path, sqlite3_errstr(code));
    }
}

std::string ParcelStore::default_path() {
    std::string data_home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data_home = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            const struct passwd* user = getpwuid(getuid());
            home = user && user->pw_dir ? user->pw_dir : "/";
        }
        data_home = std::string(home) + "/.local/share";
    }
    return data_home + "/vesk/parcels.sqlite3";
}

namespace {

/// The connection's settings, and a new file's layout before its first table.
void set_up(Database& db) {
    // Freed room can go back to the disk (give_back_free_space); set before the first table,
    // or an older file is rebuilt by tidy().
    if (pragma_int(db, "SELECT count(*) FROM sqlite_schema") == 0)
        db.execute("PRAGMA auto_vacuum = INCREMENTAL");
    {
        Statement journal(db, "PRAGMA journal_mode = WAL");
        if (!journal.step() || journal.column_text(0) != "wal")
            throw SqliteError(SQLITE_CANTOPEN, "no write-ahead log");
    }
    // Commits in WAL need no sync to stay consistent; a power cut loses at most the last
    // answers, which the next query brings back.
    db.execute("PRAGMA synchronous = NORMAL");
    // Forgotten parcels leave no trace in the file's free pages.
    db.execute("PRAGMA secure_delete = ON");
    // An emptied log is cut back to this, not left at its largest.
    db.execute(("PRAGMA journal_size_limit = " + std::to_string(kLogMaxBytes)).c_str());
    define_store_functions(db);
}

}  // namespace

OpenResult ParcelStore::open(const std::string& path) {
    OpenResult result;
    const auto add_problem = [&result](const std::string& problem) {
        result.problem = result.problem.empty() ? problem : result.problem + "\n" + problem;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const PreparedFile file = prepare_store_file(path);
        if (!file.problem.empty()) {
            add_problem(file.problem);
            return result;
        }
        try {
            std::unique_ptr<Database> db;
            FileState state = FileState::Broken;
            if (!file.not_a_database) {
                db = std::make_unique<Database>(file.real_path);
                db->execute(("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs)).c_str());
                try {
                    state = inspect(*db);
                } catch (const SqliteError& error) {
                    if (error.primary_code() != SQLITE_NOTADB &&
                        error.primary_code() != SQLITE_CORRUPT)
                        throw;
                }
            }
            if (state == FileState::Newer) {
                add_problem(messages::store_problem(StoreProblem::newer_schema, path));
                return result;
            }
            if (state == FileState::Broken) {
                db.reset();
                std::string kept = attempt == 0 ? set_store_file_aside(path) : std::string();
                if (kept.empty()) {
                    add_problem(messages::store_problem(StoreProblem::not_database, path));
                    return result;
                }
                add_problem(messages::store_problem(StoreProblem::kept_aside, path, kept));
                continue;
            }
            if (db->read_only()) throw SqliteError(SQLITE_READONLY, "read-only");
            set_up(*db);
            upgrade(*db);
            std::unique_ptr<ParcelStore> store(new ParcelStore(path, std::move(db)));
            store->tidy();
            result.store = std::move(store);
            return result;
        } catch (const SqliteError& error) {
            add_problem(store_problem(path, error.code(), error.system_error()));
            result.held =
                error.primary_code() == SQLITE_BUSY || error.primary_code() == SQLITE_LOCKED;
            return result;
        }
    }
    return result;
}

void ParcelStore::tidy() {
    // A store an earlier vesk wrote may hold more than is kept now, and may have been made
    // without room to give back.
    const bool beyond = beyond_bounds(*db_);
    if (beyond) {
        Transaction transaction(*db_);
        drop_large_pages(*db_);
        drop_beyond_bounds(*db_, 0);
        transaction.commit();
    }
    if (pragma_int(*db_, "PRAGMA auto_vacuum") != 2) {
        db_->execute("PRAGMA auto_vacuum = INCREMENTAL");
        db_->execute("VACUUM");
    } else if (beyond) {
        give_back_free_space(*db_, 0);
    } else {
        return;
    }
    fold_log();
}

ParcelStore::ParcelStore(std::string path, std::unique_ptr<Database> db)
    : path_(std::move(path)), db_(std::move(db)) {}

ParcelStore::~ParcelStore() = default;

void ParcelStore::fail(const std::exception& error) const {
    if (auto* sqlite = dynamic_cast<const SqliteError*>(&error))
        throw StoreError(store_problem(path_, sqlite->code(), sqlite->system_error()));
    throw StoreError(store_problem(path_, SQLITE_ERROR));
}

namespace {

constexpr const char* kParcelColumns =
    "p.id, p.interface, p.courier_code, p.number, p.courier_name, p.state_code, p.state_words,"
    " p.latest_event, p.latest_event_time, p.last_checked, p.first_added, p.name, p.changed,"
    " EXISTS(SELECT 1 FROM page k WHERE k.parcel_id = p.id)";

Parcel read_parcel(const Statement& row) {
    Parcel parcel;
    parcel.id = row.column_int(0);
    parcel.key = {row.column_text(1), row.column_text(2), row.column_text(3)};
    parcel.courier_name = row.column_text(4);
    parcel.outcome.state_code = row.column_text(5);
    parcel.outcome.state_words = row.column_text(6);
    parcel.outcome.latest_event = row.column_text(7);
    parcel.outcome.latest_event_time = row.column_text(8);
    parcel.last_checked = Seconds(std::chrono::seconds(row.column_int(9)));
    parcel.first_added = Seconds(std::chrono::seconds(row.column_int(10)));
    parcel.name = row.column_text(11);
    parcel.changed = Seconds(std::chrono::seconds(row.column_int(12)));
    parcel.page_kept = row.column_int(13) != 0;
    return parcel;
}

std::optional<Parcel> read_whole(Statement& statement, ParcelStore::Page page) {
    if (!statement.step()) return std::nullopt;
    Parcel parcel = read_parcel(statement);
    parcel.phone = statement.column_text(14);
    if (page == ParcelStore::Page::with) {
        parcel.outcome.page = statement.column_text(15);
        parcel.outcome.answer = statement.column_text(16);
    }
    return parcel;
}

std::string whole_parcel_query(const std::string& where, ParcelStore::Page page) {
    if (page == ParcelStore::Page::without) {
        return std::string("SELECT ") + kParcelColumns + ", p.phone FROM parcel p WHERE " + where +
               " ORDER BY p.last_checked DESC, p.id DESC LIMIT 1";
    }
    return std::string("SELECT ") + kParcelColumns +
           ", p.phone, g.html, g.answer FROM parcel p LEFT JOIN page g ON g.parcel_id = p.id"
           " WHERE " +
           where + " ORDER BY p.last_checked DESC, p.id DESC LIMIT 1";
}

}  // namespace

std::vector<Parcel> ParcelStore::recent() {
    std::lock_guard lock(mutex_);
    try {
        std::vector<Parcel> parcels;
        Statement statement(*db_, (std::string("SELECT ") + kParcelColumns +
                                   " FROM parcel p ORDER BY p.last_checked DESC, p.id DESC")
                                      .c_str());
        while (statement.step()) parcels.push_back(read_parcel(statement));
        return parcels;
    } catch (const SqliteError& error) {
        fail(error);
    }
}

std::optional<Parcel> ParcelStore::find(const ParcelKey& key, Page page) {
    std::lock_guard lock(mutex_);
    try {
        Statement statement(
            *db_,
            whole_parcel_query("p.interface = ?1 AND p.number = ?2" + courier_clause(key), page)
                .c_str());
        statement.bind(1, key.interface).bind(2, key.number);
        if (!key.courier_code.empty()) statement.bind(3, key.courier_code);
        return read_whole(statement, page);
    } catch (const SqliteError& error) {
        fail(error);
    }
}

std::optional<Parcel> ParcelStore::get(std::int64_t id, Page page) {
    std::lock_guard lock(mutex_);
    try {
        Statement statement(*db_, whole_parcel_query("p.id = ?1", page).c_str());
        statement.bind(1, id);
        return read_whole(statement, page);
    } catch (const SqliteError& error) {
        fail(error);
    }
}

namespace {

/// Forgets the tries of the answered parcel `id`'s number and interface under other couriers
/// that brought neither a state nor an event (a courier the recognition guessed wrong, or one
/// tried before the right one): the number is one parcel, and the watch checks the courier
/// that answered. What the user gave the tries stays with the parcel.
std::vector<std::int64_t> replace_unanswered_tries(Database& db, std::int64_t id) {
    std::vector<std::int64_t> tries;
    std::string name, phone;
    std::int64_t first_added = 0;
    {
        Statement select(db,
                         "SELECT o.id, o.name, o.phone, o.first_added FROM parcel o, parcel p"
                         " WHERE p.id = ?1 AND o.id <> p.id AND o.interface = p.interface"
                         " AND o.number = p.number AND o.state_code = '' AND o.latest_event = ''"
                         " AND o.latest_event_time = '' ORDER BY o.last_checked DESC, o.id DESC");
        select.bind(1, id);
        while (select.step()) {
            tries.push_back(select.column_int(0));
            if (name.empty()) name = select.column_text(1);
            if (phone.empty()) phone = select.column_text(2);
            const auto added = select.column_int(3);
            first_added = first_added == 0 ? added : std::min(first_added, added);
        }
    }
    if (tries.empty()) return tries;
    Statement(db,
              "UPDATE parcel SET name = CASE WHEN name = '' THEN ?2 ELSE name END,"
              " phone = CASE WHEN phone = '' THEN ?3 ELSE phone END,"
              " first_added = min(first_added, ?4) WHERE id = ?1")
        .bind(1, id)
        .bind(2, name)
        .bind(3, phone)
        .bind(4, first_added)
        .run();
    for (const auto gone : tries) {
        Statement(db, "DELETE FROM page WHERE parcel_id = ?1").bind(1, gone).run();
        Statement(db, "DELETE FROM parcel WHERE id = ?1").bind(1, gone).run();
    }
    return tries;
}

}  // namespace

std::int64_t ParcelStore::record(const Answered& answer, std::vector<std::int64_t>* replaced) {
    std::lock_guard lock(mutex_);
    try {
        Transaction transaction(*db_);
        Statement upsert(
            *db_,
            "INSERT INTO parcel(interface, courier_code, number, courier_name, phone, state_code,"
            " state_words, latest_event, latest_event_time, last_checked, changed, first_added)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?10)"
            " ON CONFLICT(interface, courier_code, number) DO UPDATE SET"
            " courier_name = CASE WHEN excluded.courier_name <> '' THEN excluded.courier_name"
            "   ELSE courier_name END,"
            " phone = CASE WHEN excluded.phone <> '' THEN excluded.phone ELSE phone END,"
            " changed = CASE WHEN excluded.state_code <> state_code"
            "   OR excluded.latest_event <> latest_event"
            "   OR excluded.latest_event_time <> latest_event_time"
            "   THEN excluded.last_checked ELSE changed END,"
            " state_code = excluded.state_code, state_words = excluded.state_words,"
            " latest_event = excluded.latest_event, latest_event_time = excluded.latest_event_time,"
            " last_checked = excluded.last_checked"
            " RETURNING id");
        const Outcome& outcome = answer.outcome;
        upsert.bind(1, answer.key.interface)
            .bind(2, answer.key.courier_code)
            .bind(3, answer.key.number)
            .bind(4, answer.courier_name)
            .bind(5, answer.phone)
            .bind(6, outcome.state_code)
            .bind(7, outcome.state_words)
            .bind(8, outcome.latest_event)
            .bind(9, outcome.latest_event_time)
            .bind(10, static_cast<std::int64_t>(answer.checked.time_since_epoch().count()));
        if (!upsert.step()) throw SqliteError(SQLITE_ERROR, "no id");
        std::int64_t id = upsert.column_int(0);
        upsert.reset();
        if (outcome.page.size() + outcome.answer.size() > kPageKeptMaxBytes) {
            // The parcel is remembered without them; an earlier, smaller page is no answer to
            // show for this one.
            Statement(*db_, "DELETE FROM page WHERE parcel_id = ?1").bind(1, id).run();
        } else {
            Statement page(
                *db_, "INSERT OR REPLACE INTO page(parcel_id, html, answer) VALUES(?1, ?2, ?3)");
            page.bind(1, id).bind_blob(2, outcome.page).bind_blob(3, outcome.answer).run();
        }
        std::vector<std::int64_t> tries;
        if (!outcome.state_code.empty() || !outcome.latest_event.empty() ||
            !outcome.latest_event_time.empty())
            tries = replace_unanswered_tries(*db_, id);
        drop_beyond_bounds(*db_, id);
        transaction.commit();
        give_back_free_space(*db_, kFreeSlackBytes);
        if (replaced) *replaced = std::move(tries);
        return id;
    } catch (const SqliteError& error) {
        fail(error);
    }
}

std::optional<std::string> ParcelStore::set_name(std::int64_t id, std::string_view typed) {
    std::string name = parcel_name(typed);
    std::lock_guard lock(mutex_);
    try {
        Statement statement(*db_, "UPDATE parcel SET name = ?2 WHERE id = ?1");
        statement.bind(1, id).bind(2, name).run();
        if (db_->changes() != 1) return std::nullopt;
        return name;
    } catch (const SqliteError& error) {
        fail(error);
    }
}

std::optional<Parcel> ParcelStore::forget(std::int64_t id) {
    std::optional<Parcel> parcel = get(id);
    if (!parcel) return parcel;
    std::lock_guard lock(mutex_);
    try {
        Transaction transaction(*db_);
        Statement(*db_, "DELETE FROM page WHERE parcel_id = ?1").bind(1, id).run();
        Statement(*db_, "DELETE FROM parcel WHERE id = ?1").bind(1, id).run();
        transaction.commit();
        give_back_free_space(*db_, 0);
        traces_left_ = !fold_log();
        return parcel;
    } catch (const SqliteError& error) {
        fail(error);
    }
}

void ParcelStore::restore(const Parcel& parcel) {
    std::lock_guard lock(mutex_);
    try {
        Transaction transaction(*db_);
        Statement insert(
            *db_,
            "INSERT INTO parcel(id, interface, courier_code, number, courier_name, phone,"
            " state_code, state_words, latest_event, latest_event_time, last_checked, first_added,"
            " name, changed)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"
            " ON CONFLICT DO NOTHING");
        insert.bind(1, parcel.id)
            .bind(2, parcel.key.interface)
            .bind(3, parcel.key.courier_code)
            .bind(4, parcel.key.number)
            .bind(5, parcel.courier_name)
            .bind(6, parcel.phone)
            .bind(7, parcel.outcome.state_code)
            .bind(8, parcel.outcome.state_words)
            .bind(9, parcel.outcome.latest_event)
            .bind(10, parcel.outcome.latest_event_time)
            .bind(11, static_cast<std::int64_t>(parcel.last_checked.time_since_epoch().count()))
            .bind(12, static_cast<std::int64_t>(parcel.first_added.time_since_epoch().count()))
            .bind(13, parcel.name)
            .bind(14, static_cast<std::int64_t>(parcel.changed.time_since_epoch().count()));
        insert.run();
        if (db_->changes() == 1 && parcel.page_kept) {
            Statement page(
                *db_, "INSERT OR REPLACE INTO page(parcel_id, html, answer) VALUES(?1, ?2, ?3)");
            page.bind(1, parcel.id)
                .bind_blob(2, parcel.outcome.page)
                .bind_blob(3, parcel.outcome.answer)
                .run();
        }
        transaction.commit();
    } catch (const SqliteError& error) {
        fail(error);
    }
}

bool ParcelStore::fold_log() {
    // Until the log is folded into the file and emptied, the file keeps the forgotten rows and
    // the log their earlier pages; secure_delete has zeroed them in the pages folded in. A
    // reader in the middle of a read holds the log: the wait for it is short, and the caller
    // tries again later (traces_left()) rather than holding up the store's work.
    sqlite3_busy_timeout(db_->handle(), kFoldWaitMs);
    bool folded = false;
    try {
        Statement checkpoint(*db_, "PRAGMA wal_checkpoint(TRUNCATE)");
        folded = checkpoint.step() && checkpoint.column_int(0) == 0;
    } catch (const SqliteError& error) {
        if (error.primary_code() != SQLITE_BUSY && error.primary_code() != SQLITE_LOCKED) {
            sqlite3_busy_timeout(db_->handle(), kBusyTimeoutMs);
            throw;
        }
    }
    sqlite3_busy_timeout(db_->handle(), kBusyTimeoutMs);
    return folded;
}

bool ParcelStore::leave_no_trace() {
    std::lock_guard lock(mutex_);
    try {
        traces_left_ = !fold_log();
        return !traces_left_;
    } catch (const SqliteError& error) {
        fail(error);
    }
}

void ParcelStore::clear() {
    std::lock_guard lock(mutex_);
    try {
        {
            Transaction transaction(*db_);
            db_->execute("DELETE FROM page; DELETE FROM parcel;");
            transaction.commit();
        }
        give_back_free_space(*db_, 0);
        traces_left_ = !fold_log();
    } catch (const SqliteError& error) {
        fail(error);
    }
}

}  // namespace vesk::store
