// The store's file on disk: reached through linked folders, set aside with its log, and each
// failure to use it named by its cause.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "store/parcel_store.h"
#include "store/sqlite_db.h"
#include "store/store_test_support.h"
#include "support/private_mounts.h"

namespace fs = std::filesystem;
using namespace vesk::store;

namespace {

using vesk::test::answer;
using vesk::test::read_file;
using vesk::test::Store;

// /home a link to /var/home (as on Fedora Silverblue), and ~/.local/share a link to a folder
// on another disk: the store is made, written and found again through both.
TEST_F(Store, IsReachedThroughLinkedFoldersAbove) {
    const fs::path root = dir_.path();
    fs::create_directories(root / "var" / "home" / "user" / ".local");
    fs::create_directories(root / "disk" / "share");
    fs::create_symlink(root / "var" / "home", root / "home");
    fs::create_symlink(root / "disk" / "share",
                       root / "var" / "home" / "user" / ".local" / "share");
    const fs::path path = root / "home" / "user" / ".local" / "share" / "vesk" / "parcels.sqlite3";
    {
        OpenResult opened = ParcelStore::open(path.string());
        ASSERT_TRUE(opened.store) << opened.problem;
        EXPECT_EQ(opened.problem, "");
        opened.store->record(answer("SF1", 100));
    }
    EXPECT_TRUE(fs::is_regular_file(root / "disk" / "share" / "vesk" / "parcels.sqlite3"));
    OpenResult again = ParcelStore::open(path.string());
    ASSERT_TRUE(again.store) << again.problem;
    EXPECT_EQ(again.problem, "");
    ASSERT_EQ(again.store->recent().size(), 1u);
    EXPECT_EQ(again.store->recent()[0].key.number, "SF1");
}

// A damaged file's log may hold what was last written to it: it goes with the file, so the
// file kept is whole, and the new store never takes it for its own.
TEST_F(Store, ABrokenFileIsKeptWithItsLog) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << std::string(5000, '\x7f');
    {
        // A log with rows in it, as a database left it.
        const fs::path elsewhere = dir_.path() / "theirs.db";
        std::ofstream(elsewhere).flush();
        Database theirs(elsewhere.string());
        theirs.execute(
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
            " CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('in the log');");
        fs::copy_file(elsewhere.string() + "-wal", path_.string() + "-wal");
    }
    std::ofstream(path_.string() + "-shm", std::ios::binary) << std::string(32768, '\0');
    const std::string log = read_file(path_.string() + "-wal");
    OpenResult result = ParcelStore::open(path_.string());
    ASSERT_TRUE(result.store) << result.problem;
    EXPECT_NE(result.problem.find("it was kept as " + path_.string() + ".broken"),
              std::string::npos)
        << result.problem;
    result.store->record(answer("SF1", 100));
    EXPECT_EQ(result.store->recent().size(), 1u);
    EXPECT_TRUE(read_file(path_.string() + ".broken-wal") == log);
    EXPECT_TRUE(fs::exists(path_.string() + ".broken-shm"));
}

// Each way the store's file cannot be used, made in a private mount namespace, and the
// message that must name it.
struct Cause {
    const char* name;
    // Makes the situation in `folder` for the store `path` and opens it; returns the problem.
    std::function<std::string(const std::string& folder, const std::string& path)> open;
    std::string says;  // the English part of the message, with FOLDER and PATH in place
};

void PrintTo(const Cause& row, std::ostream* out) {
    *out << row.name;
}

class StoreCause : public Store, public testing::WithParamInterface<Cause> {};

TEST_P(StoreCause, IsNamedInTheMessage) {
    const std::string folder = path_.parent_path().string();
    fs::create_directories(folder);
    auto outcome = vesk::test::run_with_private_mounts(
        [&] { return GetParam().open(folder, path_.string()); });
    if (outcome.skipped) GTEST_SKIP() << outcome.text;
    std::string says = GetParam().says;
    for (auto [mark, value] : {std::pair{"FOLDER", folder}, std::pair{"PATH", path_.string()}})
        if (auto at = says.find(mark); at != std::string::npos)
            says.replace(at, std::string(mark).size(), value);
    EXPECT_NE(outcome.text.find(says), std::string::npos) << outcome.text;
}

std::string problem_of(const std::string& path) {
    OpenResult result = ParcelStore::open(path);
    return (result.store ? "opened|" : "") + result.problem;
}

void read_only_mount(const std::string& folder) {
    vesk::test::mount_or_skip(folder.c_str(), folder, nullptr, MS_BIND, nullptr);
    vesk::test::mount_or_skip(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StoreCause,
    testing::Values(
        Cause{"ANewStoreInAReadOnlyFolder",
              [](const std::string& folder, const std::string& path) {
                  read_only_mount(folder);
                  return problem_of(path);
              },
              "(the folder of the parcel store FOLDER cannot be written; parcels are not "
              "remembered this time)"},
        Cause{"AStoreOnAFullDisk",
              [](const std::string& folder, const std::string& path) {
                  vesk::test::mount_or_skip("tmpfs", folder, "tmpfs", 0, "size=256k,mode=0700");
                  {
                      OpenResult first = ParcelStore::open(path);
                      if (!first.store) return "open failed: " + first.problem;
                      first.store->record(answer("SF1", 100));
                  }
                  vesk::test::fill_up(folder + "/filler");
                  return problem_of(path);
              },
              "(the parcel store PATH cannot be written: the disk is full)"},
        Cause{"ANewStoreOnAFullDisk",
              [](const std::string& folder, const std::string& path) {
                  vesk::test::mount_or_skip("tmpfs", folder, "tmpfs", 0, "size=256k,mode=0700");
                  vesk::test::fill_up(folder + "/filler");
                  return problem_of(path);
              },
              "(the parcel store PATH cannot be written: the disk is full)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
