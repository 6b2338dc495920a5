/*
 * Shows a parentless modal GTK error dialog and blocks until it is answered, or prints the text.
 */
#include "platform/ui/OwnerlessMessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>

void ShowOwnerlessErrorBox(const std::string& textUtf8, const std::string& captionUtf8) {
  // Owning the default main context identifies the loop's thread without asking the window layer.
  if (!gdk_display_get_default() || !g_main_context_is_owner(g_main_context_default())) {
    fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", textUtf8.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), captionUtf8.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
