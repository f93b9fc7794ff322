#include "shell/screen_reader_answers.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <utility>

namespace vesk {
namespace {

using CellExtents = void (*)(GtkCellAccessibleParent*, GtkCellAccessible*, gint*, gint*, gint*,
                             gint*, AtkCoordType);
using StateSet = AtkStateSet* (*)(AtkObject*);

CellExtents g_drawn_cell_extents = nullptr;

void cell_extents(GtkCellAccessibleParent* parent, GtkCellAccessible* cell, gint* x, gint* y,
                  gint* width, gint* height, AtkCoordType coord_type) {
    GtkWidget* view = gtk_accessible_get_widget(GTK_ACCESSIBLE(parent));
    if (view && !gtk_widget_get_realized(view)) {
        *x = G_MININT;
        *y = G_MININT;
        *width = 0;
        *height = 0;
        return;
    }
    g_drawn_cell_extents(parent, cell, x, y, width, height, coord_type);
}

// GTK's own answer of the classes mend_screen_reader_answers() mends, by their order there.
std::array<StateSet, 4> g_own_state_set{};

template <std::size_t kClass>
AtkStateSet* state_set(AtkObject* object) {
    if (AtkStateSet* states = g_own_state_set[kClass](object)) return states;
    AtkStateSet* defunct = atk_state_set_new();
    atk_state_set_add_state(defunct, ATK_STATE_DEFUNCT);
    return defunct;
}

template <std::size_t kClass>
void mend_state_set(GType type) {
    auto* object_class = ATK_OBJECT_CLASS(g_type_class_ref(type));
    g_own_state_set[kClass] = object_class->ref_state_set;
    object_class->ref_state_set = state_set<kClass>;
}

// GTK 3's tree view answers a cell's extents from where it draws the cell, which a view that
// was never realized cannot tell: each cell looked at printed two criticals
// (gtk_tree_view_get_cell_area, gdk_window_get_origin). Realizing the lists up front is no
// way out: a realized view measures every row in the background, 25 s here for a courier
// list of a million rows.
void mend_cell_extents() {
    auto* parent = static_cast<GtkCellAccessibleParentIface*>(g_type_interface_peek(
        g_type_class_ref(GTK_TYPE_TREE_VIEW_ACCESSIBLE), GTK_TYPE_CELL_ACCESSIBLE_PARENT));
    if (!parent || !parent->get_cell_extents) return;
    g_drawn_cell_extents = parent->get_cell_extents;
    parent->get_cell_extents = cell_extents;
}

}  // namespace

// The classes' tables are GTK's own and live as long as the process: changed once, they stay.
// Subclasses that ask their parent class (a toggle button asks the button's) get the mended
// answer too.
void mend_screen_reader_answers() {
    static bool mended = false;
    if (std::exchange(mended, true)) return;
    mend_cell_extents();
    mend_state_set<0>(GTK_TYPE_BUTTON_ACCESSIBLE);
    mend_state_set<1>(GTK_TYPE_ENTRY_ACCESSIBLE);
    mend_state_set<2>(GTK_TYPE_LABEL_ACCESSIBLE);
    // A dialog the bridge told a screen reader about before it had listed it (as happens to
    // a dialog shown while one listens) is held by the bridge for 15 s, and listed; deleted
    // meanwhile, GTK answers no states for it, and the bridge then asks it for its children,
    // which GTK looks for in the window that is gone: five criticals on every read.
    mend_state_set<3>(GTK_TYPE_WINDOW_ACCESSIBLE);
}

}  // namespace vesk
