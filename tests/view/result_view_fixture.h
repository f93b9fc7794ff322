#pragma once
// What the result view's tests share: a real result view in a window that records what it was
// asked to decide, and a server of the resources a page may name.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/gtk_test.h"
#include "support/web_view_test.h"
#include "view/result_view.h"

namespace vesk::test {

// A navigation as the view was asked to decide it.
struct Navigation {
    WebKitPolicyDecisionType decision;
    WebKitNavigationType type;
    std::string uri;
    bool operator==(const Navigation&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Navigation& n) {
    return out << "{decision " << n.decision << ", type " << n.type << ", " << n.uri << "}";
}

// Serves the resources a result page may reference, on 127.0.0.1, and records each path
// asked for.
class ResourceServer {
  public:
    ResourceServer() : service_(g_threaded_socket_service_new(2)) {
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any_port, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
        port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
        g_clear_object(&bound);
        g_object_unref(any_port);
        g_object_unref(loopback);
        g_signal_connect(service_, "run", G_CALLBACK(&ResourceServer::on_run), this);
        g_socket_service_start(G_SOCKET_SERVICE(service_));
    }
    ~ResourceServer() {
        g_socket_service_stop(G_SOCKET_SERVICE(service_));
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    guint16 port() const { return port_; }
    /// Connections accepted so far, whether or not a request came over them.
    int connections() const { return connections_; }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

  private:
    static gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                           gpointer self) {
        static_cast<ResourceServer*>(self)->connections_++;
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        std::string head;
        char chunk[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const gssize got = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
            if (got <= 0) return TRUE;
            head.append(chunk, got);
        }
        const auto path_start = head.find(' ') + 1;
        const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
        static_cast<ResourceServer*>(self)->record(path);

        std::string type = "text/css", body = "p { color: rgb(1, 2, 3); }";
        if (path == "/box.svg") {
            type = "image/svg+xml";
            body = "<svg xmlns='http://www.w3.org/2000/svg' width='7' height='5'/>";
        }
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: " + type +
                                   "\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)),
                                  answer.data(), answer.size(), nullptr, nullptr, nullptr);
        return TRUE;
    }
    void record(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }

    GSocketService* service_;
    guint16 port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::atomic<int> connections_{0};
};

// A real result view in a window, with a fake link launcher. Emission hooks see every
// navigation and context menu before the view's own handlers decide them.
class ResultViewTest : public testing::Test {
  protected:
    void SetUp() override {
        view_ = vesk::create_result_view([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                failures_.push_back(e.what());
            }
        });
        vesk::set_link_launcher(view_,
                                [this](const std::string& uri) { launched_.push_back(uri); });
        vesk::set_own_link_handler(view_,
                                   [this](const std::string& uri) { owned_.push_back(uri); });
        vesk::test::enable_test_scripts(view_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&ResultViewTest::on_load_changed), this);
        policy_hook_ =
            g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                                       &ResultViewTest::on_decide_policy, this, nullptr);
        window_.set_default_size(600, 400);
        window_.add(*Glib::wrap(GTK_WIDGET(view_)));
        window_.show_all();
        ASSERT_TRUE(vesk::test::show_and_wait(window_));
        // The empty page that the view loads when it is created.
        ASSERT_TRUE(run_until([&] { return loads_finished_ >= 1; }));
    }
    void TearDown() override {
        g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                      policy_hook_);
    }

    // Shows `page` (as a page of the program's own when `own`) and waits until the view has
    // loaded it.
    [[nodiscard]] bool show(std::string_view page, bool own = false) {
        const int before = loads_finished_;
        if (own)
            vesk::show_own_page(view_, page);
        else
            ShowResultPage(view_, page);
        return run_until(
            [&] { return loads_finished_ > before && !webkit_web_view_is_loading(view_); });
    }

    // The value of `script`, run by the test in the shown document, as text.
    std::string evaluate(const std::string& script) {
        return vesk::test::evaluate_javascript(view_, script);
    }

    // Presses and releases mouse `button` over the middle of the element `selector`.
    void click(const std::string& selector, guint button) {
        const std::string where = evaluate(
            "(r => Math.round(r.left + r.width / 2) + ' ' + "
            "Math.round(r.top + r.height / 2))(document."
            "querySelector('" +
            selector + "').getBoundingClientRect())");
        int x = -1, y = -1;
        ASSERT_EQ(std::sscanf(where.c_str(), "%d %d", &x, &y), 2) << where;
        vesk::test::send_click(gtk_widget_get_window(GTK_WIDGET(view_)), x, y, button);
    }

    bool saw(const Navigation& navigation) const {
        return std::find(navigations_.begin(), navigations_.end(), navigation) !=
               navigations_.end();
    }

    Gtk::Window window_;
    WebKitWebView* view_ = nullptr;
    std::vector<std::string> launched_;
    std::vector<std::string> owned_;     // what went to the window as its own link
    std::vector<std::string> failures_;  // what the view reported
    std::vector<Navigation> navigations_;
    int loads_finished_ = 0;

  private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) ++static_cast<ResultViewTest*>(self)->loads_finished_;
    }
    static gboolean on_decide_policy(GSignalInvocationHint*, guint, const GValue* params,
                                     gpointer self) {
        auto* test = static_cast<ResultViewTest*>(self);
        if (g_value_get_object(&params[0]) != test->view_) return TRUE;
        const auto decision = WebKitPolicyDecisionType(g_value_get_enum(&params[2]));
        if (decision == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1])));
        test->navigations_.push_back(
            {decision, webkit_navigation_action_get_navigation_type(action),
             webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))});
        return TRUE;
    }

    gulong policy_hook_ = 0;
};

}  // namespace vesk::test
