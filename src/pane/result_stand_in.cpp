/*
 * Lays out a pane that shows a hint, a list of parcels or a line for the empty list, with a
 * refresh bar above the list and an undo bar below it. The constructor packs the widgets, and
 * set_parcels then ties the list to a ParcelList's model and to the caller's actions. Keys, clicks
 * and menu items find their parcel through the view's cursor row, with id 0 meaning that there is
 * none to act on. Rows coming and going, a finished fill, a new hint and a new refresh action lead
 * to show_list_if_filled, which settles what is visible. A rename spans several callbacks and is
 * carried between them by renaming_ and the title cell's editable flag.
 */
#include "pane/result_stand_in.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <chrono>

#include "base/messages.h"
#include "following/remembered_parcels.h"
#include "store/parcel_rules.h"

namespace vesk {
namespace {

// The web view's empty page is white whatever the theme; the hint reads as a note on it.
constexpr char kStandInCss[] = R"css(
.vesk-result-stand-in { background-color: #ffffff; }
.vesk-result-stand-in label { color: #505050; }
)css";

}  // namespace

// The parts are packed in the order they appear from the top: hint, empty line, refresh bar, list.
// The undo bar is packed from the other end and so stays at the bottom.
ResultStandIn::ResultStandIn() {
    // A provider added to a style context styles that widget alone and not its children, so the
    // same one is handed on to the labels that need the grey text.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStandInCss);
    get_style_context()->add_class("vesk-result-stand-in");
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_can_focus(true);
    get_accessible()->set_name("结果");

    add_texts(css);
    add_refresh_bar(css);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    scroller_.add(parcels_);
    // A show_all() from the window must not reveal an empty list; show_list_if_filled decides when
    // the scroller is seen.
    scroller_.set_no_show_all();
    parcels_.get_accessible()->set_name(messages::kRecentParcels);
    // Otherwise typing in the list would open GTK's own search box.
    parcels_.set_enable_search(false);
    box_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    add_undo_bar();
    box_.show();
    add(box_);
}

// The hint, and the line that says no parcel is remembered yet.
void ResultStandIn::add_texts(const Glib::RefPtr<Gtk::CssProvider>& css) {
    hint_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    hint_.set_line_wrap(true);
    hint_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    hint_.set_xalign(0);
    hint_.set_yalign(0);
    hint_.set_margin_start(8);
    hint_.set_margin_end(8);
    hint_.set_margin_top(8);
    hint_.set_no_show_all();
    box_.pack_start(hint_, Gtk::PACK_SHRINK);
    empty_.set_text(messages::kNoParcelsYet);
    empty_.set_line_wrap(true);
    empty_.set_xalign(0);
    empty_.set_margin_start(8);
    empty_.set_margin_end(8);
    empty_.set_margin_top(8);
    empty_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    empty_.set_no_show_all();
    box_.pack_start(empty_, Gtk::PACK_SHRINK);
}

// 全部刷新 and how far it is, above the list; Ctrl+R is the window's.
void ResultStandIn::add_refresh_bar(const Glib::RefPtr<Gtk::CssProvider>& css) {
    refresh_bar_.set_spacing(8);
    refresh_bar_.set_margin_start(4);
    refresh_bar_.set_margin_top(2);
    refresh_bar_.set_margin_bottom(2);
    refresh_.set_relief(Gtk::RELIEF_NONE);
    refresh_.set_tooltip_text("Ctrl+R");
    refresh_.get_accessible()->set_description("Ctrl+R");
    refresh_.signal_clicked().connect([this] {
        if (refresh_action_) refresh_action_();
    });
    refresh_text_.set_xalign(0);
    refresh_text_.set_ellipsize(Pango::ELLIPSIZE_END);
    refresh_text_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    refresh_bar_.pack_start(refresh_, Gtk::PACK_SHRINK);
    refresh_bar_.pack_start(refresh_text_, Gtk::PACK_EXPAND_WIDGET);
    // The order matters: show_all() passes over a widget marked no_show_all, so the children are
    // made visible first, then the bar is marked and hidden. Later a single show of the bar brings
    // its contents with it.
    refresh_bar_.show_all();
    refresh_bar_.set_no_show_all();
    refresh_bar_.hide();
    box_.pack_start(refresh_bar_, Gtk::PACK_SHRINK);
}

// 撤销 under the list, while a forgotten parcel can be brought back.
void ResultStandIn::add_undo_bar() {
    undo_bar_.set_spacing(8);
    undo_bar_.set_margin_start(8);
    undo_bar_.set_margin_bottom(4);
    undo_text_.set_xalign(0);
    undo_bar_.pack_start(undo_text_, Gtk::PACK_SHRINK);
    undo_bar_.pack_start(undo_, Gtk::PACK_SHRINK);
    undo_bar_.show_all();
    undo_bar_.set_no_show_all();
    undo_bar_.hide();
    undo_.signal_clicked().connect([this] {
        // The action is moved out first because hide_undo() clears undo_action_. It runs last,
        // from the local copy, so it may itself call offer_undo() without the new offer being
        // hidden again.
        auto undo = std::exchange(undo_action_, nullptr);
        hide_undo();
        if (undo) undo();
    });
    box_.pack_end(undo_bar_, Gtk::PACK_SHRINK);
}

// Keeps the address of `list`, which must therefore stay alive while the pane uses it. The columns
// are appended and the handlers connected on each call, so a second call would double them. list_
// is set before add_columns(), which reads the model's columns through it.
void ResultStandIn::set_parcels(ParcelList& list, ParcelActions actions) {
    list_ = &list;
    actions_ = std::move(actions);
    parcels_.set_model(list.model());
    add_columns();
    build_row_menu();
    parcels_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
            const auto it = parcels_.get_model()->get_iter(path);
            if (!it) return;
            const std::int64_t id = (*it)[list_->columns().id];
            // Id 0 marks the row of folded parcels, which has no parcel to show and opens or
            // closes instead.
            if (id == 0)
                toggle_fold(path);
            else if (actions_.show)
                actions_.show(id);
        });
    // Connected with `false` to run before the tree view's own handlers, so that returning true
    // keeps a key or click from them.
    parcels_.signal_key_press_event().connect(sigc::mem_fun(*this, &ResultStandIn::on_list_key),
                                              false);
    parcels_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &ResultStandIn::on_list_button), false);
    parcels_.signal_popup_menu().connect([this] {
        pop_up_row_menu(nullptr);
        return true;
    });
    parcels_.set_has_tooltip(true);
    parcels_.signal_query_tooltip().connect(sigc::mem_fun(*this, &ResultStandIn::on_list_tooltip));
    // A screen reader hears the row under the cursor whole, its latest event uncut.
    parcels_.signal_cursor_changed().connect([this] {
        // With no cursor the path is empty, which gives an empty iterator and clears the
        // description, so that the last row's text does not linger.
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        parcels_.get_cursor(path, column);
        const auto it = path.empty() ? Gtk::TreeModel::iterator() : list_->model()->get_iter(path);
        parcels_.get_accessible()->set_description(it ? row_description(*it) : "");
    });
    // The first row to arrive brings the list up and the last to go takes it down; in between the
    // call changes little and is cheap.
    list.model()->signal_row_inserted().connect(
        [this](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) {
            show_list_if_filled();
        });
    list.model()->signal_row_deleted().connect(
        [this](const Gtk::TreeModel::Path&) { show_list_if_filled(); });
    // Without a model on the view, rows added during the fill cost it no layout work.
    // show_list_if_filled counts a view without a model as empty, so the list is not shown half
    // built.
    list.signal_filling().connect([this] { parcels_.unset_model(); });
    list.signal_refilled().connect([this] {
        // The signal also comes when the list is merely emptied, and then the view still has its
        // model.
        if (!parcels_.get_model()) parcels_.set_model(list_->model());
        show_list_if_filled();
    });
    show_list_if_filled();
}

