/*
 * Gives GTK buttons and menu items an accessible object whose click action is queued instead of
 * run. The action checks the widget, stores a weak reference to it and adds an idle; the idle
 * checks again, since the main loop has run in between, and then clicks the button or chooses the
 * menu item. The constructor functions create widgets of the derived types that carry these
 * accessibles. Apart from the accessible type, the widgets behave as their GTK parents do.
 */
#include "platform/ui/AccessibleAction.h"

#include <gtk/gtk-a11y.h>

namespace {

// A menu item is chosen as a click would choose it: its menu closes, then it is activated.
void ChooseMenuItem(GtkWidget* item) {
  // Going through the menu shell, with TRUE to force deactivation, is what closes the menu;
  // activating the item alone is the fallback for one that is not in a menu.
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
  // The weak reference gives null once the widget is gone. Otherwise it returns a strong one,
  // which keeps the widget alive even if its click handler destroys it, and which is dropped after
  // the click.
  if (gpointer object = g_weak_ref_get(ref)) {
    GtkWidget* widget = GTK_WIDGET(object);
    // The widget may have been disabled, hidden or begun its destruction since the action was
    // accepted.
    if (!gtk_widget_in_destruction(widget) && gtk_widget_is_sensitive(widget) &&
        gtk_widget_get_visible(widget)) {
      if (GTK_IS_MENU_ITEM(widget))
        ChooseMenuItem(widget);
      else
        gtk_button_clicked(GTK_BUTTON(widget));
    }
    g_object_unref(object);
  }
  // Runs on every path, clicked or not: the reference must be cleared before its memory is freed.
  // Removing the source makes this a one-time call.
  g_weak_ref_clear(ref);
  g_free(ref);
  return G_SOURCE_REMOVE;
}

gboolean DeferredDoAction(AtkAction* action, gint index) {
  // The accessible can outlive its widget, in which case this is null. Index 0 is the only action
  // handled.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (!widget || index != 0) return FALSE;
  if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget)) return FALSE;
  // On the heap because the reference must outlast this call and stay at one address;
  // RunDeferredClick frees it.
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, widget);
  g_idle_add(RunDeferredClick, ref);
  // TRUE means that the click was queued. It may still be dropped by the idle's checks.
  return TRUE;
}

// GObject fills the interface table from the parent type before this runs, so replacing one entry
// leaves the action's count, names and the rest as the toolkit has them.
void DeferActionInit(AtkActionIface* iface) { iface->do_action = DeferredDoAction; }

}  // namespace

// A widget type that differs from the toolkit's own only in its accessible type, which is the
// toolkit's own but for the action.
#define DEFERRED_ACTION_WIDGET(Type, type, Parent, PARENT_TYPE, ACCESSIBLE_PARENT_TYPE)          \
  struct Type##Accessible {                                                                      \
    Parent##Accessible parent;                                                                   \
  };                                                                                             \
  struct Type##AccessibleClass {                                                                 \
    Parent##AccessibleClass parent_class;                                                        \
  };                                                                                             \
  G_DEFINE_TYPE_WITH_CODE(Type##Accessible, type##_accessible, ACCESSIBLE_PARENT_TYPE,           \
                          G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, DeferActionInit))               \
  static void type##_accessible_class_init(Type##AccessibleClass*) {}                            \
  static void type##_accessible_init(Type##Accessible*) {}                                       \
  struct Type {                                                                                  \
    Parent parent;                                                                               \
  };                                                                                             \
  struct Type##Class {                                                                           \
    Parent##Class parent_class;                                                                  \
  };                                                                                             \
  G_DEFINE_TYPE(Type, type, PARENT_TYPE)                                                         \
  static void type##_class_init(Type##Class* klass) {                                            \
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), type##_accessible_get_type()); \
  }                                                                                              \
  static void type##_init(Type*) {}

// The last argument must be the accessible type of the parent widget, because GTK requires a
// widget's accessible type to derive from its parent's. The structs embed the parent first, as
// GObject's layout demands.
DEFERRED_ACTION_WIDGET(DuiButton, dui_button, GtkButton, GTK_TYPE_BUTTON,
                       GTK_TYPE_BUTTON_ACCESSIBLE)
DEFERRED_ACTION_WIDGET(DuiToggleButton, dui_toggle_button, GtkToggleButton, GTK_TYPE_TOGGLE_BUTTON,
                       GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE)
DEFERRED_ACTION_WIDGET(DuiMenuItem, dui_menu_item, GtkMenuItem, GTK_TYPE_MENU_ITEM,
                       GTK_TYPE_MENU_ITEM_ACCESSIBLE)

GtkWidget* NewDeferredActionButton() {
  // The result has a floating reference, which the container it is added to takes over.
  return GTK_WIDGET(g_object_new(dui_button_get_type(), nullptr));
}

GtkWidget* NewDeferredActionToggleButton() {
  // A deferred click toggles this button as well, since GtkToggleButton changes its state in its
  // clicked handler.
  return GTK_WIDGET(g_object_new(dui_toggle_button_get_type(), nullptr));
}

GtkWidget* NewDeferredActionMenuItem() {
  return GTK_WIDGET(g_object_new(dui_menu_item_get_type(), nullptr));
}
