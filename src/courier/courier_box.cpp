#include "courier/courier_box.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/combobox.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/stylecontext.h>

#include <sigc++/adaptors/track_obj.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "courier/courier_completion.h"
#include "courier/courier_model.h"

namespace vesk {
namespace {

// The menu a combo box drops down by default grows with its items up to the screen's
// height; the list appearance is a tree view in a scrolled window, which can be bounded.
constexpr char kListAppearanceCss[] = "combobox { -GtkComboBox-appears-as-list: true; }";

constexpr char kStateKey[] = "vesk-courier-box";

struct CourierBoxState {
    // Where the text inserted last ends (in characters), until the caret has moved.
    int typed_end = -1;
    // Set while the completion itself edits the text.
    bool completing = false;
    // The text a key typed before the index was there asked to complete, until it has.
    std::optional<std::string> waiting;

    // The entries' texts and their completion index, once read, and a text before them.
    std::shared_ptr<const CourierEntries> texts;
    std::shared_ptr<const CompletionIndex> index;
    std::optional<std::string> leading;
    // The widest of the first entries as the drop-down draws them; -1 until measured.
    int widest = -1;

    // The model not yet handed to the box (it is, once the box is drawn), the text shown as
    // the first entry before the list was there, and whether the first entry is selected.
    GtkTreeModel* model = nullptr;
    std::optional<std::string> first_shown;
    bool select_first = false;
    bool drawn = false;
    bool handed_over = false;  // the entries of the last set_courier_items are the box's
    sigc::connection handing_over;
    // The box's model while it shows only the first of its rows; the rest follow in parts.
    GtkTreeModel* growing = nullptr;
    sigc::connection adding_rows;

    ~CourierBoxState() {
        handing_over.disconnect();
        adding_rows.disconnect();
        if (model) g_object_unref(model);
    }
};

CourierBoxState& state_of(Gtk::ComboBox& box) {
    auto* state = static_cast<CourierBoxState*>(g_object_get_data(G_OBJECT(box.gobj()), kStateKey));
    if (!state) throw std::logic_error("set_courier_items before attach_courier_box");
    return *state;
}

// Runs when the entry's caret moves. GTK places the caret after a typed character once the
// character is in, as its last step, so a selection made here stays.
void complete_typed_text(Gtk::ComboBox& box, CourierBoxState& state) {
    const int typed_end = std::exchange(state.typed_end, -1);
    if (typed_end < 0 || state.completing) return;
    Gtk::Entry& entry = *box.get_entry();
    const Glib::ustring text = entry.get_text();
    // Only text typed at the end completes. Text set by the program, or by picking an item,
    // has the caret at the start, not after the inserted text.
    int selection_start = 0, selection_end = 0;
    if (typed_end != static_cast<int>(text.length()) || entry.get_position() != typed_end ||
        entry.get_selection_bounds(selection_start, selection_end))
        return;
    if (!state.index) {
        // The list is still being read; the text completes once it is there (see
        // set_courier_items), unless it has changed by then.
        state.waiting = text.raw();
        return;
    }
    state.waiting.reset();
    // The leading text has no code, and is first in the list.
    auto completed = state.leading ? complete_entry({*state.leading}, text.raw()) : std::nullopt;
    if (!completed) completed = state.index->complete(text.raw());
    if (!completed || completed->text == text.raw()) return;

    state.completing = true;
    if (completed->added_from == text.bytes()) {
        const Glib::ustring rest = completed->text.substr(text.bytes());
        int position = typed_end;
        entry.insert_text(rest, static_cast<int>(rest.bytes()), position);
    } else {
        // Completed by a code: the entry's name comes in front of what was typed.
        entry.set_text(completed->text);
    }
    state.completing = false;
    entry.select_region(static_cast<int>(g_utf8_strlen(completed->text.data(),
                                                       static_cast<gssize>(completed->added_from))),
                        -1);
}

// The parts of the drop-down when it is a list: a tree view in a scrolled window in a
// popup window. With the menu appearance (a theme may force it) there are none.
struct DropDownList {
    GtkTreeView* rows;
    GtkScrolledWindow* scroller;
    GtkWindow* popup;
};

// The list is found as the popup window whose rows show the box's model. Asking the box for
// the list's accessible object instead would make one, and from then on every row the list
// gains costs accessibility events (a million rows, a million events).
std::optional<DropDownList> drop_down_list(Gtk::ComboBox& box) {
    GtkTreeModel* model = gtk_combo_box_get_model(box.gobj());
    if (!model) return std::nullopt;
    std::optional<DropDownList> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window && !found; window = window->next) {
        GtkWidget* popup = GTK_WIDGET(window->data);
        GtkWidget* scroller = GTK_IS_BIN(popup) ? gtk_bin_get_child(GTK_BIN(popup)) : nullptr;
        GtkWidget* rows =
            GTK_IS_SCROLLED_WINDOW(scroller) ? gtk_bin_get_child(GTK_BIN(scroller)) : nullptr;
        if (gtk_window_get_window_type(GTK_WINDOW(popup)) == GTK_WINDOW_POPUP &&
            GTK_IS_TREE_VIEW(rows) && gtk_tree_view_get_model(GTK_TREE_VIEW(rows)) == model)
            found =
                DropDownList{GTK_TREE_VIEW(rows), GTK_SCROLLED_WINDOW(scroller), GTK_WINDOW(popup)};
    }
    g_list_free(windows);
    return found;
}

// Each time GTK places the list (when it drops down, and again whenever the box is laid out
// while it is down) it makes it as wide as the box and asks for the height of all rows, up
// to the screen's. This runs before the list window takes its size: the list is made as wide
// as its longest entry needs, up to the window's right edge (longer entries end in "…"), and
// cut to kCourierBoxRows rows with a scroll bar.
// Entries measured for the drop-down's width: a longer list is not held up by measuring all.
constexpr std::size_t kMeasuredRows = 2000;

// How wide the list's rows must be for its widest entry to show whole: its text is measured
// as the list draws it (an ellipsizing cell asks only for room for "…").
int list_rows_width(Gtk::ComboBox& box, const DropDownList& list) {
    CourierBoxState& state = state_of(box);
    if (state.widest < 0) {
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(list.rows), nullptr);
        state.widest = 0;
        const auto measure = [&](std::string_view text) {
            pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
            int text_width = 0;
            pango_layout_get_pixel_size(layout, &text_width, nullptr);
            state.widest = std::max(state.widest, text_width);
        };
        if (state.leading) measure(*state.leading);
        const std::size_t measured = state.texts ? std::min(state.texts->size(), kMeasuredRows) : 0;
        for (std::size_t i = 0; i < measured; ++i) measure((*state.texts)[i]);
        g_object_unref(layout);
    }
    int padding = 0, separator = 0;
    for (auto* cell : box.get_cells()) {
        int xpad = 0;
        cell->get_padding(xpad, padding);
        padding = 2 * xpad;
    }
    gtk_widget_style_get(GTK_WIDGET(list.rows), "horizontal-separator", &separator, nullptr);
    int scroll_bar = 0;
    if (!gtk_scrolled_window_get_overlay_scrolling(list.scroller))
        if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(list.scroller))
            gtk_widget_get_preferred_width(bar, nullptr, &scroll_bar);
    return state.widest + padding + separator + scroll_bar;
}