// Builds the five columns. The widths are fitted at the end, since fit_fixed_columns() walks the
// finished columns and uses age_cell_.
void ResultStandIn::add_columns() {
    const auto& columns = list_->columns();
    // The name (or the number), edited in place with F2: the entry starts with the name alone.
    // Room for a number of 15 (or a name of 8 Chinese characters) at the window's text size,
    // measured; longer ones are cut with …, whole in the tooltip.
    title_cell_.property_ellipsize() = Pango::ELLIPSIZE_END;
    title_column_ = Gtk::manage(new Gtk::TreeViewColumn("快递", title_cell_));
    // The cell shows the title, which falls back to the number, while the editor is given the name
    // column. A parcel without a name thus starts from an empty entry, not from its number.
    title_column_->add_attribute(title_cell_.property_text(), columns.title);
    parcels_.append_column(*title_column_);
    title_cell_.signal_editing_started().connect(
        [this](Gtk::CellEditable* editable, const Glib::ustring& path) {
            auto* entry = dynamic_cast<Gtk::Entry*>(editable);
            const auto it = list_->model()->get_iter(path);
            if (!entry || !it) return;
            entry->set_max_length(static_cast<int>(store::kNameMaxChars));
            entry->set_text((*it)[list_->columns().name]);
            entry->get_accessible()->set_name("备注");
        });
    // The path is ignored because rows may have moved since the editing began; the parcel is known
    // by the id in renaming_. The cell is made uneditable again, so that an ordinary click on a
    // row does not start a rename.
    title_cell_.signal_edited().connect([this](const Glib::ustring&, const Glib::ustring& text) {
        // The parcel whose name was being edited, wherever its row has gone meanwhile.
        title_cell_.property_editable() = false;
        const std::int64_t id = std::exchange(renaming_, 0);
        if (id != 0 && actions_.rename) actions_.rename(id, text.raw());
    });
    title_cell_.signal_editing_canceled().connect([this] {
        title_cell_.property_editable() = false;
        renaming_ = 0;
    });
    parcels_.append_column("公司", columns.courier);
    parcels_.append_column("状态", columns.state);
    // The latest event takes what room is left, cut with … (whole in the tooltip).
    auto* event = Gtk::manage(new Gtk::CellRendererText);
    event->property_ellipsize() = Pango::ELLIPSIZE_END;
    event->property_width_chars() = 8;
    // append_column returns the new number of columns, so the index is one less: with three
    // columns before it, this call returns 4 and the event column is number 3.
    const int event_column = parcels_.append_column("最新动态", *event) - 1;
    parcels_.get_column(event_column)->add_attribute(event->property_text(), columns.event);
    parcels_.get_column(event_column)->set_expand(true);
    auto* age = Gtk::manage(new Gtk::CellRendererText);
    age_cell_ = age;
    const int age_column = parcels_.append_column("上次查询", *age) - 1;
    // The age is worked out whenever the cell is rendered, so it follows the clock without the
    // model being changed. The captured reference leads to the ParcelList's own member, not to a
    // local, and holds as long as the list does.
    parcels_.get_column(age_column)
        ->set_cell_data_func(
            *age, [&columns](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& it) {
                const gint64 checked_at = (*it)[columns.checked];
                auto* text = static_cast<Gtk::CellRendererText*>(cell);
                // The row of folded parcels has no time of its own; without this test it would
                // show an age counted from 1970.
                if (checked_at == 0) {
                    text->property_text() = "";
                    return;
                }
                const store::Seconds checked{std::chrono::seconds(checked_at)};
                text->property_text() = store::age_in_words(checked, now_in_seconds());
            });
    for (auto* column : parcels_.get_columns()) column->set_resizable(true);
    fit_fixed_columns();
    // Text widths depend on the font, so they are measured again when the theme or text size
    // changes.
    parcels_.signal_style_updated().connect(
        sigc::mem_fun(*this, &ResultStandIn::fit_fixed_columns));
}

