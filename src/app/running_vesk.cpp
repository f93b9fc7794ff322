/*
 * Finds and ends the vesk of this session through synchronous D-Bus calls, so the calling thread
 * blocks while they run. Holding the name kAppId is the one sign of life used: has_owner asks the
 * bus daemon about it, and both public functions build on that. Quitting activates the "quit"
 * action in the process that holds the name, then polls until the name is released.
 */
#include "app/running_vesk.h"

#include <gio/gio.h>

#include "app/command_line.h"

namespace vesk {
namespace {

// How long a running vesk may take to close its store and end.
constexpr gint64 kEndWaitUs = 10 * G_USEC_PER_SEC;

// A failed call counts as no owner. The bus stays the caller's to release.
bool has_owner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kAppId), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

bool vesk_is_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const bool running = has_owner(bus);
    g_object_unref(bus);
    return running;
}

int quit_running_vesk(std::FILE* err) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(err, "vesk: no session bus to reach a running vesk: %s\n", error->message);
        g_error_free(error);
        return kExitFailure;
    }
    // The application's own action, as the desktop would call it; no vesk is started for it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kAppId, kAppObjectPath, "org.gtk.Actions", "Activate",
        g_variant_new("(s@av@a{sv})", "quit",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    // Stays kExitAnswer too when no vesk was running, since there was nothing to end.
    int status = kExitAnswer;
    if (reply) {
        g_variant_unref(reply);
        // The reply only confirms that the action was delivered, so the end is awaited separately.
        // The monotonic clock keeps a change of the system time from stretching or cutting the
        // wait.
        const gint64 until = g_get_monotonic_time() + kEndWaitUs;
        while (has_owner(bus) && g_get_monotonic_time() < until) g_usleep(20000);
        // Asked once more because the loop also ends when the time is up.
        if (has_owner(bus)) {
            std::fprintf(err, "vesk: the running vesk did not end\n");
            status = kExitFailure;
        }
    } else if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) &&
               !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
        // Reached for errors other than the two that mean nobody holds the name.
        std::fprintf(err, "vesk: the running vesk could not be asked to end: %s\n", error->message);
        status = kExitFailure;
    }
    if (error) g_error_free(error);
    g_object_unref(bus);
    return status;
}

}  // namespace vesk
