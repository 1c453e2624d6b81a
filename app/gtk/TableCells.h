// The table's cell renderers. Each carries what its cell means for screen
// readers, set per row like any other attribute: "accessible-name" and
// "accessible-description". The accessible object of a cell takes them when
// the table fills it for its row, so the accessibility tree names every
// cell: the lock state of an icon, the pages chosen, the reason of an
// error. The text renderer can draw an icon before its text ("icon"), for
// the gear beside a row's pages.
#pragma once

#include <gtk/gtk.h>

GtkCellRenderer* tableIconRendererNew();
GtkCellRenderer* tableTextRendererNew();