void ResultStandIn::fit_fixed_columns() {
    // The widest texts these columns hold, in the list's own font: the width of a cell is
    // what its renderer asks, which for a text that may be cut is only its "…".
    const auto width_of = [this](const char* text) {
        int width = 0, height = 0;
        parcels_.create_pango_layout(text)->get_pixel_size(width, height);
        return width;
    };
    // Cells apart by a third of a letter's width, at every text size.
    const int gap = std::max(3, width_of("M") / 3);
    // The gap has a floor of 3 pixels: an M of 15 pixels gives 5, one of 6 would give 2 and is
    // raised to 3. The padding is set before the widths below are worked out, because they read it
    // back.
    for (auto* column : parcels_.get_columns())
        for (auto* cell : column->get_cells()) cell->set_padding(gap, 2);
    int padding_x = 0, padding_y = 0;
    title_cell_.get_padding(padding_x, padding_y);
    // A fixed size covers the padding too, so both sides are added: a text of 120 pixels with a
    // gap of 4 gives 128. The sample is a number of 15 characters with an M to spare; -1 leaves
    // the height to the renderer.
    title_cell_.set_fixed_size(width_of("JT5093817264053M") + 2 * padding_x, -1);
    age_cell_->get_padding(padding_x, padding_y);
    age_cell_->set_fixed_size(width_of("59 分钟前") + 2 * padding_x, -1);
}

