#pragma once
// Presses of OK in a window of this process: what a press does on the main loop, and a press
// to its page loaded against the floor of the same exchange and load.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "settings/settings.h"

namespace vesk::bench {

/// A press of OK with a courier list of a million lines against the shipped one.
std::vector<Figure> measure_ok_press(const std::filesystem::path& scratch, int count);

/// One kind of query that the window is timed with: the settings that choose it, and the
/// floor's own exchange, which returns the page that the floor then shows.
struct QueryKind {
    std::string name;  // "query" or "current_query"; the figures are named after it
    QuerySettings settings;
    std::function<std::string()> floor_exchange;
};

/// Press of OK to the result page loaded, `count` times for each kind, against its floor.
std::vector<Figure> measure_query(const std::vector<QueryKind>& kinds, int count);

/// The current query of the benchmark's parcel against the sample service at `base`.
QueryKind current_query_kind(const std::string& base);

}  // namespace vesk::bench
