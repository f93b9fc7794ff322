#pragma once
// A desktop notification service of the test's own on the test's private session bus.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "support/bus_peer.h"

namespace vesk::test {

// org.freedesktop.Notifications of the test's own, on a connection of its own to the test's
// private session bus: it records what it is sent and can say a notification was clicked.
class NotificationPeer {
  public:
    struct Notice {
        std::string app_name, summary, body;
        std::vector<std::string> actions;
        guint32 id;
    };

    NotificationPeer()
        : bus_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kInterface,
               &NotificationPeer::on_call, this) {}

    /// Whether it owns its name on the bus (waiting for it a while).
    bool ready() { return bus_.ready(); }
    /// What it was sent, in order.
    const std::vector<Notice>& received() const { return received_; }

    /// The user clicks notification `id`.
    void click(guint32 id) {
        g_dbus_connection_emit_signal(bus_.connection(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
    }

  private:
    static constexpr char kInterface[] =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "</interface></node>";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationPeer*>(data);
        const std::string name = method;
        if (name == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, &actions, &hints, &timeout);
            Notice notice{app, summary, body, {}, ++self->next_id_};
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) notice.actions.push_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            self->received_.push_back(notice);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notice.id));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test", "vesk", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    guint32 next_id_ = 0;
    std::vector<Notice> received_;
    BusPeer bus_;  // last: it goes first, before what its calls fill
};

}  // namespace vesk::test
