#pragma once
// Buttons and menu items whose accessibility action ("click") runs after the accessibility call has
// returned, from an idle. A click can open a modal loop (a file chooser, a message box); run inside
// the accessibility bus's dispatch, that loop would dispatch the bus again from within itself and
// hang. A click that comes from the mouse or the keyboard runs at once, as before.
#include <gtk/gtk.h>

GtkWidget* NewDeferredActionButton();
GtkWidget* NewDeferredActionToggleButton();
// A menu item so chosen closes its menu, then is activated.
GtkWidget* NewDeferredActionMenuItem();
