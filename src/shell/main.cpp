#include "shell/main.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/accelgroup.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "base/display_text.h"
#include "base/messages.h"
#include "courier/courier_box.h"
#include "dialogs/error_box.h"
#include "dialogs/error_text.h"
#include "dialogs/phone_dialog.h"     // destroyed with the window
#include "dialogs/settings_dialog.h"  // destroyed with the window
#include "page/kept_page.h"
#include "page/result_page.h"
#include "query/composition.h"
#include "query/current_query.h"
#include "query/interfaces.h"
#include "shell/screen_reader_answers.h"
#include "shell/tab_order.h"

TfMain* fMain = nullptr;

// Anything at the path, a link to nowhere too: that is a settings file gone wrong, not a
// first start.
bool TfMain::settings_file_exists() {
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(vesk::settings_file_path(), error));
}

namespace {

// The result pane fills the client area of its frame.
constexpr vesk::DesignRect kPanePlace{2, 15, 559, 328};

// How long the window waits for a first key after its first frame before it loads the rest.
constexpr unsigned kQuietAfterFirstFrameMs = 50;

}  // namespace

TfMain::TfMain(std::filesystem::path courier_directory, std::filesystem::path result_view_module)
    : TfMain(nullptr, std::move(courier_directory), std::move(result_view_module)) {}

TfMain::TfMain(vesk::Following& following, std::filesystem::path courier_directory,
               std::filesystem::path result_view_module)
    : TfMain(&following, std::move(courier_directory), std::move(result_view_module)) {}

TfMain::TfMain(vesk::Following* following, std::filesystem::path courier_directory,
               std::filesystem::path result_view_module)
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
      busy_(kBusyDelay),
      result_view_(std::move(result_view_module)),
      settings_item_("设置…"),
      query_([this](vesk::QueryOutcome outcome) { on_answer(std::move(outcome)); },
             [this](std::exception_ptr error) { on_failure(error); }),
      courier_directory_(std::move(courier_directory)),
      own_following_(following ? nullptr : std::make_unique<vesk::Following>()),
      following_(following ? *following : *own_following_),
      recent_item_(vesk::messages::kRecentParcels) {
    set_title(std::string(vesk::kAppTitle));
    vesk::mend_screen_reader_answers();
    set_resizable(false);
    add_events(Gdk::BUTTON_PRESS_MASK);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    compact_style_ = vesk::add_compact_style(*this, scale_);
    add(client_);
    set_up_inputs();
    lay_out();
    set_up_pane();
    connect_following();
    load_after_first_frame();
    connect_keys();
    set_up_menu();
    try {
        FormCreate();
    } catch (...) {
        // The window is still built and shown; the error box tells what went wrong.
        vesk::show_error_box(this, vesk::message_of(std::current_exception()));
    }
    show_all_children();
}

void TfMain::on_answer(vesk::QueryOutcome outcome) {
    show_answer(outcome);
    following_.remember_page(std::move(outcome.page));
}

// Rethrown inside the dispatcher's handler, so the default error box shows it.
void TfMain::on_failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const vesk::PhoneNeeded& needed) {
        // Not a failure: the query waits for the phone.
        ask_for_phone(needed, error);
        return;
    } catch (...) {
    }
    show_failure_page(error);
    std::rethrow_exception(error);
}

void TfMain::set_up_inputs() {
    Label1.set_xalign(0);
    Label2.set_xalign(0);
    Label1.set_mnemonic_widget(cbList);
    Label2.set_mnemonic_widget(enNo);

    // Entries ask for twenty characters by default; the design sizes them itself.
    cbList.get_entry()->set_width_chars(1);
    enNo.set_width_chars(1);

    vesk::keep_arrow_out_of_tab_order(cbList);
    vesk::attach_courier_box(cbList);
    // A combo box is named by its active item unless it has a name of its own; the text it
    // shows is its entry's.
    cbList.get_accessible()->set_name(Label1.get_text());
    cbList.get_entry()->get_accessible()->set_name(Label1.get_text());
    enNo.get_accessible()->set_name(Label2.get_text());
    cbList.append("");
    cbList.get_entry()->set_text("申通|shentong");
    // 公司 as a parcel or a link filled it belongs to that number: another number typed is
    // recognised afresh, unless the user chose the courier since.
    enNo.signal_changed().connect([this] {
        if (!courier_filled_for_ || enNo.get_text().raw() == *courier_filled_for_) return;
        courier_filled_for_.reset();
        if (recognition_offered_)
            cbList.get_entry()->set_text(std::string(vesk::kRecognitionEntry));
    });
    cbList.get_entry()->signal_changed().connect([this] { courier_filled_for_.reset(); });
}

