/*
 * Turns the times and state codes of parcels into decisions and into the Chinese text that tells
 * their age. Callers pass in the current time, so the clock is not read here, though clock times
 * and dates follow the local time zone. Refreshing, watching, folding and ordering all rest on the
 * same reading of the state code through main_state.
 */
#include "store/parcel_rules.h"

#include <glib.h>
#include <time.h>

#include <algorithm>

#include "base/display_text.h"
#include "base/parcel_state.h"

namespace vesk::store {

bool checked_recently(Seconds last_checked, Seconds now) {
    auto gap = now - last_checked;
    // Both bounds are exclusive: a check at 14:00 is recent at 14:29:59 and no longer at 14:30:00.
    return gap < kRequeryInterval && gap > -kRequeryInterval;
}

std::string age_in_words(Seconds then, Seconds now) {
    // The cast and the divisions below drop fractions, so 119 minutes read as 1 hour and 47 hours
    // as 1 day. A `then` ahead of `now` gives a count below 1 and reads as just now.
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
    // Compares calendar dates, not a 24-hour span: 23:59 and 00:01 are different days, two minutes
    // apart.
    return local_time(a, "%F") == local_time(b, "%F");
}

}  // namespace

std::string kept_page_notice(Seconds fetched, Seconds now) {
    return "上次查询 " + local_time(fetched, "%H:%M") + "（" + age_in_words(fetched, now) +
           "）。同一单号半小时内再查可能被锁定；再按一次 OK 仍然查询。";
}

std::string time_and_age(Seconds then, Seconds now) {
    const char* format = same_local_day(then, now) ? "%H:%M" : "%m-%d %H:%M";
    return local_time(then, format) + "（" + age_in_words(then, now) + "）";
}

std::string kept_page_mark(Seconds fetched, Seconds now) {
    return "上次查询 " + time_and_age(fetched, now) + "的结果。";
}

bool final_state(std::string_view state_code) {
    const auto main = main_state(state_code);
    return main == 3u || main == 4u;
}

bool delivered_state(std::string_view state_code) {
    return main_state(state_code) == 3u;
}

bool folded_away(const Parcel& parcel, Seconds now) {
    // Counted from the last change, so asking again without news does not bring a folded parcel
    // back.
    return delivered_state(parcel.outcome.state_code) && now - parcel.changed >= kDeliveredShownFor;
}

ListPlace list_place(const Parcel& parcel) {
    return {delivered_state(parcel.outcome.state_code), parcel.changed, parcel.last_checked};
}

bool listed_before(const ListPlace& a, const ListPlace& b) {
    if (a.delivered != b.delivered) return b.delivered;
    if (a.changed != b.changed) return a.changed > b.changed;
    // Equal places give false both ways, as std::stable_sort requires; such parcels keep their
    // incoming order.
    return a.checked > b.checked;
}

void sort_for_list(std::vector<Parcel>& parcels) {
    std::stable_sort(parcels.begin(), parcels.end(), [](const Parcel& a, const Parcel& b) {
        return listed_before(list_place(a), list_place(b));
    });
}

std::string parcel_name(std::string_view typed) {
    std::string name = display_text(typed);
    for (char& c : name)
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    const auto blank = [](char c) { return c == ' '; };
    name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
    // base() points just past the last non-blank. An all-blank name is already empty here.
    name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
    // display_text made it valid UTF-8, so the cut falls between characters.
    if (g_utf8_strlen(name.data(), static_cast<gssize>(name.size())) >
        static_cast<glong>(kNameMaxChars)) {
        // The limit counts characters, resize counts bytes: 40 Chinese characters of three bytes
        // each end at byte 120.
        const char* end = g_utf8_offset_to_pointer(name.data(), kNameMaxChars);
        name.resize(static_cast<std::size_t>(end - name.data()));
        // The cut can fall right after a blank, which is trimmed again.
        name.erase(std::find_if_not(name.rbegin(), name.rend(), blank).base(), name.end());
    }
    return name;
}

std::vector<std::int64_t> due_for_refresh(std::span<const Parcel> parcels, Seconds now) {
    std::vector<std::int64_t> due;
    for (const Parcel& parcel : parcels)
        if (parcel.key.interface == "current" && !final_state(parcel.outcome.state_code) &&
            !checked_recently(parcel.last_checked, now))
            due.push_back(parcel.id);
    return due;
}

std::optional<DueCheck> next_due(std::span<const Parcel> parcels, int interval_minutes) {
    // An interval of 10 becomes 30, which equals kRequeryInterval, so a parcel that falls due no
    // longer counts as recently checked.
    std::chrono::minutes interval{std::max(interval_minutes, kShortestWatchMinutes)};
    std::optional<DueCheck> next;
    for (const Parcel& parcel : parcels) {
        if (parcel.key.interface != "current" || parcel.outcome.state_code.empty() ||
            final_state(parcel.outcome.state_code))
            continue;
        Seconds due = parcel.last_checked + interval;
        // The strict comparison lets the earlier parcel in the span win a tie.
        if (!next || due < next->due) next = DueCheck{parcel.id, due};
    }
    return next;
}

}  // namespace vesk::store
