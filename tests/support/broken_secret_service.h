#pragma once
// A Secret Service on the test's session bus that is not one, for the keyring's failures, and
// a stand-in for the desktop's password prompt.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>

#include "support/bus_peer.h"

namespace vesk::test {

// A Secret Service on the test's bus that is not one: it holds the service's name (or
// `name`) on a connection of its own and either never answers a call or answers each with a
// string. It counts the calls it gets.
class BrokenSecretService {
  public:
    enum class Answers { never, garbage };
    explicit BrokenSecretService(Answers answers, const char* name = "org.freedesktop.secrets")
        : answers_(answers) {
        GError* error = nullptr;
        connection_ = new_session_connection(&error);
        EXPECT_TRUE(connection_) << (error ? error->message : "");
        if (error) g_error_free(error);
        if (!connection_) return;
        g_dbus_connection_add_filter(connection_, &BrokenSecretService::on_message, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint owned = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &owned);
            g_variant_unref(reply);
        }
        EXPECT_EQ(owned, 1u) << "the name " << name << " is taken on the test's bus";
    }
    ~BrokenSecretService() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        secret_service_disconnect();
    }
    int calls() const { return calls_; }

  private:
    // Runs on GDBus's own thread, before the connection would answer the call itself.
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message,
                                    gboolean incoming, gpointer data) {
        auto* self = static_cast<BrokenSecretService*>(data);
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        ++self->calls_;
        if (self->answers_ == Answers::garbage) {
            GDBusMessage* reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(s)", "garbage"));
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                           nullptr, nullptr);
            g_object_unref(reply);
        }
        g_object_unref(message);
        return nullptr;
    }

    Answers answers_;
    GDBusConnection* connection_ = nullptr;
    std::atomic<int> calls_{0};
};

}  // namespace vesk::test
