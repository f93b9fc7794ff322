#pragma once
// The courier list as the combo box's model: a list model that reads its rows from the
// packed entries, so that a list of any length costs the box no copy of its texts.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "courier/courier_list.h"

namespace vesk {

/// A list model of `texts` (UTF-8) with the columns of a text combo box's own model: the
/// text, and an id (always empty). It shares `texts`, which must not change, and shows the
/// first `rows` of them (all by default). Unref it.
/// A `leading` text comes first, before the texts.
GtkTreeModel* courier_model_new(std::shared_ptr<const CourierEntries> texts,
                                std::size_t rows = SIZE_MAX,
                                std::optional<std::string> leading = std::nullopt);

/// Shows up to `more` further rows of `model` (made by courier_model_new), telling its views
/// of each; returns whether it now shows all of its texts.
bool courier_model_show_more(GtkTreeModel* model, std::size_t more);

}  // namespace vesk
