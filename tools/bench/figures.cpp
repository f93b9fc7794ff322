/*
 * Formats the benchmark's printed figures and holds small helpers for its runs. ratio_figure and
 * reference_figure both build on fixed, but only the first can yield a missed target. wait_for
 * drives a started child by its output lines, and build_directory finds sibling programs from the
 * path that own_binary reads.
 */
#include "bench/figures.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace vesk::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

QuerySettings bench_settings(const std::string& base) {
    vesk::QuerySettings settings(base, kServiceKey);
    settings.Parcels.Remember = "false";
    return settings;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Figure ratio_figure(const std::string& name, double value, const std::string& unit, int decimals,
                    double reference, double target) {
    const double ratio = value / reference;
    // One decimal if the target has no more, else two: 1.0 prints as "1.0", while 0.25 gives 2.5
    // against a rounded 3 and prints as "0.25".
    return {name + " " + fixed(value, decimals) + " " + unit + " ratio=" + fixed(ratio, 3) +
                " target=" + fixed(target, target * 10 == std::round(target * 10) ? 1 : 2),
            false, ratio <= target};
}

Figure reference_figure(const std::string& name, double value, const std::string& unit,
                        int decimals) {
    // The fields left out keep Figure's defaults, reference and met both true, so this line never
    // counts as missed.
    return {name + " " + fixed(value, decimals) + " " + unit};
}

void progress(const std::string& text) {
    std::cerr << "vesk-bench: " << text << std::endl;
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

std::string own_binary() {
    return fs::read_symlink("/proc/self/exe");
}

std::string wait_for(Child& child, const std::string& word,
                     const std::function<void(const std::string&)>& on_other) {
    for (;;) {
        // The 60 s start anew with each line; silence or the child's end leaves the loop as
        // read_line's exception.
        const std::string line = child.read_line(60s);
        if (line == word) return line;
        if (on_other) on_other(line);
    }
}

fs::path build_directory() {
    return fs::path(own_binary()).parent_path();
}

const std::vector<std::string> kWithGl = {"GDK_GL=", "WEBKIT_DISABLE_DMABUF_RENDERER=0"};

std::string long_courier_list(int lines) {
    std::string list;
    char line[64];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "courier %06d|c%06d\r\n", i, i);
        list += line;
    }
    return list;
}

}  // namespace vesk::bench
