/*
 * Serves shared courier entries to GTK views as a flat tree model whose iterators hold only a row
 * number. Moves and lookups end in set_row, which checks the number against the rows shown at the
 * moment. That count can be smaller than the number of texts held; courier_model_show_more raises
 * it and announces the new rows. An optional leading text takes row 0 and shifts the entries down
 * by one.
 */
#include "courier/courier_model.h"

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

// GObject allocates this as zeroed memory and runs no C++ constructors, so the C++ members are
// held by pointer, created by hand and deleted in finalize.
struct VeskCourierModel {
    GObject parent;
    std::shared_ptr<const CourierEntries>* texts;  // owned
    std::string* leading;                          // owned; null when there is none
    gint rows;                                     // shown, the leading text counted
    gint stamp;
};

struct VeskCourierModelClass {
    GObjectClass parent_class;
};

// Declared early because the type macro below refers to it.
void tree_model_init(GtkTreeModelIface* iface);

G_DEFINE_TYPE_WITH_CODE(VeskCourierModel, vesk_courier_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, tree_model_init))

VeskCourierModel* model_of(GtkTreeModel* model) {
    return reinterpret_cast<VeskCourierModel*>(model);
}

// The rows shown, not the texts held: views learn nothing of the rest until it is inserted.
gint row_count(GtkTreeModel* model) {
    return model_of(model)->rows;
}

// An iterator is its row number and the model's stamp.
gboolean set_row(GtkTreeModel* model, GtkTreeIter* iter, gint row) {
    if (row < 0 || row >= row_count(model)) {
        // Zero marks the iterator invalid; a model's own stamp is odd, so the two never coincide.
        iter->stamp = 0;
        return FALSE;
    }
    iter->stamp = model_of(model)->stamp;
    iter->user_data = GINT_TO_POINTER(row);
    return TRUE;
}

gint row_of(GtkTreeIter* iter) {
    return GPOINTER_TO_INT(iter->user_data);
}

GtkTreeModelFlags get_flags(GtkTreeModel*) {
    // Iterators may be declared persistent because rows are only ever appended, so a row number
    // keeps its meaning.
    return GtkTreeModelFlags(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
}

gint get_n_columns(GtkTreeModel*) {
    return 2;
}

GType get_column_type(GtkTreeModel*, gint) {
    return G_TYPE_STRING;
}

gboolean get_iter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
    // A flat list has paths of depth 1 only.
    if (gtk_tree_path_get_depth(path) != 1) return FALSE;
    return set_row(model, iter, gtk_tree_path_get_indices(path)[0]);
}

GtkTreePath* get_path(GtkTreeModel*, GtkTreeIter* iter) {
    return gtk_tree_path_new_from_indices(row_of(iter), -1);
}

// Expects an iterator that set_row accepted, as the row is not checked again. With a leading text,
// row 0 is that text and row 3 reads entry 2; without one, row 3 reads entry 3. The id column
// yields a string value that holds null.
void get_value(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
    g_value_init(value, G_TYPE_STRING);
    if (column != 0) return;  // no ids
    const auto* self = model_of(model);
    const gint row = row_of(iter);
    const std::string_view text =
        self->leading ? (row == 0 ? std::string_view(*self->leading)
                                  : (**self->texts)[static_cast<std::size_t>(row - 1)])
                      : (**self->texts)[static_cast<std::size_t>(row)];
    // A view need not end in a null byte, so the text is copied by its length; the value then owns
    // the copy.
    g_value_take_string(value, g_strndup(text.data(), text.size()));
}

gboolean iter_next(GtkTreeModel* model, GtkTreeIter* iter) {
    return set_row(model, iter, row_of(iter) + 1);
}

gboolean iter_previous(GtkTreeModel* model, GtkTreeIter* iter) {
    // From row 0 this asks for row -1, which set_row refuses.
    return set_row(model, iter, row_of(iter) - 1);
}

gboolean iter_nth_child(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
    // A null parent means the top level; a row given as parent has no children.
    if (parent) return FALSE;
    return set_row(model, iter, n);
}

