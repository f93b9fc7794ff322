#include "shell/busy_spinner.h"

#include <atkmm/object.h>

#include "shell/window_parts.h"

namespace vesk {

BusySpinner::BusySpinner(std::chrono::milliseconds delay) : delay_(delay) {
    set_no_show_all();
    get_accessible()->set_name("正在查询");
    get_accessible()->set_description("正在查询");
}

BusySpinner::~BusySpinner() {
    delayed_.disconnect();
}

void BusySpinner::set_busy(bool busy, std::string announcement) {
    // Most answers come within a few milliseconds. Showing the spinner and cursor for those
    // would cost a relayout and redraw of the whole window per query (about 2 ms, more than
    // the exchange itself) and flash something nobody can read; a query that is still running
    // after the delay gets them.
    delayed_.disconnect();
    if (!busy) {
        show_look(false, {});
        return;
    }
    delayed_ = Glib::signal_timeout().connect(
        [this, announcement] {
            show_look(true, announcement);
            return false;
        },
        delay_.count());
}

void BusySpinner::show_look(bool busy, const std::string& announcement) {
    property_active() = busy;
    set_visible(busy);
    // Heard when the spinner is seen: a quick answer is announced on its own.
    if (busy) announce(*this, announcement);
    shown_.emit(busy);
}

}  // namespace vesk
