#pragma once
// What a huge clipboard costs the window when it comes to the front: the peak of its memory
// and its main loop's longest stall while it reads the clipboard for a number.

#include <vector>

#include "bench/figures.h"

namespace vesk::bench {

/// clipboard_NNmib_peak_mib and clipboard_NNmib_stall_ms (NN: 64 and 256): the window's read
/// of the clipboard (ShortClipboardText), in a process of its own, while another process holds
/// NN MiB of text on it; the peak is what the read added to the process's peak resident
/// memory. The same for GTK's own read of the whole text (ref_clipboard_gtk_…), as the window
/// read it before. Median of `runs`.
std::vector<Figure> measure_clipboard(int runs);

/// vesk-bench --child-clipboard-owner MIB: holds MIB MiB of text on the benchmark's selection,
/// writes "ready", and ends when stdin closes.
int run_clipboard_owner(int mib);

/// vesk-bench --child-clipboard-reader whole|short: reads the benchmark's selection as GTK
/// does (whole) or as the window does (short), and writes "PEAK_ADDED_KB STALL_MS LENGTH".
int run_clipboard_reader(bool whole);

}  // namespace vesk::bench
