// The store's bounds: what is kept of large pages, how large the file may grow, how many
// parcels it holds, and which go first.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "store/parcel_store.h"
#include "store/sqlite_db.h"
#include "store/store_test_support.h"

namespace fs = std::filesystem;
using namespace vesk::store;

namespace {

using vesk::test::answer;
using vesk::test::make_database;
using vesk::test::pragma;
using vesk::test::Store;

constexpr std::size_t MiB = 1024 * 1024;
// A page that is kept with its answer as data (answer() gives one of a few bytes).
constexpr std::size_t kLargestKept = MiB - 64;

// The store's file and its log, as they take room on the disk.
std::uintmax_t store_bytes(const fs::path& path) {
    std::uintmax_t total = fs::file_size(path);
    if (fs::exists(path.string() + "-wal")) total += fs::file_size(path.string() + "-wal");
    return total;
}

TEST_F(Store, APageOverAMebibyteIsNotKeptAndTheParcelSaysSo) {
    auto store = open_store();
    ASSERT_TRUE(store);
    const std::int64_t id = store->record(answer("SF1", 100, "0", std::string(kLargestKept, 'k')));
    EXPECT_TRUE(store->get(id)->page_kept);
    EXPECT_EQ(store->get(id)->outcome.page.size(), kLargestKept);
    // A larger answer for the same parcel: its page is not kept, nor is the earlier one shown
    // in its place.
    store->record(answer("SF1", 200, "5", std::string(MiB + 1, 'l')));
    auto parcel = store->get(id);
    ASSERT_TRUE(parcel);
    EXPECT_FALSE(parcel->page_kept);
    EXPECT_EQ(parcel->outcome.page, "");
    EXPECT_EQ(parcel->outcome.answer, "");
    EXPECT_EQ(parcel->outcome.state_code, "5");
    EXPECT_FALSE(store->recent()[0].page_kept);
    EXPECT_FALSE(store->get(id, ParcelStore::Page::without)->page_kept);
    // A page and its answer as data are kept together or not at all.
    Answered both = answer("SF2", 300, "0", std::string(MiB / 2 + 1, 'm'));
    both.outcome.answer = std::string(MiB / 2, 'n');
    EXPECT_FALSE(store->get(store->record(both))->page_kept);
    // Forgotten and put back, it still has no page.
    store->restore(*store->forget(id));
    EXPECT_FALSE(store->get(id)->page_kept);
}

TEST_F(Store, EightAnswersOf16MiBLeaveAStoreUnder40MiB) {
    auto store = open_store();
    ASSERT_TRUE(store);
    for (int i = 0; i < 8; ++i)
        store->record(answer("SF" + std::to_string(i), 100 + i, "0", std::string(16 * MiB, 'p')));
    EXPECT_LT(store_bytes(path_), 40 * MiB);
    EXPECT_EQ(store->recent().size(), 8u);
}

// Seventy pages of a mebibyte, every third parcel delivered: the file with its log stays under
// 64 MiB, the pages that go are the oldest delivered ones, and what is dropped is given back
// to the disk.
TEST_F(Store, StaysUnder64MiBDroppingTheOldestDeliveredPagesFirst) {
    auto store = open_store();
    ASSERT_TRUE(store);
    constexpr int kParcels = 70;
    for (int i = 0; i < kParcels; ++i) {
        store->record(answer("SF" + std::to_string(i), 1000 + i, i % 3 == 0 ? "3" : "0",
                             std::string(kLargestKept, static_cast<char>('a' + i % 26))));
        ASSERT_LT(store_bytes(path_), 64 * MiB) << "after " << i + 1 << " pages";
    }
    std::vector<int> dropped;
    for (const Parcel& parcel : store->recent())
        if (!parcel.page_kept) dropped.push_back(std::stoi(parcel.key.number.substr(2)));
    std::sort(dropped.begin(), dropped.end());
    // About 52 MiB are kept of 70: some 18 pages go, all of them delivered, the oldest first.
    ASSERT_GE(dropped.size(), 10u);
    for (std::size_t k = 0; k < dropped.size(); ++k) EXPECT_EQ(dropped[k], 3 * int(k)) << k;
    EXPECT_EQ(store->recent().size(), std::size_t(kParcels));

    store->clear();
    EXPECT_LT(store_bytes(path_), 1 * MiB);
}

// Past kMostParcels the oldest delivered go first, then the oldest others.
TEST_F(Store, KeepsAtMostTenThousandParcelsTheOldestDeliveredGoingFirst) {
    auto store = open_store();
    ASSERT_TRUE(store);
    // 20 delivered long ago, then 10 more than the rest of the room on their way.
    for (int i = 0; i < 20; ++i) store->record(answer("D" + std::to_string(i), i, "3"));
    const int on_the_way = static_cast<int>(kMostParcels) + 10;
    for (int i = 0; i < on_the_way; ++i)
        store->record(answer("T" + std::to_string(i), 100 + i, "0"));
    auto kept = store->recent();
    ASSERT_EQ(kept.size(), std::size_t(kMostParcels));
    std::set<std::string> numbers;
    for (const Parcel& parcel : kept) numbers.insert(parcel.key.number);
    EXPECT_FALSE(numbers.count("D19"));
    EXPECT_FALSE(numbers.count("T9"));
    EXPECT_TRUE(numbers.count("T10"));
    EXPECT_TRUE(numbers.count("T" + std::to_string(on_the_way - 1)));
    // A parcel just asked about is kept, however old its state says it is.
    store->record(answer("D0", 5, "3"));
    EXPECT_TRUE(store->find({"current", "shunfeng", "D0"}));
    EXPECT_EQ(store->recent().size(), std::size_t(kMostParcels));
}

// A store an earlier vesk wrote, with pages of 3 MiB and no room given back: opening it
// drops those pages and gives the room back to the disk.
TEST_F(Store, AnEarlierStoreIsTrimmedAndShrunkWhenOpened) {
    fs::create_directories(path_.parent_path());
    make_database(path_,
                  "CREATE TABLE parcel("
                  " id INTEGER PRIMARY KEY,"
                  " interface TEXT NOT NULL, courier_code TEXT NOT NULL, number TEXT NOT NULL,"
                  " courier_name TEXT NOT NULL DEFAULT '',"
                  " state_code TEXT NOT NULL DEFAULT '', state_words TEXT NOT NULL DEFAULT '',"
                  " latest_event TEXT NOT NULL DEFAULT '', latest_event_time TEXT NOT NULL "
                  "DEFAULT '',"
                  " last_checked INTEGER NOT NULL, first_added INTEGER NOT NULL,"
                  " phone TEXT NOT NULL DEFAULT '',"
                  " UNIQUE(interface, courier_code, number));"
                  "CREATE TABLE page(parcel_id INTEGER PRIMARY KEY, html BLOB NOT NULL);"
                  "CREATE INDEX parcel_by_last_checked ON parcel(last_checked DESC, id DESC);"
                  "INSERT INTO parcel(id, interface, courier_code, number, last_checked,"
                  " first_added) VALUES(1, 'classic', 'ems', 'E1', 10, 10),"
                  " (2, 'classic', 'ems', 'E2', 20, 20), (3, 'classic', 'ems', 'E3', 30, 30);"
                  "INSERT INTO page VALUES(1, zeroblob(3145728)), (2, zeroblob(3145728)),"
                  " (3, '<p>small</p>');"
                  "PRAGMA application_id = 1986360171; PRAGMA user_version = 2;");
    ASSERT_GT(fs::file_size(path_), 6 * MiB);
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(pragma(path_, "PRAGMA auto_vacuum"), 2);  // incremental
    EXPECT_LT(store_bytes(path_), 1 * MiB);
    EXPECT_FALSE(store->get(1)->page_kept);
    EXPECT_EQ(store->get(3)->outcome.page, "<p>small</p>");
    EXPECT_EQ(store->recent().size(), 3u);
}

}  // namespace
