#include "shell/main.h"

#include <atkmm/object.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>
#include <gtkmm/accelgroup.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include <giomm/notification.h>

#include "base/display_text.h"
#include "base/messages.h"
#include "courier/courier_box.h"
#include "page/kept_page.h"
#include "page/result_page.h"
#include "query/composition.h"
#include "query/current_query.h"
#include "query/interfaces.h"
#include "shell/clipboard_number.h"
#include "shell/error_box.h"
#include "shell/error_text.h"
#include "shell/own_link.h"
#include "shell/phone_dialog.h"
#include "shell/settings_dialog.h"
#include "shell/tab_order.h"
#include "store/parcel_rules.h"
#include "view/page_text.h"

TfMain* fMain = nullptr;

namespace {

// The design is laid out for a compact 8-point UI font; the theme's default padding
// would not fit its 21-pixel edit fields. The font grows with the desktop's text size by
// itself (points follow the resolution); the paddings are scaled with the design.
std::string compact_css(double scale) {
    const int padding = vesk::scaled(4, scale);
    const int arrow_padding = vesk::scaled(2, scale);
    char css[512];
    std::snprintf(css, sizeof css, R"css(
.vesk-main { font-size: 9pt; }
.vesk-main entry { min-height: 0; padding-top: 0; padding-bottom: 0; padding-left: %dpx; padding-right: %dpx; }
.vesk-main button { min-height: 0; min-width: 0; padding: 0 %dpx; }
.vesk-main combobox button { padding: 0 %dpx; }
)css",
                  padding, padding, padding, arrow_padding);
    return css;
}

// The screen keeps the style until it is removed again (see ~TfMain).
Glib::RefPtr<Gtk::CssProvider> add_compact_style(Gtk::Window& window, double scale) {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(compact_css(scale));
    Gtk::StyleContext::add_provider_for_screen(window.get_screen(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window.get_style_context()->add_class("vesk-main");
    return css;
}

// The result pane fills the client area of its frame.
constexpr vesk::DesignRect kPanePlace{2, 15, 559, 328};

// How long the window waits for a first key after its first frame before it loads the rest.
constexpr unsigned kQuietAfterFirstFrameMs = 50;

// Anything at the path, a link to nowhere too: that is a settings file gone wrong, not a
// first start.
bool settings_file_exists() {
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(vesk::settings_file_path(), error));
}

// What a screen reader says when a result is shown: which number it is for, then the summary
// or, without one, the page's first line. The page holds the service's bytes as they came;
// the accessibility bus takes UTF-8 only.
std::string result_announcement(std::string_view number, std::string_view summary,
                                std::string_view page) {
    const std::string line = summary.empty() ? vesk::first_text_line(page) : std::string(summary);
    std::string heard = "已收到";
    if (!number.empty()) heard += " " + vesk::display_text(number) + " 的";
    heard += "查询结果";
    return line.empty() ? heard : heard + "：" + vesk::display_text(line);
}

// A screen reader speaks an announcement of any object of the window's.
void announce(Gtk::Widget& widget, const std::string& text) {
    g_signal_emit_by_name(widget.get_accessible()->gobj(), "announcement", text.c_str());
}

// The work area of the monitor that holds `x`,`y`, or an unbounded one when the display
// names no monitor.
vesk::DesignRect work_area_at(const Glib::RefPtr<Gdk::Display>& display, int x, int y) {
    const auto monitor = display->get_monitor_at_point(x, y);
    if (!monitor)
        return {0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2};
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    return {area.get_x(), area.get_y(), area.get_width(), area.get_height()};
}

// Tab goes from the courier box straight to the number field, as in any single-line
// input; the drop-down button is still there for the mouse and Alt+Down.
void keep_arrow_out_of_tab_order(Gtk::Widget& widget) {
    if (GTK_IS_TOGGLE_BUTTON(widget.gobj())) widget.set_can_focus(false);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        container->forall([](Gtk::Widget& child) { keep_arrow_out_of_tab_order(child); });
}

}  // namespace

TGroupBox::TGroupBox(const Glib::ustring& caption) : frame_(caption) {
    put(frame_, 0, 0);
    // The frame only draws the box; its controls are the children of this container, which a
    // screen reader meets as the group they belong to.
    auto group = get_accessible();
    group->set_name(caption);
    group->set_role(Atk::ROLE_GROUPING);
    frame_.get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
}

void TGroupBox::set_scaled_size(int width, int height, double scale) {
    scale_ = scale;
    frame_.set_size_request(width, height);
    set_size_request(width, height);
}

void TGroupBox::place(Gtk::Widget& child, vesk::DesignRect rect) {
    const auto at = vesk::scaled(rect, scale_);
    child.set_size_request(at.width, at.height);
    put(child, at.left, at.top);
}

