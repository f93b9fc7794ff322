/*
 * Builds the pane from a hint on top, the scrolled parcel list below it and an undo bar at the
 * bottom, each hidden until there is something to show. set_parcels() ties the list to its model,
 * whose row signals lead to show_list_if_filled(), so filling or emptying the model is enough to
 * show or hide the list. Enter, double click and Delete pass the row's id to the callbacks given
 * there. The undo bar holds one action at a time, run by its button or by Ctrl+Z in the list.
 */
#include "shell/result_stand_in.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <chrono>

#include "base/messages.h"
#include "store/parcel_rules.h"

namespace vesk {
namespace {

// The web view's empty page is white whatever the theme; the hint reads as a note on it.
constexpr char kStandInCss[] = R"css(
.vesk-result-stand-in { background-color: #ffffff; }
.vesk-result-stand-in label { color: #505050; }
)css";

}  // namespace

ResultStandIn::ResultStandIn() {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStandInCss);
    get_style_context()->add_class("vesk-result-stand-in");
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // A provider added to a style context styles that widget alone, not its children, so the label
    // needs it as well.
    hint_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_can_focus(true);
    get_accessible()->set_name("结果");

    hint_.set_line_wrap(true);
    hint_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    hint_.set_xalign(0);
    hint_.set_yalign(0);
    hint_.set_margin_start(8);
    hint_.set_margin_end(8);
    hint_.set_margin_top(8);
    // Keeps a show_all() on the window from showing an empty hint; set_hint() decides.
    hint_.set_no_show_all();
    box_.pack_start(hint_, Gtk::PACK_SHRINK);

    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    scroller_.add(parcels_);
    scroller_.set_no_show_all();
    parcels_.get_accessible()->set_name(messages::kRecentParcels);
    parcels_.set_enable_search(false);
    box_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);

    undo_bar_.set_spacing(8);
    undo_bar_.set_margin_start(8);
    undo_bar_.set_margin_bottom(4);
    undo_text_.set_xalign(0);
    undo_bar_.pack_start(undo_text_, Gtk::PACK_SHRINK);
    undo_bar_.pack_start(undo_, Gtk::PACK_SHRINK);
    // The order matters: show_all() does nothing on a widget marked no-show-all. The children are
    // shown first and stay so, and showing the bar alone later brings up text and button together.
    undo_bar_.show_all();
    undo_bar_.set_no_show_all();
    undo_bar_.hide();
    undo_.signal_clicked().connect([this] {
        // Taken out before hide_undo(), which clears undo_action_. With the bar hidden first, the
        // action may itself offer a new undo without that being wiped.
        auto undo = std::exchange(undo_action_, nullptr);
        hide_undo();
        if (undo) undo();
    });
    box_.pack_end(undo_bar_, Gtk::PACK_SHRINK);
    box_.show();
    add(box_);
}

void ResultStandIn::set_parcels(const ParcelList& list, std::function<void(std::int64_t)> show,
                                std::function<void(std::int64_t)> forget) {
    show_ = std::move(show);
    forget_ = std::move(forget);
    const auto& columns = list.columns();
    parcels_.set_model(list.model());
    parcels_.append_column("单号", columns.number);
    parcels_.append_column("公司", columns.courier);
    parcels_.append_column("状态", columns.state);
    auto* age = Gtk::manage(new Gtk::CellRendererText);
    // append_column() returns the number of columns after adding, here 4, so the index is 3.
    const int age_column = parcels_.append_column("上次查询", *age) - 1;
    parcels_.get_column(age_column)
        ->set_cell_data_func(
            *age, [&columns](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& it) {
                const store::Seconds checked{std::chrono::seconds((*it)[columns.checked])};
                const auto now = std::chrono::time_point_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now());
                static_cast<Gtk::CellRendererText*>(cell)->property_text() =
                    store::age_in_words(checked, now);
            });
    for (auto* column : parcels_.get_columns()) column->set_resizable(true);
    parcels_.get_column(0)->set_expand(true);
    // Gives 0 when there is no row at the path; both callers take 0 as nothing to act on.
    const auto id_at = [this, &columns](const Gtk::TreeModel::Path& path) -> std::int64_t {
        auto it = parcels_.get_model()->get_iter(path);
        return it ? std::int64_t((*it)[columns.id]) : 0;
    };
    parcels_.signal_row_activated().connect(
        [this, id_at](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
            if (auto id = id_at(path); id && show_) show_(id);
        });
    parcels_.signal_key_press_event().connect(
        [this, id_at](GdkEventKey* event) {
            // Ctrl+Z takes back a Delete while its 撤销 is offered.
            if ((event->keyval == GDK_KEY_z || event->keyval == GDK_KEY_Z) &&
                (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK) {
                if (!undo_action_) return false;
                undo_.clicked();
                return true;
            }
            if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete) return false;
            Gtk::TreeModel::Path path;
            Gtk::TreeViewColumn* column = nullptr;
            parcels_.get_cursor(path, column);
            // Without a cursor row Delete is left to the tree view's own handling. The `false` at
            // the end of this connect puts the handler ahead of that handling.
            if (path.empty()) return false;
            if (auto id = id_at(path); id && forget_) forget_(id);
            return true;
        },
        false);
    list.model()->signal_row_inserted().connect(
        [this](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) {
            show_list_if_filled();
        });
    // The model emits this after the row is gone, so deleting the last one counts 0 rows and hides
    // the list.
    list.model()->signal_row_deleted().connect(
        [this](const Gtk::TreeModel::Path&) { show_list_if_filled(); });
    show_list_if_filled();
}

void ResultStandIn::show_list_if_filled() {
    const bool filled = parcels_.get_model() && parcels_.get_model()->children().size() > 0;
    // Acts on a change between empty and filled; going from 1 row to 2 stops here.
    if (filled == scroller_.get_visible()) return;
    // Asked before hiding, since a hidden list loses the focus. The pane then takes it, so
    // keyboard users aren't left without a place.
    const bool had_focus = parcels_.has_focus();
    if (filled) {
        // The scroller is marked no-show-all, so a show_all() from above never reaches the list
        // inside it.
        parcels_.show();
        scroller_.show();
    } else {
        scroller_.hide();
        if (had_focus) grab_focus();
    }
}

// A second offer replaces the first, whose action is then dropped without being run.
void ResultStandIn::offer_undo(const Glib::ustring& text, std::function<void()> undo) {
    undo_action_ = std::move(undo);
    undo_text_.set_text(text);
    undo_bar_.show();
}

void ResultStandIn::hide_undo() {
    undo_action_ = nullptr;
    undo_bar_.hide();
}

Gtk::Widget& ResultStandIn::focus_target() {
    if (listing()) return parcels_;
    return *this;
}

void ResultStandIn::set_hint(const Glib::ustring& text) {
    hint_.set_text(text);
    hint_.set_visible(!text.empty());
    get_accessible()->set_description(text);
}

bool ResultStandIn::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The children are drawn first, so that the focus ring lies on top of them.
    const bool handled = Gtk::EventBox::on_draw(cr);
    // Keyboard users see that the pane has the focus, as they do on the other controls.
    if (has_visible_focus() && has_focus())
        get_style_context()->render_focus(cr, 1, 1, get_allocated_width() - 2,
                                          get_allocated_height() - 2);
    return handled;
}

Gtk::SizeRequestMode ResultStandIn::get_request_mode_vfunc() const {
    // With a constant size GTK doesn't ask for a height to suit a width, so wrapping the hint has
    // no say in the layout.
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void ResultStandIn::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;  // GTK raises both to the size request
}

void ResultStandIn::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;
}

}  // namespace vesk