void fit_list(Gtk::ComboBox& box) {
    const auto list = drop_down_list(box);
    const auto model = box.get_model();
    if (!list || !gtk_widget_get_visible(GTK_WIDGET(list->popup)) || !model) return;
    int width = -1, full_height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(list->popup), &width, &full_height);
    if (full_height < 0) return;  // fitted since GTK placed it

    int box_x = 0, box_y = 0;
    box.get_window()->get_root_coords(box.get_allocation().get_x(), box.get_allocation().get_y(),
                                      box_x, box_y);
    // The list window's frame around the rows, once both have been laid out.
    const int popup_width = gtk_widget_get_allocated_width(GTK_WIDGET(list->popup));
    const int rows_width = gtk_widget_get_allocated_width(GTK_WIDGET(list->rows));
    const int frame = popup_width > 1 && rows_width > 1 ? popup_width - rows_width : 0;
    const int natural = list_rows_width(box, *list) + frame;
    int room = natural;
    if (auto* window = box.get_toplevel(); window && window->get_window()) {
        int window_x = 0, window_y = 0;
        window->get_window()->get_root_origin(window_x, window_y);
        room = window_x + window->get_allocated_width() - box_x;
    }
    width = std::max(width, std::min(natural, room));

    const bool bounded = static_cast<int>(model->children().size()) > kCourierBoxRows;
    if (bounded) {
        // Measuring the list for its place has given its rows their heights.
        GtkTreePath* first = gtk_tree_path_new_first();
        GdkRectangle row{};
        gtk_tree_view_get_background_area(list->rows, first, nullptr, &row);
        gtk_tree_path_free(first);
        if (row.height <= 0) return;
        const int height = row.height * kCourierBoxRows;
        GtkPolicyType horizontal = GTK_POLICY_NEVER;
        gtk_scrolled_window_get_policy(list->scroller, &horizontal, nullptr);
        gtk_scrolled_window_set_policy(list->scroller, horizontal, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_min_content_height(list->scroller, height);
        gtk_scrolled_window_set_max_content_height(list->scroller, height);
    }
    // Entries are cut with "…", never scrolled sideways.
    gtk_scrolled_window_set_policy(list->scroller, GTK_POLICY_NEVER,
                                   bounded ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
    gtk_widget_set_size_request(GTK_WIDGET(list->popup), width, -1);

    // A list that opened above the box keeps its lower edge at the box.
    int x = 0, y = 0;
    gtk_window_get_position(list->popup, &x, &y);
    if (bounded && y < box_y) {
        int bounded_height = 0;
        gtk_widget_get_preferred_height(GTK_WIDGET(list->popup), nullptr, &bounded_height);
        gtk_window_move(list->popup, x, y + full_height - bounded_height);
    }
}

// The entry shows a courier whole while it fits, else its start with "…" at the end; while
// it is the window's focus it shows the text as GTK does, scrolled to the caret. GTK
// makes the entry's layout afresh whenever its text, focus or size changes, so this is set
// again before each draw.
void fit_shown_text(Gtk::Entry& entry) {
    PangoLayout* layout = gtk_entry_get_layout(entry.gobj());
    if (entry.is_focus()) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
        pango_layout_set_width(layout, -1);
        return;
    }
    GdkRectangle area{};
    gtk_entry_get_text_area(entry.gobj(), &area);
    pango_layout_set_width(layout, area.width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
}

void on_list_check_resize(GtkContainer*, gpointer box) {
    fit_list(*Glib::wrap(GTK_COMBO_BOX(box)));
}

// GTK builds the list, and may build it anew, when the box's style is updated.
void watch_drop_down_list(Gtk::ComboBox& box) {
    const auto list = drop_down_list(box);
    constexpr char kWatched[] = "vesk-bounded-rows";
    if (!list || g_object_get_data(G_OBJECT(list->popup), kWatched)) return;
    g_object_set_data(G_OBJECT(list->popup), kWatched, GINT_TO_POINTER(1));
    // Before the window's own handler, which gives it its size.
    g_signal_connect(list->popup, "check-resize", G_CALLBACK(on_list_check_resize), box.gobj());
}

// The rows the box's model shows when it is handed over; the rest follow in parts.
constexpr std::size_t kFirstRows = 1000;
// Rows are added in parts of this many, as many parts as fit in a slice of the main loop's
// time: keys typed meanwhile are handled between the slices.
constexpr std::size_t kRowsPerPart = 500;
constexpr gint64 kSliceMicroseconds = 8000;

// Adds rows to the box's model for one slice; false once it shows them all.
bool add_rows(Gtk::ComboBox& box) {
    CourierBoxState& state = state_of(box);
    if (!state.growing) return false;
    const gint64 end = g_get_monotonic_time() + kSliceMicroseconds;
    bool all = courier_model_show_more(state.growing, kRowsPerPart);
    while (!all && g_get_monotonic_time() < end)
        all = courier_model_show_more(state.growing, kRowsPerPart);
    if (!all) return true;
    state.growing = nullptr;
    state.handed_over = true;
    return false;
}

// A combo box with the menu appearance makes a menu item per row as the row arrives, each
// costing more the more rows there are; with the list appearance, which the box has by the
// time it is drawn, rows go to its tree view at the cost of its own record of each. Even
// that is a quarter of a second for a million rows, so the model is handed over showing its
// first rows and gains the rest a part at a time, between which the box takes keys. The
// model reads the packed texts themselves: a long list costs the tree view's records and no
// copy.
void hand_over(Gtk::ComboBox& box) {
    CourierBoxState& state = state_of(box);
    if (!state.model) return;
    GtkTreeModel* model = std::exchange(state.model, nullptr);
    gtk_combo_box_set_model(box.gobj(), model);
    g_object_unref(model);
    if (courier_model_show_more(model, 0)) {
        state.handed_over = true;
    } else {
        state.growing = model;  // the box holds it
        state.adding_rows = Glib::signal_idle().connect([&box] { return add_rows(box); });
    }
    // Whatever was typed meanwhile stays.
    Gtk::Entry& entry = *box.get_entry();
    const bool untouched = state.first_shown && entry.get_text().raw() == *state.first_shown;
    if (untouched && state.select_first)
        box.set_active(0);
    else if (untouched)
        entry.set_text("");  // the first entry was shown, but the list could not be read whole
}

void start_hand_over(Gtk::ComboBox& box) {
    CourierBoxState& state = state_of(box);
    if (!state.model || !state.drawn || state.handing_over.connected()) return;
    state.handing_over = Glib::signal_idle().connect([&box] {
        hand_over(box);
        return false;
    });
}

// A key typed while the list was read completes now, if its text is still as it was.
void complete_waiting_text(Gtk::ComboBox& box, CourierBoxState& state) {
    const auto waiting = std::exchange(state.waiting, std::nullopt);
    Gtk::Entry& entry = *box.get_entry();
    if (!waiting || entry.get_text().raw() != *waiting) return;
    state.typed_end = static_cast<int>(entry.get_text().length());
    complete_typed_text(box, state);
}

// The box's entry: its text fitted to it, and what the user types completed.
void attach_entry(Gtk::ComboBox& box, CourierBoxState& box_state) {
    CourierBoxState* state = &box_state;
    Gtk::Entry& entry = *box.get_entry();
    entry.signal_draw().connect(
        [&entry](const Cairo::RefPtr<Cairo::Context>&) {
            fit_shown_text(entry);
            return false;
        },
        false);
    // Left for another control (not for another window), the entry shows its start again.
    entry.property_is_focus().signal_changed().connect([&entry] {
        if (!entry.is_focus()) entry.set_position(0);
    });
    entry.signal_insert_text().connect(
        [&box, state](const Glib::ustring&, int* position) {
            if (state->completing) return;
            state->typed_end = *position;
            // Typing moves the caret before control returns to the main loop; text set by
            // the program leaves it where it was, and must not complete on a later move.
            // The slot goes with the box.
            Glib::signal_idle().connect_once(
                sigc::track_obj([state] { state->typed_end = -1; }, box), Glib::PRIORITY_HIGH);
        },
        true);
    entry.signal_delete_text().connect([state](int, int) {
        if (!state->completing) state->typed_end = -1;
    });
    entry.property_cursor_position().signal_changed().connect(
        [&box, state] { complete_typed_text(box, *state); });
}

}  // namespace