TfMain::TfMain(std::filesystem::path courier_directory, std::filesystem::path result_view_module)
    : GroupBox1("参数"),
      Label1("公司"),
      cbList(true),
      Label2("快递号码"),
      btnOK("_OK", true),
      GroupBox2("结果"),
      webpage(nullptr),
      // Larger desktop text (Xft.dpi, GDK_DPI_SCALE) grows the whole design. GDK_SCALE
      // leaves the resolution at 96 and scales every pixel itself.
      scale_(vesk::design_scale_for(get_screen()->get_resolution())),
      result_view_(std::move(result_view_module)),
      settings_item_("设置…"),
      query_(
          [this](vesk::QueryOutcome outcome) {
              show_answer(outcome);
              remember_page(std::move(outcome.page));
          },
          // Rethrown inside the dispatcher's handler, so the default error box shows it.
          [this](std::exception_ptr error) {
              try {
                  std::rethrow_exception(error);
              } catch (const vesk::PhoneNeeded& needed) {
                  // Not a failure: the query waits for the phone.
                  ask_for_phone(needed);
                  return;
              } catch (...) {
              }
              show_failure_page(error);
              std::rethrow_exception(error);
          }),
      courier_directory_(std::move(courier_directory)),
      recent_item_(vesk::messages::kRecentParcels) {
    set_title(std::string(vesk::kAppTitle));
    set_resizable(false);
    add_events(Gdk::BUTTON_PRESS_MASK);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    compact_style_ = add_compact_style(*this, scale_);
    add(client_);

    Label1.set_xalign(0);
    Label2.set_xalign(0);
    Label1.set_mnemonic_widget(cbList);
    Label2.set_mnemonic_widget(enNo);

    // Entries ask for twenty characters by default; the design sizes them itself.
    cbList.get_entry()->set_width_chars(1);
    enNo.set_width_chars(1);

    keep_arrow_out_of_tab_order(cbList);
    vesk::attach_courier_box(cbList);
    // A combo box is named by its active item unless it has a name of its own; the text it
    // shows is its entry's.
    cbList.get_accessible()->set_name(Label1.get_text());
    cbList.get_entry()->get_accessible()->set_name(Label1.get_text());
    cbList.append("");
    cbList.get_entry()->set_text("申通|shentong");
    busy_.set_no_show_all();
    busy_.get_accessible()->set_name("正在查询");

    lay_out();
    // Until the first answer the pane is a plain stand-in; on the first start it carries a hint.
    stand_in_.set_no_show_all();
    const auto settings = vesk::read_settings(vesk::settings_file_path());
    if (!settings_file_exists()) {
        stand_in_.set_hint(vesk::messages::kFirstStartHint);
    } else if (!settings.problem.empty()) {
        // What OK would refuse with, said before it is pressed.
        stand_in_.set_hint(vesk::display_text(settings.problem));
    }
    stand_in_.show();
    stand_in_.set_parcels(parcel_list_, {[this](std::int64_t id) { show_parcel(id); },
                                         [this](std::int64_t id) { forget_parcel(id); },
                                         [this](std::int64_t id, const std::string& name) {
                                             rename_parcel(id, name);
                                         }});
    parcel_list_.mirror_to(number_list_);
    number_list_.on_parcel_chosen([this](std::int64_t id) { fill_from_parcel(id); });
    parcel_options_ = vesk::parcel_options(settings.values.Parcels);
    restart_watch({});

    // The web engine's libraries take longer to load than everything else here together, and
    // nothing needs them before the first answer: they load on a thread once the window is
    // first drawn, and the view is made when a query starts. A key typed the moment the
    // window shows goes first: starting the threads takes the main loop milliseconds, and
    // the courier list reaching the box costs a frame, after which the key's own frame would
    // wait for the next. So loading starts once the frame showing that key is drawn, or once
    // the window has been quiet for a moment after its first frame.
    first_draw_ = signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            first_draw_.disconnect();
            load_view_ = Glib::signal_timeout().connect(
                [this] {
                    start_loading();
                    return false;
                },
                kQuietAfterFirstFrameMs);
            return false;
        },
        true);
    signal_key_press_event().connect(
        [this](GdkEventKey*) {
            start_loading_after_this_frame();
            return false;
        },
        false);

    // Making the view (its web process starts, its page rules are compiled) takes a while:
    // made when the user starts typing, it is ready by the time OK is pressed, and a window
    // that nobody types into holds no web process.
    for (Gtk::Widget* field :
         {static_cast<Gtk::Widget*>(cbList.get_entry()), static_cast<Gtk::Widget*>(&enNo)})
        field->signal_key_press_event().connect(
            [this](GdkEventKey*) {
                prepare_result_pane();
                return false;
            },
            false);
    result_view_.signal_loaded().connect([this] {
        if (view_wanted_) prepare_result_pane();
    });

    // Tab order as designed: the inputs, then the result pane, round and round. The web
    // view would take Tab for the page's own elements and hand it back late, so the window
    // moves the focus itself before any control sees the key.
    signal_key_press_event().connect(sigc::mem_fun(*this, &TfMain::on_tab_key), false);

    btnOK.signal_clicked().connect(sigc::mem_fun(*this, &TfMain::btnOKClick));
    // A number copied elsewhere is offered when the window comes to the front.
    signal_focus_in_event().connect(
        [this](GdkEventFocus*) {
            offer_clipboard_number();
            return false;
        },
        false);
    enNo.signal_focus_in_event().connect([this](GdkEventFocus*) {
        number_list_.pop_up();
        return false;
    });
    query_.signal_busy_changed().connect(sigc::mem_fun(*this, &TfMain::show_busy));

    auto shortcuts = Gtk::AccelGroup::create();
    add_accel_group(shortcuts);
    settings_item_.add_accelerator("activate", shortcuts, GDK_KEY_comma, Gdk::CONTROL_MASK,
                                   Gtk::ACCEL_VISIBLE);
    settings_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::open_settings));
    // Alt+Home, as a browser goes home: whatever the pane shows, back to the list.
    recent_item_.add_accelerator("activate", shortcuts, GDK_KEY_Home, Gdk::MOD1_MASK,
                                 Gtk::ACCEL_VISIBLE);
    recent_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::show_recent_parcels));
    menu_.append(recent_item_);
    menu_.append(settings_item_);
    menu_.attach_to_widget(*this);
    menu_.show_all();

    try {
        FormCreate();
    } catch (...) {
        // The window is still built and shown; the error box tells what went wrong.
        vesk::show_error_box(this, vesk::message_of(std::current_exception()));
    }
    show_all_children();
}

