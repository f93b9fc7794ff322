#include "shell/main.h"

#include <glibmm/main.h>
#include <gtkmm/accelgroup.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "query/composition.h"
#include "shell/courier_box.h"
#include "shell/error_box.h"
#include "shell/error_text.h"
#include "shell/settings_dialog.h"

TfMain* fMain = nullptr;

namespace {

// The design is laid out for a compact 8-point UI font; the theme's default padding
// would not fit its 21-pixel edit fields.
constexpr char kCompactCss[] = R"css(
.vesk-main { font-size: 9pt; }
.vesk-main entry { min-height: 0; padding-top: 0; padding-bottom: 0; padding-left: 4px; padding-right: 4px; }
.vesk-main button { min-height: 0; min-width: 0; padding: 0 4px; }
.vesk-main combobox button { padding: 0 2px; }
)css";

// The screen keeps the style until it is removed again (see ~TfMain).
Glib::RefPtr<Gtk::CssProvider> add_compact_style(Gtk::Window& window) {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kCompactCss);
    Gtk::StyleContext::add_provider_for_screen(window.get_screen(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    window.get_style_context()->add_class("vesk-main");
    return css;
}

// Tab goes from the courier box straight to the number field, as in any single-line
// input; the drop-down button is still there for the mouse and Alt+Down.
void keep_arrow_out_of_tab_order(Gtk::Widget& widget) {
    if (GTK_IS_TOGGLE_BUTTON(widget.gobj())) widget.set_can_focus(false);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        container->forall([](Gtk::Widget& child) { keep_arrow_out_of_tab_order(child); });
}

}  // namespace

TGroupBox::TGroupBox(const Glib::ustring& caption, int width, int height) : frame_(caption) {
    frame_.set_size_request(width, height);
    put(frame_, 0, 0);
    set_size_request(width, height);
}

void TGroupBox::place(Gtk::Widget& child, int left, int top, int width, int height) {
    child.set_size_request(width, height);
    put(child, left, top);
}

TfMain::TfMain(std::filesystem::path courier_directory, std::filesystem::path result_view_module)
    : GroupBox1("参数", 565, 75),
      Label1("公司"),
      cbList(true),
      Label2("快递号码"),
      btnOK("_OK", true),
      GroupBox2("结果", 563, 345),
      webpage(nullptr),
      result_view_(std::move(result_view_module)),
      settings_item_("设置…"),
      query_([this](std::string answer) { show_answer(answer); },
             // Rethrown inside the dispatcher's handler, so the default error box shows it.
             [](std::exception_ptr error) { std::rethrow_exception(error); }),
      courier_directory_(std::move(courier_directory)) {
    set_title(std::string(vesk::kAppTitle));
    set_resizable(false);
    add_events(Gdk::BUTTON_PRESS_MASK);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    move(202, 66);
    compact_style_ = add_compact_style(*this);

    client_.set_size_request(614, 474);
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
    cbList.append("");
    cbList.get_entry()->set_text("申通|shentong");

    client_.put(GroupBox1, 24, 18);
    GroupBox1.place(Label1, 18, 30, 31, 13);
    GroupBox1.place(cbList, 55, 27, 124, 21);
    GroupBox1.place(Label2, 186, 33, 57, 13);
    GroupBox1.place(enNo, 244, 29, 148, 21);
    GroupBox1.place(btnOK, 402, 27, 49, 25);
    GroupBox1.place(busy_, 461, 31, 16, 16);
    busy_.set_no_show_all();

    client_.put(GroupBox2, 24, 110);
    // Until the first answer the pane is a plain white area, as the empty web view was. The
    // web engine's libraries load on a thread once the window is first drawn, and the view
    // is made only when there is an answer to show.
    stand_in_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        return false;
    });
    stand_in_.get_accessible()->set_name("结果");
    GroupBox2.place(stand_in_, 2, 15, 559, 328);
    first_draw_ = signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            first_draw_.disconnect();
            create_pane_ = Glib::signal_idle().connect([this] {
                result_view_.start();
                return false;
            });
            return false;
        },
        true);

    // Tab order as designed: the inputs, then the result pane.
    GroupBox1.set_focus_chain({&cbList, &enNo, &btnOK});
    client_.set_focus_chain({&GroupBox1, &GroupBox2});

    btnOK.signal_clicked().connect(sigc::mem_fun(*this, &TfMain::btnOKClick));
    query_.signal_busy_changed().connect(sigc::mem_fun(*this, &TfMain::show_busy));

    auto shortcuts = Gtk::AccelGroup::create();
    add_accel_group(shortcuts);
    settings_item_.add_accelerator("activate", shortcuts, GDK_KEY_comma, Gdk::CONTROL_MASK,
                                   Gtk::ACCEL_VISIBLE);
    settings_item_.signal_activate().connect(sigc::mem_fun(*this, &TfMain::open_settings));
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
    first_draw_.disconnect();
    create_pane_.disconnect();
    busy_delay_.disconnect();
    Gtk::StyleContext::remove_provider_for_screen(get_screen(), compact_style_);
}

