#pragma once
// The spinner beside OK while a query runs: it shows only once the query has run a moment.

#include <glibmm/main.h>
#include <gtkmm/spinner.h>
#include <sigc++/signal.h>

#include <chrono>
#include <string>

namespace vesk {

class BusySpinner : public Gtk::Spinner {
  public:
    /// A spinner that screen readers know as 正在查询, hidden until a query has run `delay`.
    explicit BusySpinner(std::chrono::milliseconds delay);
    ~BusySpinner() override;

    /// A query started (`busy`), with `announcement` to be heard once the spinner shows, or
    /// ended: the spinner shows after the delay, or goes at once.
    void set_busy(bool busy, std::string announcement = {});
    /// Emitted when the spinner shows (true) or goes (false).
    sigc::signal<void(bool)>& signal_shown() { return shown_; }

  private:
    void show_look(bool busy, const std::string& announcement);

    std::chrono::milliseconds delay_;
    sigc::connection delayed_;
    sigc::signal<void(bool)> shown_;
};

}  // namespace vesk
