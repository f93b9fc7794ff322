// The program's command line, as a terminal or a script uses it: the real build/vesk, started
// without a display, against the sample service on 127.0.0.1.
#include <glib.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/print_answer.h"
#include "sample_service/server.h"
#include "settings/settings.h"
#include "store/parcel_store.h"
#include "support/sample_settings.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"

namespace {

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args` and no display, its settings in `config_home` and its parcel
// store in `data_home`.
Finished run_program(const std::vector<std::string>& args, const std::string& config_home,
                     const std::string& data_home) {
    std::vector<char*> argv{const_cast<char*>(VESK_PROGRAM)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    gchar** env = g_get_environ();
    env = g_environ_unsetenv(env, "DISPLAY");
    env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", config_home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", data_home.c_str(), TRUE);
    Finished run;
    gchar *out = nullptr, *err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      &out, &err, &wait_status, &error);
    g_strfreev(env);
    if (!spawned) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return run;
    }
    run.out = out;
    run.err = err;
    g_free(out);
    g_free(err);
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    return run;
}

class CommandLineTest : public testing::Test {
  protected:
    void SetUp() override {
        service_.listen(0);
        service_thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        io_.stop();
        service_thread_.join();
    }

    void use_current(const std::string& base, const std::string& phone) {
        vesk::QuerySettings settings;
        vesk::test::point_at_sample_service(settings, base);
        settings.Current.Phone = phone;
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    Finished vesk(const std::vector<std::string>& args) {
        return run_program(args, config_.path().string(), data_->path().string());
    }
    // A store of parcels that holds none.
    void forget_parcels() { data_ = std::make_unique<vesk::test::TempDir>(); }

    vesk::test::TempConfigHome config_;
    std::unique_ptr<vesk::test::TempDir> data_ = std::make_unique<vesk::test::TempDir>();
    boost::asio::io_context io_;
    vesk::sample_service::SampleService service_{io_, ""};
    std::thread service_thread_;
};

TEST_F(CommandLineTest, PrintsTheStateAndTheEventsNewestFirstWithoutADisplay) {
    use_current(service_.base_address(), "5621");
    const Finished run = vesk({"--print", "SF1402857369145"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "SF1402857369145  顺丰速运 shunfeng  出发地 广东 深圳市 → 当前所在 上海 上海市 → "
              "目的地 上海 上海市\n"
              "已签收（代签）\n"
              "2024-05-17 11:18:27  【上海市】快件已签收，签收人：前台。感谢使用顺丰\n"
              "2024-05-17 09:41:05  【上海市】快件交给 陈师傅，正在派送途中\n"
              "2024-05-17 07:12:36  【上海市】快件已到达 上海虹桥集散中心\n"
              "2024-05-16 23:58:44  【深圳市】快件已发车，发往 上海虹桥集散中心\n"
              "2024-05-16 20:30:02  【深圳市】快件已到达 深圳宝安集散中心\n"
              "2024-05-16 17:45:19  【深圳市】顺丰速运 已收取快件\n");
    EXPECT_EQ(run.err, "");

    const Finished json = vesk({"--print", "--json", "--courier", "SHENTONG", "773248605012"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto answer = boost::json::parse(json.out).as_object();
    EXPECT_EQ(answer.at("state_words").as_string(), "已签收（本人签收）");
    EXPECT_EQ(answer.at("courier").at("code").as_string(), "shentong");
    EXPECT_EQ(answer.at("courier").at("recognised").as_bool(), false);
    EXPECT_EQ(answer.at("events").as_array().size(), 6u);
    EXPECT_EQ(answer.at("kept").as_bool(), false);
    // A courier given by its code is named as the courier list beside the program names it,
    // on the terminal, in the parcel's row and on its page.
    EXPECT_EQ(answer.at("courier").at("name").as_string(), "申通");
    auto opened = vesk::store::ParcelStore::open(vesk::test::store_file_in(data_->path()).string());
    ASSERT_TRUE(opened.store) << opened.problem;
    const auto parcel = opened.store->find({"current", "shentong", "773248605012"});
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->courier_name, "申通");
    EXPECT_NE(parcel->outcome.page.find("<bdi>申通 shentong</bdi>"), std::string::npos);
}

// A try of the number under the recognition's first guess brought nothing; the courier named
// next answers. The store keeps that one alone, so that the list and the watch see it only.
TEST_F(CommandLineTest, TheCourierThatAnsweredTakesThePlaceOfTheTryThatDidNot) {
    use_current(service_.base_address(), "5621");
    const auto store_path = vesk::test::store_file_in(data_->path()).string();
    {
        auto opened = vesk::store::ParcelStore::open(store_path);
        ASSERT_TRUE(opened.store) << opened.problem;
        vesk::store::Answered nothing;
        nothing.key = {"current", "tiantian", "820461739502"};
        nothing.courier_name = "天天快递";
        nothing.checked = vesk::store::Seconds(std::chrono::seconds(1'700'000'000));
        opened.store->record(nothing);
    }
    const Finished guessed = vesk({"--print", "820461739502"});
    EXPECT_EQ(guessed.status, 1) << guessed.err;
    const Finished named = vesk({"--print", "--courier", "huitongkuaidi", "820461739502"});
    ASSERT_EQ(named.status, 0) << named.err;
    auto opened = vesk::store::ParcelStore::open(store_path);
    ASSERT_TRUE(opened.store) << opened.problem;
    const auto parcels = opened.store->recent();
    ASSERT_EQ(parcels.size(), 1u);
    EXPECT_EQ(parcels[0].key.courier_code, "huitongkuaidi");
    EXPECT_EQ(parcels[0].outcome.state_code, "5");
}

TEST_F(CommandLineTest, ExitStatusSaysAnswerFailureOrUsageAndTheKeyIsNeverInAMessage) {
    use_current(service_.base_address(), "");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;  // what the message must hold
    };
    const Case cases[] = {
        {{"--version"}, 0, ""},
        {{"--print", "--phone", "5621", "SF1402857369145"}, 0, ""},
        {{"--print", "312874650193"}, 0, "也可能是 申通快递 shentong"},
        // 顺丰 without a phone is refused by the courier: nothing sent, the way to give it.
        {{"--print", "SF1402857369145"}, 1, "--phone"},
        // The terminal's way to name a courier, not the window's.
        {{"--print", "000000000000"},
         1,
         "请用 --courier 指定快递公司后再查 (No courier was recognised for this number: name it "
         "with --courier CODE)"},
        {{"--print", "820461739502"}, 1, "天天快递 tiantian，可能不对，可用 --courier 指定另一家"},
        {{"--print", "7732-4"}, 2, "6 到 32 位"},
        {{"--print"}, 2, "which tracking number"},
        {{"--json", "773248605012"}, 2, "--json goes with --print"},
        {{"--force", "773248605012"}, 2, "--force goes with --print"},
        // The terminal's words: Chinese, then English, and the way to the options.
        {{"773248605012", "78631405927361"},
         2,
         "vesk: 一次只查一个快递单号，这里给了 2 个 (one tracking number at a time, not 2)\n"
         "用法见 vesk --help (see vesk --help)\n"},
        {{"--courier", "shen;tong", "773248605012"}, 2, "courier code"},
        {{"--phone", "12", "--print", "773248605012"}, 2, "--phone takes"},
        {{"--phone", "5621", "SF1402857369145"}, 2, "--phone goes with --print"},
        {{"--no-such-option"}, 2, "--no-such-option)\n用法见 vesk --help (see vesk --help)\n"},
        {{"--quit", "773248605012"}, 2, "--quit goes alone"},
        // After --, a word that starts with a dash is the number (a hyphen in it is dropped).
        {{"--print", "--", "-773248605012"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        forget_parcels();  // each row asks the service
        const Finished run = vesk(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(vesk::sample_service::kDemoKey), std::string::npos) << run.err;
    }
    EXPECT_EQ(vesk({"--version"}).out, "vesk 1.0\n");
    EXPECT_NE(vesk({"--help"}).out.find("--print"), std::string::npos);

    // A service that cannot be reached: a failure, and the key (also in the recognition's
    // address) is not in what is said about it.
    use_current("http://127.0.0.1:9", "");
    forget_parcels();
    const Finished unreachable = vesk({"--print", "773248605012"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_FALSE(unreachable.err.empty());
    EXPECT_EQ(unreachable.err.find(vesk::sample_service::kDemoKey), std::string::npos)
        << unreachable.err;
}

// What is missing for a query or a window is said in the terminal's words, naming the file
// or the display, never in GTK's.
TEST_F(CommandLineTest, WithoutSettingsOrADisplayItSaysWhatIsMissing) {
    const std::string path = vesk::settings_file_path();
    const Finished no_settings = vesk({"--print", "773248605012"});
    EXPECT_EQ(no_settings.status, 1);
    EXPECT_EQ(no_settings.err, "vesk: 没有设置文件 " + path +
                                   "：--print 用实时查询接口，请先在窗口的设置中填写它 (there is "
                                   "no settings file " +
                                   path +
                                   ": --print asks the current interface; fill it in the "
                                   "window's settings first)\n");
    vesk::QuerySettings classic;
    vesk::save_settings(path, classic);
    EXPECT_NE(vesk({"--print", "773248605012"}).err.find("设置文件 " + path + " 选的是经典接口"),
              std::string::npos);

    const Finished no_display = vesk({"773248605012"});
    EXPECT_EQ(no_display.status, 1);
    EXPECT_EQ(no_display.err,
              "vesk: 没有可用的显示（DISPLAY 未设置），窗口无法打开；不开窗口可用 vesk --print "
              "单号 查询 (no display to open the window on: DISPLAY is not set; without a window, "
              "use vesk --print NUMBER)\n");
}

TEST_F(CommandLineTest, WithinTheHalfHourTheKeptAnswerIsPrintedAndTheParcelKeepsItsPhone) {
    use_current(service_.base_address(), "");
    const auto first = vesk({"--print", "--phone", "5621", "SF1402857369145"});
    ASSERT_EQ(first.status, 0) << first.err;

    // The service is gone; the parcel was asked a moment ago: its kept answer, nothing sent.
    use_current("http://127.0.0.1:9", "");
    const auto again = vesk({"--print", "SF1402857369145"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(again.err.find("半小时内再查可能被锁定，这次没有再问；加 --force 仍然查询"),
              std::string::npos)
        << again.err;
    // As JSON: the keys of a fresh answer, all its events, and the mark of the kept one.
    use_current(service_.base_address(), "");
    const auto asked = vesk({"--print", "--json", "SF1402857369145", "--force"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    use_current("http://127.0.0.1:9", "");
    const auto kept_json = vesk({"--print", "--json", "SF1402857369145"});
    ASSERT_EQ(kept_json.status, 0) << kept_json.err;
    const auto kept = boost::json::parse(kept_json.out).as_object();
    auto fresh = boost::json::parse(asked.out).as_object();
    EXPECT_EQ(kept.at("kept").as_bool(), true);
    EXPECT_GT(kept.at("kept_from").as_int64(), 0);
    fresh.erase("kept");
    auto same = kept;
    same.erase("kept");
    same.erase("kept_from");
    EXPECT_EQ(same, fresh);
    EXPECT_EQ(kept.at("events").as_array().size(), 6u);
    // --force asks within the half hour all the same: the service is gone, so it fails.
    const auto forced = vesk({"--print", "--force", "SF1402857369145"});
    EXPECT_EQ(forced.status, 1) << forced.out;
    EXPECT_EQ(forced.out, "");

    // An hour later it is asked again, with the phone given for it before.
    {
        auto opened =
            vesk::store::ParcelStore::open(vesk::test::store_file_in(data_->path()).string());
        ASSERT_TRUE(opened.store) << opened.problem;
        auto parcel = opened.store->find({"current", "shunfeng", "SF1402857369145"});
        ASSERT_TRUE(parcel);
        EXPECT_EQ(parcel->phone, "5621");
        vesk::store::Answered older{parcel->key, parcel->courier_name, "", parcel->outcome,
                                    parcel->last_checked - std::chrono::hours(1)};
        opened.store->record(older);
    }
    use_current(service_.base_address(), "");
    const auto later = vesk({"--print", "SF1402857369145"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_NE(later.out.find("2024-05-16 17:45:19  【深圳市】顺丰速运 已收取快件"),
              std::string::npos)
        << later.out;
}

TEST_F(CommandLineTest, ListsTheFollowedParcelsWithTheirNamesOnTheirWayFirst) {
    const auto store_path = vesk::test::store_file_in(data_->path());
    // No parcel asked yet: an empty list, and no store made for it.
    const auto none = vesk({"--list"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("还没有记住的快递"), std::string::npos) << none.err;
    EXPECT_EQ(vesk({"--list", "--json"}).out, "[]\n");
    EXPECT_FALSE(std::filesystem::exists(store_path));

    use_current(service_.base_address(), "");
    ASSERT_EQ(vesk({"--print", "--phone", "5621", "SF1402857369145"}).status, 0);
    ASSERT_EQ(vesk({"--print", "YT7459236018824"}).status, 0);
    {
        auto opened = vesk::store::ParcelStore::open(store_path.string());
        ASSERT_TRUE(opened.store) << opened.problem;
        const auto sf = opened.store->find({"current", "shunfeng", "SF1402857369145"});
        ASSERT_TRUE(sf);
        opened.store->set_name(sf->id, "妈妈的鞋\u202E");
    }
    const auto listed = vesk({"--list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    // 圆通 is on its way, so it comes before 顺丰, delivered, though 顺丰 was asked first.
    const auto yt = listed.out.find("YT7459236018824  圆通速递  在途（干线）  上次查询 ");
    const auto sf =
        listed.out.find("妈妈的鞋  SF1402857369145  顺丰速运  已签收（代签）  上次查询 ");
    EXPECT_NE(yt, std::string::npos) << listed.out;
    EXPECT_NE(sf, std::string::npos) << listed.out;
    EXPECT_LT(yt, sf) << listed.out;
    EXPECT_NE(
        listed.out.find("（刚刚）\n    2024-05-17 11:18:27  【上海市】快件已签收，签收人：前台。"
                        "感谢使用顺丰\n"),
        std::string::npos)
        << listed.out;

    const auto json = vesk({"--list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto parcels = boost::json::parse(json.out).as_array();
    ASSERT_EQ(parcels.size(), 2u);
    EXPECT_EQ(parcels[0].at("number").as_string(), "YT7459236018824");
    EXPECT_EQ(parcels[0].at("name").as_string(), "");
    const auto& named = parcels[1].as_object();
    EXPECT_EQ(named.at("name").as_string(), "妈妈的鞋");
    EXPECT_EQ(named.at("courier").at("code").as_string(), "shunfeng");
    EXPECT_EQ(named.at("courier").at("name").as_string(), "顺丰速运");
    EXPECT_EQ(named.at("state_words").as_string(), "已签收（代签）");
    EXPECT_EQ(named.at("latest_event").at("time").as_string(), "2024-05-17 11:18:27");
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_NEAR(static_cast<double>(named.at("last_asked").as_int64()), double(now), 60.0);

    // --print names the parcel too, first.
    const auto printed = vesk({"--print", "SF1402857369145"});
    EXPECT_EQ(printed.out.rfind("妈妈的鞋  SF1402857369145  顺丰速运 shunfeng  出发地", 0), 0u)
        << printed.out;
    const auto printed_json = vesk({"--print", "--json", "SF1402857369145"});
    EXPECT_EQ(boost::json::parse(printed_json.out).at("name").as_string(), "妈妈的鞋");

    for (const auto& wrong : std::vector<std::vector<std::string>>{
             {"--list", "SF1402857369145"}, {"--list", "--print", "SF1402857369145"}}) {
        const auto refused = vesk(wrong);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--list"), std::string::npos) << refused.err;
    }
}

// What --print writes comes from the service: no control character of it reaches the
// terminal, where it could move the cursor, retitle the window or reorder the line.
TEST(PrintedAnswer, ControlCharactersOfTheServiceAreShownInert) {
    vesk::CurrentResult result;
    result.number = "773248605012";
    result.courier = {"申通快递", "shentong"};
    result.answer.state = "3";
    result.answer.events = {
        {"2024-05-08 13:26:09",
         "签收\x1b]0;owned\x07 人：\xC2\x9B"
         "31m本人\u202E反\nnext",
         {},
         {},
         {}},
    };
    EXPECT_EQ(vesk::answer_lines(result),
              "773248605012  申通快递 shentong\n"
              "已签收\n"
              "2024-05-08 13:26:09  签收\uFFFD]0;owned\uFFFD 人：\uFFFD31m本人反 next\n");
    const std::string json = vesk::answer_json(result);
    EXPECT_NE(json.find(R"("context":"签收\u001b]0;owned\u0007 人：\u009B31m本人\u202E反\nnext")"),
              std::string::npos)
        << json;
    EXPECT_EQ(boost::json::parse(json).at("events").at(0).at("context").as_string(),
              result.answer.events[0].context);
}

// The edges of what --json writes as \uXXXX: DEL and the C1 controls up to U+009F, and the
// marks that reorder a line; the characters beside them are written as they are.
TEST(PrintedAnswer, JsonEscapesExactlyTheControlsAndReorderingMarks) {
    struct Case {
        const char* character;
        const char* written;
    };
    const Case cases[] = {
        {"\x7F", "\\u007F"},
        {"\u0080", "\\u0080"},
        {"\u009F", "\\u009F"},
        {"\u00A0", "\u00A0"},
        {"~", "~"},
        {"\u2029", "\\u2029"},
        {"\u202E", "\\u202E"},
        {"\u202F", "\u202F"},
        {"\u2069", "\\u2069"},
        {"\u206A", "\u206A"},
        {"\u061C", "\\u061C"},
        {"\u200F", "\\u200F"},
    };
    for (const auto& c : cases) {
        vesk::CurrentResult result;
        result.number = "773248605012";
        result.answer.state = "3";
        result.answer.events = {
            {"2024-05-08 13:26:09", std::string("a") + c.character + "b", {}, {}, {}}};
        const std::string json = vesk::answer_json(result);
        EXPECT_NE(json.find(std::string("\"context\":\"a") + c.written + "b\""), std::string::npos)
            << c.written << " in " << json;
    }
}

}  // namespace
