// The pane's list of remembered parcels in the real window, as its user meets it: the rows and
// their order, the folded row of parcels delivered long ago, names given in place, the row's
// menu and keys, the way back from a page, and columns that fit their texts at larger text.
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/entry.h>
#include <gtkmm/settings.h>
#include <gtkmm/treeview.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.h"
#include "courier/courier_box.h"
#include "dialogs/error_box.h"
#include "settings/settings.h"
#include "shell/main.h"
#include "store/parcel_store.h"
#include "support/gtk_test.h"
#include "support/main_window.h"
#include "support/scripted_server.h"
#include "support/stored_parcels.h"
#include "support/temp_dir.h"
#include "support/web_view_test.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using vesk::test::error_box_text;
using vesk::test::error_boxes;
using vesk::test::give_keyboard_focus;
using vesk::test::run_until;
using vesk::test::send_key;

vesk::store::Answered parcel(std::string number, std::string courier, std::string state,
                             std::string words, std::string event, int hours) {
    vesk::store::Answered answer;
    answer.key = {"current", "shunfeng", std::move(number)};
    answer.courier_name = std::move(courier);
    answer.outcome = {std::move(state),
                      std::move(words),
                      std::move(event),
                      "2026-12-24 10:00:00",
                      "<html><body><p>page of " + answer.key.number + "</p></body></html>",
                      ""};
    answer.checked = vesk::test::ago(std::chrono::hours(hours));
    return answer;
}

class ParcelListWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        couriers_.write("com.txt", "顺丰速运|shunfeng\n");
        // No service: nothing here asks one.
        vesk::QuerySettings settings{"http://127.0.0.1:9", "0123456789abcdef"};
        vesk::save_settings(vesk::settings_file_path(), settings);
    }
    void TearDown() override {
        for (auto* box : error_boxes()) box->hide();
        window_.reset();
        if (saved_dpi_)
            g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", saved_dpi_, nullptr);
    }

    fs::path store_path() const { return vesk::test::store_file_in(config_.data_path()); }
    std::unique_ptr<vesk::store::ParcelStore> open_store() {
        return vesk::test::open_store(store_path());
    }
    void remember(const std::vector<vesk::store::Answered>& answers) {
        vesk::test::remember(store_path(), answers);
    }
    // The ten parcels of a week: on their way, delivered lately, and delivered long ago.
    void remember_a_week() {
        remember({
            parcel("SF1000000000001", "顺丰速运", "3", "已签收", "已签收，签收人：前台", 200),
            parcel("SF1000000000002", "顺丰速运", "0", "在途", "【广州市】已离开 广州转运中心", 5),
            parcel("SF1000000000003", "顺丰速运", "5", "派件中",
                   "【南京市】快件交给 陈师傅，正在派送途中，请保持电话畅通，派送员电话 "
                   "139****0476，预计今天送达",
                   1),
            parcel("SF1000000000004", "顺丰速运", "301", "已签收（本人签收）", "本人签收", 30),
            parcel("SF1000000000005", "顺丰速运", "3", "已签收", "驿站代收", 400),
            parcel("SF1000000000006", "顺丰速运", "1", "揽收", "已揽收", 3),
            parcel("SF1000000000007", "顺丰速运", "2", "疑难", "地址不详", 50),
            parcel("SF1000000000008", "顺丰速运", "3", "已签收", "门卫代收", 170),
            parcel("SF1000000000009", "顺丰速运", "0", "在途", "到达成都", 24),
            parcel("SF1000000000010", "顺丰速运", "14", "拒签", "收件人拒签", 8),
        });
    }
    TfMain& open_window(std::size_t parcels_listed, int dpi = 0) {
        if (dpi) {
            g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &saved_dpi_, nullptr);
            g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
        }
        vesk::test::open_main_window(window_, couriers_.path());
        window_->open_parcel_store();
        EXPECT_TRUE(run_until([&] {
            return window_->parcel_list().known() &&
                   window_->parcel_list().size() == parcels_listed;
        }));
        return *window_;
    }
    Gtk::TreeView& list() { return window_->result_stand_in().parcel_view(); }
    const vesk::ParcelList::Columns& columns() { return window_->parcel_list().columns(); }
    // The rows as listed, top level and the open folded row's: title | event.
    std::vector<std::string> rows() {
        std::vector<std::string> shown;
        const auto add = [&](const Gtk::TreeModel::Row& row) {
            shown.push_back(Glib::ustring(row[columns().title]).raw() + " | " +
                            Glib::ustring(row[columns().event]).raw());
        };
        for (const auto& row : window_->parcel_list().model()->children()) {
            add(row);
            if (list().row_expanded(window_->parcel_list().model()->get_path(row)))
                for (const auto& child : row.children()) add(child);
        }
        return shown;
    }
    void focus_row(const char* path) {
        give_keyboard_focus(*window_);
        list().grab_focus();
        list().set_cursor(Gtk::TreeModel::Path(path));
    }
    std::string page_text(const std::string& script) {
        return vesk::test::evaluate_javascript(window_->webpage, script);
    }

    vesk::test::TempConfigHome config_;
    vesk::test::TempDir couriers_;
    std::unique_ptr<TfMain> window_;
    int saved_dpi_ = 0;
};