// Until the first answer the pane is a plain stand-in, which lists the remembered parcels;
// on the first start it carries a hint.
void TfMain::set_up_pane() {
    stand_in_.set_no_show_all();
    const auto settings =
        vesk::read_settings(vesk::settings_file_path(), vesk::KeyringKeys::left_out);
    if (!settings_file_exists()) {
        stand_in_.set_hint(vesk::messages::kFirstStartHint);
    } else if (!settings.problem.empty()) {
        // What OK would refuse with, said before it is pressed.
        stand_in_.set_hint(vesk::display_text(settings.problem));
    }
    stand_in_.show();
    stand_in_.set_parcels(parcel_list_, {[this](std::int64_t id) { show_parcel(id); },
                                         [this](std::int64_t id) { following_.forget(id); },
                                         [this](std::int64_t id, const std::string& name) {
                                             following_.rename(id, name);
                                         }});
    stand_in_.set_refresh([this] { refresh_all(); });
    parcel_list_.mirror_to(number_list_);
    number_list_.on_parcel_chosen([this](std::int64_t id) { fill_from_parcel(id); });
}

// What the following part reports, shown in this window while it lives.
void TfMain::connect_following() {
    using vesk::store::Parcel;
    following_links_ = {
        following_.signal_listed().connect(
            [this](const std::vector<Parcel>& parcels) { list_parcels(parcels); }),
        following_.signal_put().connect([this](const Parcel& parcel) { put_parcel(parcel); }),
        following_.signal_removed().connect([this](std::int64_t id) { remove_parcel(id); }),
        following_.signal_cleared().connect([this] {
            if (parcels_waiting_) parcels_waiting_->clear();
            parcel_list_.clear();
        }),
        following_.signal_parcel_opened().connect(
            [this](const Parcel& parcel) { fill_from_parcel(parcel); }),
        // Kept pages are the service's as much as its answers were.
        following_.signal_page().connect(
            [this](const std::string& page, const std::string& announcement,
                   const std::string& name) { show_page(page, announcement, false, name); }),
        following_.signal_refresh().connect([this](const vesk::RefreshProgress& progress) {
            stand_in_.show_refresh_progress(vesk::refresh_progress_text(progress));
            if (!progress.problem.empty())
                vesk::show_error_box(this, vesk::display_text(progress.problem));
        }),
        following_.signal_renamed().connect(
            [this](std::int64_t id, const std::string& name) { parcel_list_.set_name(id, name); }),
        following_.signal_undo_offered().connect([this](const std::string& text) {
            stand_in_.offer_undo(text, [this] { following_.undo_forget(); });
            vesk::announce(stand_in_, text);
        }),
        following_.signal_undo_ended().connect([this] { stand_in_.hide_undo(); }),
        following_.signal_store_problem().connect([this](const std::string& problem) {
            vesk::show_error_box(this, vesk::display_text(problem));
        }),
    };
    if (own_following_)
        property_application().signal_changed().connect(
            [this] { own_following_->set_application(get_application()); });
}

// The web engine's libraries take longer to load than everything else here together, and
// nothing needs them before the first answer: they load on a thread once the window is first
// drawn, and the view is made when a query starts. A key typed the moment the window shows
// goes first: starting the threads takes the main loop milliseconds, and the courier list
// reaching the box costs a frame, after which the key's own frame would wait for the next.
// So loading starts once the frame showing that key is drawn, or once the window has been
// quiet for a moment after its first frame.
void TfMain::load_after_first_frame() {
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
}

void TfMain::connect_keys() {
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
    // gtkmm has no slot for this keybinding signal of the entry.
    g_signal_connect(enNo.gobj(), "paste-clipboard",
                     G_CALLBACK(+[](GtkEntry* entry, gpointer self) {
                         g_signal_stop_emission_by_name(entry, "paste-clipboard");
                         auto* window = static_cast<TfMain*>(self);
                         Gtk::Clipboard::get(window->clipboard_selection_)
                             ->request_text(sigc::mem_fun(*window, &TfMain::on_pasted_text));
                     }),
                     this);
    query_.signal_busy_changed().connect(sigc::mem_fun(*this, &TfMain::show_busy));
    busy_.signal_shown().connect(sigc::mem_fun(*this, &TfMain::show_busy_cursor));
}

