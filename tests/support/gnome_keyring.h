#pragma once
// A real Secret Service for a test: GNOME Keyring on the test process's own session bus (the
// window tests' main gives each test process one), its keyrings in a folder of the test.

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/keyring.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace vesk::test {

class GnomeKeyring {
  public:
    GnomeKeyring() = default;
    GnomeKeyring(const GnomeKeyring&) = delete;
    GnomeKeyring& operator=(const GnomeKeyring&) = delete;
    ~GnomeKeyring() { stop(); }

    /// Ends it; its keyrings stay for the next start.
    void stop() {
        if (daemon_ <= 0) return;
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
        g_spawn_close_pid(daemon_);
        daemon_ = 0;
        // libsecret keeps its link to the service that is gone; the next start is another.
        secret_service_disconnect();
    }

    /// Starts it, its login keyring made (or found from the last start) and unlocked with a
    /// password given on its standard input, as a desktop session does at log-in. Call it inside
    /// ASSERT_NO_FATAL_FAILURE.
    void start() {
        ASSERT_FALSE(keyring_available()) << "a keyring already runs on the test's bus";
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
        ASSERT_TRUE(started) << "gnome-keyring-daemon (package gnome-keyring): "
                             << (error ? error->message : "");
        ASSERT_EQ(write(input, "test", 4), 4);
        close(input);
        ASSERT_TRUE(run_until([] { return keyring_available(); }));
    }

  private:
    TempDir data_;
    GPid daemon_ = 0;
};

}  // namespace vesk::test