TEST_F(ParcelListWindowTest, ParcelsOnTheirWayComeFirstAndThoseDeliveredLongAgoFoldIntoOneRow) {
    remember_a_week();
    open_window(10);
    const std::vector<std::string> expected{
        "SF1000000000003 | 【南京市】快件交给 陈师傅，正在派送途中，请保持电话畅通，派送员电话 "
        "139****0476，预计今天送达",
        "SF1000000000006 | 已揽收",
        "SF1000000000002 | 【广州市】已离开 广州转运中心",
        "SF1000000000010 | 收件人拒签",
        "SF1000000000009 | 到达成都",
        "SF1000000000007 | 地址不详",
        "SF1000000000004 | 本人签收",
        "已签收 3 件 | ",
    };
    EXPECT_EQ(rows(), expected);

    // Enter opens the folded row, under it the delivered parcels the most recent first; a
    // click closes it again.
    focus_row("7");
    send_key(*window_, GDK_KEY_Return);
    auto open = expected;
    open.insert(open.end(), {"SF1000000000008 | 门卫代收", "SF1000000000001 | 已签收，签收人：前台",
                             "SF1000000000005 | 驿站代收"});
    EXPECT_EQ(rows(), open);
    vesk::test::run_for(100ms);  // laid out, as the user sees it before clicking
    Gdk::Rectangle cell;
    list().get_cell_area(Gtk::TreeModel::Path("7"), *list().get_column(2), cell);
    vesk::test::send_click(list().get_bin_window()->gobj(), cell.get_x() + 4,
                           cell.get_y() + cell.get_height() / 2, 1);
    EXPECT_EQ(rows(), expected);
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();

    // The latest event is cut to the row; a screen reader hears the row under the cursor whole.
    focus_row("0");
    const std::string description = list().get_accessible()->get_description();
    EXPECT_NE(description.find("SF1000000000003，顺丰速运，派件中，2026-12-24 10:00:00  【南京市】"
                               "快件交给 陈师傅，正在派送途中，请保持电话畅通，派送员电话 "
                               "139****0476，预计今天送达，上次查询 1 小时前"),
              std::string::npos)
        << description;

    // A new answer puts its parcel in its place: delivered now, it goes after those on their way.
    auto store = open_store();
    auto delivered = parcel("SF1000000000006", "顺丰速运", "3", "已签收", "本人签收", 0);
    window_->parcel_list().put(*store->get(store->record(delivered)));
    EXPECT_EQ(rows().at(5), "SF1000000000006 | 本人签收");
    EXPECT_EQ(rows().at(6), "SF1000000000004 | 本人签收");
}

