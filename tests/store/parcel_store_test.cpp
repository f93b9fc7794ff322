#include "store/parcel_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "store/sqlite_db.h"
#include "store/store_test_support.h"
#include "support/private_mounts.h"

namespace fs = std::filesystem;
using namespace vesk::store;

namespace {

using vesk::test::answer;
using vesk::test::at;
using vesk::test::make_database;
using vesk::test::mode_of;
using vesk::test::pragma;
using vesk::test::read_file;
using vesk::test::Store;
using vesk::test::trace_of;

TEST(StorePath, IsUnderTheDataHomeOrTheHomeFolder) {
    const char* old_data = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv calls below may invalidate the pointer that getenv gave.
    std::string saved = old_data ? old_data : "";
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(ParcelStore::default_path(), "/x/data/vesk/parcels.sqlite3");
    // A relative value is not a data home (the XDG rule).
    setenv("XDG_DATA_HOME", "relative", 1);
    // Guarantees a HOME, since the expected path below builds a std::string from getenv, which
    // must not be null. An existing value is kept.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(ParcelStore::default_path(),
              std::string(std::getenv("HOME")) + "/.local/share/vesk/parcels.sqlite3");
    if (old_data)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(Store, ANewStoreIsPrivateLoggedAheadAndOfTheCurrentSchema) {
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
    // The store makes both folders itself, the one of the file and the one above it, and each has
    // to be closed to others.
    EXPECT_EQ(mode_of(path_.parent_path().parent_path()), 0700u);
    EXPECT_EQ(mode_of(path_), 0600u);
    store->record(answer("SF1", 100));
    // Looked for while the store is open: SQLite deletes the log when the last connection closes.
    EXPECT_TRUE(fs::exists(path_.string() + "-wal"));
    EXPECT_EQ(mode_of(path_.string() + "-wal"), 0600u);
    EXPECT_EQ(pragma(path_, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(pragma(path_, "PRAGMA application_id"), kApplicationId);
}

// A file where one of the store's folders belongs is not taken for the folder.
TEST_F(Store, AFileInThePlaceOfItsFolderGivesNoStoreAndSaysSo) {
    // The store's path leads through data, so with a plain file there no folder can be made below
    // it. Flushing the temporary stream leaves an empty file, which must still be empty at the
    // end.
    std::ofstream(dir_.path() / "data").flush();
    const OpenResult result = ParcelStore::open(path_.string());
    EXPECT_FALSE(result.store);
    EXPECT_NE(result.problem.find("the folder of the parcel store " + path_.parent_path().string() +
                                  " cannot be made: Not a directory"),
              std::string::npos)
        << result.problem;
    EXPECT_EQ(read_file(dir_.path() / "data"), "");
}

TEST_F(Store, AFileOpenToOthersIsMadePrivate) {
    fs::create_directories(path_.parent_path());
    chmod(path_.parent_path().c_str(), 0755);
    // SQLite takes an empty file for an empty database, so this one can become the store and only
    // its mode is wrong.
    std::ofstream(path_).flush();
    chmod(path_.c_str(), 0644);
    ASSERT_TRUE(open_store());
    EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
    EXPECT_EQ(mode_of(path_), 0600u);
}

TEST_F(Store, RecordsFindsAndListsTheMostRecentFirst) {
    auto store = open_store();
    ASSERT_TRUE(store);
    // The id is compared below: the same interface, courier and number update one row, so record()
    // returns the id it gave at first.
    std::int64_t first = store->record(answer("SF1", 100));
    store->record(answer("SF2", 200));
    Answered again = answer("SF1", 300, "5", "<p>派件</p>");
    again.courier_name = "";  // a later answer without the name keeps the one known
    std::int64_t same = store->record(again);
    EXPECT_EQ(same, first);

    auto list = store->recent();
    ASSERT_EQ(list.size(), 2u);
    // SF1 leads with its check at 300 against 200 for SF2, though it was added first; its
    // first_added stays 100.
    EXPECT_EQ(list[0].key.number, "SF1");
    EXPECT_EQ(list[0].outcome.state_code, "5");
    EXPECT_EQ(list[0].outcome.page, "");  // the list reads no pages, nor answers
    EXPECT_EQ(list[0].outcome.answer, "");
    EXPECT_EQ(list[0].courier_name, "顺丰速运");
    EXPECT_EQ(list[0].last_checked, at(300));
    EXPECT_EQ(list[0].first_added, at(100));
    EXPECT_EQ(list[1].key.number, "SF2");

    auto found = store->find({"current", "shunfeng", "SF1"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->outcome.page, "<p>派件</p>");
    EXPECT_EQ(found->outcome.answer, R"({"number":"SF1"})");
    EXPECT_EQ(found->outcome.latest_event, "到达上海");
    EXPECT_EQ(found->outcome.latest_event_time, "2026-12-24 10:00:00");
    // Read for a decision alone, the page stays in the file.
    auto without = store->get(same, ParcelStore::Page::without);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->outcome.page, "");
    EXPECT_EQ(without->outcome.state_code, "5");
    // No courier given: the number's latest parcel, whichever courier it was asked under.
    Answered other = answer("SF1", 400);
    // The courier is part of the key, so this is a second parcel with the number SF1. It does not
    // replace the first, as that one has an answer.
    other.key.courier_code = "zhongtong";
    store->record(other);
    EXPECT_EQ(store->find({"current", "", "SF1"})->key.courier_code, "zhongtong");
    EXPECT_EQ(store->find({"current", "shunfeng", "SF1"})->key.courier_code, "shunfeng");
    EXPECT_FALSE(store->find({"classic", "shunfeng", "SF1"}));
    EXPECT_FALSE(store->find({"current", "shunfeng", "SF9"}));
}

TEST_F(Store, OutsideTextIsStoredAsDataNeverAsSql) {
    auto store = open_store();
    ASSERT_TRUE(store);
    // Pasted into a statement, the quote would end the text and the rest would run as SQL; kept as
    // data, it comes back letter for letter.
    Answered hostile = answer("1'); DROP TABLE parcel; --", 100);
    hostile.courier_name = "x' OR '1'='1";
    // The length 5 is given because the literal holds a zero byte after a; without it the string
    // would end there. The page must come back with all five bytes.
    hostile.outcome.page = std::string("a\0b'\"", 5);
    std::int64_t id = store->record(hostile);
    store->record(answer("SF2", 200));
    auto back = store->get(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key.number, "1'); DROP TABLE parcel; --");
    EXPECT_EQ(back->courier_name, "x' OR '1'='1");
    EXPECT_EQ(back->outcome.page, std::string("a\0b'\"", 5));
    EXPECT_EQ(store->recent().size(), 2u);
}

TEST_F(Store, PhoneDigitsStayWithTheirParcel) {
    auto store = open_store();
    ASSERT_TRUE(store);
    Answered with_phone = answer("SF1", 100);
    with_phone.phone = "5621";
    std::int64_t id = store->record(with_phone);
    std::int64_t other = store->record(answer("SF2", 110));
    store->record(answer("SF1", 200));  // asked again without a phone: the digits are kept
    EXPECT_EQ(store->get(id)->phone, "5621");
    EXPECT_EQ(store->get(other)->phone, "");
    // Its check time is still 100, earlier than the 200 recorded above, and the digits are taken
    // all the same.
    with_phone.phone = "0476";  // asked again with other digits: those are kept
    EXPECT_EQ(store->record(with_phone), id);
    EXPECT_EQ(store->get(id)->phone, "0476");
}

// A number tried under several couriers is one parcel once one of them answers: the tries
// that brought nothing go, what the user gave them passes to it. Answers of two couriers,
// another interface or another number are other parcels.
TEST_F(Store, TheCourierThatAnsweredTakesThePlaceOfTriesThatDidNot) {
    // One question in a case; answered false means that it is recorded with an empty outcome.
    struct Try {
        const char* interface;
        const char* courier;
        const char* number;
        bool answered;
    };
    struct Case {
        const char* what;
        std::vector<Try> tries;
        std::vector<std::string> kept;  // "courier number" of each parcel left, by courier
    };
    const Case cases[] = {
        {"a wrong guess, then the right courier",
         {{"current", "tiantian", "8204", false}, {"current", "huitong", "8204", true}},
         {"huitong 8204"}},
        {"two wrong guesses, then the right courier",
         {{"current", "tiantian", "8204", false},
          {"current", "zhongtong", "8204", false},
          {"current", "huitong", "8204", true}},
         {"huitong 8204"}},
        {"the right courier, then a wrong one: both, as nothing answered to replace it",
         {{"current", "huitong", "8204", true}, {"current", "tiantian", "8204", false}},
         {"huitong 8204", "tiantian 8204"}},
        {"two couriers that brought nothing: neither takes the other's place",
         {{"current", "tiantian", "8204", false}, {"current", "zhongtong", "8204", false}},
         {"tiantian 8204", "zhongtong 8204"}},
        {"two couriers that both answered",
         {{"current", "tiantian", "8204", true}, {"current", "huitong", "8204", true}},
         {"huitong 8204", "tiantian 8204"}},
        {"another interface",
         {{"classic", "tiantian", "8204", false}, {"current", "huitong", "8204", true}},
         {"huitong 8204", "tiantian 8204"}},
        {"another number",
         {{"current", "tiantian", "8205", false}, {"current", "huitong", "8204", true}},
         {"huitong 8204", "tiantian 8205"}},
        {"the same courier without, then with a state",
         {{"current", "huitong", "8204", false}, {"current", "huitong", "8204", true}},
         {"huitong 8204"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no files. The store of the case before was closed at the end of
        // its round, so nothing is open while the folder goes.
        fs::remove_all(path_.parent_path());
        auto store = open_store();
        ASSERT_TRUE(store);
        std::int64_t checked = 100;
        for (const auto& t : c.tries) {
            Answered a = answer(t.number, checked++);
            a.key = {t.interface, t.courier, t.number};
            // No state, no page and no event: this lets an answered parcel of the same interface
            // and number take its place.
            if (!t.answered) a.outcome = {};
            store->record(a);
        }
        std::vector<std::string> kept;
        for (const auto& parcel : store->recent())
            kept.push_back(parcel.key.courier_code + " " + parcel.key.number);
        // recent() sorts by time and the expected lists by courier. In the third case the later
        // tiantian try comes first from recent(), but huitong stands first after sorting.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(Store, WhatTheUserGaveATryPassesToTheParcelThatTakesItsPlace) {
    auto store = open_store();
    ASSERT_TRUE(store);
    Answered guess = answer("8204", 100);
    guess.key.courier_code = "tiantian";
    guess.outcome = {};
    guess.phone = "5621";
    const auto tried = store->record(guess);
    ASSERT_TRUE(store->set_name(tried, "妈妈的鞋"));
    Answered right = answer("8204", 200);
    right.key.courier_code = "huitong";
    // Receives the ids of the tries that record() removed; here the one id given to the tiantian
    // guess.
    std::vector<std::int64_t> replaced;
    const auto id = store->record(right, &replaced);
    EXPECT_EQ(replaced, std::vector<std::int64_t>{tried});
    EXPECT_FALSE(store->get(tried));
    const auto parcel = store->get(id);
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->name, "妈妈的鞋");
    EXPECT_EQ(parcel->phone, "5621");
    // The right courier was asked at 200, but the parcel counts from the first try at 100.
    EXPECT_EQ(parcel->first_added, at(100));
    EXPECT_EQ(parcel->outcome.page, "<p>page</p>");
}

TEST_F(Store, AForgottenParcelComesBackWhole) {
    auto store = open_store();
    ASSERT_TRUE(store);
    Answered a = answer("SF1", 100);
    a.phone = "5621";
    std::int64_t id = store->record(a);
    store->record(answer("SF2", 200));
    // forget() hands back the whole parcel with its page and answer, as restore() has nothing else
    // to rebuild it from once the rows are gone.
    auto forgotten = store->forget(id);
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(store->get(id));
    EXPECT_EQ(store->recent().size(), 1u);
    store->restore(*forgotten);
    auto back = store->get(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->phone, "5621");
    EXPECT_EQ(back->outcome.page, "<p>page</p>");
    EXPECT_EQ(back->outcome.answer, R"({"number":"SF1"})");
    EXPECT_EQ(back->first_added, at(100));
    EXPECT_FALSE(store->forget(12345));
}

TEST_F(Store, PuttingBackDoesNotReplaceTheSameParcelRecordedMeanwhile) {
    auto store = open_store();
    ASSERT_TRUE(store);
    auto forgotten = store->forget(store->record(answer("SF1", 100)));
    ASSERT_TRUE(forgotten);
    // The same key recorded anew, with a check at 500 against 100 in the forgotten copy. restore()
    // must yield to it, leaving one parcel with the later page.
    store->record(answer("SF1", 500, "3", "<p>签收</p>"));
    store->restore(*forgotten);
    auto list = store->recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].last_checked, at(500));
    EXPECT_EQ(store->find(forgotten->key)->outcome.page, "<p>签收</p>");
}

TEST_F(Store, ForgettingAndClearingLeaveNothingOfTheParcelsInTheFiles) {
    {
        // Closed once, so that the parcels are in the file itself and not only in its log.
        auto store = open_store();
        ASSERT_TRUE(store);
        // The 5000 filler bytes exceed SQLite's default page of 4096 bytes, so the text runs on
        // into overflow pages and the mark at its end lies in one. Wiping only the row's own page
        // would leave PAGEMARK behind.
        store->record(answer("SECRETNUMBER42", 100, "0", std::string(5000, 'Q') + "PAGEMARK"));
        store->record(answer("OTHERNUMBER77", 200, "0", std::string(5000, 'R') + "OTHERMARK"));
        store->record(answer("SF3", 300));
    }
    // Shows that trace_of finds a number that is there; otherwise the checks for its absence below
    // would mean nothing.
    ASSERT_TRUE(trace_of(path_, "SECRETNUMBER42"));
    auto store = open_store();
    ASSERT_TRUE(store);
    // A second window keeps the file open, so closing this one folds nothing away.
    auto second = open_store();
    // Both stores stay open through the checks, so forget() itself has to clear the file and its
    // log before it returns.
    store->forget(store->find({"current", "shunfeng", "SECRETNUMBER42"})->id);
    EXPECT_FALSE(trace_of(path_, "SECRETNUMBER42"));
    EXPECT_FALSE(trace_of(path_, "PAGEMARK"));
    EXPECT_TRUE(trace_of(path_, "OTHERNUMBER77"));
    store->clear();
    EXPECT_TRUE(store->recent().empty());
    EXPECT_FALSE(trace_of(path_, "OTHERNUMBER77"));
    EXPECT_FALSE(trace_of(path_, "OTHERMARK"));
}

// Another connection in the middle of a read holds the log: what was forgotten stays until
// its read ends, and goes at the next try.
TEST_F(Store, WhatAReaderHeldGoesAtTheNextTryAfterItsRead) {
    auto store = open_store();
    ASSERT_TRUE(store);
    Answered secret = answer("SECRETNUMBER42", 100, "0", "PAGEMARK");
    secret.phone = "PHONE5621";
    const std::int64_t id = store->record(secret);
    store->record(answer("SF2", 200));
    {
        Database reader(path_.string());
        reader.execute("BEGIN");
        Statement reading(reader, "SELECT number FROM parcel");
        // BEGIN alone takes no snapshot in SQLite; the first step() does. From here until the
        // block ends this connection needs the log as it was.
        ASSERT_TRUE(reading.step());
        store->forget(id);
        // The row is gone for new readers, but its bytes are still in the files. traces_left()
        // says so, and leave_no_trace() returns false as long as the reader is in the way.
        EXPECT_TRUE(store->traces_left());
        EXPECT_FALSE(store->leave_no_trace());
    }
    // The statement and then the connection were closed with the block, in reverse order of
    // declaration, so the log can now be emptied.
    EXPECT_TRUE(store->leave_no_trace());
    EXPECT_FALSE(store->traces_left());
    for (const char* mark : {"SECRETNUMBER42", "PAGEMARK", "PHONE5621"})
        EXPECT_FALSE(trace_of(path_, mark)) << mark;
    EXPECT_EQ(store->recent().size(), 1u);
}

TEST_F(Store, AStoreOfTheFirstSchemaIsBroughtUpToDateKeepingItsParcels) {
    fs::create_directories(path_.parent_path());
    // The file as the first version of the store wrote it.
    make_database(path_,
                  "CREATE TABLE parcel("
                  " id INTEGER PRIMARY KEY,"
                  " interface TEXT NOT NULL, courier_code TEXT NOT NULL, number TEXT NOT NULL,"
                  " courier_name TEXT NOT NULL DEFAULT '',"
                  " state_code TEXT NOT NULL DEFAULT '', state_words TEXT NOT NULL DEFAULT '',"
                  " latest_event TEXT NOT NULL DEFAULT '', latest_event_time TEXT NOT NULL "
                  "DEFAULT '',"
                  " last_checked INTEGER NOT NULL, first_added INTEGER NOT NULL,"
                  " UNIQUE(interface, courier_code, number));"
                  "CREATE TABLE page(parcel_id INTEGER PRIMARY KEY, html BLOB NOT NULL);"
                  "INSERT INTO parcel VALUES(7, 'current', 'ems', '1187460293514', 'EMS', '1',"
                  " '揽收', '已揽收', '2026-12-20 09:00:00', 1000, 900);"
                  "INSERT INTO page VALUES(7, '<p>揽收</p>');"
                  "PRAGMA application_id = 1986360171; PRAGMA user_version = 1;");
    // Opening does the upgrade; no separate call is needed, and the parcel must keep its id 7,
    // which its page is tied to by parcel_id.
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(pragma(path_, "PRAGMA user_version"), kSchemaVersion);
    auto kept = store->get(7);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->key, (ParcelKey{"current", "ems", "1187460293514"}));
    EXPECT_EQ(kept->outcome.state_words, "揽收");
    EXPECT_EQ(kept->outcome.page, "<p>揽收</p>");
    EXPECT_EQ(kept->last_checked, at(1000));
    EXPECT_EQ(kept->phone, "");
    EXPECT_EQ(kept->outcome.answer, "");  // none was kept
    Answered again = answer("1187460293514", 1500);
    // answer() names another courier, so the key is taken from the kept row; with a different key
    // a new row would be added instead of updating 7.
    again.key = kept->key;
    again.phone = "5621";  // into the columns the upgrade added
    EXPECT_EQ(store->record(again), 7);
    EXPECT_EQ(store->get(7)->phone, "5621");
    // The six outcome values are state code, state words, latest event, its time, page and answer,
    // in that order; the last goes into a column the first schema did not have.
    store->record(
        {kept->key, "EMS", "", {"5", "派件", "派送中", "t", "<p>派件</p>", "{}"}, at(2000)});
    EXPECT_EQ(store->get(7)->outcome.answer, "{}");
}

TEST_F(Store, AStoreOfTheThirdSchemaGainsNamesAndKeepsItsParcels) {
    fs::create_directories(path_.parent_path());
    // The file as the third version of the store wrote it.
    make_database(path_,
                  "CREATE TABLE parcel("
                  " id INTEGER PRIMARY KEY,"
                  " interface TEXT NOT NULL, courier_code TEXT NOT NULL, number TEXT NOT NULL,"
                  " courier_name TEXT NOT NULL DEFAULT '',"
                  " state_code TEXT NOT NULL DEFAULT '', state_words TEXT NOT NULL DEFAULT '',"
                  " latest_event TEXT NOT NULL DEFAULT '', latest_event_time TEXT NOT NULL "
                  "DEFAULT '',"
                  " last_checked INTEGER NOT NULL, first_added INTEGER NOT NULL,"
                  " phone TEXT NOT NULL DEFAULT '', UNIQUE(interface, courier_code, number));"
                  "CREATE INDEX parcel_by_last_checked ON parcel(last_checked DESC, id DESC);"
                  "CREATE TABLE page(parcel_id INTEGER PRIMARY KEY, html BLOB NOT NULL,"
                  " answer BLOB NOT NULL DEFAULT '');"
                  "INSERT INTO parcel VALUES(7, 'current', 'ems', '1187460293514', 'EMS', '1',"
                  " '揽收', '已揽收', '2026-12-20 09:00:00', 1000, 900, '5621');"
                  "INSERT INTO parcel VALUES(8, 'current', 'yuantong', 'YT1', '圆通速递', '0',"
                  " '在途', '到达成都', '2026-12-21 09:00:00', 2000, 1900, '');"
                  "INSERT INTO page VALUES(7, '<p>揽收</p>', '{\"state\":\"1\"}');"
                  "PRAGMA application_id = 1986360171; PRAGMA user_version = 3;");
    auto store = open_store();
    ASSERT_TRUE(store);
    // The version is written out as 4 here, where the test of the first schema compares with
    // kSchemaVersion, so a later schema has to change this line as well.
    EXPECT_EQ(pragma(path_, "PRAGMA user_version"), 4);
    const auto list = store->recent();
    ASSERT_EQ(list.size(), 2u);
    // YT1 was last checked at 2000 and the other at 1000. The old table has no time of change, so
    // the upgrade takes these for it, and not the first_added of 1900 and 900.
    EXPECT_EQ(list[0].key.number, "YT1");
    EXPECT_EQ(list[0].changed, at(2000));  // as far as vesk knows: its last answer
    EXPECT_EQ(list[1].changed, at(1000));
    EXPECT_EQ(list[1].name, "");
    auto kept = store->get(7);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->phone, "5621");
    EXPECT_EQ(kept->outcome.latest_event, "已揽收");
    EXPECT_EQ(kept->outcome.page, "<p>揽收</p>");
    EXPECT_EQ(kept->outcome.answer, "{\"state\":\"1\"}");
    EXPECT_EQ(store->set_name(7, "妈妈的鞋"), "妈妈的鞋");  // the column the upgrade added
    EXPECT_EQ(store->get(7)->name, "妈妈的鞋");
}

TEST_F(Store, ANameStaysWithItsParcelUntilItIsForgotten) {
    auto store = open_store();
    ASSERT_TRUE(store);
    const std::int64_t id = store->record(answer("SF1", 100));
    const std::int64_t other = store->record(answer("SF2", 110));
    // Typed text is data, cut and cleaned as every name is.
    EXPECT_EQ(store->set_name(id, " x' OR name='\u202E" + std::string(60, 'n')),
              "x' OR name='" + std::string(28, 'n'));
    store->record(answer("SF1", 200, "5"));  // a new answer keeps the name
    // Forty characters are kept: the 12 of x' OR name=' and 28 of the 60 n. The leading space and
    // the direction mark U+202E are dropped and do not count.
    EXPECT_EQ(store->get(id)->name, "x' OR name='" + std::string(28, 'n'));
    EXPECT_EQ(store->get(other)->name, "");
    EXPECT_EQ(store->set_name(id, "妈妈的鞋"), "妈妈的鞋");
    EXPECT_EQ(store->recent()[0].name, "妈妈的鞋");
    // An unknown parcel gives nullopt, while the blank name further down gives an empty string,
    // meaning that the parcel exists and now has no name.
    EXPECT_EQ(store->set_name(12345, "无"), std::nullopt);

    auto forgotten = store->forget(id);
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten->name, "妈妈的鞋");
    store->restore(*forgotten);  // 撤销 brings it back with its name
    EXPECT_EQ(store->get(id)->name, "妈妈的鞋");
    store->forget(id);
    // Asked about again after it was forgotten, the parcel is a new one, with no name.
    EXPECT_EQ(store->get(store->record(answer("SF1", 300)))->name, "");
    EXPECT_EQ(store->set_name(other, "   "), "");
    EXPECT_EQ(store->get(other)->name, "");
}