TfMain::~TfMain() {
    if (notifying_app_) notifying_app_->remove_action("show-parcel");
    undo_timer_.disconnect();
    first_draw_.disconnect();
    load_view_.disconnect();
    if (first_key_tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), first_key_tick_);
    make_view_.disconnect();
    busy_delay_.disconnect();
    Gtk::StyleContext::remove_provider_for_screen(get_screen(), compact_style_);
}

void TfMain::lay_out() {
    const auto window = vesk::placed_window(
        {202, 66, 614, 474}, scale_,
        work_area_at(get_display(), vesk::scaled(202, scale_), vesk::scaled(66, scale_)));
    move(window.left, window.top);
    client_.set_size_request(window.width, window.height);

    place_group(GroupBox1, {24, 18, 565, 75});
    GroupBox1.place(Label1, {18, 30, 31, 13});
    GroupBox1.place(cbList, {55, 27, 124, 21});
    GroupBox1.place(Label2, {186, 33, 57, 13});
    GroupBox1.place(enNo, {244, 29, 148, 21});
    GroupBox1.place(btnOK, {402, 27, 49, 25});
    GroupBox1.place(busy_, {461, 31, 16, 16});

    place_group(GroupBox2, {24, 110, 563, 345});
    GroupBox2.place(stand_in_, kPanePlace);
}

void TfMain::place_group(TGroupBox& group, vesk::DesignRect rect) {
    const auto at = vesk::scaled(rect, scale_);
    client_.put(group, at.left, at.top);
    group.set_scaled_size(at.width, at.height, scale_);
}

void TfMain::FormCreate() {
    cbList.remove_all();
    cbList.get_entry()->set_text("");
    recognition_offered_ = recognition_wanted();
    if (courier_directory_.empty()) courier_directory_ = vesk::executable_directory();
    // The first entry is in the box at once; the whole list is read, decoded and indexed on a
    // thread once the window is drawn, and reaches the box then.
    const std::string first = recognition_offered_ ? std::string(vesk::kRecognitionEntry)
                                                   : vesk::first_courier_text(courier_directory_);
    if (!first.empty()) vesk::show_first_courier(cbList, first);
    couriers_.signal_ready().connect([this] {
        const auto& loaded = loaded_couriers();
        // The entries read before a failure are still offered, with none selected.
        offer_couriers(static_cast<bool>(loaded.failure));
        if (loaded.failure) vesk::show_error_box(this, vesk::message_of(loaded.failure));
    });
}

bool TfMain::recognition_wanted() const {
    return vesk::read_settings(vesk::settings_file_path()).values.Interface ==
           vesk::kCurrentInterface;
}