void attach_courier_box(Gtk::ComboBox& box) {
    auto* state = new CourierBoxState;
    g_object_set_data_full(G_OBJECT(box.gobj()), kStateKey, state,
                           [](gpointer data) { delete static_cast<CourierBoxState*>(data); });
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kListAppearanceCss);
    box.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    box.signal_style_updated().connect([&box] { watch_drop_down_list(box); });
    auto first_draw = std::make_shared<sigc::connection>();
    *first_draw = box.signal_draw().connect(
        [&box, first_draw](const Cairo::RefPtr<Cairo::Context>&) {
            first_draw->disconnect();
            state_of(box).drawn = true;
            start_hand_over(box);
            return false;
        },
        false);
    // The web view misses the redraw of the part the list covered when the list closes
    // (the menu appearance does not have this), so the window is drawn anew.
    box.property_popup_shown().signal_changed().connect([&box] {
        if (!box.property_popup_shown().get_value())
            if (auto* window = box.get_toplevel()) window->queue_draw();
    });

    // The drop-down's entries end in "…" where the list cannot be wide enough for them.
    for (auto* cell : box.get_cells())
        if (auto* text = dynamic_cast<Gtk::CellRendererText*>(cell))
            text->property_ellipsize() = Pango::ELLIPSIZE_END;

    attach_entry(box, *state);
}

