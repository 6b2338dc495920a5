#include "platform/ui/AccessibleAction.h"

#include <gtk/gtk-a11y.h>

namespace {

// A menu item is chosen as a click would choose it: its menu closes, then it is activated.
void ChooseMenuItem(GtkWidget* item) {
  GtkWidget* shell = gtk_widget_get_parent(item);
  if (GTK_IS_MENU_SHELL(shell)) {
    gtk_menu_shell_select_item(GTK_MENU_SHELL(shell), item);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE);
  } else {
    gtk_widget_activate(item);
  }
}

// The click, run from an idle when the widget still exists and may still be clicked.
gboolean RunDeferredClick(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  if (gpointer object = g_weak_ref_get(ref)) {
    GtkWidget* widget = GTK_WIDGET(object);
    if (!gtk_widget_in_destruction(widget) && gtk_widget_is_sensitive(widget) &&
        gtk_widget_get_visible(widget)) {
      if (GTK_IS_MENU_ITEM(widget))
        ChooseMenuItem(widget);
      else
        gtk_button_clicked(GTK_BUTTON(widget));
    }
    g_object_unref(object);
  }
  g_weak_ref_clear(ref);
  g_free(ref);
  return G_SOURCE_REMOVE;
}

gboolean DeferredDoAction(AtkAction* action, gint index) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (!widget || index != 0) return FALSE;
  if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget)) return FALSE;
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, widget);
  g_idle_add(RunDeferredClick, ref);
  return TRUE;
}

void DeferActionInit(AtkActionIface* iface) { iface->do_action = DeferredDoAction; }

}  // namespace

// Accessible objects of the two button kinds: the toolkit's own, but for the action.
struct DuiButtonAccessible {
  GtkButtonAccessible parent;
};
struct DuiButtonAccessibleClass {
  GtkButtonAccessibleClass parent_class;
};
G_DEFINE_TYPE_WITH_CODE(DuiButtonAccessible, dui_button_accessible, GTK_TYPE_BUTTON_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, DeferActionInit))
static void dui_button_accessible_class_init(DuiButtonAccessibleClass*) {}
static void dui_button_accessible_init(DuiButtonAccessible*) {}

struct DuiToggleButtonAccessible {
  GtkToggleButtonAccessible parent;
};
struct DuiToggleButtonAccessibleClass {
  GtkToggleButtonAccessibleClass parent_class;
};
G_DEFINE_TYPE_WITH_CODE(DuiToggleButtonAccessible, dui_toggle_button_accessible,
                        GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, DeferActionInit))
static void dui_toggle_button_accessible_class_init(DuiToggleButtonAccessibleClass*) {}
static void dui_toggle_button_accessible_init(DuiToggleButtonAccessible*) {}

struct DuiMenuItemAccessible {
  GtkMenuItemAccessible parent;
};
struct DuiMenuItemAccessibleClass {
  GtkMenuItemAccessibleClass parent_class;
};
G_DEFINE_TYPE_WITH_CODE(DuiMenuItemAccessible, dui_menu_item_accessible,
                        GTK_TYPE_MENU_ITEM_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, DeferActionInit))
static void dui_menu_item_accessible_class_init(DuiMenuItemAccessibleClass*) {}
static void dui_menu_item_accessible_init(DuiMenuItemAccessible*) {}

// The buttons themselves differ from the toolkit's only in their accessible type.
struct DuiButton {
  GtkButton parent;
};
struct DuiButtonClass {
  GtkButtonClass parent_class;
};
G_DEFINE_TYPE(DuiButton, dui_button, GTK_TYPE_BUTTON)
static void dui_button_class_init(DuiButtonClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), dui_button_accessible_get_type());
}
static void dui_button_init(DuiButton*) {}

struct DuiToggleButton {
  GtkToggleButton parent;
};
struct DuiToggleButtonClass {
  GtkToggleButtonClass parent_class;
};
G_DEFINE_TYPE(DuiToggleButton, dui_toggle_button, GTK_TYPE_TOGGLE_BUTTON)
static void dui_toggle_button_class_init(DuiToggleButtonClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                       dui_toggle_button_accessible_get_type());
}
static void dui_toggle_button_init(DuiToggleButton*) {}

struct DuiMenuItem {
  GtkMenuItem parent;
};
struct DuiMenuItemClass {
  GtkMenuItemClass parent_class;
};
G_DEFINE_TYPE(DuiMenuItem, dui_menu_item, GTK_TYPE_MENU_ITEM)
static void dui_menu_item_class_init(DuiMenuItemClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                       dui_menu_item_accessible_get_type());
}
static void dui_menu_item_init(DuiMenuItem*) {}

GtkWidget* NewDeferredActionButton() {
  return GTK_WIDGET(g_object_new(dui_button_get_type(), nullptr));
}

GtkWidget* NewDeferredActionToggleButton() {
  return GTK_WIDGET(g_object_new(dui_toggle_button_get_type(), nullptr));
}

GtkWidget* NewDeferredActionMenuItem() {
  return GTK_WIDGET(g_object_new(dui_menu_item_get_type(), nullptr));
}