const vesk::LoadedCouriers& TfMain::loaded_couriers() {
    static const vesk::LoadedCouriers no_list;
    // Empty only when the program's own directory could not be found (FormCreate said so).
    return courier_directory_.empty() ? no_list : couriers_.get(courier_directory_);
}

const vesk::CourierList& TfMain::couriers() {
    return *loaded_couriers().list;
}

// The courier list's entries, after 自动识别 while the interface is current; the first is
// selected unless reading the list failed. Before the list is read, only what goes first.
void TfMain::offer_couriers(bool after_failure) {
    recognition_offered_ = recognition_wanted();
    if (!couriers_.ready()) {
        vesk::show_first_courier(cbList, recognition_offered_
                                             ? std::string(vesk::kRecognitionEntry)
                                             : vesk::first_courier_text(courier_directory_));
        return;
    }
    const auto& loaded = loaded_couriers();
    vesk::set_courier_items(
        cbList, loaded.texts, loaded.index, !after_failure,
        recognition_offered_ ? std::optional<std::string>(vesk::kRecognitionEntry) : std::nullopt);
}

void TfMain::fill_query(const std::string& number, const std::string& courier_code,
                        const std::string& courier_name) {
    enNo.set_text(number);
    if (courier_code.empty()) return;
    std::string courier = courier_name.empty() ? courier_code : courier_name + "|" + courier_code;
    for (const std::string_view text : *loaded_couriers().texts) {
        if (vesk::trim_blanks(vesk::courier_code_from_entry(text)) == courier_code) {
            courier = text;
            break;
        }
    }
    cbList.get_entry()->set_text(courier);
}

void TfMain::btnOKClick() {
    const auto settings = vesk::read_checked_settings(vesk::settings_file_path());
    // The file is read at each press; [Parcels] counts from this one on.
    if (const auto options = vesk::parcel_options(settings.values.Parcels);
        options.remember != parcel_options_.remember || options.watch != parcel_options_.watch ||
        options.watch_minutes != parcel_options_.watch_minutes) {
        parcel_options_ = options;
        if (watch_) watch_->set_options(parcel_options_);
    }
    ++page_wanted_;
    const auto press = ok_press();
    vesk::QueryWork work;
    vesk::AskedParcel asked;
    try {
        asked = settings.interface->asked(settings.values, press);
        work = settings.interface->work(with_parcel_phone(settings.values, asked), press);
    } catch (...) {
        // A press refused before anything is sent is a failed query of its own: the answer
        // still to come for the press before would be shown under this press's number.
        querying_interface_ = settings.interface;
        querying_number_ = settings.interface->number_of(press.number_text);
        if (querying_interface_->failure_replaces_page) query_.cancel();
        show_failure_page(std::current_exception());
        throw;
    }
    querying_interface_ = settings.interface;
    querying_number_ = settings.interface->number_of(press.number_text);
    if (keep_within_half_hour(asked)) return;
    query_.start(std::move(work),
                 [this, asked](const vesk::QueryResult& result, const vesk::QueryOutcome&) {
                     remember_answer(asked, result);
                 });
    // The request is on its way; the view is made while the exchange runs.
    create_result_pane();
}

vesk::OkPress TfMain::ok_press() {
    const auto& loaded = loaded_couriers();
    return {cbList.get_entry()->get_text().raw(), enNo.get_text().raw(),
            [&loaded](std::string_view text) { return vesk::courier_query_bytes(loaded, text); },
            [&loaded](std::string_view text) { return vesk::to_list_encoding(*loaded.list, text); },
            loaded.list->encoding};
}

void TfMain::create_result_pane() {
    if (webpage) return;
    try {
        const auto& view_module = result_view_.get();
        webpage = view_module.create_result_view([this](std::exception_ptr error) {
            vesk::show_error_box(this, vesk::message_of(error));
        });
        show_result_page_ = view_module.show_result_page;
        view_module.set_context_menu_item(webpage, recent_item_.get_label(),
                                          [this] { show_recent_parcels(); });
        view_module.set_context_menu_item(webpage, settings_item_.get_label(),
                                          [this] { open_settings(); });
        view_module.set_own_link_handler(webpage, [this](const std::string& uri) {
            // The view asks inside its navigation decision; what the link starts (a query, a
            // page) waits for the main loop. The slot goes with the window.
            Glib::signal_idle().connect_once(
                sigc::bind(sigc::mem_fun(*this, &TfMain::follow_own_link), uri));
        });
    } catch (...) {
        // The window works on without it; each answer says why it is not shown.
        result_view_problem_ = vesk::message_of(std::current_exception());
        return;
    }
    auto* view = Glib::wrap(GTK_WIDGET(webpage));
    view->get_accessible()->set_name("结果");
    GroupBox2.place(*view, kPanePlace);
}

