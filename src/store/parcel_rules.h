#pragma once
// The rules about when a parcel may be asked for again, how its age reads, and which
// remembered parcel the watch checks next. Pure functions of their arguments and the time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
/// When `then` was, for a list: its local time (with the date when it is not today's) and
/// its age, e.g. "14:05（12 分钟前）", "12-24 14:05（3 天前）".
std::string time_and_age(Seconds then, Seconds now);

/// The line above a kept page shown without a query (the list, the network gone): when it was
/// fetched, e.g. "上次查询 12-24 14:05（3 小时前）的结果。"
std::string kept_page_mark(Seconds fetched, Seconds now);

/// Whether the service's state code is a final one: 签收 (3, 3xx) or 退签 (4, 4xx).
bool final_state(std::string_view state_code);

/// Whether the service's state code says the parcel is signed for (签收, 3 or 3xx).
bool delivered_state(std::string_view state_code);

/// How long a delivered parcel stays among the others in the list before it folds away.
inline constexpr std::chrono::days kDeliveredShownFor{7};

/// Whether `parcel` is folded into the list's row of delivered parcels at `now`: delivered,
/// and unchanged for kDeliveredShownFor.
bool folded_away(const Parcel& parcel, Seconds now);

/// What places a parcel in the list.
struct ListPlace {
    bool delivered = false;
    Seconds changed{};
    Seconds checked{};
};
ListPlace list_place(const Parcel& parcel);
/// Whether the list shows a parcel at `a` before one at `b`: those not yet delivered first,
/// then the most recently changed first, then the most recently asked.
bool listed_before(const ListPlace& a, const ListPlace& b);
/// Sorts `parcels` as the list shows them (listed_before).
void sort_for_list(std::vector<Parcel>& parcels);

/// The most characters a parcel's name (备注) keeps.
inline constexpr std::size_t kNameMaxChars = 40;

/// The name typed for a parcel as it is kept: outside text made fit to show
/// (display_text: valid UTF-8, no bidirectional controls, other controls as U+FFFD), on one
/// line, without blanks around it, at most kNameMaxChars characters.
std::string parcel_name(std::string_view typed);

/// Of `parcels`, those 全部刷新 asks at `now`, in their order: of the current interface, not
/// signed for or returned (final_state), and not asked within the half hour
/// (checked_recently).
std::vector<std::int64_t> due_for_refresh(std::span<const Parcel> parcels, Seconds now);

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