// The items act on the cursor row, not on a row handed to them, so whoever opens the menu must
// have put the cursor there first.
void ResultStandIn::build_row_menu() {
    const struct {
        Gtk::MenuItem& item;
        guint key;
        Gdk::ModifierType modifiers;
    } items[] = {
        {show_item_, GDK_KEY_Return, Gdk::ModifierType(0)},
        {copy_item_, GDK_KEY_c, Gdk::CONTROL_MASK},
        {rename_item_, GDK_KEY_F2, Gdk::ModifierType(0)},
        {forget_item_, GDK_KEY_Delete, Gdk::ModifierType(0)},
    };
    for (const auto& entry : items) {
        // The key is shown beside the item; the list itself takes it (on_list_key).
        if (auto* label = dynamic_cast<Gtk::AccelLabel*>(entry.item.get_child()))
            label->set_accel(entry.key, entry.modifiers);
        row_menu_.append(entry.item);
    }
    show_item_.signal_activate().connect([this] {
        if (auto id = cursor_id(); id && actions_.show) actions_.show(id);
    });
    copy_item_.signal_activate().connect([this] {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        parcels_.get_cursor(path, column);
        // A nonzero id also proves that the path leads to a row, so the iterator below can be read
        // without a test of its own.
        if (cursor_id() == 0) return;
        const auto it = list_->model()->get_iter(path);
        parcels_.get_clipboard("CLIPBOARD")->set_text((*it)[list_->columns().number]);
    });
    // The idle call is tracked to this object and does nothing if the pane is destroyed before it
    // runs.
    rename_item_.signal_activate().connect([this] {
        // Once the menu has gone, so that the entry keeps the focus it takes.
        Glib::signal_idle().connect_once(sigc::track_obj([this] { rename_cursor_row(); }, *this));
    });
    forget_item_.signal_activate().connect([this] {
        if (auto id = cursor_id(); id && actions_.forget) actions_.forget(id);
    });
    row_menu_.attach_to_widget(parcels_);
    row_menu_.show_all();
}

// Returns 0 alike for no list, no cursor, a path with no row and the row of folded parcels, so
// callers need one test only. The const_cast is there because gtkmm's get_cursor is not const.
std::int64_t ResultStandIn::cursor_id() const {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    const_cast<Gtk::TreeView&>(parcels_).get_cursor(path, column);
    if (path.empty() || !list_) return 0;
    const auto it = list_->model()->get_iter(path);
    return it ? std::int64_t((*it)[list_->columns().id]) : 0;
}

// Serves both F2 and the menu. Nothing is stored here: the name arrives later through the title
// cell's edited signal, or the edit is cancelled, and both end by resetting renaming_ and the
// editable flag.
void ResultStandIn::rename_cursor_row() {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    parcels_.get_cursor(path, column);
    const std::int64_t id = cursor_id();
    if (id == 0) return;
    // The id and the editable flag must be set before set_cursor(), whose last argument opens the
    // editor at once and does so only in an editable cell. The focus is taken before that too,
    // since grabbing it afterwards would pull it out of the entry.
    renaming_ = id;
    title_cell_.property_editable() = true;
    parcels_.grab_focus();
    parcels_.set_cursor(path, *title_column_, true);
}

void ResultStandIn::toggle_fold(const Gtk::TreeModel::Path& path) {
    if (parcels_.row_expanded(path))
        parcels_.collapse_row(path);
    else
        parcels_.expand_row(path, false);
}