void TfMain::start_loading() {
    if (std::exchange(loading_started_, true)) return;
    first_draw_.disconnect();
    load_view_.disconnect();
    result_view_.start();
    if (!courier_directory_.empty()) couriers_.start(courier_directory_);
    if (parcel_options_.remember) open_parcel_store();
}

// A frame's tick comes before its drawing; what is started from the main loop's idle after
// it runs once the frame is drawn.
void TfMain::start_loading_after_this_frame() {
    if (loading_started_ || first_draw_.connected() || first_key_tick_) return;
    load_view_.disconnect();
    first_key_tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer window) -> gboolean {
            auto* self = static_cast<TfMain*>(window);
            self->first_key_tick_ = 0;
            self->load_view_ = Glib::signal_idle().connect([self] {
                self->start_loading();
                return false;
            });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// Once the module is in (before, making the view would wait for it on the main loop), and
// after the key that asked for it has been handled.
void TfMain::prepare_result_pane() {
    view_wanted_ = true;
    if (webpage || !result_view_.loaded() || make_view_.connected()) return;
    make_view_ = Glib::signal_idle().connect([this] {
        create_result_pane();
        return false;
    });
}

Gtk::Widget* TfMain::result_pane() {
    if (stand_in_.get_visible() || !webpage) return &stand_in_;
    return Glib::wrap(GTK_WIDGET(webpage));
}

void TfMain::show_answer(const vesk::QueryOutcome& outcome) {
    create_result_pane();  // an answer to a query started before the window was drawn
    if (!webpage) {
        vesk::show_error_box(this, result_view_problem_);
        return;
    }
    shown_answer_ = outcome.current;
    show_page(outcome.page, result_announcement(querying_number_, outcome.summary, outcome.page),
              shown_name());
}

std::string TfMain::shown_name() const {
    if (to_remember_)
        return parcel_list_.name_for(to_remember_->key.number, to_remember_->key.courier_code);
    return parcel_list_.name_for(querying_number_);
}

void TfMain::show_page(const std::string& page, const std::string& announcement,
                       const std::string& name) {
    create_result_pane();
    if (!webpage) {
        vesk::show_error_box(this, result_view_problem_);
        return;
    }
    show_result_page_(webpage, vesk::pane_page(page, name));
    leave_stand_in();
    announce(*Glib::wrap(GTK_WIDGET(webpage)), announcement);
}

void TfMain::show_failure_page(std::exception_ptr error) {
    if (!querying_interface_ || !querying_interface_->failure_replaces_page) return;
    create_result_pane();
    if (!webpage) return;  // the error box says what failed; the view's problem is for answers
    // A guessed courier's refusal offers the others the recognition named.
    std::vector<vesk::CourierLabel> others;
    try {
        std::rethrow_exception(error);
    } catch (const vesk::RecognisedCourierRefused& refused) {
        others = refused.others();
    } catch (...) {
    }
    show_result_page_(webpage, vesk::pane_page(vesk::failure_page(querying_number_,
                                                                  vesk::message_of(error), others),
                                               parcel_list_.name_for(querying_number_)));
    leave_stand_in();
}

void TfMain::read_parcel_options() {
    parcel_options_ =
        vesk::parcel_options(vesk::read_settings(vesk::settings_file_path()).values.Parcels);
}

void TfMain::restart_watch(vesk::WatchTiming timing) {
    watch_ = std::make_unique<vesk::ParcelWatch>(
        parcels_, vesk::settings_file_path(),
        [this](const vesk::store::Parcel& parcel) { parcel_list_.put(parcel); },
        [this](const vesk::store::Parcel& before, const vesk::store::Parcel& after) {
            notify_state_change(before, after);
        },
        timing);
    watch_->set_options(parcel_options_);
}

void TfMain::open_parcel_store() {
    if (parcels_.opened()) return;
    parcels_.set_problem_handler(
        [this](const std::string& problem) { show_store_problem(problem); });
    parcels_.open([this](std::vector<vesk::store::Parcel> parcels, std::string problem) {
        parcel_list_.fill(std::move(parcels));
        if (watch_) watch_->parcels_changed();
        if (!problem.empty()) show_store_problem(problem);
    });
}

void TfMain::show_store_problem(const std::string& problem) {
    // Once a run: the window works on without the store, and the next failure is the same.
    if (std::exchange(store_problem_shown_, true)) return;
    vesk::show_error_box(this, vesk::display_text(problem));
}

vesk::QuerySettings TfMain::with_parcel_phone(vesk::QuerySettings values,
                                              const vesk::AskedParcel& asked) {
    if (!parcel_options_.remember || asked.interface != vesk::kCurrentInterface) return values;
    open_parcel_store();
    try {
        if (auto parcel = parcels_.find({asked.interface, asked.courier_code, asked.number});
            parcel && !parcel->phone.empty())
            values.Current.Phone = parcel->phone;
    } catch (const vesk::store::StoreError& error) {
        show_store_problem(error.what());
    }
    return values;
}

bool TfMain::keep_within_half_hour(const vesk::AskedParcel& asked) {
    auto shown = std::exchange(kept_shown_, std::nullopt);
    if (!parcel_options_.remember) return false;
    open_parcel_store();  // pressed before the window got round to it
    if (shown && shown->interface == asked.interface && shown->courier_code == asked.courier_code &&
        shown->number == asked.number)
        return false;  // a second press on the same parcel asks the service after all
    const vesk::store::ParcelKey key{asked.interface, asked.courier_code, asked.number};
    std::optional<vesk::store::Parcel> parcel;
    try {
        parcel = parcels_.find(key);
    } catch (const vesk::store::StoreError& error) {
        show_store_problem(error.what());
        return false;
    }
    const auto now = vesk::now_in_seconds();
    if (!parcel || !vesk::store::checked_recently(parcel->last_checked, now)) return false;
    const std::string line = vesk::store::kept_page_notice(parcel->last_checked, now);
    // An answer still to come for an earlier press would replace the kept page.
    query_.cancel();
    kept_shown_ = asked;
    // The page (up to 16 MiB) is read on the store's thread, after the writes queued before.
    parcels_.queue(
        [this, key, line, wanted = page_wanted_](vesk::store::ParcelStore& store) {
            auto kept = store.find(key);
            return [this, kept = std::move(kept), line, wanted] {
                if (kept && wanted == page_wanted_)
                    show_page(vesk::kept_page(kept->outcome.page, line), line, kept->name);
            };
        },
        false);
    return true;
}

void TfMain::remember_answer(const vesk::AskedParcel& asked, const vesk::QueryResult& result,
                             const std::string& phone) {
    if (!parcel_options_.remember) return;
    open_parcel_store();  // an answer that came before the window got round to it
    // The page follows once it is shown (remember_page): taking it then costs no copy of up
    // to 80 MiB on the UI thread.
    to_remember_ = vesk::answered_summary(asked, result, vesk::now_in_seconds());
    to_remember_->phone = phone;
}

void TfMain::remember_page(std::string page) {
    auto answered = std::exchange(to_remember_, std::nullopt);
    if (!answered) return;
    answered->outcome.page = std::move(page);
    parcels_.record(std::move(*answered), [this](const vesk::store::Parcel& parcel) {
        parcel_list_.put(parcel);
        if (watch_) watch_->parcels_changed();
    });
}

std::optional<vesk::store::Parcel> TfMain::stored_parcel(std::int64_t id) {
    try {
        return parcels_.get(id);
    } catch (const vesk::store::StoreError& error) {
        show_store_problem(error.what());
        return std::nullopt;
    }
}

void TfMain::fill_from_parcel(const vesk::store::Parcel& parcel) {
    fill_query(vesk::display_text(parcel.key.number), vesk::display_text(parcel.key.courier_code),
               vesk::display_text(parcel.courier_name));
    enNo.set_position(-1);
}

void TfMain::fill_from_parcel(std::int64_t id) {
    if (const auto parcel = stored_parcel(id)) fill_from_parcel(*parcel);
}

void TfMain::show_parcel(std::int64_t id) {
    if (!parcels_.opened()) return;
    const auto wanted = ++page_wanted_;
    parcels_.queue(
        [this, id, wanted](vesk::store::ParcelStore& store) {
            auto parcel = store.get(id);
            return [this, parcel = std::move(parcel), wanted] {
                if (!parcel || wanted != page_wanted_) return;
                fill_from_parcel(*parcel);
                const std::string line =
                    vesk::store::kept_page_mark(parcel->last_checked, vesk::now_in_seconds());
                show_page(vesk::kept_page(parcel->outcome.page, line), line, parcel->name);
            };
        },
        false);
}

void TfMain::show_recent_parcels() {
    if (!stand_in_.get_visible()) {
        if (webpage) Glib::wrap(GTK_WIDGET(webpage))->hide();
        stand_in_.show();
    }
    stand_in_.focus_target().grab_focus();
}

void TfMain::rename_parcel(std::int64_t id, const std::string& name) {
    if (!parcels_.opened()) return;
    parcels_.queue(
        [this, id, name](vesk::store::ParcelStore& store) {
            auto kept = store.set_name(id, name);
            return [this, id, kept = std::move(kept)] {
                if (kept) parcel_list_.set_name(id, *kept);
            };
        },
        true);
}

void TfMain::forget_parcel(std::int64_t id) {
    // Queued behind the writes still to come, which would otherwise bring the parcel back.
    parcels_.queue(
        [this, id](vesk::store::ParcelStore& store) {
            auto parcel = store.forget(id);
            return [this, parcel = std::move(parcel)] { offer_undo(parcel); };
        },
        true);
}

void TfMain::offer_undo(std::optional<vesk::store::Parcel> parcel) {
    if (!parcel) return;
    forgotten_ = std::move(parcel);
    parcel_list_.remove(forgotten_->id);
    if (watch_) watch_->parcels_changed();
    stand_in_.offer_undo(
        vesk::messages::forgotten(vesk::display_text(forgotten_->key.number)), [this] {
            undo_timer_.disconnect();
            auto parcel = std::exchange(forgotten_, std::nullopt);
            if (!parcel) return;
            parcels_.queue(
                [this, parcel = std::move(*parcel)](vesk::store::ParcelStore& store) {
                    store.restore(parcel);
                    auto back = store.get(parcel.id, vesk::store::ParcelStore::Page::without);
                    return [this, back = std::move(back)] {
                        if (back) parcel_list_.put(*back);
                        if (watch_) watch_->parcels_changed();
                    };
                },
                true);
        });
    undo_timer_.disconnect();
    undo_timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            forgotten_.reset();
            stand_in_.hide_undo();
            return false;
        },
        8);
}

