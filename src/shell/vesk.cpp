// vesk: looks up the delivery status of a parcel.
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>

#include <memory>

#include "shell/error_box.h"
#include "shell/error_text.h"
#include "shell/main.h"

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create("io.github.vesk", Gio::APPLICATION_NON_UNIQUE);
    Glib::set_application_name(std::string(vesk::kAppTitle));

    // The pointer lives out here so that the window outlasts the handler that builds it; the
    // handler runs inside run(), once GTK is up.
    std::unique_ptr<TfMain> window;
    app->signal_activate().connect([&] {
        window = std::make_unique<TfMain>();
        fMain = window.get();
        vesk::install_default_error_handler(fMain);
        app->add_window(*window);
        window->show();
    });
    const int status = app->run(argc, argv);
    // Cleared while the window still exists: `window` is destroyed as main returns.
    fMain = nullptr;
    return status;
}