TEST_F(Store, AParcelChangesWhenItsStateOrLatestEventDoes) {
    auto store = open_store();
    ASSERT_TRUE(store);
    const std::int64_t id = store->record(answer("SF1", 100));
    EXPECT_EQ(store->get(id)->changed, at(100));
    // Being asked again moves last_checked to 200 but leaves changed at 100.
    store->record(answer("SF1", 200));  // the same answer again
    EXPECT_EQ(store->get(id)->changed, at(100));
    EXPECT_EQ(store->get(id)->last_checked, at(200));
    store->record(answer("SF1", 300, "5"));
    EXPECT_EQ(store->get(id)->changed, at(300));
    // The state stays 5 here, so the event text alone makes the change; in the next step only the
    // event's time differs.
    Answered moved = answer("SF1", 400, "5");
    moved.outcome.latest_event = "到达北京";
    store->record(moved);
    EXPECT_EQ(store->get(id)->changed, at(400));
    moved.checked = at(500);
    moved.outcome.latest_event_time = "2026-12-25 08:00:00";
    store->record(moved);
    EXPECT_EQ(store->get(id)->changed, at(500));
    auto forgotten = store->forget(id);
    store->restore(*forgotten);
    EXPECT_EQ(store->get(id)->changed, at(500));
}

TEST_F(Store, TwoWindowsWritingAtOnceLoseNothing) {
    auto first = open_store();
    auto second = open_store();
    ASSERT_TRUE(first && second);
    std::thread one([&] {
        // A0 to A199 and B0 to B199 share no key, so 400 rows must remain. A record() that threw
        // because the other side holds the lock would end the whole program, as an exception
        // leaving a thread does.
        for (int i = 0; i < 200; ++i) first->record(answer("A" + std::to_string(i), i));
    });
    std::thread two([&] {
        for (int i = 0; i < 200; ++i) second->record(answer("B" + std::to_string(i), i));
    });
    one.join();
    two.join();
    EXPECT_EQ(first->recent().size(), 400u);
    EXPECT_EQ(second->recent().size(), 400u);
}

