#pragma once
// The rules about when a parcel may be asked for again, how its age reads, and which
// remembered parcel the watch checks next. Pure functions of their arguments and the time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/parcel_store.h"

namespace vesk::store {

/// The service asks that one number is not queried more often than this; repeats can lock it.
inline constexpr std::chrono::minutes kRequeryInterval{30};
/// The watch's interval: its default, and the shortest it takes.
inline constexpr int kDefaultWatchMinutes = 120;
inline constexpr int kShortestWatchMinutes = 30;

/// Whether an answer of `last_checked` is younger than kRequeryInterval at `now`. A time
/// ahead of `now` (the clock was set back) counts only within the same interval, so a wrong
/// clock cannot hold a parcel back for long.
bool checked_recently(Seconds last_checked, Seconds now);

/// How long ago `then` was, as the list says it: "刚刚", "12 分钟前", "3 小时前", "2 天前".
std::string age_in_words(Seconds then, Seconds now);

/// The line above a kept page shown instead of a query: when it was fetched (local time) and
/// why nothing was sent, e.g. "上次查询 14:05（12
/// 分钟前）。同一单号半小时内再查可能被锁定；再按一次 OK 仍然查询。"
std::string kept_page_notice(Seconds fetched, Seconds now);
/// The line above a kept page shown without a query (the list, the network gone): when it was
/// fetched, e.g. "上次查询 12-24 14:05（3 小时前）的结果。"
std::string kept_page_mark(Seconds fetched, Seconds now);

/// Whether the service's state code is a final one: 签收 (3, 3xx) or 退签 (4, 4xx).
bool final_state(std::string_view state_code);

/// The watch's next check: the parcel, and when it is due (may be at or before now).
struct DueCheck {
    std::int64_t id = 0;
    Seconds due{};
};

/// Of `parcels`, the one the watch checks next: a parcel of the current interface whose state
/// is known and not final, due `interval_minutes` (at least kShortestWatchMinutes) after its
/// last check; the earliest due first, ties by the list's order. None when no parcel is
/// watched.
std::optional<DueCheck> next_due(std::span<const Parcel> parcels, int interval_minutes);

}  // namespace vesk::store
