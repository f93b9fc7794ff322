// Following parcels without a window: the watch asks the sample service about remembered
// parcels and tells a changed state through the application's notification, which a
// notification service of the test's own receives on the test's private session bus.
#include "following/following.h"

#include <giomm/application.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "sample_service/demo_parcels.h"
#include "sample_service/server.h"
#include "settings/keyring.h"
#include "settings/settings.h"
#include "store/parcel_store.h"
#include "store/sqlite_db.h"
#include "support/broken_secret_service.h"
#include "support/gnome_keyring.h"
#include "support/main_loop.h"
#include "support/notification_peer.h"
#include "support/sample_settings.h"
#include "support/scripted_server.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vesk::Following;
using vesk::store::Answered;
using vesk::test::LoopTurns;
using vesk::test::run_for;
using vesk::test::run_until;

// A parcel of the current interface as an earlier check left it, three hours ago.
Answered checked_hours_ago(std::string number, std::string state, std::string words) {
    Answered answer;
    answer.key = {"current", "yuantong", std::move(number)};
    answer.courier_name = "圆通速递";
    answer.outcome.state_code = std::move(state);
    answer.outcome.state_words = std::move(words);
    answer.outcome.page = "<p>earlier page</p>";
    answer.checked = vesk::now_in_seconds() - std::chrono::hours(3);
    return answer;
}

class FollowingTest : public testing::Test {
  protected:
    void SetUp() override {
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
        ASSERT_TRUE(peer_.ready());
        ASSERT_TRUE(app_);
        clicked().reset();
    }

    // What a click asked the application to show.
    static std::optional<std::int64_t>& clicked() {
        static std::optional<std::int64_t> id;
        return id;
    }

    // The application, one for the test process as for the program's.
    static Glib::RefPtr<Gio::Application> application() {
        static const auto app = [] {
            auto made = Gio::Application::create("io.github.vesk.FollowingTest",
                                                 Gio::APPLICATION_NON_UNIQUE);
            if (!made->register_application()) made.reset();
            // What a click asks of the application: the parcel it names.
            if (made)
                made->add_action_with_parameter(
                    "show-parcel", Glib::VARIANT_TYPE_INT64, [](const Glib::VariantBase& target) {
                        clicked() =
                            Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(target).get();
                    });
            return made;
        }();
        return app;
    }
    void TearDown() override {
        following_.reset();
        io_.stop();
        service_thread_.join();
    }

    std::string store_path() const {
        return vesk::test::store_file_in(config_.data_path()).string();
    }

    // The current interface at `address` (the sample service unless a test names another),
    // with the watch on; its key in the file unless `key_in_file` is false (left for a keyring).
    void use_current_with_watch(const std::string& address = {}, bool key_in_file = true) {
        vesk::QuerySettings settings;
        vesk::test::point_at_sample_service(settings,
                                            address.empty() ? service_.base_address() : address);
        if (!key_in_file) settings.Current.Key.clear();
        settings.Parcels.Watch = "true";
        settings.Parcels.WatchMinutes = "30";
        vesk::save_settings(vesk::settings_file_path(), settings);
    }

    // Writes `parcels` to the store; returns their ids in order.
    std::vector<std::int64_t> remember(const std::vector<Answered>& parcels) {
        return vesk::test::remember(store_path(), parcels);
    }

    // Follows the store's parcels, as the application does, once it has read them.
    Following& follow() {
        following_ = std::make_unique<Following>(store_path(), vesk::settings_file_path());
        following_->set_application(app_);
        bool listed = false;
        sigc::connection once = following_->signal_listed().connect(
            [&listed](const std::vector<vesk::store::Parcel>&) { listed = true; });
        following_->signal_store_problem().connect(
            [](const std::string& problem) { ADD_FAILURE() << problem; });
        following_->open();
        EXPECT_TRUE(run_until([&] { return listed; }));
        once.disconnect();
        return *following_;
    }

    std::optional<vesk::store::Parcel> stored(const std::string& number) {
        auto opened = vesk::store::ParcelStore::open(store_path());
        return opened.store->find({"current", "yuantong", number});
    }

    vesk::test::TempConfigHome config_;
    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
    vesk::test::NotificationPeer peer_;
    Glib::RefPtr<Gio::Application> app_ = application();
    std::unique_ptr<Following> following_;
};

