#include "settings/keyring.h"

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

const SecretSchema* key_schema() {
    static const SecretSchema schema = {"vesk.ServiceKey",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SecretSchemaAttributeType(0)},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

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
    const bool has_bus =
        std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
        (runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS));
    if (!has_bus) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // Asked of the bus itself: a call to the service would have the bus start one.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

std::string keyring_key(const std::string& path, std::string_view name) {
    const std::string key(name);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) throw_keyring_failure(error);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("settings"), const_cast<char*>(path.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
    // Never SECRET_SEARCH_UNLOCK: unlocking waits for the user at the desktop's prompt, and
    // this runs on the window's thread.
    GList* items = secret_service_search_sync(
        service, key_schema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    std::string value;
    bool locked = false;
    for (GList* at = items; at && value.empty(); at = at->next) {
        // An item whose secret did not come is locked (its own flag can lag behind the
        // collection's).
        SecretValue* secret = secret_item_get_secret(SECRET_ITEM(at->data));
        if (!secret) {
            locked = true;
            continue;
        }
        if (const gchar* text = secret_value_get_text(secret)) value = text;
        secret_value_unref(secret);
    }
    if (value.empty() && locked) {
        // The desktop asks for the password while the window goes on; the next OK finds
        // the key.
        secret_service_unlock(
            service, items, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer) {
                secret_service_unlock_finish(SECRET_SERVICE(source), result, nullptr, nullptr);
            },
            nullptr);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    if (error) throw_keyring_failure(error);
    if (value.empty() && locked) throw std::runtime_error(messages::kKeyringLocked);
    return value;
}

void keep_in_keyring(const std::string& path, std::string_view name, const std::string& value) {
    const std::string key(name);
    GError* error = nullptr;
    if (value.empty()) {
        secret_password_clear_sync(key_schema(), nullptr, &error, "settings", path.c_str(), "key",
                                   key.c_str(), nullptr);
    } else {
        const std::string label = "vesk: " + key + " (" + path + ")";
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "settings", path.c_str(), "key",
                                   key.c_str(), nullptr);
    }
    if (error) throw_keyring_failure(error);
}

void keep_keys_out_of_core_dumps() {
    const char* wanted = std::getenv("VESK_CORE_DUMPS");
    if (wanted && std::strcmp(wanted, "1") == 0) return;
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace vesk