// Files the store cannot use as they are, and what opening one must do.
struct UnusableFile {
    // Also becomes the last part of the test's name, where googletest allows only letters, digits
    // and underscores.
    const char* name;
    // Makes the file at the path; false when it cannot be made here (the case is skipped).
    std::function<bool(const fs::path&)> make;
    bool replaced;     // kept as .broken and a new store begun; else no store and left as it is
    std::string says;  // what the message says of the file (its English part)
    std::string names = "";  // the file it names, when not the store itself: this suffix
};

// googletest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const UnusableFile& row, std::ostream* out) {
    *out << row.name;
}

class UnusableStoreFile : public Store, public testing::WithParamInterface<UnusableFile> {};

TEST_P(UnusableStoreFile, IsKeptNamedAndNeverOverwritten) {
    fs::create_directories(path_.parent_path());
    if (!GetParam().make(path_)) GTEST_SKIP() << "the file cannot be made here";
    const std::string before = read_file(path_);
    OpenResult result = ParcelStore::open(path_.string());
    // The message is put together as path, suffix and reason, for example the path with -wal and
    // then "is a symbolic link".
    EXPECT_NE(result.problem.find("the parcel store " + path_.string() + GetParam().names + " " +
                                  GetParam().says),
              std::string::npos)
        << result.problem;
    if (GetParam().replaced) {
        const std::string kept = path_.string() + ".broken";
        EXPECT_NE(result.problem.find(kept), std::string::npos) << result.problem;
        EXPECT_EQ(read_file(kept), before);
        ASSERT_TRUE(result.store);
        result.store->record(answer("SF1", 100));
        EXPECT_EQ(result.store->recent().size(), 1u);
    } else {
        EXPECT_FALSE(result.store);
        EXPECT_EQ(read_file(path_), before);
        EXPECT_FALSE(fs::exists(path_.string() + ".broken"));
    }
}

