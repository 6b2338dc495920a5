/*
 * Defines a GtkFixed subclass that reports its own size request as both minimum and natural size,
 * without asking its children. Placing and drawing children stay with GtkFixed.
 */
#include "platform/ui/BoundedFixed.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

struct BoundedFixed {
  GtkFixed parent;
};
struct BoundedFixedClass {
  GtkFixedClass parentClass;
};

G_DEFINE_TYPE(BoundedFixed, bounded_fixed, GTK_TYPE_FIXED)

void PreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
  // GTK reports -1 for a dimension with no request; it counts as 0, because a preferred size must
  // not be negative.
  int width = -1;
  gtk_widget_get_size_request(widget, &width, nullptr);
  *minimum = *natural = std::max(0, width);
}

void PreferredHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  int height = -1;
  gtk_widget_get_size_request(widget, nullptr, &height);
  *minimum = *natural = std::max(0, height);
}

void bounded_fixed_class_init(BoundedFixedClass* klass) {
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->get_preferred_width = PreferredWidth;
  widgetClass->get_preferred_height = PreferredHeight;
}

void bounded_fixed_init(BoundedFixed*) {}

}  // namespace

GtkWidget* NewBoundedFixed() { return GTK_WIDGET(g_object_new(bounded_fixed_get_type(), nullptr)); }
