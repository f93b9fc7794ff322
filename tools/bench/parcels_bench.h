#pragma once
// What a store of many remembered parcels costs: the window's start with 10,000 of them
// against an empty store, the number field's list per key, recording an answer, and the
// file's size per parcel.

#include <filesystem>
#include <string>
#include <vector>

#include "bench/x_watch.h"

namespace vesk::bench {

/// One line of the parcels figures: name, value, unit, and the ratio and target when it has
/// them (a ratio of 0 is a figure against its target alone).
struct ParcelFigure {
    std::string name;
    double value;
    std::string unit;
    int decimals;
    double ratio;   // against the empty store; 0 when the figure has no reference
    double target;  // ratio target, or the value's own limit when ratio is 0; 0 for none
};

/// Fills a store at `path` with `count` parcels whose pages are `page`.
void fill_parcel_store(const std::filesystem::path& path, int count, const std::string& page);

/// `starts` cold starts of `program` with each store, alternating.
std::vector<ParcelFigure> measure_parcel_starts(XWatch& x, const std::string& program,
                                                const std::filesystem::path& scratch,
                                                const std::string& page, int starts);

/// In this process (GTK initialised): the number field's list over 10,000 parcels, and
/// recording answers into a store of 10,000.
std::vector<ParcelFigure> measure_parcel_work(const std::filesystem::path& scratch,
                                              const std::string& page);

}  // namespace vesk::bench
