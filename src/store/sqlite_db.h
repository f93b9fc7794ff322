#pragma once
// A thin owner of an SQLite connection and its prepared statements. Only what the parcel store
// needs: every value goes in through a bound parameter, every failure becomes a SqliteError
// carrying SQLite's own result code, so the store can tell a file that is not a database from
// a full disk.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk::store {

/// A failed SQLite call: its (extended) result code, the errno of the system call that failed
/// under it (0 when none), and SQLite's message.
class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message, int system_error = 0)
        : std::runtime_error(message), code_(code), system_error_(system_error) {}
    /// The extended result code (SQLITE_NOTADB, SQLITE_FULL, SQLITE_READONLY_...).
    int code() const { return code_; }
    /// The primary result code, the extended one's low byte.
    int primary_code() const { return code_ & 0xff; }
    /// The errno behind an I/O failure (ENOSPC, EROFS...), which the result code alone does
    /// not tell: a full disk while the shared memory file grows is an SQLITE_IOERR.
    int system_error() const { return system_error_; }

  private:
    int code_;
    int system_error_;
};

class Statement;

/// One open connection; closed by the destructor.
class Database {
  public:
    /// Opens the existing file at `path` for reading and writing, never through a symbolic
    /// link and never creating it. Throws SqliteError.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs statements that take no parameters and give no rows.
    void execute(const char* sql);
    /// Whether SQLite opened the file read-only (it does so silently when the file cannot be
    /// written).
    bool read_only() const;
    /// How many rows the last statement changed.
    int changes() const;
    sqlite3* handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

/// A prepared statement of one Database; parameters are numbered from 1 as in the SQL (?1...).
class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_blob(int index, std::string_view bytes);
    /// Steps once: true while there is a row to read, false when done. Throws SqliteError.
    bool step();
    /// Steps to the end, for statements that give no rows.
    void run();
    /// Makes the statement ready to run again, its bindings cleared.
    void reset();

    std::int64_t column_int(int index) const;
    /// A text or blob column's bytes (empty for NULL).
    std::string column_text(int index) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

/// Runs the rest of a scope in one transaction (BEGIN IMMEDIATE, so a second window waits for
/// the first to finish instead of failing half-way); rolled back unless commit() was reached.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

}  // namespace vesk::store