void TfMain::clear_parcels() {
    const auto cleared = [this] {
        forgotten_.reset();
        stand_in_.hide_undo();
        parcel_list_.clear();
        if (watch_) watch_->parcels_changed();
    };
    if (!parcels_.store()) {
        cleared();
        return;
    }
    parcels_.queue(
        [cleared](vesk::store::ParcelStore& store) {
            store.clear();
            return cleared;
        },
        true);
}

void TfMain::notify_state_change(const vesk::store::Parcel& before,
                                 const vesk::store::Parcel& after) {
    auto app = get_application();
    if (!app) return;
    if (!notifying_app_) {
        notifying_app_ = app;
        app->add_action_with_parameter(
            "show-parcel", Glib::VARIANT_TYPE_INT64, [this](const Glib::VariantBase& target) {
                const auto id =
                    Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(target).get();
                present();
                show_parcel(id);
            });
    }
    const std::string courier = vesk::display_text(
        after.courier_name.empty() ? after.key.courier_code : after.courier_name);
    std::string body = vesk::display_text(after.key.number);
    if (!courier.empty()) body += "（" + courier + "）";
    body += "：";
    if (!before.outcome.state_words.empty())
        body += vesk::display_text(before.outcome.state_words) + " → ";
    body += vesk::display_text(after.outcome.state_words);
    auto notification = Gio::Notification::create(vesk::messages::kStateChanged);
    notification->set_body(body);
    notification->set_default_action_variant("app.show-parcel",
                                             Glib::Variant<gint64>::create(after.id));
    app->send_notification("parcel-" + std::to_string(after.id), notification);
}