TEST_F(ParcelListWindowTest, F2NamesAParcelInPlaceEnterKeepsItAndEscapeLeavesIt) {
    remember_a_week();
    open_window(10);
    auto& pane = window_->result_stand_in();
    focus_row("1");
    send_key(*window_, GDK_KEY_F2);
    auto* entry = dynamic_cast<Gtk::Entry*>(window_->get_focus());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_text(), "");  // no name yet: not the number
    entry->set_text("妈妈的鞋");
    send_key(*window_, GDK_KEY_Return);
    auto store = open_store();
    ASSERT_TRUE(run_until([&] {
        return store->find({"current", "shunfeng", "SF1000000000006"})->name == "妈妈的鞋";
    }));
    ASSERT_TRUE(run_until([&] { return rows().at(1) == "妈妈的鞋 | 已揽收"; })) << rows().at(1);
    EXPECT_TRUE(list().is_focus());
    const auto numbers = window_->number_list().rows();
    EXPECT_NE(
        std::find(numbers.begin(), numbers.end(), "SF1000000000006 — 妈妈的鞋 — 顺丰速运 — 揽收"),
        numbers.end());

    // Editing again starts from the name; Escape leaves it as it was.
    send_key(*window_, GDK_KEY_F2);
    entry = dynamic_cast<Gtk::Entry*>(window_->get_focus());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_text(), "妈妈的鞋");
    EXPECT_EQ(entry->get_max_length(), 40);
    entry->set_text("别的名字");
    send_key(*window_, GDK_KEY_Escape);
    vesk::test::run_for(200ms);
    EXPECT_EQ(rows().at(1), "妈妈的鞋 | 已揽收");
    EXPECT_EQ(store->find({"current", "shunfeng", "SF1000000000006"})->name, "妈妈的鞋");

    // The row's menu, from the keyboard (Shift+F10 here; the Menu key does the same).
    // A menu needs the pointer and keyboard, which another program on the display may hold
    // for a moment: the key is pressed again until it opens.
    auto& menu = pane.row_menu();
    for (int tries = 0; tries < 50 && !menu.get_visible(); ++tries) {
        send_key(*window_, GDK_KEY_F10, GDK_SHIFT_MASK);
        vesk::test::run_for(100ms);
    }
    ASSERT_TRUE(menu.get_visible());
    std::vector<std::string> items;
    for (auto* item : menu.get_children())
        items.push_back(dynamic_cast<Gtk::MenuItem*>(item)->get_label());
    EXPECT_EQ(items, (std::vector<std::string>{"查询", "复制单号", "重命名…", "删除"}));
    menu.popdown();

    // Ctrl+C copies the number, whatever the row shows.
    send_key(*window_, GDK_KEY_c, GDK_CONTROL_MASK);
    EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "SF1000000000006");

    // 重命名… in the menu edits the name too; an emptied name gives the number back.
    dynamic_cast<Gtk::MenuItem*>(menu.get_children().at(2))->activate();
    ASSERT_TRUE(run_until([&] { return dynamic_cast<Gtk::Entry*>(window_->get_focus()); }));
    dynamic_cast<Gtk::Entry*>(window_->get_focus())->set_text("  ");
    send_key(*window_, GDK_KEY_Return);
    ASSERT_TRUE(run_until([&] { return rows().at(1) == "SF1000000000006 | 已揽收"; }));
    EXPECT_EQ(store->find({"current", "shunfeng", "SF1000000000006"})->name, "");

    // 删除 in the menu forgets the parcel under the cursor, name and all.
    store->set_name(store->find({"current", "shunfeng", "SF1000000000006"})->id, "旧名字");
    dynamic_cast<Gtk::MenuItem*>(menu.get_children().at(3))->activate();
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 9u; }));
    EXPECT_FALSE(store->find({"current", "shunfeng", "SF1000000000006"}));
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();
}

