#include "bench/x_watch.h"

// Before Xlib, whose macros clash with gtkmm's names.
#include "bench/children.h"
#include "bench/measure.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vesk::bench {
namespace {

// Where vesk's window has its controls, from the window's top-left corner.
struct Rect {
    int x, y, width, height;
};
constexpr Rect kNumberField{268, 47, 148, 21};
constexpr Rect kOkButton{426, 45, 49, 25};
constexpr Rect kResultPane{26, 125, 559, 328};

// Typing by hand: the first key a second after the window shows, then one every 100 ms.
constexpr std::int64_t kFirstKeyByHandNs = 1'000'000'000;
constexpr std::int64_t kKeyByHandNs = 100'000'000;

// A pixel is ink when it is darker than mid-grey: text, not backgrounds, frames or focus.
bool is_ink(unsigned long pixel) {
    const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

// The columns and rows of `area` (inset past its border) that hold ink.
struct Ink {
    int columns = 0;
    int rows = 0;
};

Ink ink_in(Display* display, Window window, Rect area) {
    constexpr int kInset = 3;
    XImage* image =
        XGetImage(display, window, area.x + kInset, area.y + kInset, area.width - 2 * kInset,
                  area.height - 2 * kInset, AllPlanes, ZPixmap);
    Ink ink;
    if (!image) return ink;
    std::vector<bool> row_has(image->height, false);
    for (int x = 0; x < image->width; ++x) {
        bool column_has = false;
        for (int y = 0; y < image->height; ++y) {
            if (is_ink(XGetPixel(image, x, y))) {
                column_has = true;
                row_has[y] = true;
            }
        }
        ink.columns += column_has;
    }
    for (bool has : row_has) ink.rows += has;
    XDestroyImage(image);
    return ink;
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;  // windows of ended processes go away under our feet
}

double ms_since(std::int64_t from_ns) {
    return static_cast<double>(monotonic_ns() - from_ns) / 1e6;
}

}  // namespace

struct XWatch::Impl {
    struct Follow;
    Display* display = nullptr;
    Window root = 0;
    int damage_event = 0;
    Atom pid_atom = 0;
    std::map<Window, Damage> damages;

    pid_t window_pid(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }

    void click(Window window, Rect at) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, root, at.x + at.width / 2, at.y + at.height / 2, &x,
                              &y, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }

    // A window is watched from its creation, so that no frame drawn after its map is missed.
    // The X server gives a new client the ids of one gone before it, so a window can have the
    // id of one watched before: its damage went with that window, and it gets one anew.
    void watch_created(const XCreateWindowEvent& created) {
        if (created.override_redirect) return;
        if (const auto old = damages.find(created.window); old != damages.end()) {
            XDamageDestroy(display, old->second);  // an error if it is gone: ignored
            damages.erase(old);
        }
        damages[created.window] = XDamageCreate(display, created.window, XDamageReportNonEmpty);
    }

    void forget_damages() {
        for (const auto& [window, damage] : damages) XDamageDestroy(display, damage);
        damages.clear();
        XSync(display, False);
    }
};

XWatch::XWatch() : impl_(new Impl) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) {
        delete impl_;
        throw std::runtime_error("cannot open the X display");
    }
    Display* display = impl_->display;
    XSetErrorHandler(ignore_errors);
    int damage_error = 0, event = 0, error = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &impl_->damage_event, &damage_error) ||
        !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        delete impl_;
        throw std::runtime_error("the X server lacks the DAMAGE or XTEST extension");
    }
    impl_->root = DefaultRootWindow(display);
    impl_->pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, impl_->root, SubstructureNotifyMask);
    XSync(display, False);
}

XWatch::~XWatch() {
    impl_->forget_damages();
    XCloseDisplay(impl_->display);
    delete impl_;
}

// The answer's page is a table of many lines; a hint or an empty page is not.
constexpr int kPageRows = 30;

