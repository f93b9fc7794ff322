// vesk-atspi-probe: a screen reader's view of one process, for the window tests.
//
//   vesk-atspi-probe listen PID   prints "ready", then one "announcement<TAB>TEXT" line for
//                                 each announcement that process makes, until killed
//   vesk-atspi-probe tree PID     prints that process's accessible tree, a node a line:
//                                 "DEPTH<TAB>ROLE<TAB>NAME<TAB>TEXT<TAB>DESCRIPTION", then
//                                 "end"; it asks each node for its states and its place on
//                                 screen too, as a screen reader walking a window does
//
// It has to be a process of its own: the process under test answers accessibility
// requests on its GTK main loop, so it cannot ask itself without deadlocking. Tabs,
// line breaks and backslashes inside a field are written as \t, \n and \\.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 20000;

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += *p;
        }
    }
    return out;
}

// A failed call leaves its GError behind; the probe reports an empty field instead.
void forget(GError*& error) {
    if (error) g_clear_error(&error);
}

AtspiAccessible* application_of(int pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    forget(error);
    AtspiAccessible* found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        forget(error);
        if (!app) continue;
        if (static_cast<int>(atspi_accessible_get_process_id(app, &error)) == pid)
            found = app;
        else
            g_object_unref(app);
        forget(error);
    }
    g_object_unref(desktop);
    return found;
}

void print_tree(AtspiAccessible* node, int depth, int& printed) {
    if (depth > kMaxDepth || printed >= kMaxNodes) return;
    ++printed;
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(node, &error);
    forget(error);
    gchar* name = atspi_accessible_get_name(node, &error);
    forget(error);
    gchar* description = atspi_accessible_get_description(node, &error);
    forget(error);
    // Asked and not printed: what the process does while answering is what counts.
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) g_object_unref(states);
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error));
        forget(error);
        g_object_unref(component);
    }
    gchar* text = nullptr;
    if (AtspiText* text_iface = atspi_accessible_get_text_iface(node)) {
        const int length = atspi_text_get_character_count(text_iface, &error);
        forget(error);
        text = atspi_text_get_text(text_iface, 0, length, &error);
        forget(error);
        g_object_unref(text_iface);
    }
    std::printf("%d\t%s\t%s\t%s\t%s\n", depth, escaped(role).c_str(), escaped(name).c_str(),
                escaped(text).c_str(), escaped(description).c_str());
    g_free(description);
    g_free(role);
    g_free(name);
    g_free(text);

    const int count = atspi_accessible_get_child_count(node, &error);
    forget(error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        forget(error);
        if (!child) continue;
        print_tree(child, depth + 1, printed);
        g_object_unref(child);
    }
}

int watched_pid = 0;

void on_announcement(AtspiEvent* event, void*) {
    GError* error = nullptr;
    AtspiAccessible* app =
        event->source ? atspi_accessible_get_application(event->source, &error) : nullptr;
    forget(error);
    const int pid = app ? static_cast<int>(atspi_accessible_get_process_id(app, &error)) : 0;
    forget(error);
    if (app) g_object_unref(app);
    if (pid != watched_pid) return;
    const char* text =
        G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : "";
    std::printf("announcement\t%s\n", escaped(text).c_str());
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: vesk-atspi-probe listen PID | tree PID\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string mode = argv[1];
    const int pid = std::atoi(argv[2]);
    if (pid <= 0 || (mode != "listen" && mode != "tree")) return usage();
    if (atspi_init() > 1) {
        std::fprintf(stderr, "vesk-atspi-probe: no accessibility bus\n");
        return 1;
    }
    // The process under test may be slow to answer (sanitizers, a loaded machine); a
    // screen reader's sub-second default would read that as no answer at all.
    atspi_set_timeout(20000, 30000);
    if (mode == "tree") {
        AtspiAccessible* app = application_of(pid);
        if (!app) {
            std::fprintf(stderr, "vesk-atspi-probe: process %d is not on the accessibility bus\n",
                         pid);
            return 1;
        }
        int printed = 0;
        print_tree(app, 0, printed);
        g_object_unref(app);
        std::printf("end\n");
        std::fflush(stdout);  // before anything at exit can end the process
        return 0;
    }

    watched_pid = pid;
    AtspiEventListener* listener = atspi_event_listener_new(on_announcement, nullptr, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, "object:announcement", &error)) {
        std::fprintf(stderr, "vesk-atspi-probe: cannot listen: %s\n",
                     error ? error->message : "unknown error");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}
