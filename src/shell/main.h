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

#include <giomm/application.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "settings/settings.h"

namespace vesk {
class PhoneDialog;
class PhoneNeeded;
class SettingsDialog;
}  // namespace vesk
#include <filesystem>

#include "courier/courier_list.h"
#include "courier/courier_loader.h"
#include "following/following.h"
#include "following/parcel_watch.h"
#include "following/query_runner.h"
#include "following/remembered_parcels.h"
#include "pane/number_list.h"
#include "pane/parcel_list.h"
#include "pane/result_stand_in.h"
#include "query/interfaces.h"
#include "settings/keyed_settings.h"
#include "shell/busy_spinner.h"
#include "shell/clipboard_number.h"
#include "shell/clipboard_text.h"
#include "shell/design_scale.h"
#include "shell/result_view_loader.h"
#include "shell/window_parts.h"

typedef struct _WebKitWebView WebKitWebView;

/// The program's one window: the courier and number inputs, OK, and the result pane.
class TfMain : public Gtk::Window {
  public:
    /// Builds the window. The courier list comes from com.txt in `courier_directory`, and the
    /// result view from the module file `result_view_module`; each is beside the executable
    /// when that is empty (tests point them elsewhere).
    explicit TfMain(std::filesystem::path courier_directory = {},
                    std::filesystem::path result_view_module = {});
    /// The same, showing what `following` (which outlives the window) follows; the window
    /// built without one follows parcels with a part of its own.
    explicit TfMain(vesk::Following& following, std::filesystem::path courier_directory = {},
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

    /// Fills 快递号码 with `number` and, when `courier_code` is not empty, 公司 with the
    /// courier list's entry of that code (or "courier_name|code", or the code alone, when the
    /// list has none).
    void fill_query(const std::string& number, const std::string& courier_code,
                    const std::string& courier_name = {});

    /// Opens the settings dialog (Ctrl+, or the window's context menu).
    void open_settings();
    /// Emitted when the settings dialog has closed, its settings saved or not.
    sigc::signal<void()>& signal_settings_closed() { return settings_closed_; }

    /// Does what a clicked link of the program's own pages ("vesk:…") asks for; a link it
    /// does not know does nothing.
    void follow_own_link(const std::string& uri);

    /// Whether a query is running.
    bool query_running() const { return query_.busy(); }
    /// Whether the parcel store has work queued or running (a page being read or written),
    /// or done and not yet handed to the window.
    bool store_working() { return following_.parcels().busy(); }
    /// Whether what the window loads after its first frame (the result view's module, the
    /// courier list, the parcel store) has started loading.
    bool loading_started() const { return loading_started_; }
    /// Whether the running query's outcome is in, not yet handed to the window.
    bool query_outcome_waiting() const { return query_.outcome_waiting(); }
    /// How long a query runs before the spinner and busy cursor show.
    static constexpr std::chrono::milliseconds kBusyDelay{100};
    /// The spinner that shows while a query runs (once it has run for kBusyDelay).
    const Gtk::Spinner& busy_indicator() const { return busy_; }
    /// The settings dialog while it is open, else null.
    vesk::SettingsDialog* settings_dialog() const { return settings_dialog_.get(); }
    /// The list under 快递号码.
    const vesk::NumberList& number_list() const { return number_list_; }
    /// Offers a tracking number that the clipboard holds in the list under 快递号码, while
    /// the field is empty (the window does so each time it comes to the front).
    void offer_clipboard_number();
    /// Reads the number from `selection` instead of the clipboard (CLIPBOARD), so that tests
    /// that share one display do not offer each other their numbers.
    void set_clipboard_selection(GdkAtom selection) { clipboard_selection_ = selection; }

    /// The dialog that asks for a parcel's phone while it is open, else null.
    vesk::PhoneDialog* phone_dialog() const { return phone_dialog_.get(); }
    /// Whether a closed phone dialog still waits to be deleted (it goes when idle).
    bool phone_dialog_closing() const { return closing_phone_dialog_ != nullptr; }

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

    /// Shows a remembered parcel's last page, marked with when it was fetched, without asking
    /// the service, and puts its courier and number in the fields.
    void show_parcel(std::int64_t id) { following_.show_parcel(id); }
    /// 全部刷新 (Ctrl+R): asks again every followed parcel on its way not asked within the half
    /// hour, one at a time; the list says how far it is.
    void refresh_all();
    /// Brings the list of remembered parcels back into the result pane (最近的快递).
    void show_recent_parcels();
    /// The remembered parcels as the number field and the pane list them.
    vesk::ParcelList& parcel_list() { return parcel_list_; }
    /// What the window follows parcels with.
    vesk::Following& following() { return following_; }
    /// The parcel store as the window holds it.
    vesk::RememberedParcels& remembered_parcels() { return following_.parcels(); }
    /// Opens the parcel store now (the window opens it once it is first drawn).
    void open_parcel_store() { following_.open(); }
    /// Starts the watch again with `timing` (tests ask sooner than the program does).
    void restart_watch(vesk::WatchTiming timing) { following_.restart_watch(timing); }
    const vesk::ParcelWatch& parcel_watch() const { return following_.watch(); }

  protected:
    bool on_button_press_event(GdkEventButton* event) override;

  private:
    static bool settings_file_exists();
    TfMain(vesk::Following* following, std::filesystem::path courier_directory,
           std::filesystem::path result_view_module);
    // The steps of building the window.
    void set_up_inputs();
    void set_up_pane();
    void connect_following();
    void load_after_first_frame();
    void connect_keys();
    void set_up_menu();
    void on_answer(vesk::QueryOutcome outcome);
    void on_failure(std::exception_ptr error);
    void lay_out();
    void place_group(TGroupBox& group, vesk::DesignRect rect);
    bool on_tab_key(GdkEventKey* event);
    vesk::OkPress ok_press();
    /// The rest of OK, once the settings are read and checked: the press as the fields are now.
    void query_with(const vesk::CheckedSettings& settings);
    void forget_settings_dialog();
    void offer_couriers(bool after_failure);
    void on_pasted_text(const Glib::ustring& text);
    /// Asks for the phone `needed` (thrown as `needed_error`) names; cancelled, the pane says
    /// the number needs it.
    void ask_for_phone(const vesk::PhoneNeeded& needed, std::exception_ptr needed_error);
    /// Shows the outcome's page and tells screen readers about it: its summary when it has
    /// one, else the page's first line of text.
    void show_answer(const vesk::QueryOutcome& outcome);
    /// Shows `page`; `own` when the program wrote it, so that its "vesk:" links work. The
    /// service's pages and every kept page are from outside.
    /// Shows `page`; `own` when the program wrote it, so that its "vesk:" links work. The
    /// service's pages and every kept page are from outside. At its top the way back to the
    /// list (a link on a page of the program's own) and the parcel's `name`, if any.
    void show_page(const std::string& page, const std::string& announcement, bool own,
                   const std::string& name = {});
    void fill_from_parcel(std::int64_t id);
    void list_parcels(std::vector<vesk::store::Parcel> parcels);
    vesk::store::Parcel with_courier_name(vesk::store::Parcel parcel);
    void put_parcel(const vesk::store::Parcel& parcel);
    void remove_parcel(std::int64_t id);
    void fill_from_parcel(const vesk::store::Parcel& parcel);
    /// Replaces the pane's page by one that names the number and the failure, when the
    /// interface of the failed query asks for it.
    void show_failure_page(std::exception_ptr error);
    void leave_stand_in();
    bool recognition_wanted() const;
    const vesk::LoadedCouriers& loaded_couriers();
    void prepare_result_pane();
    // Loads what the window needs after its first frame: the result view's module, the
    // courier list and the parcel store.
    void start_loading();
    void start_loading_after_this_frame();
    void show_busy(bool busy);
    void show_busy_cursor(bool busy);

    double scale_;
    Glib::RefPtr<Gtk::CssProvider> compact_style_;
    Gtk::Fixed client_;
    vesk::ResultStandIn stand_in_;
    vesk::BusySpinner busy_;
    vesk::ResultViewLoader result_view_;
    void (*show_result_page_)(WebKitWebView*, std::string_view) = nullptr;
    void (*show_own_page_)(WebKitWebView*, std::string_view) = nullptr;
    std::string result_view_problem_;
    sigc::connection first_draw_;
    sigc::connection load_view_;
    guint first_key_tick_ = 0;  // the tick of the frame that shows the first key typed
    bool loading_started_ = false;
    sigc::connection make_view_;
    bool view_wanted_ = false;
    // The current answer on show while it has more events than its page lists.
    std::shared_ptr<const vesk::CurrentResult>
        shown_answer_;  // typing has started; the view is made once it can be
    Gtk::Menu menu_;
    Gtk::MenuItem settings_item_;
    std::unique_ptr<vesk::SettingsDialog> settings_dialog_;
    std::unique_ptr<vesk::PhoneDialog> phone_dialog_;
    std::unique_ptr<vesk::PhoneDialog> closing_phone_dialog_;
    vesk::NumberList number_list_{enNo};
    GdkAtom clipboard_selection_ = GDK_SELECTION_CLIPBOARD;
    vesk::ShortClipboardText clipboard_{vesk::kLongestNumberText};
    // 自动识别 leads the courier list while the interface is current.
    bool recognition_offered_ = false;
    // The number 公司 was filled for from a parcel or a courier link, until either changes.
    std::optional<std::string> courier_filled_for_;
    // The store's parcels while the courier list that names their couriers is still read.
    std::optional<std::vector<vesk::store::Parcel>> parcels_waiting_;
    // Courier names found in the courier list by code.
    std::map<std::string, std::string> courier_names_;
    vesk::QueryRunner query_;
    vesk::KeyedSettingsReader keyed_settings_;
    int presses_reading_keys_ = 0;  // presses of OK whose keys the keyring still has
    std::filesystem::path courier_directory_;
    vesk::CourierLoader couriers_;
    /// The number of the query started last, whose answer is the one shown (UTF-8 as typed,
    /// or as cleaned for the current query).
    std::string querying_number_;
    /// The interface of the query started last; null before the first.
    const vesk::QueryInterface* querying_interface_ = nullptr;
    // Made when the window is given none.
    std::unique_ptr<vesk::Following> own_following_;
    vesk::Following& following_;
    std::vector<sigc::connection> following_links_;
    vesk::ParcelList parcel_list_;
    Gtk::MenuItem recent_item_;
    Gtk::MenuItem refresh_item_{"全部刷新"};
    sigc::signal<void()> settings_closed_;
};

/// The main window of the running program.
extern TfMain* fMain;
