/*
 * Turns Win32-style flags into a modal GTK dialog, blocks in its nested loop until it is answered,
 * and maps the GTK response back to an ID code.
 */
#include "platform/ui/MessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/text.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WindowWnd.h"

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  if (!CPaintManagerUI::HasScreen()) {
    fprintf(stderr, "%s: %s\n", text::ToUtf8(caption).c_str(), text::ToUtf8(text).c_str());
    return IDOK;
  }
  if (!IsUiThread()) {
    int result = IDOK;
    // The lambda writes to a local by reference, so this relies on RunOnUiThread returning only
    // after it has run.
    RunOnUiThread([&] { result = MessageBoxW(owner, text, caption, flags); });
    return result;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  // The icon is a number in bits 4 to 7, not a set of flags: 0x30 also contains the bit of 0x10,
  // so the whole field is compared.
  if ((flags & 0xF0) == MB_ICONERROR)
    type = GTK_MESSAGE_ERROR;
  else if ((flags & 0xF0) == MB_ICONWARNING)
    type = GTK_MESSAGE_WARNING;
  GtkButtonsType buttons = (flags & 0xF) == MB_YESNO      ? GTK_BUTTONS_YES_NO
                           : (flags & 0xF) == MB_OKCANCEL ? GTK_BUTTONS_OK_CANCEL
                                                          : GTK_BUTTONS_OK;
  CWindowWnd* ownerWnd = CWindowWnd::FromHandle(owner);
  GtkWindow* parent =
      ownerWnd && ownerWnd->GetGtkWindow() ? GTK_WINDOW(ownerWnd->GetGtkWindow()) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s",
                                             text::ToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text::ToUtf8(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_YES:
      return IDYES;
    case GTK_RESPONSE_NO:
      return IDNO;
    case GTK_RESPONSE_CANCEL:
      return IDCANCEL;
    case GTK_RESPONSE_OK:
      return IDOK;
    default:
      // Closing the dialog without a button counts as declining where that is possible: flags 0x34
      // have the low digit 4, so IDNO.
      return (flags & 0xF) == MB_YESNO ? IDNO : (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
  }
}
