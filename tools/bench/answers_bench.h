#pragma once
// Answers that once never showed: a classic answer of 10 MB against the plain WebKit window
// showing the same page, a current answer of 100,000 events, the page of all its events, and
// the web process's peak memory for each.

#include <filesystem>
#include <string>
#include <vector>

#include "bench/parcels_bench.h"
#include "bench/x_watch.h"

namespace vesk::bench {

/// `runs` timed runs of each (after one of each that is not counted), against servers of the
/// benchmark's own on 127.0.0.1, through settings files of the run's own. `program` is the
/// real vesk, `webkit` the plain WebKit window (vesk-bench-webkit), `own` this benchmark's
/// binary (for --child-startup); `scratch` a folder for the reference's page.
std::vector<ParcelFigure> measure_answers(XWatch& x, const std::string& program,
                                          const std::string& webkit, const std::string& own,
                                          const std::filesystem::path& scratch, int runs);

}  // namespace vesk::bench
