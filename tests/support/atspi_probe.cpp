/*
 * Runs the probe program as a child process and turns the lines it prints into tree nodes or
 * announcements. ProbeProcess collects complete lines in a queue from a main loop watch, and the
 * predicates given to run_until take them out, so output is only seen while that loop runs.
 * Reading a tree starts a fresh child for each attempt, while AtspiProbe keeps one listening child
 * for its lifetime and must hear its own handshake before it counts as ready.
 */
#include "support/atspi_probe.h"

#include <atk/atk.h>
#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "support/gtk_test.h"

namespace vesk::test {
namespace {

constexpr std::string_view kHandshake = "vesk-atspi-probe-handshake";

// Undoes the probe's escaping one pair at a time, so an escaped backslash followed by n gives a
// backslash and an n, not a line break. A lone backslash at the end is kept.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Splits before unescaping, so a tab that belongs to a field's text is not taken for a separator.
// Empty fields are kept: a line with four tabs always gives five fields.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        fields.push_back(unescaped(line.substr(start, tab - start)));
    fields.push_back(unescaped(line.substr(start)));
    return fields;
}

}  // namespace

namespace detail {

// The probe process and the lines it has printed so far, read as the main loop runs.
struct ProbeProcess {
    // Stays 0 when the start fails, which tells the destructor there is no child to end.
    GPid pid = 0;
    GIOChannel* out = nullptr;
    guint watch = 0;
    std::string partial;
    std::deque<std::string> lines;
    bool ended = false;

    // A `watched` of 0 means this process. When the start fails, `ended` is set at once, so waits
    // on the child do not run to their limit.
    explicit ProbeProcess(const char* mode, int watched = 0) {
        const std::string self = std::to_string(watched ? watched : getpid());
        const char* argv[] = {VESK_ATSPI_PROBE_BIN, mode, self.c_str(), nullptr};
        int out_fd = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                // The probe must not outlive a test that dies under it.
                [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &pid, nullptr, &out_fd,
                nullptr, &error)) {
            ADD_FAILURE() << "cannot start " << VESK_ATSPI_PROBE_BIN << ": " << error->message;
            g_error_free(error);
            ended = true;
            return;
        }
        out = g_io_channel_unix_new(out_fd);
        g_io_channel_set_close_on_unref(out, TRUE);
        // on_output reads until nothing is left; a blocking read there would stop the main loop
        // that has to answer the probe's own requests.
        g_unix_set_fd_nonblocking(out_fd, TRUE, nullptr);
        watch = g_io_add_watch(out, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               &ProbeProcess::on_output, this);
    }

    ~ProbeProcess() {
        // The watch holds a pointer to this object, so it goes first. The child is then ended and
        // reaped here, as it was started with G_SPAWN_DO_NOT_REAP_CHILD.
        if (watch) g_source_remove(watch);
        if (out) g_io_channel_unref(out);
        if (pid) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
    }

    static gboolean on_output(GIOChannel* channel, GIOCondition, gpointer data) {
        auto* self = static_cast<ProbeProcess*>(data);
        char buffer[4096];
        ssize_t got;
        while ((got = read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer)) > 0) {
            self->partial.append(buffer, static_cast<std::size_t>(got));
            // A read can end in the middle of a line: after "ab\ncd", "ab" is queued and "cd"
            // waits in `partial` for the rest.
            for (std::size_t end; (end = self->partial.find('\n')) != std::string::npos;) {
                self->lines.push_back(self->partial.substr(0, end));
                self->partial.erase(0, end + 1);
            }
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return TRUE;
        self->ended = true;
        // Returning FALSE removes the source, so its id is cleared to keep the destructor from
        // removing it again.
        self->watch = 0;
        return FALSE;
    }
};

}  // namespace detail

std::vector<AccessibleNode> read_accessible_tree(std::chrono::milliseconds limit, int pid) {
    // A process that has only just started may not be on the accessibility bus yet: the
    // probe then ends without a tree, and is asked again.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        detail::ProbeProcess child("tree", pid);
        std::vector<AccessibleNode> nodes;
        bool complete = false;
        run_until(
            [&] {
                // Queued lines are taken before `ended` is looked at, since the last lines and the
                // end of output can arrive in the same callback.
                while (!child.lines.empty()) {
                    const std::string line = std::move(child.lines.front());
                    child.lines.pop_front();
                    if (line == "end") return complete = true;
                    auto fields = split_fields(line);
                    if (fields.size() == 5)
                        nodes.push_back(
                            {std::stoi(fields[0]), fields[1], fields[2], fields[3], fields[4]});
                }
                return child.ended;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
        // Without the "end" line the nodes may be only part of the tree, so they are dropped and
        // the next attempt starts empty.
        if (complete) return nodes;
        run_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the accessibility client could not read this process's tree";
    return {};
}

AtspiProbe::AtspiProbe() : child_(std::make_unique<detail::ProbeProcess>("listen")) {
    // The listener is registered once the probe says "ready", but this process learns of it
    // only a little later; until then announcements are not sent at all. So announce until
    // one comes back.
    auto heard_handshake = [&] {
        while (!child_->lines.empty()) {
            const std::string line = std::move(child_->lines.front());
            child_->lines.pop_front();
            if (line == "ready") continue;
            const auto fields = split_fields(line);
            // Other announcements heard before the handshake are discarded.
            if (fields.size() == 2 && fields[0] == "announcement" && fields[1] == kHandshake)
                return true;
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!child_->ended && std::chrono::steady_clock::now() < end) {
        g_signal_emit_by_name(atk_get_root(), "announcement", kHandshake.data());
        if (run_until(heard_handshake, std::chrono::milliseconds(100))) {
            ready_ = true;
            break;
        }
    }
    if (!ready_) ADD_FAILURE() << "the accessibility listener never heard this process";
}

AtspiProbe::~AtspiProbe() = default;

std::optional<std::string> AtspiProbe::wait_for_announcement(std::chrono::milliseconds limit) {
    auto take = [&] {
        while (!child_->lines.empty()) {
            const auto fields = split_fields(child_->lines.front());
            child_->lines.pop_front();
            // The constructor may have sent the handshake several times, so late copies can still
            // arrive here and are skipped. Announcements that come together wait in `heard_` for
            // later calls, oldest first.
            if (fields.size() == 2 && fields[0] == "announcement" && fields[1] != kHandshake)
                heard_.push_back(fields[1]);
        }
        return !heard_.empty();
    };
    if (!run_until(take, limit)) return std::nullopt;
    std::string text = std::move(heard_.front());
    heard_.pop_front();
    return text;
}

}  // namespace vesk::test