void TfMain::set_up_menu() {
    auto shortcuts = Gtk::AccelGroup::create();
    add_accel_group(shortcuts);
    settings_item_.add_accelerator("activate", shortcuts, GDK_KEY_comma, Gdk::CONTROL_MASK,
                                   Gtk::ACCEL_VISIBLE);
    settings_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::open_settings));
    // Alt+Home, as a browser goes home: whatever the pane shows, back to the list.
    recent_item_.add_accelerator("activate", shortcuts, GDK_KEY_Home, Gdk::MOD1_MASK,
                                 Gtk::ACCEL_VISIBLE);
    recent_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::show_recent_parcels));
    refresh_item_.add_accelerator("activate", shortcuts, GDK_KEY_r, Gdk::CONTROL_MASK,
                                  Gtk::ACCEL_VISIBLE);
    refresh_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::refresh_all));
    menu_.append(recent_item_);
    menu_.append(refresh_item_);
    menu_.append(settings_item_);
    menu_.attach_to_widget(*this);
    menu_.show_all();
}

TfMain::~TfMain() {
    // The following part may outlive the window.
    for (auto& link : following_links_) link.disconnect();
    first_draw_.disconnect();
    load_view_.disconnect();
    if (first_key_tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), first_key_tick_);
    make_view_.disconnect();
    Gtk::StyleContext::remove_provider_for_screen(get_screen(), compact_style_);
}

void TfMain::lay_out() {
    const auto window = vesk::placed_window(
        {202, 66, 614, 474}, scale_,
        vesk::work_area_at(get_display(), vesk::scaled(202, scale_), vesk::scaled(66, scale_)));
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
        if (parcels_waiting_) list_parcels(*std::exchange(parcels_waiting_, std::nullopt));
        if (loaded.failure) vesk::show_error_box(this, vesk::message_of(loaded.failure));
    });
}

