/*
 * Looks up, stores and clears service keys in the desktop's Secret Service through libsecret's
 * blocking calls. An item is found by two attributes, the settings file's path and the key's name,
 * so two settings files keep separate keys. Lookup and storing share one schema and one way to
 * fail: a GError becomes a std::runtime_error. Two helpers stand apart: one asks whether a keyring
 * is running, the other keeps the process's memory out of core files.
 */
#include "query/keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/messages.h"

namespace vesk {
namespace {

// Static, so the pointer handed out stays valid for the life of the process. The attribute names
// must match those the calls below pass; the null entry ends the list.
const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "vesk.ServiceKey",
        SECRET_SCHEMA_NONE,
        {
            {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Takes ownership of `error`; the message is built first because its text is freed with the error.
[[noreturn]] void throw_keyring_failure(GError* error) {
    // libsecret's messages name the collection or the service, never a secret.
    const std::string message =
        messages::keyring_failed(error ? error->message : "no reason given");
    if (error) g_error_free(error);
    throw std::runtime_error(message);
}

}  // namespace

bool keyring_available() {
    // Without an address GIO would start a bus of its own (dbus-launch): only a session that
    // runs one already can hold a keyring.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Either sign is enough: the variable, or a socket such as /run/user/1000/bus when
    // XDG_RUNTIME_DIR is /run/user/1000.
    const bool has_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
                         (runtime && g_file_test((std::string(runtime) + "/bus").c_str(),
                                                 G_FILE_TEST_EXISTS));
    if (!has_bus) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // Asked of the bus itself: a call to the service would have the bus start one.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    // Stays FALSE when the call fails or has no answer within 5000 ms, so that counts as no
    // keyring.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

std::string keyring_key(const std::string& path, std::string_view name) {
    // A string_view need not end in a null byte, which the C call needs.
    const std::string key(name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "settings",
                                                path.c_str(), "key", key.c_str(), nullptr);
    if (error) throw_keyring_failure(error);
    // A key that was never stored reads as empty; only a failed lookup throws.
    std::string value = secret ? secret : "";
    if (secret) secret_password_free(secret);
    return value;
}

void keep_in_keyring(const std::string& path, std::string_view name, const std::string& value) {
    const std::string key(name);
    GError* error = nullptr;
    // An empty value removes the item instead of storing an empty secret.
    if (value.empty()) {
        secret_password_clear_sync(key_schema(), nullptr, &error, "settings", path.c_str(), "key",
                                   key.c_str(), nullptr);
    } else {
        const std::string label = "vesk: " + key + " (" + path + ")";
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "settings", path.c_str(), "key",
                                   key.c_str(), nullptr);
    }
    // The error decides, not the return value: clearing a key that is not there returns FALSE
    // without an error.
    if (error) throw_keyring_failure(error);
}

void keep_keys_out_of_core_dumps() {
    const char* wanted = std::getenv("VESK_CORE_DUMPS");
    if (wanted && std::strcmp(wanted, "1") == 0) return;
    // On Linux this also stops other ordinary processes of the same user from attaching with
    // ptrace.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace vesk
