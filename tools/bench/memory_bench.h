#pragma once
// The memory of the program's process tree after queries, against the minimal window, and
// of its own process after large answers.

#include <vector>

#include "bench/figures.h"

namespace vesk::bench {

/// The process tree after 10 and 100 queries, and with the program's savings turned off.
std::vector<Figure> measure_memory(int runs);

/// The window's own process after five answers of 10 MB, with and without its allocator
/// settings.
std::vector<Figure> measure_large_answers(int runs);

}  // namespace vesk::bench