const std::string kKeptAside = "is not a usable database; it was kept as";
const std::string kNotRegular = "is not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableStoreFile,
    testing::Values(
        UnusableFile{"Garbage",
                     [](const fs::path& p) {
                         std::ofstream(p, std::ios::binary) << std::string(5000, '\x7f') << "junk";
                         return true;
                     },
                     true, kKeptAside},
        UnusableFile{"AnotherProgramsDatabase",
                     [](const fs::path& p) {
                         // A sound database without vesk's application_id. It is treated like
                         // garbage: moved aside whole, so its notes are still in the .broken file.
                         make_database(p,
                                       "CREATE TABLE notes(t TEXT); INSERT INTO notes "
                                       "VALUES('mine');");
                         return true;
                     },
                     true, kKeptAside},
        // vesk's mark and version, and none of the tables that version has.
        UnusableFile{"OursWithoutTables",
                     [](const fs::path& p) {
                         // Built from kSchemaVersion so that the version stays the current one:
                         // the mark and the version both fit, and only a look at the tables can
                         // tell that the file is unusable.
                         make_database(p, ("PRAGMA application_id = 1986360171; PRAGMA "
                                           "user_version = " +
                                           std::to_string(kSchemaVersion) + ";")
                                              .c_str());
                         return true;
                     },
                     true, kKeptAside},
        UnusableFile{"ANewerSchema",
                     [](const fs::path& p) {
                         // Left in place with no store opened, so that the newer vesk still finds
                         // its parcels there.
                         make_database(p,
                                       "CREATE TABLE parcel(x); PRAGMA application_id = "
                                       "1986360171; PRAGMA user_version = 99;");
                         return true;
                     },
                     false, "was written by a newer vesk"},
        UnusableFile{"TheNextSchema",
                     [](const fs::path& p) {
                         // The nearest version that has to be refused, one above kSchemaVersion;
                         // 99 alone would not catch a limit set one too high.
                         make_database(p, ("CREATE TABLE parcel(x); CREATE TABLE page(y);"
                                           " PRAGMA application_id = 1986360171;"
                                           " PRAGMA user_version = " +
                                           std::to_string(kSchemaVersion + 1) + ";")
                                              .c_str());
                         return true;
                     },
                     false, "was written by a newer vesk"},
        UnusableFile{"ALinkElsewhere",
                     [](const fs::path& p) {
                         // The target exists, so opening through the link would work; it is the
                         // link itself that is refused.
                         std::ofstream(p.string() + ".target").flush();
                         fs::create_symlink(p.string() + ".target", p);
                         return true;
                     },
                     false, "is a symbolic link"},
        UnusableFile{"AFolder", [](const fs::path& p) { return fs::create_directory(p); }, false,
                     kNotRegular},
        // A device opens for writing like a file, and would swallow every parcel.
        UnusableFile{
            "ADevice",
            [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
            false, kNotRegular},
        UnusableFile{"ASharedMemoryFileThatIsAFolder",
                     [](const fs::path& p) {
                         // The database file itself is in order; the folder stands where SQLite
                         // would put its shared memory file, and the message has to name that one.
                         make_database(p, "PRAGMA user_version = 0;");
                         return fs::create_directory(p.string() + "-shm");
                     },
                     false, kNotRegular, "-shm"},
        UnusableFile{"ALogThatIsALink",
                     [](const fs::path& p) {
                         make_database(p, "PRAGMA user_version = 0;");
                         std::ofstream(p.string() + ".elsewhere").flush();
                         fs::create_symlink(p.string() + ".elsewhere", p.string() + "-wal");
                         return true;
                     },
                     false, "is a symbolic link", "-wal"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, ABrokenFileNeverReplacesAnEarlierKeptOne) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_.string() + ".broken") << "first broken file";
    std::ofstream(path_, std::ios::binary) << std::string(5000, 'x');
    OpenResult result = ParcelStore::open(path_.string());
    ASSERT_TRUE(result.store);
    // Looks for the number as well, since .broken alone would also match the name already taken.
    EXPECT_NE(result.problem.find(path_.string() + ".broken.2"), std::string::npos)
        << result.problem;
    EXPECT_EQ(read_file(path_.string() + ".broken"), "first broken file");
    EXPECT_EQ(read_file(path_.string() + ".broken.2"), std::string(5000, 'x'));
}