TEST_F(FollowingTest, AChangedStateIsToldOnceNamingCourierAndNumberAndAnUnchangedOneNotAtAll) {
    use_current_with_watch();
    const std::string moving(vesk::sample_service::kMovingNumber);  // its first answer: 揽收
    const std::string steady = "YT7459236018824";                   // 在途（干线）, always
    const auto ids = remember({checked_hours_ago(steady, "1002", "在途（干线）"),
                               checked_hours_ago(moving, "0", "在途")});
    follow().restart_watch({10ms, 10ms});

    // Both are checked; only the one whose state moved is told.
    ASSERT_TRUE(run_until([&] {
        const auto a = stored(moving), b = stored(steady);
        return a && b && a->last_checked > vesk::now_in_seconds() - 60s &&
               b->last_checked > vesk::now_in_seconds() - 60s;
    }));
    run_for(500ms);
    ASSERT_EQ(peer_.received().size(), 1u)
        << (peer_.received().empty() ? "nothing" : peer_.received().back().body);
    const auto& notice = peer_.received()[0];
    EXPECT_EQ(notice.summary, "快递状态有变化");
    EXPECT_EQ(notice.body, "圆通速递 " + moving + "：在途 → 揽收");
    EXPECT_EQ(stored(moving)->outcome.state_code, "1");
    // The page it keeps names the courier, as the user's own answer did.
    const std::string page = stored(moving)->outcome.page;
    EXPECT_NE(page.find("<bdi>圆通速递 yuantong</bdi>"), std::string::npos) << page;

    // A click asks the application to show that parcel.
    peer_.click(notice.id);
    ASSERT_TRUE(run_until([&] { return clicked().has_value(); }));
    EXPECT_EQ(*clicked(), ids[1]);
}

// The store's thread is held in a write (the test holds the file's write lock, as a page of
// many megabytes being written would) while the watch's answer waits behind it: the parcel is
// not asked again meanwhile, and its change is told once, once written.
TEST_F(FollowingTest, AnAnswerWaitingToBeWrittenIsNeitherAskedAgainNorToldTwice) {
    use_current_with_watch();
    const std::string moving(vesk::sample_service::kMovingNumber);
    remember({checked_hours_ago(moving, "0", "在途")});
    auto& following = follow();

    vesk::store::Database lock(store_path());
    lock.execute("BEGIN IMMEDIATE");
    following.restart_watch({10ms, 10ms});
    run_for(1s);
    EXPECT_TRUE(peer_.received().empty());
    lock.execute("COMMIT");

    ASSERT_TRUE(run_until([&] { return !peer_.received().empty(); }));
    run_for(500ms);
    ASSERT_EQ(peer_.received().size(), 1u);
    EXPECT_EQ(peer_.received()[0].body, "圆通速递 " + moving + "：在途 → 揽收");
    EXPECT_EQ(stored(moving)->outcome.state_code, "1");
}

// What a notification's click asks of a vesk that it started: the store is not open yet.
TEST_F(FollowingTest, AParcelAskedToBeShownBeforeTheStoreIsOpenIsShown) {
    use_current_with_watch();
    const auto ids = remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    Following following(store_path(), vesk::settings_file_path());
    std::optional<vesk::store::Parcel> opened;
    std::string page;
    following.signal_parcel_opened().connect(
        [&](const vesk::store::Parcel& parcel) { opened = parcel; });
    following.signal_page().connect(
        [&](const std::string& shown, const std::string&, const std::string&) { page = shown; });
    following.show_parcel(ids[0]);
    ASSERT_TRUE(run_until([&] { return !page.empty(); }));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->key.number, "YT7459236018824");
    EXPECT_NE(page.find("<p>earlier page</p>"), std::string::npos) << page;
}

