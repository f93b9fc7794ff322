#pragma once
// What the parts of the benchmark share: the lines it prints, its settings for the sample
// service, its progress on stderr, and where its programs are.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "settings/settings.h"

namespace vesk::bench {

/// The sample service's key in every run.
inline constexpr char kServiceKey[] = "5a3f0c7e9b1d2468";

/// The benchmark's settings for the sample service at `base`: the same parcel is asked for
/// again and again, so it is not remembered (a remembered parcel asked for again within half
/// an hour shows its kept page instead of a query).
QuerySettings bench_settings(const std::string& base);

/// One printed line: a figure of the program, or a reference figure (ref_…) or other detail
/// printed after all figures. Only figures with a target can miss it.
struct Figure {
    std::string line;
    bool reference = true;
    bool met = true;
};

/// `value` with `decimals` decimals.
std::string fixed(double value, int decimals);

/// "NAME VALUE UNIT ratio=R target=T", met when value / reference is at most `target`.
Figure ratio_figure(const std::string& name, double value, const std::string& unit, int decimals,
                    double reference, double target);

/// "NAME VALUE UNIT", a reference figure.
Figure reference_figure(const std::string& name, double value, const std::string& unit,
                        int decimals);

/// Says on stderr what the benchmark is doing now.
void progress(const std::string& text);

/// Milliseconds from `from_ns` to `to_ns`.
double ms_between(std::int64_t from_ns, std::int64_t to_ns);

/// This program's own file, and the build folder it is in (with vesk and the references).
std::string own_binary();
std::filesystem::path build_directory();

/// Reads `child`'s lines until one is `word`, handing the others to `on_other`.
std::string wait_for(Child& child, const std::string& word,
                     const std::function<void(const std::string&)>& on_other = {});

/// What the program's start-up sets unless the user did, set back to the libraries'
/// defaults (GL and GPU buffers allowed), as NAME=VALUE settings.
extern const std::vector<std::string> kWithGl;

/// A courier list of `lines` made-up entries, as a long com.txt would be.
std::string long_courier_list(int lines);

}  // namespace vesk::bench