TEST_F(ParcelListWindowTest, EveryPageShownLeadsBackToTheListAndNamesItsParcel) {
    remember({parcel("SF1000000000002", "顺丰速运", "0", "在途", "到达上海", 5)});
    {
        auto store = open_store();
        store->set_name(store->find({"current", "shunfeng", "SF1000000000002"})->id,
                        "<b>妈妈的鞋</b>");
    }
    open_window(1);
    ASSERT_TRUE(window_->webpage);
    const auto shown = [&](const char* text) {
        return run_until([&] {
            return !webkit_web_view_is_loading(window_->webpage) &&
                   page_text("document.body.textContent").find(text) != std::string::npos;
        });
    };
    // A kept page is not the program's to trust: its top says the key, and names the parcel
    // (as text, never markup).
    window_->show_parcel(
        window_->parcel_list().model()->children().begin()->get_value(columns().id));
    ASSERT_TRUE(shown("page of SF1000000000002"));
    EXPECT_EQ(page_text("document.querySelector('.vesk-top').textContent"),
              "← 最近的快递：Alt+Home备注：<b>妈妈的鞋</b>");
    EXPECT_EQ(page_text("String(document.querySelectorAll('a').length)"), "0");
    EXPECT_NE(window_->result_pane(), &window_->result_stand_in());

    // Alt+Home brings the list back from the page, whatever has the focus.
    give_keyboard_focus(*window_);
    window_->enNo.grab_focus();
    send_key(*window_, GDK_KEY_Home, GDK_MOD1_MASK);
    EXPECT_EQ(window_->result_pane(), &window_->result_stand_in());
    EXPECT_TRUE(list().is_focus());

    // A page the program wrote (here the failure's: no service answers) has the way back as
    // a link, and the name of the parcel asked about.
    vesk::QuerySettings settings;
    settings.Interface = vesk::kCurrentInterface;
    settings.Current.Address = settings.Current.RecognitionAddress = "http://127.0.0.1:9";
    settings.Current.Customer = "CUSTOMER";
    settings.Current.Key = "key";
    vesk::save_settings(vesk::settings_file_path(), settings);
    window_->cbList.get_entry()->set_text("yuantong");
    window_->enNo.set_text("SF1000000000002");
    window_->btnOK.clicked();
    ASSERT_TRUE(shown("查询未成功"));
    EXPECT_EQ(page_text("document.querySelector('.vesk-top a').getAttribute('href')"),
              "vesk:parcels");
    EXPECT_EQ(page_text("document.querySelector('.vesk-top a').textContent"), "← 最近的快递");
    EXPECT_EQ(page_text("document.querySelector('.vesk-name').textContent"),
              "备注：<b>妈妈的鞋</b>");
    page_text("document.querySelector('.vesk-top a').click(); 'clicked'");
    EXPECT_TRUE(run_until([&] { return window_->result_pane() == &window_->result_stand_in(); }));
}

TEST_F(ParcelListWindowTest, AnEmptyListSaysHowToBegin) {
    open_window(0);
    EXPECT_EQ(window_->result_stand_in().empty_line(),
              "还没有查过的快递：在上面的“快递号码”里输入单号，按 OK 查询，它就会列在这里。");
    EXPECT_FALSE(window_->result_stand_in().listing());
    // A hint of the window's own (the first start's) says what to do first, alone.
    window_->result_stand_in().set_hint("先设置账号");
    EXPECT_EQ(window_->result_stand_in().empty_line(), "");
    window_->result_stand_in().set_hint("");
    EXPECT_NE(window_->result_stand_in().empty_line(), "");
    remember({parcel("SF1000000000002", "顺丰速运", "0", "在途", "到达上海", 5)});
    auto store = open_store();
    window_->parcel_list().put(*store->find({"current", "shunfeng", "SF1000000000002"}));
    EXPECT_EQ(window_->result_stand_in().empty_line(), "");
    EXPECT_TRUE(window_->result_stand_in().listing());
}