// Returning true ends the key's journey here; false lets it go on to the tree view and then the
// window, which is how Enter and the arrows keep working.
bool ResultStandIn::on_list_key(GdkEventKey* event) {
    // The mask drops Caps Lock and Num Lock, so they do not spoil the comparisons. Caps Lock still
    // changes the key value, hence the tests for both z and Z, c and C.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool control = modifiers == GDK_CONTROL_MASK;
    // Ctrl+Z takes back a Delete while its 撤销 is offered.
    if ((event->keyval == GDK_KEY_z || event->keyval == GDK_KEY_Z) && control) {
        if (!undo_action_) return false;
        // Goes through the button's own handler, so key and click take the same path and the offer
        // is used up once.
        undo_.clicked();
        return true;
    }
    if ((event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C) && control) {
        if (cursor_id() == 0) return false;
        copy_item_.activate();
        return true;
    }
    // From here on only bare keys count: Shift+Delete or Ctrl+F2, for example, is passed on.
    if (modifiers != 0) return false;
    if (event->keyval == GDK_KEY_F2) {
        rename_cursor_row();
        return true;
    }
    if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete) return false;
    // On the row of folded parcels the id is 0, so Delete does nothing there but still counts as
    // handled.
    if (auto id = cursor_id(); id && actions_.forget) actions_.forget(id);
    return true;
}

bool ResultStandIn::on_list_button(GdkEventButton* event) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0, cell_y = 0;
    // The event's x and y are looked up as positions in the window that holds the rows, so events
    // from another one, such as a column header's, are left alone. So are clicks below the last
    // row.
    if (event->window != parcels_.get_bin_window()->gobj() ||
        !parcels_.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path,
                                  column, cell_x, cell_y))
        return false;
    const auto it = list_->model()->get_iter(path);
    const bool folded_row = it && (*it)[list_->columns().id] == 0;
    if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) {
        // The cursor moves to the clicked row before the menu opens, because the menu's items look
        // their parcel up from the cursor.
        parcels_.grab_focus();
        parcels_.set_cursor(path);
        if (!folded_row) pop_up_row_menu(reinterpret_cast<GdkEvent*>(event));
        return true;  // not the window's menu
    }
    // The row of delivered parcels opens and closes with one click.
    if (folded_row && event->button == GDK_BUTTON_PRIMARY) {
        // A double click arrives as two presses and then a double-press event. The presses open
        // and close the fold; the third event is swallowed below without toggling, so that it
        // cannot activate the row and toggle it once more.
        if (event->type == GDK_BUTTON_PRESS) {
            parcels_.grab_focus();
            parcels_.set_cursor(path);
            toggle_fold(path);
        }
        return true;
    }
    return false;
}

// `event` is null when the menu was asked for from the keyboard. Without a parcel under the cursor
// no menu opens.
void ResultStandIn::pop_up_row_menu(const GdkEvent* event) {
    if (cursor_id() == 0) return;
    if (event) {
        row_menu_.popup_at_pointer(event);
        return;
    }
    // From the keyboard: under the cursor row's first cell.
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    parcels_.get_cursor(path, column);
    Gdk::Rectangle cell;
    parcels_.get_cell_area(path, *title_column_, cell);
    // The cell's area is in the coordinates of the window holding the rows, so that window is
    // passed with it. The menu's top left corner is set to the cell's bottom left.
    row_menu_.popup_at_rect(parcels_.get_bin_window(), cell, Gdk::GRAVITY_SOUTH_WEST,
                            Gdk::GRAVITY_NORTH_WEST, nullptr);
}

// Joins the parts that are not empty with a comma. The age is the one at the moment of the call,
// which the cursor handler makes as the cursor changes.
std::string ResultStandIn::row_description(const Gtk::TreeModel::Row& row) const {
    const auto& columns = list_->columns();
    if (row[columns.id] == 0) return Glib::ustring(row[columns.title]).raw();
    std::string text;
    const auto part = [&text](const Glib::ustring& value) {
        if (value.empty()) return;
        if (!text.empty()) text += "，";
        text += value.raw();
    };
    part(row[columns.title]);
    // Without a name the title is already the number, and it would be read twice. With one, the
    // text starts with the name, then the number, then the courier.
    if (row[columns.name] != Glib::ustring()) part(row[columns.number]);
    part(row[columns.courier]);
    part(row[columns.state]);
    part(row[columns.event_whole]);
    const store::Seconds checked{std::chrono::seconds(row[columns.checked])};
    part("上次查询 " + store::age_in_words(checked, now_in_seconds()));
    return text;
}

