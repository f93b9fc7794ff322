#include "following/following.h"

#include <giomm/notification.h>

#include <utility>

#include "base/display_text.h"
#include "base/messages.h"
#include "page/kept_page.h"
#include "store/parcel_rules.h"

namespace vesk {

std::string state_change_text(const store::Parcel& before, const store::Parcel& after) {
    const std::string courier =
        display_text(after.courier_name.empty() ? after.key.courier_code : after.courier_name);
    // The user's name for the parcel is what they know it by; the courier and number follow.
    std::string text = after.name.empty() ? std::string() : display_text(after.name) + " — ";
    if (!courier.empty()) text += courier + " ";
    text += display_text(after.key.number) + "：";
    if (!before.outcome.state_words.empty())
        text += display_text(before.outcome.state_words) + " → ";
    return text + display_text(after.outcome.state_words);
}

std::string parcel_words(const store::Parcel& parcel) {
    const std::string courier =
        display_text(parcel.courier_name.empty() ? parcel.key.courier_code : parcel.courier_name);
    std::string words = parcel.name.empty() ? std::string() : display_text(parcel.name) + " — ";
    if (!courier.empty()) words += courier + " ";
    words += display_text(parcel.key.number);
    if (!parcel.outcome.state_words.empty())
        words += "（" + display_text(parcel.outcome.state_words) + "）";
    return words;
}

std::string kept_page_announcement(const store::Parcel& parcel, const std::string& line) {
    std::string summary =
        display_text(parcel.courier_name.empty() ? parcel.key.courier_code : parcel.courier_name);
    for (const std::string* part : {&parcel.outcome.state_words, &parcel.outcome.latest_event_time})
        if (!part->empty()) summary += (summary.empty() ? "" : " ") + display_text(*part);
    std::string heard = "已收到 " + display_text(parcel.key.number) + " 的查询结果";
    if (!summary.empty()) heard += "：" + summary + "。";
    return heard + line;
}

Following::Following(std::string store_path, std::string settings_path)
    : settings_path_(std::move(settings_path)),
      parcels_(std::move(store_path)),
      refresh_(
          parcels_, settings_path_,
          [this](const store::Parcel& parcel) {
              put_.emit(parcel);
              watch_->parcels_changed();
          },
          [this](const RefreshProgress& progress) { refreshed_.emit(progress); }) {
    options_ = parcel_options(read_settings(settings_path_, KeyringKeys::left_out).values.Parcels);
    parcels_.set_problem_handler([this](std::string problem) { report_problem(problem); });
    // The list drops the try whose place an answer took; the watch sees it gone with the put
    // that follows.
    parcels_.set_replaced_handler([this](std::int64_t id) { removed_.emit(id); });
    // Each answer shown and not remembered is said, not only the first.
    parcels_.set_not_remembered_handler([this](std::string problem) { problem_.emit(problem); });
    restart_watch({});
}

Following::~Following() {
    undo_timer_.disconnect();
}

void Following::read_options() {
    options_ = parcel_options(read_settings(settings_path_, KeyringKeys::left_out).values.Parcels);
    if (options_.remember) open();
    watch_->set_options(options_);
}

void Following::set_options(const ParcelOptions& options) {
    if (options.remember == options_.remember && options.watch == options_.watch &&
        options.watch_minutes == options_.watch_minutes)
        return;
    options_ = options;
    watch_->set_options(options_);
}

void Following::open() {
    if (parcels_.opened() || !options_.remember) return;
    parcels_.open([this](std::vector<store::Parcel> parcels, std::string problem) {
        listed_.emit(parcels);
        watch_->parcels_changed();
        if (!problem.empty()) report_problem(problem);
    });
}

void Following::report_problem(const std::string& problem) {
    // Once a run: the parcels are followed on without the store, and the next failure is the
    // same one.
    if (std::exchange(problem_reported_, true)) return;
    problem_.emit(problem);
}

QuerySettings Following::with_parcel_phone(QuerySettings values, const AskedParcel& asked) {
    if (!options_.remember || asked.interface != kCurrentInterface) return values;
    open();
    try {
        if (auto parcel = parcels_.find({asked.interface, asked.courier_code, asked.number});
            parcel && !parcel->phone.empty())
            values.Current.Phone = parcel->phone;
    } catch (const StoreStillOpening&) {
        // Asked without the kept digits; the service says when it needs them.
    } catch (const store::StoreError& error) {
        report_problem(error.what());
    }
    return values;
}

bool Following::keep_within_half_hour(AskedParcel& asked) {
    auto shown = std::exchange(kept_shown_, std::nullopt);
    if (!options_.remember) return false;
    open();  // pressed before the window got round to it
    if (shown && shown->interface == asked.interface && shown->courier_code == asked.courier_code &&
        shown->number == asked.number) {
        // A second press on the same parcel asks the service after all, about that parcel.
        if (asked.courier_code.empty()) asked.courier_code = kept_courier_;
        return false;
    }
    const store::ParcelKey key{asked.interface, asked.courier_code, asked.number};
    std::optional<store::Parcel> parcel;
    try {
        parcel = parcels_.find(key);
    } catch (const StoreStillOpening&) {
        // Pressed while the store still opens (at once after `vesk NUMBER`, on a loaded
        // machine): nothing is known to keep, and nothing is wrong with the store.
        return false;
    } catch (const store::StoreError& error) {
        report_problem(error.what());
        return false;
    }
    const auto now = now_in_seconds();
    if (!parcel || !store::checked_recently(parcel->last_checked, now)) return false;
    const std::string line = store::kept_page_notice(parcel->last_checked, now);
    kept_shown_ = asked;
    kept_courier_ = parcel->key.courier_code;
    // The page (up to 16 MiB) is read on the store's thread, after the writes queued before.
    parcels_.queue(
        [this, key, line, wanted = page_wanted_](store::ParcelStore& store) {
            auto kept = store.find(key);
            return [this, kept = std::move(kept), line, wanted] {
                if (kept && wanted == page_wanted_)
                    page_.emit(kept_page(kept->outcome.page, line),
                               kept_page_announcement(*kept, line), kept->name);
            };
        },
        false);
    return true;
}

void Following::remember_answer(const AskedParcel& asked, const QueryResult& result,
                                const std::string& phone) {
    if (!options_.remember) return;
    open();  // an answer that came before the window got round to it
    // The page follows once it is shown (remember_page): taking it then costs no copy of up
    // to 80 MiB on the UI thread.
    to_remember_ = answered_summary(asked, result, now_in_seconds());
    to_remember_->phone = phone;
}

void Following::remember_page(std::string page) {
    auto answered = std::exchange(to_remember_, std::nullopt);
    if (!answered) return;
    answered->outcome.page = std::move(page);
    parcels_.record(std::move(*answered), [this](const store::Parcel& parcel) {
        put_.emit(parcel);
        watch_->parcels_changed();
    });
}

std::optional<store::Parcel> Following::stored_parcel(std::int64_t id) {
    try {
        return parcels_.get(id);
    } catch (const StoreStillOpening&) {
        return std::nullopt;
    } catch (const store::StoreError& error) {
        report_problem(error.what());
        return std::nullopt;
    }
}

void Following::show_parcel(std::int64_t id) {
    open();  // a click on a notification that started vesk comes before any window opened it
    if (!parcels_.opened()) return;
    const auto wanted = ++page_wanted_;
    parcels_.queue(
        [this, id, wanted](store::ParcelStore& store) {
            auto parcel = store.get(id);
            return [this, parcel = std::move(parcel), wanted] {
                if (!parcel || wanted != page_wanted_) return;
                opened_.emit(*parcel);
                const std::string line =
                    store::kept_page_mark(parcel->last_checked, now_in_seconds());
                page_.emit(kept_page(parcel->outcome.page, line),
                           kept_page_announcement(*parcel, line), parcel->name);
            };
        },
        false);
}

void Following::refresh_all() {
    open();
    refresh_.start();
}

void Following::rename(std::int64_t id, const std::string& name) {
    if (!parcels_.opened()) return;
    parcels_.queue(
        [this, id, name](store::ParcelStore& store) {
            auto kept = store.set_name(id, name);
            return [this, id, kept = std::move(kept)] {
                if (kept) renamed_.emit(id, *kept);
            };
        },
        true);
}

void Following::forget(std::int64_t id) {
    // Queued behind the writes still to come, which would otherwise bring the parcel back.
    parcels_.queue(
        [this, id](store::ParcelStore& store) {
            auto parcel = store.forget(id);
            return [this, parcel = std::move(parcel)] { offer_undo(parcel); };
        },
        true);
}

void Following::offer_undo(std::optional<store::Parcel> parcel) {
    if (!parcel) return;
    removed_.emit(parcel->id);
    const std::string text = messages::forgotten(parcel_words(*parcel));
    offer_undo(text, {std::move(*parcel)});
}

void Following::offer_undo(const std::string& text, std::vector<store::Parcel> parcels) {
    forgotten_ = std::move(parcels);
    watch_->parcels_changed();
    undo_offered_.emit(text);
    undo_timer_.disconnect();
    undo_timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            end_undo();
            return false;
        },
        kUndoSeconds);
}

