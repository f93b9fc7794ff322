/*
 * Times a window from inside its own process, on the GTK main loop, and exchanges lines with a
 * parent over stdin and stdout. Signal handlers note the first draw and the first finished load,
 * which can come in either order; whichever comes second triggers the start callback. Commands
 * arrive through a descriptor source on the same loop, so their callbacks run between events and
 * hold up drawing while they work.
 */
#include "bench/view_probe.h"

#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bench/measure.h"

namespace vesk::bench {

LoadWatch::LoadWatch(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

// The watch takes no reference on the view, so it must be destroyed while the view still exists.
LoadWatch::~LoadWatch() {
    g_signal_handler_disconnect(view_, handler_);
}

void LoadWatch::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // WebKit also reports a failed load as finished, so the count includes those.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* watch = static_cast<LoadWatch*>(self);
    watch->last_finished_ns_ = monotonic_ns();
    ++watch->finished_;
    if (watch->on_finished) watch->on_finished();
}

StartupProbe::StartupProbe(GtkWidget* toplevel, std::function<void()> on_started)
    : on_started_(std::move(on_started)) {
    // After the default handler: the window's pixels have been drawn by then.
    draw_handler_ = g_signal_connect_after(toplevel, "draw", G_CALLBACK(on_draw), this);
}

void StartupProbe::watch_view(WebKitWebView* view) {
    load_.emplace(view);
    load_->on_finished = [this] {
        if (ready_) return;
        ready_ = true;
        say("ready " + std::to_string(load_->last_finished_ns()));
        check_started();
    };
}

gboolean StartupProbe::on_draw(GtkWidget* widget, cairo_t*, gpointer self) {
    auto* probe = static_cast<StartupProbe*>(self);
    // The clock is read first, so that disconnecting and writing add nothing to the figure.
    const std::int64_t now = monotonic_ns();
    g_signal_handler_disconnect(widget, probe->draw_handler_);
    probe->drawn_ = true;
    say("drawn " + std::to_string(now));
    probe->check_started();
    return FALSE;
}

void StartupProbe::check_started() {
    if (!drawn_ || !ready_) return;
    say("started");
    if (on_started_) on_started_();
}

void settle(int ms) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition ends the wait, not the limit: settle(300) returns after about 300 ms, with a
    // limit of 1300.
    run_until([&] { return std::chrono::steady_clock::now() >= end; },
              std::chrono::milliseconds(ms + 1000));
}

namespace {

struct StdinReader {
    std::function<void(const std::string&)> on_line;
    std::function<void()> on_end;
    std::string pending;
};

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
    auto* reader = static_cast<StdinReader*>(data);
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read error counts as the end too, and an unfinished last line is dropped.
    if (n <= 0) {
        reader->on_end();
        return G_SOURCE_REMOVE;
    }
    reader->pending.append(buffer, static_cast<std::size_t>(n));
    // One read can hold several lines or part of one: "a\nb" delivers "a" and keeps "b" for the
    // next read.
    for (auto lf = reader->pending.find('\n'); lf != std::string::npos;
         lf = reader->pending.find('\n')) {
        const std::string line = reader->pending.substr(0, lf);
        reader->pending.erase(0, lf + 1);
        reader->on_line(line);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_stdin(std::function<void(const std::string&)> on_line, std::function<void()> on_end) {
    // Lives as long as the child process does.
    auto* reader = new StdinReader{std::move(on_line), std::move(on_end), {}};
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, reader);
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace vesk::bench
