#pragma once
// A desktop notification service of the test's own on the test's private session bus.

#include <gio/gio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/main_loop.h"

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

    NotificationPeer() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (!connection_) throw std::runtime_error(error ? error->message : "no session bus");
        node_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &NotificationPeer::on_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(
            connection_, "/org/freedesktop/Notifications", node_->interfaces[0], &vtable, this,
            nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<NotificationPeer*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
    }
    ~NotificationPeer() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(node_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    /// Whether it owns its name on the bus (waiting for it a while).
    bool ready() {
        return run_until([&] { return owned_; });
    }
    /// What it was sent, in order.
    const std::vector<Notice>& received() const { return received_; }

    /// The user clicks notification `id`.
    void click(guint32 id) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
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

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
    guint32 next_id_ = 0;
    std::vector<Notice> received_;
};

}  // namespace vesk::test
