/*
 * Puts text on the default display's clipboard and reads it back, converting between wide strings
 * and GTK's UTF-8. Text being offered lives in a heap string that GTK's callbacks serve from and
 * finally delete.
 */
#include "platform/ui/Clipboard.h"

#include <gtk/gtk.h>

#include "platform/text.h"

namespace {

GtkClipboard* DefaultClipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// Runs each time the text is requested, possibly long after SetClipboardText returned, so data
// must live until ReleaseText.
void ProvideText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* utf8 = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, utf8->data(), gint(utf8->size()));
}

void ReleaseText(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

bool SetClipboardText(const std::wstring& text) {
  GtkClipboard* clipboard = DefaultClipboard();
  if (!clipboard) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* owned = new std::string(text::ToUtf8(text));
  gboolean ok = gtk_clipboard_set_with_data(clipboard, targets, guint(count), ProvideText,
                                            ReleaseText, owned);
  if (ok) {
    gtk_clipboard_set_can_store(clipboard, targets, count);
  } else {
    // When the clipboard refuses, GTK ignores both callbacks, so the string must be deleted here.
    delete owned;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return ok != FALSE;
}

bool GetClipboardText(std::wstring& out) {
  GtkClipboard* clipboard = DefaultClipboard();
  if (!clipboard) return false;
  gchar* utf8 = gtk_clipboard_wait_for_text(clipboard);
  // Null means no text was available; out then keeps its old value.
  if (!utf8) return false;
  out = text::FromUtf8(utf8);
  g_free(utf8);
  return true;
}