void show_first_courier(Gtk::ComboBox& box, const std::string& text) {
    CourierBoxState& state = state_of(box);
    state.first_shown = text;
    box.get_entry()->set_text(text);
}

void set_courier_items(Gtk::ComboBox& box, std::shared_ptr<const CourierEntries> texts,
                       std::shared_ptr<const CompletionIndex> index, bool select_first,
                       std::optional<std::string> leading) {
    CourierBoxState& state = state_of(box);
    state.handing_over.disconnect();
    state.adding_rows.disconnect();
    state.growing = nullptr;
    if (state.model) g_object_unref(state.model);
    state.select_first = select_first && (leading || !texts->empty());
    state.model = courier_model_new(texts, kFirstRows, leading);
    state.handed_over = false;
    state.texts = std::move(texts);
    state.index = std::move(index);
    state.leading = std::move(leading);
    state.widest = -1;
    if (state.select_first) {
        // The first entry goes in at once, unless the user has typed meanwhile.
        const std::string first(state.leading ? std::string_view(*state.leading)
                                              : state.texts->front());
        Gtk::Entry& entry = *box.get_entry();
        if (!state.first_shown || entry.get_text().raw() == *state.first_shown) {
            state.first_shown = first;
            entry.set_text(first);
        }
    }
    start_hand_over(box);
    complete_waiting_text(box, state);
}

bool courier_items_ready(Gtk::ComboBox& box) {
    return state_of(box).handed_over;
}

}  // namespace vesk
