/*
 * Wraps SQLite's C calls so that destructors release the handles and failures arrive as
 * SqliteError. A Statement copies the raw handle out of its Database and a Transaction keeps a
 * reference to it, so the Database must outlive both. A statement is bound, stepped, then reset
 * before it is bound again.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace vesk::store {
namespace {

[[noreturn]] void fail(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    int extended = db ? sqlite3_extended_errcode(db) : code;
    // The connection's extended code counts only if its low byte agrees with `code`: 778 fits 10,
    // as 778 & 0xff is 10. Otherwise the connection may be describing another call.
    if ((extended & 0xff) != (code & 0xff)) extended = code;
    throw SqliteError(extended, message ? message : "SQLite error",
                      db ? sqlite3_system_errno(db) : 0);
}

void check(sqlite3* db, int code) {
    if (code != SQLITE_OK) fail(db, code);
}

}  // namespace

Database::Database(const std::string& path) {
    int code = sqlite3_open_v2(path.c_str(), &db_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The error is copied before the
        // close frees its message, and the close is done here because a throwing constructor never
        // reaches the destructor.
        SqliteError error(db_ ? sqlite3_extended_errcode(db_) : code,
                          db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code),
                          db_ ? sqlite3_system_errno(db_) : 0);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

void Database::execute(const char* sql) {
    check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

bool Database::read_only() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Statement::Statement(Database& db, const char* sql) : db_(db.handle()) {
    check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    check(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    // A zero-length blob still binds as a blob, not NULL: the data pointer must not be null.
    static const char empty = 0;
    check(db_, sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(),
                                   bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Read before the reset, since these belong to the connection and later calls may overwrite
    // them.
    int extended = sqlite3_extended_errcode(db_);
    int system_error = sqlite3_system_errno(db_);
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw SqliteError(extended, message, system_error);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values, so they are cleared separately.
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

std::string Statement::column_text(int index) const {
    const void* bytes = sqlite3_column_blob(stmt_, index);
    int size = sqlite3_column_bytes(stmt_, index);
    if (!bytes || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // Calls SQLite directly because execute() could throw out of a destructor; a failed rollback,
    // as when SQLite has already rolled back by itself, is ignored.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failure the destructor still rolls back.
    open_ = false;
}

}  // namespace vesk::store
