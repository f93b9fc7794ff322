#pragma once
// A real GNOME Keyring on the test's own session bus (the window tests' main gives each test
// process one), with its keyrings in a folder of the test, and settings with keys for it.

#include <glib.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "settings/settings.h"
#include "support/temp_dir.h"

namespace vesk::test {

/// Settings with a key for each interface, which a save with a keyring keeps there.
inline QuerySettings settings_with_keys() {
    QuerySettings values{"http://127.0.0.1:8123", "0123456789abcdef"};
    values.Current.Customer = "CUSTOMER01";
    values.Current.Key = "k3y-of-the-current-query";
    return values;
}

class GnomeKeyring {
  public:
    GnomeKeyring() = default;
    ~GnomeKeyring() { stop(); }
    GnomeKeyring(const GnomeKeyring&) = delete;
    GnomeKeyring& operator=(const GnomeKeyring&) = delete;

    /// Starts the daemon, its login keyring made (or kept from the last start) and unlocked with a
    /// password given on its standard input, as a desktop session does at log-in; the reason when
    /// it did not start. The caller waits for it to take the service's name on the bus.
    std::string start() {
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_DATA_HOME", (data_.path() / "data").c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_CACHE_HOME", (data_.path() / "cache").c_str(), TRUE);
        const gchar* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock",
                               "--components=secrets", nullptr};
        gint input = -1;
        GError* error = nullptr;
        const gboolean started =
            g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), env,
                                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                 G_SPAWN_STDOUT_TO_DEV_NULL),
                                     nullptr, nullptr, &daemon_, &input, nullptr, nullptr, &error);
        g_strfreev(env);
        if (!started) {
            std::string reason = "gnome-keyring-daemon (package gnome-keyring): ";
            if (error) reason += error->message;
            if (error) g_error_free(error);
            return reason;
        }
        const bool written = write(input, "test", 4) == 4;
        close(input);
        return written ? std::string() : "the keyring's password could not be given";
    }

    /// Ends the daemon; its keyrings stay for the next start.
    void stop() {
        if (daemon_ <= 0) return;
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
        g_spawn_close_pid(daemon_);
        daemon_ = 0;
        // libsecret keeps its link to the service that is gone; the next start is another.
        secret_service_disconnect();
    }

  private:
    TempDir data_;
    GPid daemon_ = 0;
};

}  // namespace vesk::test
