// The parcel store as the window uses it: its work on a thread of its own, handed back through
// the main loop. The test holds the file's write lock on a connection of its own, so that the
// store's thread waits in a write while the window goes on queueing, as it does behind a page
// of many megabytes.
#include "following/remembered_parcels.h"

#include <glibmm/init.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/sqlite_db.h"
#include "support/main_loop.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vesk::RememberedParcels;
using vesk::store::Answered;
using vesk::store::Parcel;
using vesk::store::ParcelStore;
using vesk::test::at;
using vesk::test::run_until;

// An answer of its state and page alone: one without a state brought neither a state nor an
// event, a try another courier's answer replaces.
Answered answer(std::string number, std::int64_t checked, std::string state, std::string page) {
    Answered a;
    a.key = {"current", "shunfeng", std::move(number)};
    a.courier_name = "顺丰速运";
    a.outcome.state_code = std::move(state);
    a.outcome.page = std::move(page);
    a.checked = at(checked);
    return a;
}

class RememberedParcelsTest : public testing::Test {
  protected:
    void SetUp() override {
        Glib::init();
        path_ = vesk::test::store_file_in(dir_.path()).string();
        auto opened = ParcelStore::open(path_);
        ASSERT_TRUE(opened.store) << opened.problem;
        opened.store->record(answer("SF1", 100, "0", "<p>old</p>"));
    }

    // Opens the store the window's way and waits for its list.
    std::unique_ptr<RememberedParcels> open_remembered() {
        auto parcels = std::make_unique<RememberedParcels>(path_);
        bool ready = false;
        parcels->open([&](std::vector<Parcel> list, std::string problem) {
            EXPECT_EQ(list.size(), 1u);
            EXPECT_EQ(problem, "");
            ready = true;
        });
        EXPECT_TRUE(run_until([&] { return ready; }));
        return parcels;
    }

    // Takes the file's write lock until release(): the store's writes wait for it.
    void hold_lock() {
        lock_ = std::make_unique<vesk::store::Database>(path_);
        lock_->execute("BEGIN IMMEDIATE");
    }
    void release() {
        lock_->execute("COMMIT");
        lock_.reset();
    }

    std::optional<Parcel> stored(const std::string& number) {
        auto opened = ParcelStore::open(path_);
        return opened.store ? opened.store->find({"current", "shunfeng", number}) : std::nullopt;
    }

    vesk::test::TempDir dir_;
    std::string path_;
    std::unique_ptr<vesk::store::Database> lock_;
};

// The window's list drops the try whose place an answer took before it shows the answer.
TEST_F(RememberedParcelsTest, ATryAnAnswerReplacedIsHandedBackBeforeTheAnswer) {
    auto parcels = open_remembered();
    std::vector<std::string> handed_back;
    parcels->set_replaced_handler(
        [&](std::int64_t id) { handed_back.push_back("gone " + std::to_string(id)); });
    const auto put = [&](const Parcel& parcel) {
        handed_back.push_back("put " + parcel.key.courier_code + " " + std::to_string(parcel.id));
    };
    Answered nothing = answer("8204", 150, "", "<p>查询无结果</p>");
    nothing.key.courier_code = "tiantian";
    parcels->record(nothing, put);
    ASSERT_TRUE(run_until([&] { return handed_back.size() == 1u; }));
    Answered answered = answer("8204", 160, "5", "<p>派件</p>");
    answered.key.courier_code = "huitong";
    parcels->record(answered, put);
    ASSERT_TRUE(run_until([&] { return handed_back.size() == 3u; }));
    EXPECT_EQ(handed_back, (std::vector<std::string>{"put tiantian 2", "gone 2", "put huitong 3"}));
}