TEST_F(ParcelListWindowTest, RefreshingAllThreeHoursOnAsksExactlyTheParcelsOutsideTheirHalfHour) {
    const std::string answer =
        R"({"message":"ok","state":"5","data":[{"time":"2026-12-24 15:00:00","context":"派件中"}]})";
    vesk::test::ScriptedServer service({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                        std::to_string(answer.size()) + "\r\n\r\n" + answer});
    vesk::QuerySettings settings;
    settings.Interface = vesk::kCurrentInterface;
    settings.Current.Address = settings.Current.RecognitionAddress = service.base_address();
    settings.Current.Customer = "CUSTOMER";
    settings.Current.Key = "key";
    vesk::save_settings(vesk::settings_file_path(), settings);
    const auto at = [](std::string number, std::string state, int hours, int minutes = 0) {
        auto answered = parcel(std::move(number), "圆通速递", state, "", "到达成都", hours);
        answered.key.courier_code = "yuantong";
        answered.checked -= std::chrono::minutes(minutes);
        return answered;
    };
    remember({
        at("YT0000000000001", "0", 3),      // on its way, asked three hours ago
        at("YT0000000000002", "0", 0, 10),  // within the half hour: waits
        at("YT0000000000003", "3", 3),      // delivered
        at("YT0000000000004", "1", 3),      // collected, three hours ago
        at("YT0000000000005", "5", 0, 29),  // within the half hour
    });
    open_window(5);
    auto& pane = window_->result_stand_in();
    EXPECT_TRUE(pane.refresh_button().get_visible());
    give_keyboard_focus(*window_);
    window_->enNo.grab_focus();
    send_key(*window_, GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(pane.refresh_progress(), "正在刷新 1/2");
    ASSERT_TRUE(run_until([&] { return !window_->following().refreshing(); }, 20s))
        << pane.refresh_progress();
    EXPECT_EQ(pane.refresh_progress(), "已刷新 2 件，2 件有变化；2 件半小时内查过，稍后再刷新。");
    // Exactly the two: two queries, and those two parcels have the answer.
    EXPECT_EQ(service.requests().size(), 2u);
    auto store = open_store();
    const auto words = [&](const char* number) {
        return store->find({"current", "yuantong", number})->outcome.state_words;
    };
    EXPECT_EQ(words("YT0000000000001"), "派件中");
    EXPECT_EQ(words("YT0000000000004"), "派件中");
    for (const char* waited : {"YT0000000000002", "YT0000000000003", "YT0000000000005"})
        EXPECT_EQ(words(waited), "") << waited;
    // Changed last, they are listed first.
    const auto top = std::vector<std::string>{rows().at(0), rows().at(1)};
    EXPECT_TRUE(
        top == (std::vector<std::string>{"YT0000000000004 | 派件中", "YT0000000000001 | 派件中"}) ||
        top == (std::vector<std::string>{"YT0000000000001 | 派件中", "YT0000000000004 | 派件中"}))
        << top[0] << " / " << top[1];
    EXPECT_TRUE(error_boxes().empty()) << error_box_text();

    // At once again: everything was asked within the half hour.
    pane.refresh_button().clicked();
    ASSERT_TRUE(run_until([&] { return !window_->following().refreshing(); }));
    EXPECT_EQ(pane.refresh_progress(), "没有要刷新的快递；4 件半小时内查过，稍后再刷新。");
    EXPECT_EQ(service.requests().size(), 2u);
}

// The fixture's settings have no account of the current interface: the press says so in the
// message box, and the round ends at once, its line saying nothing.
TEST_F(ParcelListWindowTest, RefreshingAllWithoutAnAccountSaysSoInTheMessageBox) {
    remember({parcel("SF1000000000002", "顺丰速运", "0", "在途", "到达上海", 5)});
    open_window(1);
    window_->result_stand_in().refresh_button().clicked();
    ASSERT_TRUE(run_until([] { return !error_boxes().empty(); }));
    EXPECT_EQ(error_box_text(), vesk::bilingual(vesk::messages::kRefreshNeedsCurrent));
    EXPECT_FALSE(window_->following().refreshing());
    EXPECT_EQ(window_->result_stand_in().refresh_progress(), "");
}

class ParcelListAtDpi : public ParcelListWindowTest, public testing::WithParamInterface<int> {};

// Every column but the latest event's (cut with …) is as wide as its widest text, and all of
// them fit the pane.
TEST_P(ParcelListAtDpi, ColumnsFitTheirTexts) {
    remember({
        parcel("JT5093817264053", "邮政快递包裹", "304", "已签收（投柜或站签收）", "已签收", 2),
        parcel("SF1000000000002", "顺丰速运", "0", "在途",
               "【广州市】已离开 广州转运中心，运输中，发往 成都", 20),
    });
    {
        auto store = open_store();
        auto old = parcel("SF1000000000009", "顺丰速运", "0", "在途", "到达成都", 0);
        old.checked -= std::chrono::minutes(59);
        store->record(old);
    }
    open_window(3, GetParam());
    // What does not fit, cell by cell; the view sizes its columns as it lays out the rows,
    // after they come (on a slow machine well after).
    const auto misfits = [&] {
        std::vector<std::string> found;
        int total = 0;
        for (int index = 0; index < 5; ++index) {
            auto* column = list().get_column(index);
            total += column->get_width();
            if (index == 3) continue;  // the latest event
            for (const auto& row : window_->parcel_list().model()->children()) {
                column->cell_set_cell_data(window_->parcel_list().model(), row, false, false);
                auto* cell = column->get_first_cell();
                auto* text = dynamic_cast<Gtk::CellRendererText*>(cell);
                int width = 0, height = 0;
                list().create_pango_layout(text->property_text())->get_pixel_size(width, height);
                int x = 0, y = 0;
                cell->get_padding(x, y);
                Gdk::Rectangle area;  // the cell's, less the folded row's expander
                list().get_cell_area(window_->parcel_list().model()->get_path(row), *column, area);
                if (area.get_width() < width + 2 * x)
                    found.push_back(column->get_title() + ": " +
                                    text->property_text().get_value().raw() + " in " +
                                    std::to_string(area.get_width()) + " of " +
                                    std::to_string(width + 2 * x));
            }
        }
        if (total > list().get_allocated_width())
            found.push_back("the columns take " + std::to_string(total) + " of " +
                            std::to_string(list().get_allocated_width()));
        return found;
    };
    run_until([&] { return list().get_allocated_width() > 1 && misfits().empty(); }, 20s);
    EXPECT_EQ(misfits(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TextSizes, ParcelListAtDpi, testing::Values(96, 144, 192),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "dpi";
                         });

// The store's parcels wait for the courier list, which names their couriers; an answer put and a
// parcel forgotten meanwhile are in the list once it is filled.
TEST_F(ParcelListWindowTest, WhatTheStoreReportsWhileTheCourierListLoadsIsListed) {
    std::string lines = "顺丰速运|shunfeng\n";
    for (int i = 0; i < 400000; ++i)
        lines += "快递" + std::to_string(i) + "|c" + std::to_string(i) + "\n";
    couriers_.write("com.txt", lines);
    remember({parcel("SF1000000000001", "顺丰速运", "0", "在途", "到达广州", 2),
              parcel("SF1000000000002", "顺丰速运", "0", "在途", "到达成都", 3)});
    window_ = std::make_unique<TfMain>(couriers_.path());
    bool listed = false;
    window_->following().signal_listed().connect(
        [&](const std::vector<vesk::store::Parcel>&) { listed = true; });
    ASSERT_TRUE(vesk::test::show_and_wait(*window_));
    ASSERT_TRUE(run_until([&] { return listed; }));
    ASSERT_FALSE(vesk::courier_items_ready(window_->cbList)) << "the courier list came first";
    auto store = open_store();
    const auto answered =
        store->get(store->record(parcel("SF1000000000003", "顺丰速运", "1", "揽收", "已揽收", 0)));
    const auto forgotten = store->find({"current", "shunfeng", "SF1000000000002"});
    ASSERT_TRUE(answered && forgotten);
    window_->following().signal_put().emit(*answered);
    window_->following().signal_removed().emit(forgotten->id);
    ASSERT_TRUE(run_until([&] { return window_->parcel_list().size() == 2; }, 30s));
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("SF1000000000003"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("SF1000000000001"), std::string::npos) << shown[1];
}

}  // namespace