// A press while the store still opens (at once after `vesk NUMBER`, or a store another program
// holds) asks the service and blames nothing; what became of the store is said once, when its
// opening ends.
TEST_F(FollowingTest, APressWhileTheStoreOpensAsksAndOnlyTheOpeningsOutcomeIsSaid) {
    use_current_with_watch();
    std::filesystem::create_directories(std::filesystem::path(store_path()).parent_path());
    std::ofstream(store_path()).flush();
    auto holder = std::make_unique<vesk::store::Database>(store_path());
    holder->execute("BEGIN EXCLUSIVE");

    Following following(store_path(), vesk::settings_file_path());
    std::vector<std::string> problems;
    following.signal_store_problem().connect(
        [&](const std::string& problem) { problems.push_back(problem); });
    following.open();
    vesk::AskedParcel asked{"current", "yuantong", "YT7459236018824"};
    EXPECT_FALSE(following.keep_within_half_hour(asked));
    run_for(50ms);
    EXPECT_TRUE(problems.empty()) << problems[0];
    ASSERT_TRUE(run_until([&] { return !problems.empty(); }, 20s));
    EXPECT_NE(problems[0].find("is held by another program"), std::string::npos) << problems[0];
    holder.reset();
}

TEST_F(FollowingTest, AFailedCheckWaitsItsIntervalLikeAnAnsweredOne) {
    vesk::test::ScriptedServer failing(
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
    use_current_with_watch(failing.base_address());
    remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    auto& following = follow();
    following.restart_watch({10ms, 10ms});

    ASSERT_TRUE(run_until([&] { return !failing.requests().empty(); }));
    ASSERT_TRUE(run_until([&] { return following.watch().next_check().has_value(); }));
    const auto asked = failing.requests().size();
    run_for(1s);
    EXPECT_EQ(failing.requests().size(), asked);
    const auto at = following.watch().next_check();
    ASSERT_TRUE(at);
    EXPECT_GE(*at - std::chrono::steady_clock::now(), 29min);
    EXPECT_TRUE(peer_.received().empty());
}

// The key of a check is left for a keyring that never answers: the watch's loop (the window's,
// or the background vesk's) keeps running while the keyring has its 2 s, and the check still
// ends: nothing is sent without the key, and the parcel waits its interval.
TEST_F(FollowingTest, ACheckWhoseKeyringNeverAnswersHoldsNeitherTheLoopNorTheNextCheck) {
    vesk::test::ScriptedServer service({"HTTP/1.1 500 Internal Server Error\r\n\r\n"});
    use_current_with_watch(service.base_address(), false);
    remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    auto& following = follow();
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);

    LoopTurns turns;
    following.restart_watch({10ms, 10ms});
    ASSERT_TRUE(turns.run_until([&] { return keyring.calls() > 0; }));
    ASSERT_TRUE(turns.run_until([&] {
        const auto at = following.watch().next_check();
        return at && *at - std::chrono::steady_clock::now() > 29min;
    }));
    EXPECT_LT(turns.longest_gap(), 500ms);
    EXPECT_FALSE(following.watch().checking());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(peer_.received().empty());
}

// The watch is stopped and started again while a check waits for a silent keyring: the read
// that comes back for the stopped round must not end the new round's check, still waiting for
// its own read; the round ends once that one has come back.
TEST_F(FollowingTest, AReadForAStoppedRoundLeavesTheNewRoundsCheckRunning) {
    vesk::test::ScriptedServer service({"HTTP/1.1 500 Internal Server Error\r\n\r\n"});
    use_current_with_watch(service.base_address(), false);
    remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    auto& following = follow();
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);
    following.restart_watch({10ms, 10ms});
    ASSERT_TRUE(run_until([&] { return keyring.calls() > 0; }));
    ASSERT_TRUE(following.watch().checking());

    auto options = following.options();
    options.watch = false;
    following.set_options(options);
    options.watch = true;
    following.set_options(options);
    ASSERT_TRUE(run_until([&] { return following.watch().checking(); }, 1s));
    const auto calls = keyring.calls();
    // The first read comes back within its 2 s; the second, made after it, is still waiting.
    ASSERT_TRUE(run_until([&] { return keyring.calls() > calls; }, 5s));
    run_for(100ms);
    EXPECT_TRUE(following.watch().checking());
    ASSERT_TRUE(run_until([&] { return !following.watch().checking(); }, 5s));
    const auto at = following.watch().next_check();
    ASSERT_TRUE(at);
    EXPECT_GE(*at - std::chrono::steady_clock::now(), 29min);
    EXPECT_TRUE(service.requests().empty());
}