TEST_F(RememberedParcelsTest, WorkIsDoneInOrderAndALaterAnswerTakesTheWaitingOnesPlace) {
    auto parcels = open_remembered();
    hold_lock();
    std::vector<std::string> handed_back;
    // The store's thread takes the write of SF2 and waits in it for the lock; the two that
    // follow wait behind it.
    std::atomic<bool> writing = false;
    parcels->queue(
        [&](ParcelStore& store) {
            writing = true;
            const auto id = store.record(answer("SF2", 150, "0", "<p>SF2</p>"));
            return [&handed_back, number = store.get(id)->key.number] {
                handed_back.push_back(number);
            };
        },
        true);
    ASSERT_TRUE(run_until([&] { return writing.load(); }));
    parcels->record(answer("SF1", 200, "1", "<p>first</p>"),
                    [&](const Parcel&) { handed_back.push_back("SF1 first"); });
    parcels->record(answer("SF1", 300, "3", "<p>second</p>"), [&](const Parcel& parcel) {
        EXPECT_EQ(parcel.outcome.page, "");  // the list has no use for it
        handed_back.push_back("SF1 " + parcel.outcome.state_code);
    });
    // Decisions made meanwhile see the answer still queued, not the one in the file.
    auto found = parcels->find({"current", "", "SF1"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->last_checked, at(300));
    EXPECT_EQ(found->outcome.state_code, "3");
    EXPECT_EQ(found->courier_name, "顺丰速运");
    // A read queued after the writes sees them.
    std::string page_read;
    parcels->queue(
        [&](ParcelStore& store) {
            auto parcel = store.find({"current", "shunfeng", "SF1"});
            return
                [&page_read, page = parcel ? parcel->outcome.page : "none"] { page_read = page; };
        },
        false);
    release();
    ASSERT_TRUE(run_until([&] { return !parcels->busy(); }));
    EXPECT_EQ(handed_back, (std::vector<std::string>{"SF2", "SF1 3"}));
    EXPECT_EQ(page_read, "<p>second</p>");
    EXPECT_EQ(stored("SF1")->outcome.page, "<p>second</p>");
    EXPECT_EQ(parcels->find({"current", "shunfeng", "SF1"})->last_checked, at(300));
}

TEST_F(RememberedParcelsTest, ClosingFinishesTheQueuedWritesAndDropsTheReads) {
    auto parcels = open_remembered();
    hold_lock();
    parcels->record(answer("SF2", 150, "0", "<p>SF2</p>"), nullptr);
    parcels->record(answer("SF3", 160, "0", "<p>SF3</p>"), nullptr);
    bool read_ran = false;
    parcels->queue(
        [&](ParcelStore&) {
            read_ran = true;
            return std::function<void()>();
        },
        false);
    std::thread releasing([&] {
        std::this_thread::sleep_for(300ms);
        release();
    });
    parcels.reset();  // the window closes with both writes still waiting
    releasing.join();
    ASSERT_TRUE(stored("SF2"));
    ASSERT_TRUE(stored("SF3"));
    EXPECT_EQ(stored("SF3")->outcome.page, "<p>SF3</p>");
    EXPECT_FALSE(read_ran);
}

// Forgotten while another program reads the store: the store's thread tries again until the
// parcel has left the file and its log, without being asked.
TEST_F(RememberedParcelsTest, AForgottenParcelLeavesTheFileOnceAReaderIsDone) {
    auto parcels = open_remembered();
    auto reader = std::make_unique<vesk::store::Database>(path_);
    reader->execute("BEGIN");
    auto reading = std::make_unique<vesk::store::Statement>(*reader, "SELECT number FROM parcel");
    ASSERT_TRUE(reading->step());
    bool forgotten = false;
    parcels->queue(
        [&](ParcelStore& store) {
            const auto id = store.find({"current", "shunfeng", "SF1"})->id;
            store.forget(id);
            return [&forgotten] { forgotten = true; };
        },
        true);
    ASSERT_TRUE(run_until([&] { return forgotten; }));
    reading.reset();
    reader.reset();
    const auto in_files = [&] {
        for (const std::string& file : {path_, path_ + "-wal"}) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (bytes.find("<p>old</p>") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(run_until([&] { return !in_files(); }, 3s));
}

// Another program holds a new store in a write transaction (as `sqlite3 FILE 'BEGIN
// EXCLUSIVE'` does): the window's reads never wait for the open, the open gives one message,
// each answer then says it was not remembered, and once the other program lets go the next
// answer is remembered.
TEST_F(RememberedParcelsTest, AStoreHeldByAnotherProgramNeverHoldsTheWindowAndSaysWhatIsLost) {
    const fs::path held = dir_.path() / "held" / "parcels.sqlite3";
    fs::create_directories(held.parent_path());
    std::ofstream(held).flush();
    auto holder = std::make_unique<vesk::store::Database>(held.string());
    holder->execute("BEGIN EXCLUSIVE");

    RememberedParcels parcels(held.string());
    std::vector<std::string> not_remembered;
    parcels.set_not_remembered_handler(
        [&](std::string problem) { not_remembered.push_back(problem); });
    int listed = 0;
    std::string problem;
    parcels.open([&](std::vector<Parcel>, std::string said) {
        ++listed;
        if (listed == 1) problem = said;
    });
    // The open waits for the lock; a press meanwhile is told so at once.
    try {
        parcels.find({"current", "shunfeng", "SF1"});
        ADD_FAILURE() << "read a store that is still opening";
    } catch (const vesk::store::StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("is not open yet"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(parcels.store(), nullptr);
    ASSERT_TRUE(run_until([&] { return listed == 1; }, 20s));
    EXPECT_NE(problem.find("is held by another program"), std::string::npos) << problem;

    bool recorded = false;
    parcels.record(answer("SF2", 150, "0", "<p>SF2</p>"), [&](const Parcel&) { recorded = true; });
    ASSERT_TRUE(run_until([&] { return not_remembered.size() == 1u; }, 20s));
    EXPECT_NE(not_remembered[0].find("the parcel store " + held.string() +
                                     " is held by another program; this answer was not remembered"),
              std::string::npos)
        << not_remembered[0];
    EXPECT_FALSE(recorded);
    EXPECT_FALSE(parcels.find({"current", "shunfeng", "SF2"}));

    holder.reset();
    parcels.record(answer("SF3", 160, "0", "<p>SF3</p>"), [&](const Parcel&) { recorded = true; });
    ASSERT_TRUE(run_until([&] { return recorded; }, 20s));
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(not_remembered.size(), 1u);
    EXPECT_TRUE(parcels.find({"current", "shunfeng", "SF3"}));
}

}  // namespace
