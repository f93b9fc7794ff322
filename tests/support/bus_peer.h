#pragma once
// A peer of the test's own on the test's private session bus: a connection of its own, apart
// from the one the program under test shares, that owns a name and serves one interface.

#include <gio/gio.h>

#include <stdexcept>

#include "support/main_loop.h"

namespace vesk::test {

/// A new connection to the session bus, or null with `error` set.
inline GDBusConnection* new_session_connection(GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (!address) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    return connection;
}

// The name `name`, owned on a connection of its own, and the interface described by `xml` at
// `path`, whose calls go to `on_call` with `data`.
class BusPeer {
  public:
    BusPeer(const char* name, const char* path, const char* xml,
            GDBusInterfaceMethodCallFunc on_call, gpointer data) {
        GError* error = nullptr;
        connection_ = new_session_connection(&error);
        if (!connection_) throw std::runtime_error(error ? error->message : "no session bus");
        node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        vtable_.method_call = on_call;
        registration_ = g_dbus_connection_register_object(connection_, path, node_->interfaces[0],
                                                          &vtable_, data, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<BusPeer*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
    }
    ~BusPeer() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(node_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    /// Whether it owns its name on the bus (waiting for it a while).
    bool ready() {
        return run_until([&] { return owned_; });
    }
    /// Its own connection, for the signals and calls it sends.
    GDBusConnection* connection() const { return connection_; }

  private:
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    GDBusInterfaceVTable vtable_{};
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
};

}  // namespace vesk::test
