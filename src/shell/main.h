#pragma once

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>

#include "query/settings.h"

namespace vesk {
class SettingsDialog;
}
#include <filesystem>

#include "shell/courier_list.h"
#include "shell/courier_loader.h"
#include "shell/design_scale.h"
#include "shell/query_runner.h"
#include "shell/result_stand_in.h"
#include "shell/result_view_loader.h"

typedef struct _WebKitWebView WebKitWebView;

/// A captioned frame whose children are placed at fixed positions measured from the
/// frame's own top-left corner, caption included, as the window's design gives them, all
/// grown by the window's design scale.
class TGroupBox : public Gtk::Fixed {
  public:
    explicit TGroupBox(const Glib::ustring& caption);

    /// Gives the frame its size on screen, `width` x `height`; its children are placed at
    /// `scale`.
    void set_scaled_size(int width, int height, double scale);
    /// Places `child` at its design place `rect`, scaled.
    void place(Gtk::Widget& child, vesk::DesignRect rect);

  private:
    Gtk::Frame frame_;
    double scale_ = 1.0;
};

/// The program's one window: the courier and number inputs, OK, and the result pane.
class TfMain : public Gtk::Window {
  public:
    /// Builds the window. The courier list comes from com.txt in `courier_directory`, and the
    /// result view from the module file `result_view_module`; each is beside the executable
    /// when that is empty (tests point them elsewhere).
    explicit TfMain(std::filesystem::path courier_directory = {},
                    std::filesystem::path result_view_module = {});
    ~TfMain() override;

    // The controls, in design order.
    TGroupBox GroupBox1;
    Gtk::Label Label1;
    Gtk::ComboBoxText cbList;
    Gtk::Label Label2;
    Gtk::Entry enNo;
    Gtk::Button btnOK;
    TGroupBox GroupBox2;
    /// The result pane's web view; null until the first query was started.
    WebKitWebView* webpage;

    /// Runs once while the window is built, before it is first shown.
    void FormCreate();
    /// Runs on each press of OK: starts the query; its page is shown when the answer comes.
    void btnOKClick();

    /// Opens the settings dialog (Ctrl+, or the window's context menu).
    void open_settings();

    /// Does what a clicked link of the program's own pages ("vesk:…") asks for; a link it
    /// does not know does nothing.
    void follow_own_link(const std::string& uri);

    /// Whether a query is running.
    bool query_running() const { return query_.busy(); }
    /// How long a query runs before the spinner and busy cursor show.
    static constexpr std::chrono::milliseconds kBusyDelay{100};
    /// The spinner that shows while a query runs (once it has run for kBusyDelay).
    const Gtk::Spinner& busy_indicator() const { return busy_; }
    /// The settings dialog while it is open, else null.
    vesk::SettingsDialog* settings_dialog() const { return settings_dialog_.get(); }

    /// Makes the result view now, if it is not made yet (the window makes it once the user
    /// starts typing in 公司 or 快递号码, or when its first query starts). Remembers why it
    /// could not when the module is unusable.
    void create_result_pane();
    /// Emitted once the result view's module has loaded (or failed to) on its thread, which
    /// starts after the window's first frame.
    sigc::signal<void()>& signal_result_view_loaded() { return result_view_.signal_loaded(); }

    /// The courier list, with its entries' own bytes (waiting for it while it is read).
    const vesk::CourierList& couriers();

    /// What the result pane shows until its first page; at the first start, before any
    /// settings exist, it carries a hint.
    vesk::ResultStandIn& result_stand_in() { return stand_in_; }
    /// The widget of the result pane that is on screen: the stand-in until the first page is
    /// shown, then the web view.
    Gtk::Widget* result_pane();

    /// The hint the result pane gives while no settings file exists.
    static constexpr char kFirstStartHint[] =
        "用 Ctrl+, 或右键菜单的“设置…”填写查询服务的地址和密钥；密钥由快递查询服务发给你的账户。\n"
        "Set the service address and key with Ctrl+, or 设置… in the right-click menu; the "
        "tracking service issues the key to your account.";

  protected:
    bool on_button_press_event(GdkEventButton* event) override;

  private:
    void lay_out();
    void place_group(TGroupBox& group, vesk::DesignRect rect);
    bool on_tab_key(GdkEventKey* event);
    vesk::OkPress ok_press();
    void forget_settings_dialog();
    /// Shows the outcome's page and tells screen readers about it: its summary when it has
    /// one, else the page's first line of text.
    void show_answer(const vesk::QueryOutcome& outcome);
    void leave_stand_in();
    void show_couriers();
    const vesk::LoadedCouriers& loaded_couriers();
    void prepare_result_pane();
    void show_busy(bool busy);
    void show_busy_look(bool busy);

    double scale_;
    Glib::RefPtr<Gtk::CssProvider> compact_style_;
    Gtk::Fixed client_;
    vesk::ResultStandIn stand_in_;
    Gtk::Spinner busy_;
    vesk::ResultViewLoader result_view_;
    void (*show_result_page_)(WebKitWebView*, std::string_view) = nullptr;
    std::string result_view_problem_;
    sigc::connection busy_delay_;
    sigc::connection first_draw_;
    sigc::connection load_view_;
    sigc::connection make_view_;
    bool view_wanted_ = false;  // typing has started; the view is made once it can be
    Gtk::Menu menu_;
    Gtk::MenuItem settings_item_;
    std::unique_ptr<vesk::SettingsDialog> settings_dialog_;
    vesk::QueryRunner query_;
    std::filesystem::path courier_directory_;
    vesk::CourierLoader couriers_;
    /// The number of the query started last, whose answer is the one shown (UTF-8 as typed,
    /// or as cleaned for the current query).
    std::string querying_number_;
};

/// The main window of the running program.
extern TfMain* fMain;
