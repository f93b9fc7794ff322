#include "view/web_context.h"

#include <EGL/egl.h>

#include <cstdio>
#include <string>
#include <utility>

#include "base/messages.h"
#include "view/result_view.h"

namespace vesk {
namespace {

// Why WebKit's sandbox cannot run here, or empty when it can: the web process is started
// inside bubblewrap, which needs its own namespaces, and its bus goes through xdg-dbus-proxy.
std::string sandbox_problem() {
    for (const char* program : {"bwrap", "xdg-dbus-proxy"}) {
        gchar* found = g_find_program_in_path(program);
        g_free(found);
        if (!found) return messages::not_installed(program);
    }
    const char* argv[] = {"bwrap",         "--ro-bind",         "/",    "/",
                          "--unshare-all", "--die-with-parent", "true", nullptr};
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, &err, &status, &error)) {
        std::string problem = messages::bwrap_not_started(error->message);
        g_error_free(error);
        return problem;
    }
    std::string problem;
    if (!g_spawn_check_wait_status(status, nullptr)) {
        problem = messages::bwrap_without_namespaces(err ? err : "");
        while (!problem.empty() && problem.back() == '\n') problem.pop_back();
    }
    g_free(err);
    return problem;
}

// WebKit opens an EGL display in this process as well, at the first load, and Mesa's driver
// behind it (LLVM among its libraries) then takes some 10 MB here for nothing: the view draws
// what its web process sends in software. The GL dispatch library reads the EGL drivers to
// load once, at its first call, so this process names none to it just then; the web processes,
// started later with the environment as it was, open theirs as before. Only where GDK draws
// without GL, as the program sets it, and the user names no drivers. (WebKit's DMA-BUF
// renderer, which takes the web process's frames through EGL, opens its driver sooner.)
constexpr char kEglVendorFiles[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

void keep_egl_driver_out() {
    static bool looked = false;
    if (std::exchange(looked, true)) return;
    if (g_strcmp0(g_getenv("GDK_GL"), "disable") != 0 || g_getenv(kEglVendorFiles) ||
        g_getenv("__EGL_VENDOR_LIBRARY_DIRS"))
        return;
    g_setenv(kEglVendorFiles, "/dev/null", TRUE);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // the first call: it loads no driver
    g_unsetenv(kEglVendorFiles);
}

}  // namespace

WebKitWebContext* create_result_context() {
    keep_egl_driver_out();
    // Ephemeral: no cookie, cache or other website data ever reaches the disk.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMemoryLimitMiB);
    // Each threshold must lie between its neighbours when it is set.
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.6);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kWebProcessKillThreshold);
    // WebKit's own check is left at its default interval: it runs on the web process's main
    // thread, which it wakes at every look for as long as the window is open. The program
    // turns it off altogether (WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR), as the view watches
    // the process itself whenever it can grow: while a page loads and settles, and after
    // the user acted on it (watch_memory).
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    // A document viewer's cache. WebKit has no shared process model any more; one view in its
    // own context keeps to one web process.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const bool sandboxed = web_sandbox_problem().empty();
    // WebKit binds each folder of LD_LIBRARY_PATH into the sandboxes of the web process and
    // of its bus proxy: with a relative one, / or the home folder among them bubblewrap
    // fails, and a bus proxy that does not start ends the whole program. The web engine's
    // programs find their libraries where they are installed, and ours were found at start.
    if (sandboxed) g_unsetenv("LD_LIBRARY_PATH");
    webkit_web_context_set_sandbox_enabled(context, sandboxed);
    return context;
}

std::string web_sandbox_problem() {
    static const std::string problem = [] {
        std::string problem = sandbox_problem();
        if (!problem.empty())
            std::fprintf(stderr, "vesk: the result view runs without WebKit's sandbox: %s\n",
                         problem.c_str());
        return problem;
    }();
    return problem;
}

}  // namespace vesk
