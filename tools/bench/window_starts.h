#pragma once
// The windows timed from outside, each a process of its own started as a user would start
// it, with what the X server sees of it: start-up, the first answer from OK, memory and
// wake-ups at rest, and the courier lists that the window takes in.

#include <filesystem>
#include <vector>

#include "bench/figures.h"
#include "bench/x_watch.h"

namespace vesk::bench {

/// Start-up of the program against the reference windows, `count` starts of each; `page` is
/// the answer's page the references load.
std::vector<Figure> measure_startup(XWatch& x, const std::filesystem::path& page, int count);

/// The first answer from OK, typed as a person would, against a view made at start.
std::vector<Figure> measure_first_answer_from_ok(XWatch& x, int count);

/// Each window's memory at rest after its start, `runs` runs of each.
std::vector<Figure> measure_memory_idle(XWatch& x, const std::filesystem::path& page, int runs);

/// Wake-ups at rest of the program's whole process tree, thread by thread.
std::vector<Figure> measure_idle_wakeups(XWatch& x);

/// The window with long courier lists against the shipped one, in `scratch`.
std::vector<Figure> measure_couriers(XWatch& x, const std::filesystem::path& scratch, int count);

}  // namespace vesk::bench
