/*
 * Measures a store of many parcels from two sides: whole starts of a program with an empty and a
 * filled data directory, timed from outside through the X server, and single operations timed
 * inside this process. Both sides fill their store with the same made-up answers, which depend
 * only on an index, the page and a time. The starts alternate between the two stores and are
 * compared by their medians. The work in this process runs in a fixed order, because the parcels
 * read back by the store timing are what the number field's list is then filled with.
 */
#include "bench/parcels_bench.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "bench/figures.h"
#include "bench/measure.h"
#include "pane/number_list.h"
#include "pane/parcel_list.h"
#include "store/parcel_store.h"
#include "support/main_loop.h"
#include "support/stored_parcels.h"

namespace vesk::bench {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The figure names spell this count out as "10k", so a change here needs new names there.
constexpr int kParcels = 10000;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The n-th made-up parcel: numbers like the couriers', states of every kind.
store::Answered made_up_answer(int n, const std::string& page, std::int64_t checked) {
    static const char* const kCouriers[][2] = {{"shunfeng", "顺丰速运"}, {"zhongtong", "中通快递"},
                                               {"yuantong", "圆通速递"}, {"yunda", "韵达快递"},
                                               {"shentong", "申通快递"}, {"ems", "EMS"}};
    static const char* const kStates[][2] = {
        {"0", "在途"}, {"1", "揽收"}, {"3", "已签收"}, {"5", "派件中"}};
    char number[32];
    // The step of 7919 keeps the numbers distinct: n = 0 gives SF0001402857369, n = 1 gives
    // SF0001402865288. The sum is computed in int, so n must stay at or below 94030. The largest n
    // used here is 10099.
    std::snprintf(number, sizeof number, "SF%013d", 1402857369 + n * 7919);
    store::Answered answer;
    // The divisors 6 and 4 are the lengths of the two tables and must change with them. n = 7, for
    // example, picks zhongtong and 派件中.
    const auto& courier = kCouriers[n % 6];
    const auto& state = kStates[n % 4];
    answer.key = {"current", courier[0], number};
    answer.courier_name = courier[1];
    answer.outcome = {
        state[0], state[1], "【上海市】快件已到达 上海虹桥集散中心", "2026-12-20 09:41:05",
        page,     ""};
    answer.checked = store::Seconds(std::chrono::seconds(checked));
    return answer;
}

}  // namespace

void fill_parcel_store(const fs::path& path, int count, const std::string& page) {
    auto store = test::open_store(path);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Oldest first, a minute apart, the newest 3660 seconds old. With 10,000 parcels the first
    // lies 603,600 seconds back, a little under seven days, so answers recorded at the present
    // time are newer than all of these.
    for (int i = 0; i < count; ++i)
        store->record(made_up_answer(i, page, now - 3600 - (count - i) * 60));
}

std::vector<ParcelFigure> measure_parcel_starts(XWatch& x, const std::string& program,
                                                const fs::path& scratch, const std::string& page,
                                                int starts) {
    progress("parcels: " + std::to_string(starts) + " starts with an empty store and one of " +
             std::to_string(kParcels));
    // Index 0 is the empty store and index 1 the full one; drawn and typed use the same index.
    const fs::path homes[] = {scratch / "empty-store", scratch / "full-store"};
    fs::create_directories(homes[0]);
    const auto file = test::store_file_in(homes[1]);
    fill_parcel_store(file, kParcels, page);
    // Taken after the fill's store object is gone and before a started program can write to the
    // file.
    const double bytes = static_cast<double>(fs::file_size(file));
    std::vector<double> drawn[2], typed[2];
    std::size_t runs = 0;
    // One start, timed from the clock read just before the spawn, so process creation counts.
    // XDG_DATA_HOME selects the store. The child and its descendants are waited for before the
    // next start, so that two runs do not compete for the machine.
    const auto once = [&](std::size_t k) {
        Child child({program}, {"XDG_DATA_HOME=" + homes[k].string()});
        const StartTimes times = x.follow(child.pid(), child.started_ns(), StartPlan::Type, 60s);
        child.terminate(10s);
        drawn[k].push_back(times.drawn);
        typed[k].push_back(times.typed);
        ++runs;
    };
    for (std::size_t k = 0; k < 2; ++k) once(k);  // warm-up, left out
    for (auto& values : drawn) values.clear();
    for (auto& values : typed) values.clear();
    for (int round = 0; round < starts; ++round)
        for (std::size_t k = 0; k < 2; ++k) {
            std::this_thread::sleep_for(200ms);
            // Round 0 runs empty then full, round 1 full then empty. A slow drift of the machine
            // thus falls on both stores alike, and each gets the same number of starts.
            once((k + static_cast<std::size_t>(round)) % 2);
        }
    // The ratios divide the full store's median by the empty one's, so at least one start is
    // needed: medians of nothing are 0 and would give 0/0.
    return {
        {"parcels_10k_window_drawn", median(drawn[1]), "ms", 1, median(drawn[1]) / median(drawn[0]),
         1.05},
        {"parcels_10k_input_ready", median(typed[1]), "ms", 1, median(typed[1]) / median(typed[0]),
         1.05},
        {"ref_parcels_empty_window_drawn", median(drawn[0]), "ms", 1, 0, 0},
        {"ref_parcels_empty_input_ready", median(typed[0]), "ms", 1, 0, 0},
        {"store_bytes_per_parcel", bytes / kParcels, "B", 0, 0, 0},
        {"store_page_bytes", static_cast<double>(page.size()), "B", 0, 0, 0},
    };
}

