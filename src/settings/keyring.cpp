#include "settings/keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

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

// A keyring call runs on a main context of its own and waits this long for its answer: a
// Secret Service that never answers (or answers in a way libsecret waits on) held every
// call for D-Bus's 25 s, at start-up and at each OK.
constexpr guint kAnswerLimitMs = 2000;
// Once cancelled, a call ends at the next turn of its context; this bounds the wait for that.
constexpr guint kCancelledEndMs = 500;

using StartCall = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// The main context every keyring call runs on, on whichever thread makes it, one call at a
// time. It lives as long as the process, as libsecret's own service object does: what the
// calls leave to do once they have answered (a D-Bus subscription's end, a late signal of
// the service) runs at the next call instead of being dropped with a context of the call's.
struct KeyringContext {
    GMainContext* context = g_main_context_new();
    std::mutex one_at_a_time;
};

KeyringContext& keyring_context() {
    static KeyringContext* shared = new KeyringContext;  // never freed, as said above
    return *shared;
}

// The keyring calls of one lookup or store, made while it lives with the keyring's context as
// this thread's own. The objects they hand out are let go of while it lives too.
class KeyringCalls {
  public:
    KeyringCalls() : lock_(keyring_context().one_at_a_time), context_(keyring_context().context) {
        g_main_context_push_thread_default(context_);
    }
    ~KeyringCalls() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    }
    KeyringCalls(const KeyringCalls&) = delete;
    KeyringCalls& operator=(const KeyringCalls&) = delete;

    // Runs the asynchronous call that `start` begins (handing it the cancellable and the
    // callback with its data) and returns its result, or throws KeyringSilent when it has not
    // answered within kAnswerLimitMs.
    GAsyncResult* answer(const StartCall& start) {
        struct Call {
            GAsyncResult* result = nullptr;
            bool timed_out = false;
        };
        auto* call = new Call;
        GCancellable* cancel = g_cancellable_new();
        start(
            cancel,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
            },
            call);
        const auto wait = [&](guint ms) {
            call->timed_out = false;
            GSource* timer = g_timeout_source_new(ms);
            g_source_set_callback(
                timer,
                +[](gpointer data) -> gboolean {
                    static_cast<Call*>(data)->timed_out = true;
                    return G_SOURCE_REMOVE;
                },
                call, nullptr);
            g_source_attach(timer, context_);
            while (!call->result && !call->timed_out) g_main_context_iteration(context_, TRUE);
            g_source_destroy(timer);
            g_source_unref(timer);
        };
        wait(kAnswerLimitMs);
        const bool answered = call->result != nullptr;
        if (!answered) {
            g_cancellable_cancel(cancel);
            wait(kCancelledEndMs);
        }
        GAsyncResult* result = call->result;
        // A call that did not even end when cancelled keeps what it was handed: its callback
        // may yet run at a later call.
        if (result) {
            g_object_unref(cancel);
            delete call;
        }
        if (!answered) {
            if (result) g_object_unref(result);
            throw KeyringSilent();
        }
        return result;
    }

  private:
    std::lock_guard<std::mutex> lock_;
    GMainContext* context_;
};

[[noreturn]] void throw_keyring_failure(GError* error) {
    // libsecret's messages name the collection or the service, never a secret.
    const std::string message =
        messages::keyring_failed(error ? error->message : "no reason given");
    if (error) g_error_free(error);
    throw std::runtime_error(message);
}

}  // namespace

KeyringSilent::KeyringSilent() : std::runtime_error(messages::kKeyringSilent) {}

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

namespace {

// The first secret that came with `items`; `locked` when one did not come: its item is
// locked (its own flag can lag behind the collection's).
std::string first_secret(GList* items, bool& locked) {
    for (GList* at = items; at; at = at->next) {
        SecretValue* secret = secret_item_get_secret(SECRET_ITEM(at->data));
        if (!secret) {
            locked = true;
            continue;
        }
        std::string value;
        if (const gchar* text = secret_value_get_text(secret)) value = text;
        secret_value_unref(secret);
        if (!value.empty()) return value;
    }
    return {};
}

// Asks the desktop to unlock `items`, without waiting for its password prompt.
void ask_to_unlock(SecretService* service, GList* items) {
    secret_service_unlock(
        service, items, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            secret_service_unlock_finish(SECRET_SERVICE(source), result, nullptr, nullptr);
        },
        nullptr);
}

// The items kept for the settings file `path` and the key `key`, their secrets loaded where
// they are unlocked; sets `error` when the search fails.
GList* items_of(KeyringCalls& calls, SecretService* service, const std::string& path,
                const std::string& key, GError** error) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("settings"), const_cast<char*>(path.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
    // Never SECRET_SEARCH_UNLOCK: unlocking waits for the user at the desktop's prompt.
    GAsyncResult* found = nullptr;
    try {
        found = calls.answer([&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            secret_service_search(service, key_schema(), attributes,
                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                  cancel, done, data);
        });
    } catch (...) {
        g_hash_table_unref(attributes);
        throw;
    }
    GList* items = secret_service_search_finish(service, found, error);
    g_object_unref(found);
    g_hash_table_unref(attributes);
    return items;
}

}  // namespace

std::string keyring_key(const std::string& path, std::string_view name) {
    const std::string key(name);
    GError* error = nullptr;
    std::string value;
    bool locked = false;
    SecretService* service = nullptr;
    GList* items = nullptr;
    {
        KeyringCalls calls;
        GAsyncResult* got =
            calls.answer([](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                secret_service_get(SECRET_SERVICE_NONE, cancel, done, data);
            });
        service = secret_service_get_finish(got, &error);
        g_object_unref(got);
        if (!service) throw_keyring_failure(error);
        try {
            items = items_of(calls, service, path, key, &error);
        } catch (...) {
            g_object_unref(service);
            throw;
        }
        value = first_secret(items, locked);
        if (!value.empty() || !locked) {
            g_list_free_full(std::exchange(items, nullptr), g_object_unref);
            g_object_unref(std::exchange(service, nullptr));
        }
    }
    if (items) {
        // The desktop asks for the password while the window goes on, on the caller's own
        // main loop; the next OK finds the key.
        ask_to_unlock(service, items);
        g_list_free_full(items, g_object_unref);
        g_object_unref(service);
    }
    if (error) throw_keyring_failure(error);
    if (value.empty() && locked) throw std::runtime_error(messages::kKeyringLocked);
    return value;
}

void keep_in_keyring(const std::string& path, std::string_view name, const std::string& value) {
    const std::string key(name);
    GError* error = nullptr;
    KeyringCalls calls;
    if (value.empty()) {
        GAsyncResult* done =
            calls.answer([&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
                secret_password_clear(key_schema(), cancel, ready, data, "settings", path.c_str(),
                                      "key", key.c_str(), nullptr);
            });
        secret_password_clear_finish(done, &error);
        g_object_unref(done);
    } else {
        const std::string label = "vesk: " + key + " (" + path + ")";
        GAsyncResult* done =
            calls.answer([&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
                secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value.c_str(), cancel, ready, data, "settings", path.c_str(),
                                      "key", key.c_str(), nullptr);
            });
        secret_password_store_finish(done, &error);
        g_object_unref(done);
    }
    if (error) throw_keyring_failure(error);
}

void keep_keys_out_of_core_dumps() {
    const char* wanted = std::getenv("VESK_CORE_DUMPS");
    if (wanted && std::strcmp(wanted, "1") == 0) return;
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace vesk