gboolean iter_children(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
    return iter_nth_child(model, iter, parent, 0);
}

gboolean iter_has_child(GtkTreeModel*, GtkTreeIter*) {
    return FALSE;
}

gint iter_n_children(GtkTreeModel* model, GtkTreeIter* iter) {
    // A null iterator asks for the number of top-level rows.
    return iter ? 0 : row_count(model);
}

gboolean iter_parent(GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
    iter->stamp = 0;
    return FALSE;
}

void tree_model_init(GtkTreeModelIface* iface) {
    iface->get_flags = get_flags;
    iface->get_n_columns = get_n_columns;
    iface->get_column_type = get_column_type;
    iface->get_iter = get_iter;
    iface->get_path = get_path;
    iface->get_value = get_value;
    iface->iter_next = iter_next;
    iface->iter_previous = iter_previous;
    iface->iter_children = iter_children;
    iface->iter_has_child = iter_has_child;
    iface->iter_n_children = iter_n_children;
    iface->iter_nth_child = iter_nth_child;
    iface->iter_parent = iter_parent;
}

// Drops the model's share of the texts, which live on while others hold them. Deleting a null
// leading text does nothing, and the parent's finalize has to come last.
void vesk_courier_model_finalize(GObject* object) {
    delete reinterpret_cast<VeskCourierModel*>(object)->texts;
    delete reinterpret_cast<VeskCourierModel*>(object)->leading;
    G_OBJECT_CLASS(vesk_courier_model_parent_class)->finalize(object);
}

void vesk_courier_model_class_init(VeskCourierModelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vesk_courier_model_finalize;
}

void vesk_courier_model_init(VeskCourierModel* model) {
    // An empty list stands in until courier_model_new assigns the real one, so texts can be
    // dereferenced from the start.
    model->texts = new std::shared_ptr<const CourierEntries>(std::make_shared<CourierEntries>());
    model->leading = nullptr;
    model->rows = 0;
    // Setting the lowest bit keeps the random stamp from being zero.
    model->stamp = static_cast<gint>(g_random_int()) | 1;
}

}  // namespace

namespace {

// A tree model counts its rows in an int.
gint all_rows(const VeskCourierModel* model) {
    return static_cast<gint>(
        std::min<std::size_t>((*model->texts)->size() + (model->leading ? 1 : 0), G_MAXINT));
}

}  // namespace

GtkTreeModel* courier_model_new(std::shared_ptr<const CourierEntries> texts, std::size_t rows,
                                std::optional<std::string> leading) {
    auto* model =
        static_cast<VeskCourierModel*>(g_object_new(vesk_courier_model_get_type(), nullptr));
    *model->texts = std::move(texts);
    // Set before the rows are counted, since all_rows adds one for it.
    if (leading) model->leading = new std::string(std::move(*leading));
    // The limit includes the leading text: with 500 texts, a leading one and rows at 100, the
    // leading text and 99 entries show. The default limit shows all 501.
    model->rows = static_cast<gint>(std::min<std::size_t>(rows, all_rows(model)));
    return GTK_TREE_MODEL(model);
}

bool courier_model_show_more(GtkTreeModel* tree_model, std::size_t more) {
    auto* model = model_of(tree_model);
    const gint all = all_rows(model);
    // With 501 rows in all and 100 shown, asking for 300 more gives 400; asking again stops at 501
    // and returns true.
    const gint shown =
        static_cast<gint>(std::min<std::size_t>(static_cast<std::size_t>(model->rows) + more, all));
    if (model->rows < shown) {
        // The old count is the index of the first new row, and the path then advances in step with
        // the count.
        GtkTreePath* path = gtk_tree_path_new_from_indices(model->rows, -1);
        GtkTreeIter iter{};
        // Each row counts before its views hear of it, as they ask for it at once.
        while (model->rows < shown) {
            ++model->rows;
            set_row(tree_model, &iter, model->rows - 1);
            gtk_tree_model_row_inserted(tree_model, path, &iter);
            gtk_tree_path_next(path);
        }
        gtk_tree_path_free(path);
    }
    return model->rows == all;
}

}  // namespace vesk