// One window followed from its start, as a plan says: what has happened to it so far.
struct XWatch::Impl::Follow {
    Follow(Impl& x, pid_t pid, std::int64_t spawned_ns, StartPlan plan)
        : x(x), pid(pid), spawned_ns(spawned_ns), plan(plan) {}

    bool done() const {
        if (!times.drawn) return false;
        if (plan == StartPlan::Look) return true;
        if (!times.typed) return false;
        if (plan == StartPlan::Type) return true;
        return times.page != 0;
    }

    // Waits for the next event, typing the keys that come due meanwhile; throws at `end_ns`.
    void wait_for_event(std::int64_t end_ns) {
        while (!XPending(x.display)) {
            if (!keys.empty() && monotonic_ns() >= next_key_ns) {
                x.key(keys.front());
                XFlush(x.display);
                keys.erase(keys.begin());
                next_key_ns += kKeyByHandNs;
                continue;
            }
            const auto left_ms = (end_ns - monotonic_ns()) / 1'000'000;
            if (left_ms <= 0) {
                x.forget_damages();
                throw std::runtime_error("process " + std::to_string(pid) +
                                         ": its window did not get there in time (mapped " +
                                         std::to_string(times.mapped) + ", drawn " +
                                         std::to_string(times.drawn) + ", typed " +
                                         std::to_string(times.typed) + " ms)");
            }
            std::int64_t wait_ms = std::min<std::int64_t>(left_ms, 100);
            if (!keys.empty())
                wait_ms = std::clamp<std::int64_t>((next_key_ns - monotonic_ns()) / 1'000'000, 0,
                                                   wait_ms);
            pollfd fd{ConnectionNumber(x.display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(wait_ms));
        }
    }

    void on_map(const XMapEvent& map) {
        if (window) {
            // A message box over the pane would pass for its page.
            if (!map.override_redirect && map.window != window && x.window_pid(map.window) == pid)
                ++times.other_windows;
            return;
        }
        if (map.override_redirect || x.window_pid(map.window) != pid) return;
        times.mapped = ms_since(spawned_ns);
        window = map.window;
        // No window manager gives it the focus; keys go to the window with the focus.
        XSetInputFocus(x.display, window, RevertToPointerRoot, CurrentTime);
        XFlush(x.display);
    }

    // The first frame: the typing starts, at once or as a person would.
    void on_first_frame() {
        times.drawn = ms_since(spawned_ns);
        if (plan == StartPlan::Look) return;
        pane_rows_before = ink_in(x.display, window, kResultPane).rows;
        // On a loaded machine a window that loads its page at start can have it in by its
        // first frame: then the page showed with that frame, and no later frame would ever
        // add its rows again.
        if (plan == StartPlan::TypeAndWaitForPage && pane_rows_before >= kPageRows)
            times.page = times.drawn;
        keys.push_back(XK_Tab);
        for (char digit : std::string_view(kTrackingNumber)) keys.push_back(XK_0 + (digit - '0'));
        if (plan == StartPlan::TypeByHandAndQuery) {
            next_key_ns = monotonic_ns() + kFirstKeyByHandNs;
            return;
        }
        for (const KeySym key : keys) x.key(key);
        keys.clear();
        XFlush(x.display);
    }

    // A later frame: the number showing, OK clicked once it all shows, the page showing.
    void on_frame() {
        const bool query = plan == StartPlan::TypeAndQuery || plan == StartPlan::TypeByHandAndQuery;
        // One glyph is a few columns wide; a caret is one.
        if (!times.typed && ink_in(x.display, window, kNumberField).columns >= 3)
            times.typed = ms_since(spawned_ns);
        if (times.typed && query && !clicked && keys.empty() &&
            ink_in(x.display, window, kNumberField).columns >= 40) {
            pane_rows_before = ink_in(x.display, window, kResultPane).rows;
            times.clicked = ms_since(spawned_ns);
            x.click(window, kOkButton);
            XFlush(x.display);
            clicked = true;
            return;
        }
        const bool page_wanted = plan == StartPlan::TypeAndWaitForPage || (query && clicked);
        if (page_wanted && !times.page &&
            ink_in(x.display, window, kResultPane).rows >= pane_rows_before + kPageRows)
            times.page = ms_since(spawned_ns);
    }

    Impl& x;
    pid_t pid;
    std::int64_t spawned_ns;
    StartPlan plan;
    StartTimes times;
    Window window = 0;
    bool clicked = false;
    int pane_rows_before = 0;
    std::vector<KeySym> keys;  // still to be typed by hand, the next at next_key_ns
    std::int64_t next_key_ns = 0;
};

StartTimes XWatch::follow(pid_t pid, std::int64_t spawned_ns, StartPlan plan,
                          std::chrono::milliseconds limit) {
    Impl& x = *impl_;
    const std::int64_t end_ns = monotonic_ns() + limit.count() * 1'000'000;
    Impl::Follow follow(x, pid, spawned_ns, plan);
    while (!follow.done()) {
        follow.wait_for_event(end_ns);
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == CreateNotify) {
            x.watch_created(event.xcreatewindow);
        } else if (event.type == MapNotify) {
            follow.on_map(event.xmap);
        } else if (event.type == x.damage_event + XDamageNotify) {
            const auto& damage = reinterpret_cast<XDamageNotifyEvent&>(event);
            XDamageSubtract(x.display, damage.damage, None, None);
            if (!follow.window || damage.drawable != follow.window) continue;
            if (!follow.times.drawn)
                follow.on_first_frame();
            else
                follow.on_frame();
        }
    }
    x.forget_damages();
    return follow.times;
}

