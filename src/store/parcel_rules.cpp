#include "store/parcel_rules.h"

#include <time.h>

#include <algorithm>

#include "base/parcel_state.h"

namespace vesk::store {

bool checked_recently(Seconds last_checked, Seconds now) {
    auto gap = now - last_checked;
    return gap < kRequeryInterval && gap > -kRequeryInterval;
}

std::string age_in_words(Seconds then, Seconds now) {
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - then).count();
    if (minutes < 1) return "刚刚";
    if (minutes < 60) return std::to_string(minutes) + " 分钟前";
    if (minutes < 24 * 60) return std::to_string(minutes / 60) + " 小时前";
    return std::to_string(minutes / (24 * 60)) + " 天前";
}

namespace {

std::string local_time(Seconds when, const char* format) {
    time_t seconds = static_cast<time_t>(when.time_since_epoch().count());
    struct tm parts;
    char text[32] = {};
    if (!localtime_r(&seconds, &parts) || strftime(text, sizeof text, format, &parts) == 0)
        return "?";
    return text;
}

bool same_local_day(Seconds a, Seconds b) {
    return local_time(a, "%F") == local_time(b, "%F");
}

}  // namespace

std::string kept_page_notice(Seconds fetched, Seconds now) {
    return "上次查询 " + local_time(fetched, "%H:%M") + "（" + age_in_words(fetched, now) +
           "）。同一单号半小时内再查可能被锁定；再按一次 OK 仍然查询。";
}

std::string kept_page_mark(Seconds fetched, Seconds now) {
    const char* format = same_local_day(fetched, now) ? "%H:%M" : "%m-%d %H:%M";
    return "上次查询 " + local_time(fetched, format) + "（" + age_in_words(fetched, now) +
           "）的结果。";
}

bool final_state(std::string_view state_code) {
    const auto main = main_state(state_code);
    return main == 3u || main == 4u;
}

std::optional<DueCheck> next_due(std::span<const Parcel> parcels, int interval_minutes) {
    std::chrono::minutes interval{std::max(interval_minutes, kShortestWatchMinutes)};
    std::optional<DueCheck> next;
    for (const Parcel& parcel : parcels) {
        if (parcel.key.interface != "current" || parcel.outcome.state_code.empty() ||
            final_state(parcel.outcome.state_code))
            continue;
        Seconds due = parcel.last_checked + interval;
        if (!next || due < next->due) next = DueCheck{parcel.id, due};
    }
    return next;
}

}  // namespace vesk::store