void TfMain::FormCreate() {
    cbList.remove_all();
    cbList.get_entry()->set_text("");
    std::exception_ptr failure;
    try {
        const auto directory =
            courier_directory_.empty() ? vesk::executable_directory() : courier_directory_;
        vesk::read_courier_file(directory, couriers_);
    } catch (...) {
        // The entries read before a failure are still offered, with none selected.
        failure = std::current_exception();
    }
    vesk::set_courier_items(
        cbList, couriers_.entries.size(),
        [this](std::size_t i) { return vesk::entry_display_text(couriers_, couriers_.entries[i]); },
        !failure);
    if (failure) std::rethrow_exception(failure);
}

void TfMain::btnOKClick() {
    const auto settings = query_settings();
    // What is sent is in the courier list's own encoding, as the service expects it.
    const std::string entry = vesk::query_bytes(couriers_, cbList.get_entry()->get_text().raw());
    const std::string number = vesk::to_list_encoding(couriers_, enNo.get_text().raw());
    query_.start(
        vesk::build_query_address(settings.QueryBaseAddress, settings.QueryKey, entry, number),
        couriers_.encoding);
    // The request is on its way; the view is made while the exchange runs.
    create_result_pane();
}

vesk::QuerySettings TfMain::query_settings() {
    const std::string path = vesk::settings_file_path();
    auto read = vesk::read_settings(path);
    // The defaults in place of a broken file would send the number to a service the user
    // may never have chosen.
    if (!read.problem.empty()) throw std::runtime_error(read.problem);
    if (const auto problem = vesk::base_address_problem(read.values.QueryBaseAddress);
        !problem.empty()) {
        throw std::runtime_error(problem + " (QueryBaseAddress in " + path + ")");
    }
    return read.values;
}

void TfMain::create_result_pane() {
    if (webpage) return;
    try {
        const auto& view_module = result_view_.get();
        webpage = view_module.create_result_view([this](std::exception_ptr error) {
            vesk::show_error_box(this, vesk::message_of(error));
        });
        show_result_page_ = view_module.show_result_page;
    } catch (...) {
        // The window works on without it; each answer says why it is not shown.
        result_view_problem_ = vesk::message_of(std::current_exception());
        return;
    }
    auto* view = Glib::wrap(GTK_WIDGET(webpage));
    GroupBox2.place(*view, 2, 15, 559, 328);
}

Gtk::Widget* TfMain::result_pane() {
    return webpage && !stand_in_.get_visible() ? Glib::wrap(GTK_WIDGET(webpage)) : &stand_in_;
}

void TfMain::show_answer(const std::string& answer) {
    create_result_pane();  // an answer to a query started before the window was drawn
    if (!webpage) {
        vesk::show_error_box(this, result_view_problem_);
        return;
    }
    show_result_page_(webpage, vesk::build_result_page(answer));
    auto* view = Glib::wrap(GTK_WIDGET(webpage));
    if (view->get_visible()) return;
    const bool had_focus = stand_in_.has_focus();
    stand_in_.hide();
    view->show();
    if (had_focus) view->grab_focus();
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
    if (auto pane = result_pane()->get_window())
        pane->set_cursor(busy ? Gdk::Cursor::create(get_display(), "progress")
                              : Glib::RefPtr<Gdk::Cursor>());
}

void TfMain::open_settings() {
    if (!settings_dialog_) {
        settings_dialog_ =
            std::make_unique<vesk::SettingsDialog>(*this, vesk::settings_file_path());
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
}

bool TfMain::on_button_press_event(GdkEventButton* event) {
    if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) {
        menu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return Gtk::Window::on_button_press_event(event);
}