// The web view takes the stand-in's place, and its focus with it.
void TfMain::leave_stand_in() {
    if (!stand_in_.get_visible() || !webpage) return;
    const bool had_focus = stand_in_.has_focus();
    auto* view = Glib::wrap(GTK_WIDGET(webpage));
    view->show();
    stand_in_.hide();
    if (had_focus) view->grab_focus();
}

bool TfMain::on_tab_key(GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const vesk::TabModifiers held{(modifiers & GDK_SHIFT_MASK) != 0,
                                  (modifiers & ~GDK_SHIFT_MASK) != 0};
    Gtk::Widget* pane = result_pane();
    if (pane == &stand_in_) pane = &stand_in_.focus_target();  // the list, when it shows
    Gtk::Widget* const stops[] = {cbList.get_entry(), &enNo, &btnOK, pane};
    int focused = -1;
    for (int i = 0; i < static_cast<int>(std::size(stops)); ++i)
        if (stops[i]->is_focus()) focused = i;
    const auto next =
        vesk::next_tab_stop(event->keyval, held, focused, static_cast<int>(std::size(stops)));
    if (!next) return false;
    stops[*next]->grab_focus();
    return true;
}

void TfMain::show_busy(bool busy) {
    // Most answers come within a few milliseconds. Showing the spinner and cursor for those
    // would cost a relayout and redraw of the whole window per query (about 2 ms, more than
    // the exchange itself) and flash something nobody can read; a query that is still running
    // after kBusyDelay gets them.
    busy_delay_.disconnect();
    if (busy) {
        busy_delay_ = Glib::signal_timeout().connect(
            [this] {
                show_busy_look(true);
                return false;
            },
            kBusyDelay.count());
    } else {
        show_busy_look(false);
    }
}