TEST_F(Store, AReadOnlyStoreGivesNoStoreAndStaysAsItIs) {
    {
        // Closed before the mount, so that SQLite has folded the log into the file and SF1 is in
        // it.
        auto store = open_store();
        ASSERT_TRUE(store);
        store->record(answer("SF1", 100));
    }
    const std::string folder = path_.parent_path().string();
    auto outcome = vesk::test::run_with_private_mounts([&] {
        // Read-only even for root: a read-only bind mount of the store's folder.
        vesk::test::mount_or_skip(folder.c_str(), folder, nullptr, MS_BIND, nullptr);
        // The kernel ignores the read-only flag when a bind mount is made, so it takes this second
        // call, a remount, to set it.
        vesk::test::mount_or_skip(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                  nullptr);
        OpenResult result = ParcelStore::open(path_.string());
        // The result comes out as one string, "none|" or "store|" and then the message; the first
        // five characters are compared below.
        return std::string(result.store ? "store" : "none") + "|" + result.problem;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text.substr(0, 5), "none|");
    EXPECT_NE(outcome.text.find("the parcel store " + path_.string() + " cannot be written"),
              std::string::npos)
        << outcome.text;
    // Outside the private mounts the folder can be written again, and the parcel is still there.
    EXPECT_EQ(open_store()->recent().size(), 1u);
}

TEST_F(Store, AFullDiskFailsTheRecordWithAMessageAndKeepsWhatWasThere) {
    const std::string folder = path_.parent_path().string();
    fs::create_directories(folder);
    auto outcome = vesk::test::run_with_private_mounts([&] {
        // 256 KiB has room for a new store and SF1 but not for the page of 600 KiB below.
        vesk::test::mount_or_skip("tmpfs", folder, "tmpfs", 0, "size=256k,mode=0700");
        OpenResult result = ParcelStore::open(path_.string());
        if (!result.store) return "open failed: " + result.problem;
        result.store->record(answer("SF1", 100));
        std::string report;
        try {
            // A page that is kept, and larger than the disk.
            result.store->record(answer("SF2", 200, "0", std::string(600 * 1024, 'p')));
            report = "recorded";
        } catch (const StoreError& error) {
            report = error.what();
        }
        // Read after the failure through the same store: the failed record is undone whole, so SF1
        // is the one parcel listed, and the connection still works.
        auto list = result.store->recent();
        return report + "|" + std::to_string(list.size()) + "|" +
               (list.empty() ? "" : list[0].key.number);
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "快递记录 " + path_.string() +
                                " 写不进去：磁盘已满 (the parcel store " + path_.string() +
                                " cannot be written: the disk is full)|1|SF1");
}

}  // namespace
