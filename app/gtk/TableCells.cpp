/*
 * Two table cell renderers, one for icons and one for text, each carry two string properties
 * naming and describing their cell for screen readers, kept in a heap CellMeaning per renderer.
 * Each renderer class names its own accessible type. When GTK refreshes a cell's accessible
 * object, that object first runs its parent's refresh, then copies the renderer's current strings
 * onto itself as object data. Its name and description come from that data and fall back to the
 * parent's answer when the data is empty. The text renderer also draws an optional pixbuf at the
 * cell's leading edge, and grows its width and height requests to make room for it.
 */
#include "app/gtk/TableCells.h"

#include <gtk/gtk-a11y.h>

namespace {

// GObject reserves property id 0, so the ids start at 1. kPropIcon (3) is installed only on the
// text renderer.
enum { kPropName = 1, kPropDescription, kPropIcon };

// Keys of the object data that takeMeaning attaches to each cell's accessible object.
const char* const kNameKey = "lumo2pptx-accessible-name";
const char* const kDescriptionKey = "lumo2pptx-accessible-description";

// What a renderer holds for the row it was last set to.
struct CellMeaning {
  // Owned copies, freed in the renderer's finalize; nullptr until the property is first set.
  gchar* name = nullptr;
  gchar* description = nullptr;
};

// Any id other than kPropName lands in description, so callers pass only the two meaning ids, and
// they check this first. Setting NULL frees the old string and leaves the slot nullptr.
void setMeaningProperty(CellMeaning& meaning, guint id, const GValue* value) {
  gchar*& slot = id == kPropName ? meaning.name : meaning.description;
  g_free(slot);
  slot = g_value_dup_string(value);
}

// g_value_set_string copies the string, so the renderer keeps ownership of its own.
void getMeaningProperty(const CellMeaning& meaning, guint id, GValue* value) {
  g_value_set_string(value, id == kPropName ? meaning.name : meaning.description);
}

// Both renderer classes install these under the same ids, so the shared set/get helpers dispatch
// alike for either.
void installMeaningProperties(GObjectClass* klass) {
  g_object_class_install_property(
      klass, kPropName,
      g_param_spec_string("accessible-name", "Accessible name", "The cell's name for screen readers", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      klass, kPropDescription,
      g_param_spec_string("accessible-description", "Accessible description",
                          "What the cell means, for screen readers", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

// The accessible side: after the table has set the renderer to the cell's
// row, the meaning is copied into the cell's accessible object, which
// answers with it from then on.
void takeMeaning(GtkCellAccessible* cell) {
  // Getting an object property hands back a new reference, which is dropped at the end. Without a
  // renderer the data from the previous row stays in place.
  GtkCellRenderer* renderer = nullptr;
  g_object_get(cell, "renderer", &renderer, nullptr);
  if (!renderer) return;
  gchar* name = nullptr;
  gchar* description = nullptr;
  // The strings come back as new copies. set_data_full takes them over and frees whatever was
  // stored under each key before.
  g_object_get(renderer, "accessible-name", &name, "accessible-description", &description, nullptr);
  g_object_set_data_full(G_OBJECT(cell), kNameKey, name, g_free);
  g_object_set_data_full(G_OBJECT(cell), kDescriptionKey, description, g_free);
  g_object_unref(renderer);
}

// An empty string counts as unset, so a row whose accessible-name is "" falls back to the parent's
// name.
const gchar* meaningName(AtkObject* object) {
  const gchar* name = static_cast<const gchar*>(g_object_get_data(G_OBJECT(object), kNameKey));
  return name && *name ? name : nullptr;
}

const gchar* meaningDescription(AtkObject* object) {
  const gchar* description = static_cast<const gchar*>(g_object_get_data(G_OBJECT(object), kDescriptionKey));
  return description && *description ? description : nullptr;
}

}  // namespace

// Accessible objects of the two renderers.
extern "C" {

// These instance structs add no fields: all of a cell's meaning lives in object data under the two
// keys.
typedef struct {
  GtkImageCellAccessible parent;
} LumoIconCellAccessible;
typedef struct {
  GtkImageCellAccessibleClass parent_class;
} LumoIconCellAccessibleClass;

typedef struct {
  GtkTextCellAccessible parent;
} LumoTextCellAccessible;
typedef struct {
  GtkTextCellAccessibleClass parent_class;
} LumoTextCellAccessibleClass;

GType lumo_icon_cell_accessible_get_type(void);
GType lumo_text_cell_accessible_get_type(void);
}

// Each G_DEFINE_TYPE also defines the *_parent_class pointer that the overrides below chain
// through.
G_DEFINE_TYPE(LumoIconCellAccessible, lumo_icon_cell_accessible, GTK_TYPE_IMAGE_CELL_ACCESSIBLE)
G_DEFINE_TYPE(LumoTextCellAccessible, lumo_text_cell_accessible, GTK_TYPE_TEXT_CELL_ACCESSIBLE)

static void lumo_icon_cell_accessible_update_cache(GtkCellAccessible* cell, gboolean emit) {
  // The parent refresh runs first, and the meaning is copied afterwards, so the meaning always
  // comes from the renderer as it stands now.
  auto chained = GTK_CELL_ACCESSIBLE_CLASS(lumo_icon_cell_accessible_parent_class)->update_cache;
  if (chained) chained(cell, emit);
  takeMeaning(cell);
}

// Answers with the row's meaning when there is one; otherwise with whatever the parent class
// answers, or nullptr if it has no get_name.
static const gchar* lumo_icon_cell_accessible_get_name(AtkObject* object) {
  const gchar* name = meaningName(object);
  if (name) return name;
  auto chained = ATK_OBJECT_CLASS(lumo_icon_cell_accessible_parent_class)->get_name;
  return chained ? chained(object) : nullptr;
}

static const gchar* lumo_icon_cell_accessible_get_description(AtkObject* object) {
  const gchar* description = meaningDescription(object);
  if (description) return description;
  auto chained = ATK_OBJECT_CLASS(lumo_icon_cell_accessible_parent_class)->get_description;
  return chained ? chained(object) : nullptr;
}

// Overrides only the cache refresh and the two text getters; everything else stays as the image
// cell accessible does it.
static void lumo_icon_cell_accessible_class_init(LumoIconCellAccessibleClass* klass) {
  GTK_CELL_ACCESSIBLE_CLASS(klass)->update_cache = lumo_icon_cell_accessible_update_cache;
  ATK_OBJECT_CLASS(klass)->get_name = lumo_icon_cell_accessible_get_name;
  ATK_OBJECT_CLASS(klass)->get_description = lumo_icon_cell_accessible_get_description;
}

static void lumo_icon_cell_accessible_init(LumoIconCellAccessible*) {}

// Same steps as the icon variant, chained to the text cell accessible instead.
static void lumo_text_cell_accessible_update_cache(GtkCellAccessible* cell, gboolean emit) {
  auto chained = GTK_CELL_ACCESSIBLE_CLASS(lumo_text_cell_accessible_parent_class)->update_cache;
  if (chained) chained(cell, emit);
  takeMeaning(cell);
}

static const gchar* lumo_text_cell_accessible_get_name(AtkObject* object) {
  const gchar* name = meaningName(object);
  if (name) return name;
  auto chained = ATK_OBJECT_CLASS(lumo_text_cell_accessible_parent_class)->get_name;
  return chained ? chained(object) : nullptr;
}

static const gchar* lumo_text_cell_accessible_get_description(AtkObject* object) {
  const gchar* description = meaningDescription(object);
  if (description) return description;
  auto chained = ATK_OBJECT_CLASS(lumo_text_cell_accessible_parent_class)->get_description;
  return chained ? chained(object) : nullptr;
}

static void lumo_text_cell_accessible_class_init(LumoTextCellAccessibleClass* klass) {
  GTK_CELL_ACCESSIBLE_CLASS(klass)->update_cache = lumo_text_cell_accessible_update_cache;
  ATK_OBJECT_CLASS(klass)->get_name = lumo_text_cell_accessible_get_name;
  ATK_OBJECT_CLASS(klass)->get_description = lumo_text_cell_accessible_get_description;
}

static void lumo_text_cell_accessible_init(LumoTextCellAccessible*) {}

// The renderers.
extern "C" {

typedef struct {
  GtkCellRendererPixbuf parent;
  // Allocated with new in init, so that CellMeaning's member initializers run, and deleted in
  // finalize.
  CellMeaning* meaning;
} LumoIconRenderer;
typedef struct {
  GtkCellRendererPixbufClass parent_class;
} LumoIconRendererClass;

typedef struct {
  GtkCellRendererText parent;
  CellMeaning* meaning;
  // Holds a reference of its own while set; nullptr means the cell is text only.
  GdkPixbuf* icon;
} LumoTextRenderer;
typedef struct {
  GtkCellRendererTextClass parent_class;
} LumoTextRendererClass;

GType lumo_icon_renderer_get_type(void);
GType lumo_text_renderer_get_type(void);
}

G_DEFINE_TYPE(LumoIconRenderer, lumo_icon_renderer, GTK_TYPE_CELL_RENDERER_PIXBUF)
G_DEFINE_TYPE(LumoTextRenderer, lumo_text_renderer, GTK_TYPE_CELL_RENDERER_TEXT)

static void lumo_icon_renderer_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  LumoIconRenderer* self = reinterpret_cast<LumoIconRenderer*>(object);
  // Only the meaning ids reach setMeaningProperty; any other id gets GObject's usual warning.
  if (id == kPropName || id == kPropDescription) {
    setMeaningProperty(*self->meaning, id, value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

static void lumo_icon_renderer_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  LumoIconRenderer* self = reinterpret_cast<LumoIconRenderer*>(object);
  if (id == kPropName || id == kPropDescription) {
    getMeaningProperty(*self->meaning, id, value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

// The meaning is freed before chaining, because the parent's finalize is the last step in the
// object's life.
static void lumo_icon_renderer_finalize(GObject* object) {
  LumoIconRenderer* self = reinterpret_cast<LumoIconRenderer*>(object);
  g_free(self->meaning->name);
  g_free(self->meaning->description);
  delete self->meaning;
  G_OBJECT_CLASS(lumo_icon_renderer_parent_class)->finalize(object);
}

static void lumo_icon_renderer_class_init(LumoIconRendererClass* klass) {
  GObjectClass* objects = G_OBJECT_CLASS(klass);
  objects->set_property = lumo_icon_renderer_set_property;
  objects->get_property = lumo_icon_renderer_get_property;
  objects->finalize = lumo_icon_renderer_finalize;
  installMeaningProperties(objects);
  // Makes the table create LumoIconCellAccessible objects for this renderer's cells, which is how
  // takeMeaning gets to run at all.
  gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_CLASS(klass), lumo_icon_cell_accessible_get_type());
}

static void lumo_icon_renderer_init(LumoIconRenderer* self) { self->meaning = new CellMeaning; }

namespace {
// Pixels between icon and text. iconWidth counts the gap with the icon, so a 16-pixel icon takes
// 20 pixels and no icon takes 0.
const int kIconGap = 4;

int iconWidth(LumoTextRenderer* self) { return self->icon ? gdk_pixbuf_get_width(self->icon) + kIconGap : 0; }
}  // namespace

static void lumo_text_renderer_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  LumoTextRenderer* self = reinterpret_cast<LumoTextRenderer*>(object);
  if (id == kPropName || id == kPropDescription) {
    setMeaningProperty(*self->meaning, id, value);
  } else if (id == kPropIcon) {
    // The old reference is dropped before a new one is taken; setting NULL removes the icon.
    if (self->icon) g_object_unref(self->icon);
    self->icon = GDK_PIXBUF(g_value_dup_object(value));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

static void lumo_text_renderer_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  LumoTextRenderer* self = reinterpret_cast<LumoTextRenderer*>(object);
  if (id == kPropName || id == kPropDescription) {
    getMeaningProperty(*self->meaning, id, value);
  } else if (id == kPropIcon) {
    // g_value_set_object takes its own reference, so the renderer keeps its own.
    g_value_set_object(value, self->icon);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

static void lumo_text_renderer_finalize(GObject* object) {
  LumoTextRenderer* self = reinterpret_cast<LumoTextRenderer*>(object);
  g_free(self->meaning->name);
  g_free(self->meaning->description);
  delete self->meaning;
  // The icon is released as well as the meaning; it may be nullptr.
  if (self->icon) g_object_unref(self->icon);
  G_OBJECT_CLASS(lumo_text_renderer_parent_class)->finalize(object);
}

// The icon goes at the start of the cell (the right in a right-to-left
// table), the text in the rest.
static void lumo_text_renderer_render(GtkCellRenderer* cell, cairo_t* cr, GtkWidget* widget,
                                      const GdkRectangle* background, const GdkRectangle* area,
                                      GtkCellRendererState flags) {
  LumoTextRenderer* self = reinterpret_cast<LumoTextRenderer*>(cell);
  GdkRectangle rest = *area;
  if (self->icon) {
    int width = gdk_pixbuf_get_width(self->icon);
    int height = gdk_pixbuf_get_height(self->icon);
    int xpad = 0;
    gtk_cell_renderer_get_padding(cell, &xpad, nullptr);
    bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    // For an area at x 0 that is 200 wide, with xpad 2 and a 16-pixel icon: left to right the icon
    // is drawn at x 2, right to left at 200 - 2 - 16 = 182.
    int x = rtl ? area->x + area->width - xpad - width : area->x + xpad;
    // Centred vertically: in a 24-pixel row a 16-pixel icon starts 4 pixels down.
    int y = area->y + (area->height - height) / 2;
    gtk_render_icon(gtk_widget_get_style_context(widget), cr, self->icon, x, y);
    // In the example the text gets 200 - 20 = 180 pixels. Left to right it starts at x 20; right
    // to left it keeps x 0 and ends before the icon.
    rest.width = area->width - iconWidth(self);
    if (!rtl) rest.x = area->x + iconWidth(self);
  }
  // The full background rectangle passes through unchanged, so the parent's drawing still covers
  // the whole cell; only the text area shrinks.
  GTK_CELL_RENDERER_CLASS(lumo_text_renderer_parent_class)->render(cell, cr, widget, background, &rest, flags);
}

static void lumo_text_renderer_get_preferred_width(GtkCellRenderer* cell, GtkWidget* widget, gint* minimum,
                                                   gint* natural) {
  // Either pointer may be null. Both sizes grow by iconWidth, so a natural width of 100 becomes
  // 120 with a 16-pixel icon.
  GTK_CELL_RENDERER_CLASS(lumo_text_renderer_parent_class)->get_preferred_width(cell, widget, minimum, natural);
  int extra = iconWidth(reinterpret_cast<LumoTextRenderer*>(cell));
  if (minimum) *minimum += extra;
  if (natural) *natural += extra;
}

static void lumo_text_renderer_get_preferred_height(GtkCellRenderer* cell, GtkWidget* widget, gint* minimum,
                                                    gint* natural) {
  GTK_CELL_RENDERER_CLASS(lumo_text_renderer_parent_class)->get_preferred_height(cell, widget, minimum, natural);
  LumoTextRenderer* self = reinterpret_cast<LumoTextRenderer*>(cell);
  if (!self->icon) return;
  int ypad = 0;
  gtk_cell_renderer_get_padding(cell, nullptr, &ypad);
  // The row must fit the icon plus top and bottom padding: with a 16-pixel icon and ypad 2 that is
  // 20, so a parent request of 18 is raised to 20 while 24 stays as it is.
  int height = gdk_pixbuf_get_height(self->icon) + 2 * ypad;
  if (minimum && *minimum < height) *minimum = height;
  if (natural && *natural < height) *natural = height;
}

static void lumo_text_renderer_class_init(LumoTextRendererClass* klass) {
  GObjectClass* objects = G_OBJECT_CLASS(klass);
  objects->set_property = lumo_text_renderer_set_property;
  objects->get_property = lumo_text_renderer_get_property;
  objects->finalize = lumo_text_renderer_finalize;
  installMeaningProperties(objects);
  // Only the text renderer has the icon property; the icon renderer shows its pixbuf through the
  // parent's own property.
  g_object_class_install_property(
      objects, kPropIcon,
      g_param_spec_object("icon", "Icon", "Drawn before the text", GDK_TYPE_PIXBUF,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  GtkCellRendererClass* cells = GTK_CELL_RENDERER_CLASS(klass);
  cells->render = lumo_text_renderer_render;
  cells->get_preferred_width = lumo_text_renderer_get_preferred_width;
  cells->get_preferred_height = lumo_text_renderer_get_preferred_height;
  // Gives text cells the accessible type that answers with the row's meaning.
  gtk_cell_renderer_class_set_accessible_type(cells, lumo_text_cell_accessible_get_type());
}

static void lumo_text_renderer_init(LumoTextRenderer* self) {
  self->meaning = new CellMeaning;
  // Set explicitly so that set_property, finalize and the size functions can test it for nullptr.
  self->icon = nullptr;
}

// GtkCellRenderer is initially unowned in GTK 3, so the caller gets a floating reference, which is
// sunk when the renderer is packed into a column.
GtkCellRenderer* tableIconRendererNew() {
  return GTK_CELL_RENDERER(g_object_new(lumo_icon_renderer_get_type(), nullptr));
}

GtkCellRenderer* tableTextRendererNew() {
  return GTK_CELL_RENDERER(g_object_new(lumo_text_renderer_get_type(), nullptr));
}