namespace {

// Recording answers and reading the list, in the store's own times.
struct StoreWork {
    std::vector<double> record_ms;
    std::vector<double> read_ms;
    std::vector<store::Parcel> parcels;  // the list as read
};

StoreWork time_store_work(store::ParcelStore& store, const std::string& page) {
    StoreWork work;
    // Recording an answer on the UI thread: what the window does when one comes.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    for (int i = 0; i < 300; ++i) {
        // The stride of 37 spreads the answers over the store: i = 271 and 272 give 10027 and
        // 10064, two new parcels, while the other 298 repeat a key from the fill. i = 273 wraps
        // round to 1. The answer is built before the clock starts, so its making is not counted.
        const auto answer = made_up_answer((i * 37) % (kParcels + 100), page, now + i);
        const auto start = std::chrono::steady_clock::now();
        store.record(answer);
        work.record_ms.push_back(ms_since(start));
    }
    // Reading the list, as the window does once after start (on a thread of its own).
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The list of the last read is kept for the caller; it is read after the 300 recordings
        // above.
        work.parcels = store.recent();
        work.read_ms.push_back(ms_since(start));
    }
    return work;
}

// The number field with its list, as the window has them: the list filled with `parcels`,
// then each key of a number's start typed and taken back.
struct ListWork {
    double fill_ms = 0;
    std::vector<double> key_ms;
};

ListWork time_number_list(const std::vector<store::Parcel>& parcels) {
    // Skipped when a display is already open in this process. The gtkmm internals must be set up
    // before the first widget is made below.
    if (!gdk_display_get_default()) {
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
        Gtk::Main::init_gtkmm_internals();
    }
    ListWork work;
    // The order of these locals matters: they are destroyed in reverse, so the lists go before the
    // entry, and the entry before its window.
    Gtk::Window window;
    Gtk::Entry entry;
    window.add(entry);
    window.show_all();
    NumberList numbers(entry);
    ParcelList list;
    list.mirror_to(numbers);
    const auto fill_start = std::chrono::steady_clock::now();
    list.fill(parcels);
    // Whole: every parcel listed (those delivered long ago under the folded row, so the rows
    // of the model's top are not the count).
    test::run_until([&] { return list.known() && list.size() == parcels.size(); }, 60s);
    // Covers the call to fill and the turns of the main loop until the list reports all parcels.
    work.fill_ms = ms_since(fill_start);
    auto completion = entry.get_completion();
    // Each key: the text changes and the list is worked out again over every parcel, as the
    // completion does after each key.
    const std::string typed = "SF00014";
    for (int round = 0; round < 20; ++round) {
        // Eight texts a round, from the empty one to the whole start, so 160 samples in all, of
        // which the 95th percentile is the 152nd smallest. Each made-up number begins with
        // SF00014, so no prefix typed here rules out a parcel by its number. The main loop does
        // not turn between keys, so redrawing is not in these times.
        for (std::size_t n = 0; n <= typed.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            entry.set_text(typed.substr(0, n));
            completion->complete();
            work.key_ms.push_back(ms_since(start));
        }
    }
    return work;
}

}  // namespace

std::vector<ParcelFigure> measure_parcel_work(const fs::path& scratch, const std::string& page) {
    progress("parcels: the number field's list over " + std::to_string(kParcels) +
             " parcels, and recording answers");
    // A store of its own, since the recordings below change it and the starts measure a different
    // one.
    const fs::path path = test::store_file_in(scratch / "work-store");
    fill_parcel_store(path, kParcels, page);
    auto store = test::open_store(path);
    const StoreWork stored = time_store_work(*store, page);
    const ListWork listed = time_number_list(stored.parcels);
    store.reset();
    // A ratio of 0 makes the last number a limit on the value itself: 16 ms for a key and 1 ms for
    // a recorded answer.
    return {
        {"number_list_key_p95", percentile(listed.key_ms, 95), "ms", 2, 0, 16},
        {"record_answer_p95", percentile(stored.record_ms, 95), "ms", 3, 0, 1},
        {"ref_number_list_key_p50", median(listed.key_ms), "ms", 2, 0, 0},
        {"ref_record_answer_p50", median(stored.record_ms), "ms", 3, 0, 0},
        {"ref_read_10k_parcels", median(stored.read_ms), "ms", 1, 0, 0},
        {"ref_list_10k_parcels_filled", listed.fill_ms, "ms", 1, 0, 0},
    };
}

}  // namespace vesk::bench