// 全部刷新 with its key left for a keyring that never answers: the press returns at once, the
// loop keeps turning while the keyring has its 2 s, a second press meanwhile starts nothing,
// and the round ends with the keyring's message, asking nothing.
TEST_F(FollowingTest, RefreshingAllWithAKeyringThatNeverAnswersHoldsNotTheLoopAndSaysSo) {
    vesk::test::ScriptedServer service({"HTTP/1.1 500 Internal Server Error\r\n\r\n"});
    use_current_with_watch(service.base_address(), false);
    remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    auto& following = follow();
    vesk::test::BrokenSecretService keyring(vesk::test::BrokenSecretService::Answers::never);
    std::vector<vesk::RefreshProgress> told;
    following.signal_refresh().connect(
        [&told](const vesk::RefreshProgress& progress) { told.push_back(progress); });

    LoopTurns turns;
    following.refresh_all();
    turns.turned();
    EXPECT_TRUE(following.refreshing());
    ASSERT_TRUE(turns.run_until([&] { return keyring.calls() > 0; }));
    // libsecret sends its first calls together; the round's read then waits out its 2 s.
    turns.run_until([] { return false; }, 300ms);
    const auto calls = keyring.calls();
    following.refresh_all();
    ASSERT_TRUE(turns.run_until([&] { return !following.refreshing(); }, 5s));
    EXPECT_LT(turns.longest_gap(), 500ms);
    run_for(100ms);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].finished);
    EXPECT_EQ(told[0].problem, vesk::messages::kKeyringSilent);
    EXPECT_EQ(told[0].asked, 0u);
    EXPECT_EQ(vesk::refresh_progress_text(told[0]), "");
    EXPECT_EQ(keyring.calls(), calls);
    EXPECT_TRUE(service.requests().empty());
}

// A round cancelled, or whose Following went, while its settings are read from a real keyring;
// the settings are changed and a round started at once: only the new round's read is heard,
// and the new round asks once, at the new address.
struct LeftRoundCase {
    const char* name;
    bool cancelled;  // else the Following goes, and a new one starts the round
};

void PrintTo(const LeftRoundCase& row, std::ostream* out) {
    *out << row.name;
}

class RefreshLeftWhileItsReadIsOut : public FollowingTest,
                                     public testing::WithParamInterface<LeftRoundCase> {};

TEST_P(RefreshLeftWhileItsReadIsOut, OnlyTheNewRoundsReadAsks) {
    vesk::test::GnomeKeyring keyring;
    ASSERT_EQ(keyring.start(), "");
    ASSERT_TRUE(run_until([] { return vesk::keyring_available(); }));
    vesk::test::ScriptedServer left({"HTTP/1.1 500 Internal Server Error\r\n\r\n"});
    vesk::test::ScriptedServer service({"HTTP/1.1 500 Internal Server Error\r\n\r\n"});
    use_current_with_watch(left.base_address());  // the key goes to the keyring
    remember({checked_hours_ago("YT7459236018824", "1002", "在途（干线）")});
    std::vector<vesk::RefreshProgress> told;
    const auto tell = [&told](const vesk::RefreshProgress& progress) { told.push_back(progress); };
    auto& following = follow();
    std::optional<vesk::RefreshAll> own;
    if (GetParam().cancelled) {
        own.emplace(following.parcels(), vesk::settings_file_path(), nullptr, tell);
        own->start();
        ASSERT_TRUE(own->running());
        own->cancel();
        use_current_with_watch(service.base_address());
        own->start();
    } else {
        following.refresh_all();
        ASSERT_TRUE(following.refreshing());
        following_.reset();
        use_current_with_watch(service.base_address());
        auto& again = follow();
        again.signal_refresh().connect(tell);
        again.refresh_all();
    }
    ASSERT_TRUE(run_until([&] { return own ? !own->running() : !following_->refreshing(); }));
    run_for(500ms);  // time enough for a read left behind, had it been handed on
    // Its start ("正在刷新 1/1") and its end.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].finished);
    EXPECT_EQ(told[1].problem, "");
    EXPECT_EQ(told[1].total, 1u);
    EXPECT_TRUE(left.requests().empty());
    EXPECT_EQ(service.requests().size(), 1u);
}

const LeftRoundCase kLeftRoundCases[] = {{"Cancelled", true}, {"FollowingGone", false}};

INSTANTIATE_TEST_SUITE_P(Rounds, RefreshLeftWhileItsReadIsOut, testing::ValuesIn(kLeftRoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