bool ResultStandIn::on_list_tooltip(int x, int y, bool keyboard,
                                    const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    Gtk::TreeModel::iterator it;
    Gtk::TreeModel::Path path;
    Glib::RefPtr<Gtk::TreeModel> model;
    // Turns the pointer's position, or the cursor row for a keyboard tooltip, into a row and
    // adjusts x and y on the way. False means that no tooltip is shown.
    if (!parcels_.get_tooltip_context_iter(x, y, keyboard, it) || !it) return false;
    const auto& columns = list_->columns();
    if ((*it)[columns.id] == 0) return false;
    // Plain text: an event's text is the service's and never markup.
    std::string text = Glib::ustring((*it)[columns.title]).raw();
    if ((*it)[columns.name] != Glib::ustring())
        text += "  " + Glib::ustring((*it)[columns.number]).raw();
    const Glib::ustring whole = (*it)[columns.event_whole];
    if (!whole.empty()) text += "\n" + whole.raw();
    tooltip->set_text(text);
    // Ties the tooltip to this row's area, so that moving to another row asks for its text afresh.
    parcels_.set_tooltip_row(tooltip, list_->model()->get_path(it));
    return true;
}

void ResultStandIn::show_list_if_filled() {
    // Whether there is a first row: counting the rows would take as long as the list is.
    const bool filled = parcels_.get_model() && !parcels_.get_model()->children().empty();
    // A hint (the first start's, a settings problem) says what to do first.
    empty_.set_visible(!filled && list_ && list_->known() && !hint_.get_visible());
    // Updated before the early return below, as is the empty line: a new hint or refresh action
    // can change them while the list itself stays as it was.
    refresh_bar_.set_visible(filled && refresh_action_);
    if (filled == scroller_.get_visible()) return;
    // Read before hiding, because a hidden widget loses the focus. The pane then takes it over, so
    // that keyboard users are not left without a place.
    const bool had_focus = parcels_.has_focus();
    if (filled) {
        // The scroller is skipped by show_all(), and its child with it, so the view has to be
        // shown by itself.
        parcels_.show();
        scroller_.show();
    } else {
        scroller_.hide();
        if (had_focus) grab_focus();
    }
}

// An empty function hides the bar again, since it shows only with an action and a list that has
// rows.
void ResultStandIn::set_refresh(std::function<void()> refresh) {
    refresh_action_ = std::move(refresh);
    show_list_if_filled();
}

void ResultStandIn::show_refresh_progress(const Glib::ustring& text) {
    refresh_text_.set_text(text);
    // Heard as it changes, as the spinner's query is.
    refresh_text_.get_accessible()->set_name(text);
}

// Only one offer stands at a time: a new one replaces the earlier action without calling it.
void ResultStandIn::offer_undo(const Glib::ustring& text, std::function<void()> undo) {
    undo_action_ = std::move(undo);
    undo_text_.set_text(text);
    undo_bar_.show();
}

// Dropping the action also frees what it captured and makes Ctrl+Z in the list pass on to the
// window, as on_list_key tests undo_action_.
void ResultStandIn::hide_undo() {
    undo_action_ = nullptr;
    undo_bar_.hide();
}

// The answer changes as the list comes and goes, so ask again each time the focus is to be moved.
Gtk::Widget& ResultStandIn::focus_target() {
    if (listing()) return parcels_;
    return *this;
}

void ResultStandIn::set_hint(const Glib::ustring& text) {
    hint_.set_text(text);
    // Must come before show_list_if_filled(), which reads the hint's visibility to decide whether
    // the empty line may show.
    hint_.set_visible(!text.empty());
    get_accessible()->set_description(text);
    show_list_if_filled();
}

bool ResultStandIn::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The children are drawn first, so the focus frame lies over them. It runs one pixel inside
    // the edges: in a pane 400 wide it starts at 1 and is 398 wide.
    const bool handled = Gtk::EventBox::on_draw(cr);
    // Keyboard users see that the pane has the focus, as they do on the other controls.
    if (has_visible_focus() && has_focus())
        get_style_context()->render_focus(cr, 1, 1, get_allocated_width() - 2,
                                          get_allocated_height() - 2);
    return handled;
}

// The wrapping labels would otherwise make the height depend on the width; with a constant size
// GTK asks for the two separately.
Gtk::SizeRequestMode ResultStandIn::get_request_mode_vfunc() const {
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

// The contents are left out of the request, so a long hint or a wide list cannot push the window
// larger.
void ResultStandIn::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;  // GTK raises both to the size request
}

void ResultStandIn::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = natural = 0;
}

}  // namespace vesk