bool TfMain::recognition_wanted() const {
    return vesk::read_settings(vesk::settings_file_path(), vesk::KeyringKeys::left_out)
               .values.Interface == vesk::kCurrentInterface;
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

// A parcel stored without its courier's name (asked by `vesk --print --courier`, or by the
// watch) is listed by the courier list's name for its code. The list waits for the courier
// list, which loads beside the store.
void TfMain::list_parcels(std::vector<vesk::store::Parcel> parcels) {
    if (!couriers_.ready() && !courier_directory_.empty()) {
        parcels_waiting_ = std::move(parcels);
        return;
    }
    for (auto& parcel : parcels) parcel = with_courier_name(std::move(parcel));
    parcel_list_.fill(std::move(parcels));
}

// While the listed parcels wait for the courier list, what the store reports meanwhile (an
// answer that came first, a forget) goes to them: the list they fill would lose it otherwise.
void TfMain::put_parcel(const vesk::store::Parcel& parcel) {
    if (!parcels_waiting_) {
        parcel_list_.put(with_courier_name(parcel));
        return;
    }
    auto& waiting = *parcels_waiting_;
    const auto same = std::find_if(waiting.begin(), waiting.end(),
                                   [&](const auto& listed) { return listed.id == parcel.id; });
    if (same != waiting.end())
        *same = parcel;
    else
        waiting.push_back(parcel);
}

void TfMain::remove_parcel(std::int64_t id) {
    if (parcels_waiting_)
        std::erase_if(*parcels_waiting_, [id](const auto& listed) { return listed.id == id; });
    parcel_list_.remove(id);
}

vesk::store::Parcel TfMain::with_courier_name(vesk::store::Parcel parcel) {
    if (parcel.courier_name.empty() && couriers_.ready()) {
        // Looked up once a code: a list may have a million entries.
        auto [name, added] = courier_names_.try_emplace(parcel.key.courier_code);
        if (added) name->second = vesk::courier_name_in(*loaded_couriers().list, name->first);
        parcel.courier_name = name->second;
    }
    return parcel;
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
    const std::string path = vesk::settings_file_path();
    // A keyring slow to give the keys is the query's own wait to the user.
    ++presses_reading_keys_;
    busy_.set_busy(true, "正在查询 " + vesk::display_text(enNo.get_text().raw()) + " …");
    keyed_settings_.read(path, [this, path](vesk::SettingsRead read) {
        const auto settle = [this] {
            if (--presses_reading_keys_ == 0) show_busy(query_.busy());
        };
        try {
            query_with(vesk::checked_settings(std::move(read), path));
        } catch (...) {
            settle();
            throw;
        }
        settle();
    });
}

void TfMain::query_with(const vesk::CheckedSettings& settings) {
    // The file is read at each press; [Parcels] counts from this one on.
    following_.set_options(vesk::parcel_options(settings.values.Parcels));
    following_.new_press();
    const auto press = ok_press();
    vesk::QueryWork work;
    vesk::AskedParcel asked;
    try {
        asked = settings.interface->asked(settings.values, press);
        work =
            settings.interface->work(following_.with_parcel_phone(settings.values, asked), press);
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
    const std::string pressed_courier = asked.courier_code;
    if (following_.keep_within_half_hour(asked)) {
        // An answer still to come for an earlier press would replace the kept page.
        query_.cancel();
        return;
    }
    if (asked.courier_code != pressed_courier) {
        // The second press on a kept page of a recognised courier asks that courier.
        auto kept = press;
        kept.courier_text = asked.courier_code;
        work = settings.interface->work(following_.with_parcel_phone(settings.values, asked), kept);
    }
    query_.start(std::move(work),
                 [this, asked](const vesk::QueryResult& result, const vesk::QueryOutcome&) {
                     following_.remember_answer(asked, result);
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
        show_own_page_ = view_module.show_own_page;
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
    following_.open();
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
    // Only a page vesk wrote hands its links to the window; a classic answer is the service's.
    show_page(outcome.page,
              vesk::result_announcement(querying_number_, outcome.summary, outcome.page),
              outcome.written_here, parcel_list_.name_for(querying_number_));
}

void TfMain::show_page(const std::string& page, const std::string& announcement, bool own,
                       const std::string& name) {
    create_result_pane();
    if (!webpage) {
        vesk::show_error_box(this, result_view_problem_);
        return;
    }
    (own ? show_own_page_ : show_result_page_)(webpage, vesk::pane_page(page, name, own));
    leave_stand_in();
    vesk::announce(*Glib::wrap(GTK_WIDGET(webpage)), announcement);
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
    show_own_page_(webpage, vesk::pane_page(vesk::failure_page(querying_number_,
                                                               vesk::message_of(error), others),
                                            parcel_list_.name_for(querying_number_), true));
    leave_stand_in();
}

void TfMain::fill_from_parcel(const vesk::store::Parcel& parcel) {
    fill_query(vesk::display_text(parcel.key.number), vesk::display_text(parcel.key.courier_code),
               vesk::display_text(parcel.courier_name));
    enNo.set_position(-1);
    courier_filled_for_ = enNo.get_text().raw();
}

void TfMain::fill_from_parcel(std::int64_t id) {
    if (const auto parcel = following_.stored_parcel(id)) fill_from_parcel(*parcel);
}

void TfMain::refresh_all() {
    // The list shows how far it is; what cannot start says why in the message box.
    show_recent_parcels();
    if (!following_.refreshing()) following_.refresh_all();
}

void TfMain::show_recent_parcels() {
    if (!stand_in_.get_visible()) {
        if (webpage) Glib::wrap(GTK_WIDGET(webpage))->hide();
        stand_in_.show();
    }
    stand_in_.focus_target().grab_focus();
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
    const std::string number = vesk::display_text(querying_number_);
    busy_.set_busy(busy, number.empty() ? "正在查询 …" : "正在查询 " + number + " …");
}

void TfMain::show_busy_cursor(bool busy) {
    if (auto pane = result_pane()->get_window())
        pane->set_cursor(busy ? Gdk::Cursor::create(get_display(), "progress")
                              : Glib::RefPtr<Gdk::Cursor>());
}

bool TfMain::on_button_press_event(GdkEventButton* event) {
    if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) {
        menu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return Gtk::Window::on_button_press_event(event);
}
