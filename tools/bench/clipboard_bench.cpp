/*
 * Measures what reading a very large clipboard text costs the reading process, in peak memory and
 * in longest stall. For each size one owner process holds the text, and reader processes fetch it
 * either whole through GTK or through ShortClipboardText. The processes talk over pipes: the owner
 * says "ready" before the first reader starts, and each reader prints one line of results. The
 * medians of those lines become the figures.
 */
#include "bench/clipboard_bench.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/measure.h"
#include "shell/clipboard_number.h"
#include "shell/clipboard_text.h"
#include "view/web_processes.h"

namespace vesk::bench {
namespace {

using namespace std::chrono_literals;

// A selection name of the benchmark's own, so a run leaves the desktop's real clipboard alone.
// Owner and readers must use the same one.
constexpr char kSelection[] = "VESK_BENCH_CLIPBOARD";

// This process's peak resident memory so far, kB (VmHWM).
long peak_kb() {
    return process_status_kb(getpid(), "VmHWM");
}

}  // namespace

int run_clipboard_owner(int mib) {
    gtk_init(nullptr, nullptr);
    // `mib` must stay below 2048, because the byte count is passed on as a gint; 256 MiB is
    // 268,435,456 bytes.
    const std::string text(static_cast<std::size_t>(mib) * 1024 * 1024, '7');
    gtk_clipboard_set_text(gtk_clipboard_get(gdk_atom_intern_static_string(kSelection)),
                           text.data(), static_cast<gint>(text.size()));
    std::cout << "ready" << std::endl;
    GIOChannel* input = g_io_channel_unix_new(0);
    // Input of whatever content, or the parent closing the pipe, ends the loop. Until then the
    // loop has to run, as it is what answers the readers' requests.
    g_io_add_watch(
        input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](GIOChannel*, GIOCondition, gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}

int run_clipboard_reader(bool whole) {
    gtk_init(nullptr, nullptr);
    // GTK's selection machinery is up before the peak is first read.
    gtk_clipboard_get(gdk_atom_intern_static_string(kSelection));
    // VmHWM never falls, so the growth from here on is the read's share, without GTK's start-up.
    const long before = peak_kb();
    StallWatch watch;
    bool done = false;
    std::size_t length = 0;
    ShortClipboardText short_text(kLongestNumberText);
    if (whole) {
        struct Read {
            bool* done;
            std::size_t* length;
        } read{&done, &length};
        gtk_clipboard_request_text(
            gtk_clipboard_get(gdk_atom_intern_static_string(kSelection)),
            +[](GtkClipboard*, const gchar* text, gpointer data) {
                // A failed request arrives as null text; it counts as length 0 and still sets
                // `done`, or the loop below would wait forever.
                auto* read = static_cast<Read*>(data);
                *read->length = text ? std::strlen(text) : 0;
                *read->done = true;
            },
            &read);
        while (!done) g_main_context_iteration(nullptr, TRUE);
    } else {
        short_text.read(gdk_display_get_default(), gdk_atom_intern_static_string(kSelection),
                        [&](const std::string& text) {
                            length = text.size();
                            done = true;
                        });
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    // kB, ms and bytes, in the order measure_clipboard() parses them; it leaves the length unread.
    std::cout << (peak_kb() - before) << " " << fixed(watch.longest_ms(), 2) << " " << length
              << std::endl;
    return 0;
}

std::vector<Figure> measure_clipboard(int runs) {
    std::vector<Figure> figures;
    for (const int mib : {64, 256}) {
        progress("clipboard of " + std::to_string(mib) + " MiB, " + std::to_string(runs) + " runs");
        Child owner({own_binary(), "--child-clipboard-owner", std::to_string(mib)});
        if (owner.read_line(60s) != "ready") throw std::runtime_error("no clipboard owner");
        for (const bool whole : {false, true}) {
            std::vector<double> peaks, stalls;
            for (int run = 0; run < runs; ++run) {
                // A new process for each run, since a peak once reached would hide the growth of
                // later reads.
                Child reader({own_binary(), "--child-clipboard-reader", whole ? "whole" : "short"});
                std::istringstream line(reader.read_line(120s));
                double peak_kb = 0, stall_ms = 0;
                line >> peak_kb >> stall_ms;
                reader.finish(10s);
                peaks.push_back(peak_kb / 1024);
                stalls.push_back(stall_ms);
            }
            const std::string name = std::string(whole ? "ref_clipboard_gtk_" : "clipboard_") +
                                     std::to_string(mib) + "mib";
            const double peak = median(peaks), stall = median(stalls);
            // The whole read is the reference and passes whatever it measures. The short read is
            // held to its targets by the unrounded medians, and a peak of exactly 4 MiB still
            // passes.
            if (whole) {
                figures.push_back({name + "_peak_mib " + fixed(peak, 1) + " MiB", true, true});
                figures.push_back({name + "_stall_ms " + fixed(stall, 1) + " ms", true, true});
            } else {
                figures.push_back(
                    {name + "_peak_mib " + fixed(peak, 1) + " MiB target=4", false, peak <= 4});
                figures.push_back(
                    {name + "_stall_ms " + fixed(stall, 1) + " ms target=20", false, stall <= 20});
            }
        }
        owner.send("end");
        owner.finish(10s);
    }
    return figures;
}

}  // namespace vesk::bench