void TfMain::show_busy_look(bool busy) {
    busy_.property_active() = busy;
    busy_.set_visible(busy);
    // Heard when the spinner is seen: a quick answer is announced on its own.
    if (busy) {
        const std::string number = vesk::display_text(querying_number_);
        announce(busy_, number.empty() ? "正在查询 …" : "正在查询 " + number + " …");
    }
    if (auto pane = result_pane()->get_window())
        pane->set_cursor(busy ? Gdk::Cursor::create(get_display(), "progress")
                              : Glib::RefPtr<Gdk::Cursor>());
}

void TfMain::follow_own_link(const std::string& uri) {
    const auto link = vesk::read_own_link(uri);
    if (!link) return;
    // Each kind of link the pages offer is one case here.
    if (link->what == "courier") {
        // Another courier the recognition named: the same number, queried with it.
        const auto param = [&](const char* name) {
            const auto it = link->params.find(name);
            return it == link->params.end() ? std::string() : it->second;
        };
        const std::string code = param("code");
        if (!vesk::is_courier_code(code)) return;
        fill_query(param("number"), code, vesk::display_text(param("name")));
        btnOKClick();
    } else if (link->what == "events" && shown_answer_) {
        // The events of the answer on show, all of them, made into a page only now.
        const auto outcome = vesk::all_events_page(*shown_answer_);
        show_page(outcome.page,
                  result_announcement(querying_number_, outcome.summary, outcome.page),
                  parcel_list_.name_for(querying_number_));
    } else if (link->what == "parcels") {
        show_recent_parcels();
    }
}

void TfMain::offer_clipboard_number() {
    if (!enNo.get_text().empty()) return;
    Gtk::Clipboard::get(clipboard_selection_)
        ->request_text(sigc::mem_fun(*this, &TfMain::on_clipboard_text));
}

// The text is looked at only here and only kept as the offered number, if it is one.
void TfMain::on_clipboard_text(const Glib::ustring& text) {
    if (!enNo.get_text().empty()) return;
    number_list_.set_clipboard_number(vesk::clipboard_tracking_number(text.raw()));
    number_list_.pop_up();
}

void TfMain::ask_for_phone(const vesk::PhoneNeeded& needed) {
    const auto& query = needed.query;
    const std::string courier = query.courier_name.empty()
                                    ? query.courier_code
                                    : query.courier_name + " " + query.courier_code;
    phone_dialog_ = std::make_unique<vesk::PhoneDialog>(
        *this, courier, query.number, needed.refused, [this, query](const std::string& digits) {
            auto asked = query;
            asked.account.Phone = digits;
            asked.phone_for_parcel = true;
            const vesk::AskedParcel parcel{std::string(vesk::kCurrentInterface), asked.courier_code,
                                           asked.number};
            query_.start(
                vesk::current_query_work(std::move(asked)),
                [this, parcel, digits](const vesk::QueryResult& result, const vesk::QueryOutcome&) {
                    // The digits were given for this parcel: they stay with it.
                    remember_answer(parcel, result, digits);
                });
            create_result_pane();
        });
    phone_dialog_->signal_hide().connect([this] {
        // Closed, it is no longer the open dialog, but deleting it inside its own signal is
        // not safe: it goes when idle. A later dialog is not touched. The window may be going
        // itself (closing hides the dialog): the idle goes with it.
        closing_phone_dialog_ = std::move(phone_dialog_);
        Glib::signal_idle().connect_once(
            sigc::track_obj([this] { closing_phone_dialog_.reset(); }, *this));
    });
    phone_dialog_->present();
}

void TfMain::open_settings() {
    if (!settings_dialog_) {
        settings_dialog_ = std::make_unique<vesk::SettingsDialog>(*this, vesk::settings_file_path(),
                                                                  [this] { clear_parcels(); });
        settings_dialog_->signal_hide().connect([this] {
            // Deleting the dialog inside its own signal is not safe; do it when idle. A slot
            // of the window's own is dropped should the window go first.
            Glib::signal_idle().connect_once(sigc::mem_fun(*this, &TfMain::forget_settings_dialog));
        });
    }
    settings_dialog_->present();
}

void TfMain::forget_settings_dialog() {
    settings_dialog_.reset();
    read_parcel_options();
    if (parcel_options_.remember) open_parcel_store();
    if (watch_) watch_->set_options(parcel_options_);
    // The interface may have changed, and 自动识别 belongs to the current one only.
    if (recognition_wanted() != recognition_offered_) offer_couriers(false);
    // The hint is about making the settings; once they are saved, the pane is just empty.
    if (settings_file_exists()) stand_in_.set_hint("");
}

bool TfMain::on_button_press_event(GdkEventButton* event) {
    if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) {
        menu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return Gtk::Window::on_button_press_event(event);
}