void Following::end_undo() {
    undo_timer_.disconnect();
    forgotten_.clear();
    undo_ended_.emit();
}

void Following::undo_forget() {
    undo_timer_.disconnect();
    auto parcels = std::exchange(forgotten_, {});
    if (parcels.empty()) return;
    parcels_.queue(
        [this, parcels = std::move(parcels)](store::ParcelStore& store) {
            std::vector<store::Parcel> back;
            // The oldest first, so that the list, which puts each first, ends as it was.
            for (auto parcel = parcels.rbegin(); parcel != parcels.rend(); ++parcel) {
                store.restore(*parcel);
                if (auto stored = store.get(parcel->id, store::ParcelStore::Page::without))
                    back.push_back(std::move(*stored));
            }
            return [this, back = std::move(back)] {
                for (const auto& parcel : back) put_.emit(parcel);
                watch_->parcels_changed();
            };
        },
        true);
}

void Following::clear() {
    if (!parcels_.opened()) {
        end_undo();
        cleared_.emit();
        watch_->parcels_changed();
        return;
    }
    // Each parcel is kept, page and all, while its undo is offered, as a forgotten one is.
    parcels_.queue(
        [this](store::ParcelStore& store) {
            std::vector<store::Parcel> all;
            for (const auto& listed : store.recent())
                if (auto parcel = store.get(listed.id)) all.push_back(std::move(*parcel));
            store.clear();
            return [this, all = std::move(all)]() mutable {
                cleared_.emit();
                const std::string text = messages::cleared(std::to_string(all.size()));
                offer_undo(text, std::move(all));
            };
        },
        true);
}

void Following::restart_watch(WatchTiming timing) {
    watch_ = std::make_unique<ParcelWatch>(
        parcels_, settings_path_, [this](const store::Parcel& parcel) { put_.emit(parcel); },
        [this](const store::Parcel& before, const store::Parcel& after) {
            notify_state_change(before, after);
        },
        timing);
    watch_->set_options(options_);
}

void Following::notify_state_change(const store::Parcel& before, const store::Parcel& after) {
    const auto app = app_ ? app_ : Gio::Application::get_default();
    if (!app) return;
    auto notification = Gio::Notification::create(messages::kStateChanged);
    notification->set_body(state_change_text(before, after));
    // A click is the application's action, so that it reaches vesk however vesk runs then.
    notification->set_default_action_variant("app.show-parcel",
                                             Glib::Variant<gint64>::create(after.id));
    app->send_notification("parcel-" + std::to_string(after.id), notification);
}

}  // namespace vesk
