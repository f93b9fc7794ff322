#include "bench/memory_bench.h"

#include <chrono>
#include <string>
#include <thread>

#include "bench/answer_server.h"
#include "bench/measure.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace vesk::bench {

using namespace std::chrono_literals;

namespace {

// Memory settles a little after the last load; this is when it is read.
constexpr auto kMemorySettle = 2s;

double pss_mb(pid_t pid) {
    return static_cast<double>(tree_pss_kb(pid)) / 1024;
}

}  // namespace

// 4. Memory of the whole process tree: the program after 10 and 100 queries, the minimal
// window after its one load; and the program after 100 queries with GL allowed, with the
// JavaScript engine's JIT on, and with an EGL driver in the window's process, to show what
// turning each off is worth.
std::vector<Figure> measure_memory(int runs) {
    progress("memory: " + std::to_string(runs) + " runs of each window");
    struct Variant {
        std::string name;
        std::vector<std::string> environment;
    };
    const Variant variants[] = {
        {"memory", {}},
        {"memory_with_gl", kWithGl},
        {"memory_jit_on", {"JSC_useJIT=1"}},
        // EGL drivers named (where the GL dispatch library looks anyway): the window's process
        // then loads its own, as it did before it kept it out.
        {"memory_egl_here", {"__EGL_VENDOR_LIBRARY_DIRS=/usr/share/glvnd/egl_vendor.d"}}};
    const auto pages_mb = [](pid_t pid) {
        return static_cast<double>(tree_resident_union_kb(pid)) / 1024;
    };
    std::vector<double> after_10, growth, pages_growth, reference, reference_pages;
    std::vector<std::vector<double>> after_100(std::size(variants)), pages_100(std::size(variants));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            Child child({own_binary(), "--child-startup"}, variants[v].environment);
            wait_for(child, "started");
            child.send("query 10");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double ten = pss_mb(child.pid());
            const double ten_pages = pages_mb(child.pid());
            child.send("query 90");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            const double hundred = pss_mb(child.pid());
            const double hundred_pages = pages_mb(child.pid());
            child.finish(10s);
            after_100[v].push_back(hundred);
            pages_100[v].push_back(hundred_pages);
            if (v == 0) {
                after_10.push_back(ten);
                growth.push_back(hundred - ten);
                pages_growth.push_back(hundred_pages - ten_pages);
            }
        }
        {
            Child child({own_binary(), "--child-reference"});
            wait_for(child, "started");
            std::this_thread::sleep_for(kMemorySettle);
            reference.push_back(pss_mb(child.pid()));
            reference_pages.push_back(pages_mb(child.pid()));
            child.finish(10s);
        }
    }
    const double growth_mb = median(pages_growth);
    std::vector<Figure> figures = {
        ratio_figure("memory", median(after_100[0]), "MB", 1, median(reference), 0.8),
        {"memory_pages " + fixed(median(pages_100[0]), 1) + " MB ratio=" +
             fixed(median(pages_100[0]) / median(reference_pages), 3) + " target=0.8",
         false, median(pages_100[0]) / median(reference_pages) <= 0.8},
        // Growth in distinct pages: PSS moves with whatever else maps the same libraries.
        {"memory_growth " + fixed(growth_mb, 2) + " MB target=2", false, growth_mb < 2},
        reference_figure("memory_growth_pss", median(growth), "MB", 2),
        reference_figure("memory_after_10", median(after_10), "MB", 1),
        reference_figure("ref_memory", median(reference), "MB", 1),
        reference_figure("ref_memory_pages", median(reference_pages), "MB", 1)};
    for (std::size_t v = 1; v < std::size(variants); ++v) {
        figures.push_back(reference_figure(variants[v].name, median(after_100[v]), "MB", 1));
        figures.push_back(
            reference_figure(variants[v].name + "_pages", median(pages_100[v]), "MB", 1));
    }
    return figures;
}

// 7. The window's own process after five answers of 10 MB, with the allocator as the
// program tunes it and as the C library leaves it.
std::vector<Figure> measure_large_answers(int runs) {
    progress("large answers: " + std::to_string(runs) + " runs of each allocator setting");
    // Answers of 10 MB each.
    AnswerServer server("<p>" + std::string(10 << 20, 'x') + "</p>");
    const vesk::test::TempConfigHome own_config;  // settings of their own for these windows
    vesk::save_settings(vesk::settings_file_path(), bench_settings(server.base_address()));
    const std::string config = "XDG_CONFIG_HOME=" + own_config.path().string();
    std::vector<double> kept[2];
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            Child child(
                {own_binary(), k == 0 ? "--child-startup" : "--child-startup-default-malloc"},
                {config});
            wait_for(child, "started");
            std::this_thread::sleep_for(kMemorySettle);
            const auto before = resident_kb(child.pid());
            child.send("query 5");
            wait_for(child, "done");
            std::this_thread::sleep_for(kMemorySettle);
            kept[k].push_back(static_cast<double>(resident_kb(child.pid()) - before) / 1024);
            child.finish(10s);
        }
    }
    return {reference_figure("memory_kept_after_large_answers", median(kept[0]), "MB", 1),
            reference_figure("memory_kept_after_large_answers_default_malloc", median(kept[1]),
                             "MB", 1)};
}

}  // namespace vesk::bench