std::vector<double> XWatch::key_latencies(pid_t pid, const std::vector<unsigned long>& keys,
                                          std::chrono::milliseconds every,
                                          std::chrono::milliseconds limit) {
    Impl& x = *impl_;
    Display* display = x.display;
    const std::int64_t end_ns = monotonic_ns() + limit.count() * 1'000'000;
    const std::int64_t every_ns = every.count() * 1'000'000;
    Window window = 0;
    bool drawn = false;
    std::size_t sent = 0;
    std::int64_t next_ns = 0, sent_ns = 0;
    bool waiting = false;  // for the frame after the key sent last
    std::vector<double> latencies;
    while (latencies.size() < keys.size()) {
        while (!XPending(display)) {
            const std::int64_t now = monotonic_ns();
            if (now > end_ns) {
                x.forget_damages();
                throw std::runtime_error("process " + std::to_string(pid) +
                                         ": keys did not show in time");
            }
            if (drawn && !waiting && sent < keys.size() && now >= next_ns) {
                x.key(static_cast<KeySym>(keys[sent++]));
                XFlush(display);
                sent_ns = monotonic_ns();
                next_ns += every_ns;
                waiting = true;
                continue;
            }
            std::int64_t wait_ms = 100;
            if (drawn && !waiting)
                wait_ms = std::clamp<std::int64_t>((next_ns - now) / 1'000'000, 0, 100);
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(wait_ms));
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify) {
            x.watch_created(event.xcreatewindow);
        } else if (event.type == MapNotify && !window) {
            const Window mapped = event.xmap.window;
            if (event.xmap.override_redirect || x.window_pid(mapped) != pid) continue;
            window = mapped;
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XFlush(display);
        } else if (event.type == x.damage_event + XDamageNotify) {
            const auto& damage = reinterpret_cast<XDamageNotifyEvent&>(event);
            XDamageSubtract(display, damage.damage, None, None);
            if (!window || damage.drawable != window) continue;
            if (!drawn) {
                drawn = true;
                next_ns = monotonic_ns() + every_ns;
                continue;
            }
            if (waiting) {
                latencies.push_back(static_cast<double>(monotonic_ns() - sent_ns) / 1e6);
                waiting = false;
            }
        }
    }
    x.forget_damages();
    return latencies;
}

}  // namespace vesk::bench
