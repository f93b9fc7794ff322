// TfMain: what the links of vesk's own pages, a paste, the clipboard and the window's two
// dialogs ask of the window.
#include <glibmm/main.h>

#include <string>

#include "base/display_text.h"
#include "dialogs/phone_dialog.h"
#include "dialogs/settings_dialog.h"
#include "page/result_page.h"
#include "query/current_query.h"
#include "shell/clipboard_number.h"
#include "shell/main.h"
#include "shell/own_link.h"

void TfMain::follow_own_link(const std::string& uri) {
    const auto link = vesk::read_own_link(uri);
    if (!link) return;
    // Each kind of link the pages offer is one case here.
    if (link->what == "courier") {
        // Another courier the recognition named: the same number, queried with it.
        const auto param = [&](const char* name) {
            const auto it = link->params.find(name);
            return it == link->params.end() ? std::string() : it->second;
        };
        const std::string code = param("code");
        const std::string number = param("number");
        if (!vesk::is_courier_code(code) || number.empty()) return;
        fill_query(number, code, vesk::display_text(param("name")));
        courier_filled_for_ = enNo.get_text().raw();
        btnOKClick();
    } else if (link->what == "events" && shown_answer_) {
        // The events of the answer on show, all of them, made into a page only now.
        const auto outcome = vesk::all_events_page(*shown_answer_);
        show_page(outcome.page,
                  vesk::result_announcement(querying_number_, outcome.summary, outcome.page),
                  outcome.written_here, parcel_list_.name_for(querying_number_));
    } else if (link->what == "parcels") {
        show_recent_parcels();
    }
}

// A paste into 快递号码 takes the number out of a copied sentence; of two or more, the list
// under the field offers each.
void TfMain::on_pasted_text(const Glib::ustring& text) {
    const auto numbers = vesk::clipboard_tracking_numbers(text.raw());
    if (numbers.size() > 1) {
        number_list_.set_clipboard_numbers(numbers);
        number_list_.offer();
        return;
    }
    enNo.delete_selection();
    int at = enNo.get_position();
    enNo.insert_text(numbers.empty() ? text : Glib::ustring(numbers.front()), -1, at);
    enNo.set_position(at);
}

void TfMain::offer_clipboard_number() {
    if (!enNo.get_text().empty()) return;
    // The text is looked at only here and only kept as the offered number, if it is one.
    clipboard_.read(get_display()->gobj(), clipboard_selection_, [this](const std::string& text) {
        if (!enNo.get_text().empty()) return;
        number_list_.set_clipboard_numbers(vesk::clipboard_tracking_numbers(text));
        number_list_.pop_up();
    });
}

void TfMain::ask_for_phone(const vesk::PhoneNeeded& needed, std::exception_ptr needed_error) {
    const auto& query = needed.query;
    const std::string courier = query.courier_name.empty()
                                    ? query.courier_code
                                    : query.courier_name + " " + query.courier_code;
    phone_dialog_ = std::make_unique<vesk::PhoneDialog>(
        *this, courier, query.number, needed.refused,
        [this, query](const std::string& digits) {
            auto asked = query;
            asked.account.Phone = digits;
            asked.phone_for_parcel = true;
            const vesk::AskedParcel parcel{std::string(vesk::kCurrentInterface), asked.courier_code,
                                           asked.number};
            query_.start(
                vesk::current_query_work(std::move(asked)),
                [this, parcel, digits](const vesk::QueryResult& result, const vesk::QueryOutcome&) {
                    // The digits were given for this parcel: they stay with it.
                    following_.remember_answer(parcel, result, digits);
                });
            create_result_pane();
        },
        // Without the phone the number has no answer: the page of the parcel before is not
        // left standing under it.
        [this, needed = std::move(needed_error)] { show_failure_page(needed); });
    phone_dialog_->signal_hide().connect([this] {
        // Closed, it is no longer the open dialog, but deleting it inside its own signal is
        // not safe: it goes when idle. A later dialog is not touched. The window may be going
        // itself (closing hides the dialog): the idle goes with it.
        closing_phone_dialog_ = std::move(phone_dialog_);
        Glib::signal_idle().connect_once(
            sigc::track_obj([this] { closing_phone_dialog_.reset(); }, *this));
    });
    phone_dialog_->present();
}

void TfMain::open_settings() {
    if (!settings_dialog_) {
        settings_dialog_ = std::make_unique<vesk::SettingsDialog>(
            *this, vesk::settings_file_path(),
            vesk::ClearParcels{[this] { return parcel_list_.size(); },
                               [this] { following_.clear(); },
                               [this] { following_.undo_forget(); }});
        settings_dialog_->signal_hide().connect([this] {
            // Deleting the dialog inside its own signal is not safe; do it when idle. A slot
            // of the window's own is dropped should the window go first.
            Glib::signal_idle().connect_once(sigc::mem_fun(*this, &TfMain::forget_settings_dialog));
        });
    }
    settings_dialog_->present();
}

void TfMain::forget_settings_dialog() {
    settings_dialog_.reset();
    following_.read_options();
    // The interface may have changed, and 自动识别 belongs to the current one only.
    if (recognition_wanted() != recognition_offered_) offer_couriers(false);
    // The hint is about making the settings; once they are saved, the pane is just empty.
    if (settings_file_exists()) stand_in_.set_hint("");
    settings_closed_.emit();
}
