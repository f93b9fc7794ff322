#pragma once
// How long hostile pages hold up the window: its main loop's longest stall while it shows them,
// and the first-line scan's time by page size.

#include <string>
#include <vector>

namespace vesk::bench {

/// A measured time, by the name it is printed under.
struct Timing {
    std::string name;
    double ms = 0;
};

/// The window's longest stall, in one running window (the program's TfMain in this process),
/// from the press of OK until a second after the answer's page has loaded, for answers from a
/// server of the benchmark's own: ui_stall_title (16 MiB in one title, the pointer resting on
/// it), ui_stall_select (a select of 100,000 options, clicked), ui_stall_amp, ui_stall_amp_hash
/// and ui_stall_amp_name (16 MiB of "&", "&#" and "&amp"). Median of `runs`.
std::vector<Timing> measure_ui_stalls(int runs);

/// first_line_NAME_SIZEmib: the first-line scan alone of pages of 1 to 16 MiB of "&" (amp),
/// "&#" (amp_hash) and "&amp" (amp_name), median of `runs`.
std::vector<Timing> measure_first_line_scan(int runs);

}  // namespace vesk::bench
