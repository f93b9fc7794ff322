// The reference windows of vesk-bench, started as processes of their own so that what they
// load is what they need: the same controls as vesk's window at the same places, and (when
// built with VESK_BENCH_WEBKIT) a WebKit view in the result pane that loads a page from
// memory at start, with WebKit's default settings or with those vesk's view uses.
//   vesk-bench-gtk
//   vesk-bench-webkit --default PAGE | --like PAGE [--on-ok]
// With --on-ok the view starts empty and loads the page when OK is clicked, as vesk's view
// shows an answer. They run until they are sent SIGTERM.
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#ifdef VESK_BENCH_WEBKIT
#include <webkit2/webkit2.h>
#endif

namespace {

// The compact style vesk's window gives its controls, so the fields are as high as there.
constexpr char kCompactCss[] = R"css(
window { font-size: 9pt; }
entry { min-height: 0; padding-top: 0; padding-bottom: 0; padding-left: 4px; padding-right: 4px; }
button { min-height: 0; min-width: 0; padding: 0 4px; }
combobox button { padding: 0 2px; }
)css";

void place(Gtk::Fixed& fixed, Gtk::Widget& widget, int left, int top, int width, int height) {
    widget.set_size_request(width, height);
    fixed.put(widget, left, top);
}

// As in vesk's window, Tab goes from the courier box straight to the number field.
void keep_arrow_out_of_tab_order(Gtk::Widget& widget) {
    if (GTK_IS_TOGGLE_BUTTON(widget.gobj())) widget.set_can_focus(false);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        container->forall([](Gtk::Widget& child) { keep_arrow_out_of_tab_order(child); });
}

#ifdef VESK_BENCH_WEBKIT
GtkWidget* make_view(const std::string& mode) {
    if (mode == "--default") return webkit_web_view_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(context);
    g_object_unref(settings);
    return view;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef VESK_BENCH_WEBKIT
    const bool on_ok = argc == 4 && std::strcmp(argv[3], "--on-ok") == 0;
    if ((argc != 3 && !on_ok) ||
        (std::strcmp(argv[1], "--default") != 0 && std::strcmp(argv[1], "--like") != 0)) {
        std::cerr << "usage: vesk-bench-webkit --default PAGE | --like PAGE [--on-ok]\n";
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream page;
    page << file.rdbuf();
#else
    (void)argv;
    if (argc != 1) {
        std::cerr << "usage: vesk-bench-gtk\n";
        return 2;
    }
#endif
    Gtk::Main kit;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kCompactCss);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::Window window;
    window.set_title("reference");
    window.set_resizable(false);
    window.move(202, 66);
    Gtk::Fixed fixed;
    fixed.set_size_request(614, 474);
    window.add(fixed);

    Gtk::Frame parameters("参数"), result("结果");
    Gtk::Label courier_label("公司"), number_label("快递号码");
    Gtk::ComboBoxText courier(true);
    courier.append("申通|shentong");
    courier.set_active(0);
    courier.get_entry()->set_width_chars(1);
    keep_arrow_out_of_tab_order(courier);
    Gtk::Entry number;
    number.set_width_chars(1);
    Gtk::Button ok("_OK", true);
    place(fixed, parameters, 24, 18, 565, 75);
    place(fixed, courier_label, 42, 48, 31, 13);
    place(fixed, courier, 79, 45, 124, 21);
    place(fixed, number_label, 210, 51, 57, 13);
    place(fixed, number, 268, 47, 148, 21);
    place(fixed, ok, 426, 45, 49, 25);
    place(fixed, result, 24, 110, 563, 345);
#ifdef VESK_BENCH_WEBKIT
    GtkWidget* view = make_view(argv[1]);
    const std::string html = page.str();
    if (on_ok) {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", "about:blank");
        ok.signal_clicked().connect([view, &html] {
            webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "about:blank");
        });
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "about:blank");
    }
    Gtk::Widget* pane = Glib::wrap(view);
    place(fixed, *pane, 26, 125, 559, 328);
#endif
    window.show_all();
    kit.run(window);
    return 0;
}
