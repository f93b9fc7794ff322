#pragma once
// What one vesk per session costs and gains: the memory and the wake-ups of vesk left running
// in the background with its window closed, against a bare GTK window at rest, and the time
// a second `vesk NUMBER` takes to its answer in the running window, against a cold start.

#include <filesystem>
#include <string>
#include <vector>

#include "bench/parcels_bench.h"
#include "bench/x_watch.h"

namespace vesk::bench {

/// Runs `program` (build/vesk) and `bare_window` (vesk-bench-gtk) on a session bus of their
/// own, asking the sample service at `service_base` on its current interface; `runs` of
/// each. Files go under `scratch`.
std::vector<ParcelFigure> measure_service(XWatch& x, const std::string& program,
                                          const std::string& bare_window,
                                          const std::filesystem::path& scratch,
                                          const std::string& service_base, int runs);

}  // namespace vesk::bench
