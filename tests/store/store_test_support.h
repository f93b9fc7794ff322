#pragma once
// What the parcel store's tests share: a store in a private folder, databases as other
// programs left them, and a look at the bytes of its files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "store/parcel_store.h"
#include "store/sqlite_db.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"

namespace vesk::test {

namespace fs = std::filesystem;
using namespace vesk::store;

inline unsigned mode_of(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A database file made here with `sql`, as another program (or an older vesk) left it.
inline void make_database(const fs::path& path, const char* sql) {
    std::ofstream(path, std::ios::binary).flush();
    Database db(path.string());
    db.execute(sql);
}

inline std::int64_t pragma(const fs::path& path, const char* sql) {
    Database db(path.string());
    Statement statement(db, sql);
    return statement.step() ? statement.column_int(0) : -1;
}

class Store : public testing::Test {
  protected:
    std::unique_ptr<ParcelStore> open_store() {
        OpenResult result = ParcelStore::open(path_.string());
        EXPECT_EQ(result.problem, "");
        return std::move(result.store);
    }
    TempDir dir_;
    fs::path path_ = dir_.path() / "data" / "vesk" / "parcels.sqlite3";
};

// Whether `text` is anywhere in the store's files (the database and its log).
inline bool trace_of(const fs::path& path, const std::string& text) {
    for (const std::string& file : {path.string(), path.string() + "-wal"})
        if (read_file(file).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace vesk::test
