// A rich edit's selection (kept by the control, read back from the screen where the user may
// move it) and the mouse capture a window loses when its pointer grab is broken.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"

namespace {

class EditWindow : public WindowImplBase {
 public:
  int captureChanges = 0;
  LPCTSTR GetWindowClassName() const override { return L"TestEditWindowClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return LR"(<Window size="300,200"><VerticalLayout>
      <RichEdit name="box" readonly="true"/><Button name="btn" text="Hold"/>
    </VerticalLayout></Window>)";
  }
  // Leaving handled FALSE reports the message as not consumed, so counting it does not stand in
  // for the window's own handling.
  LRESULT HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL& handled) override {
    if (msg == WM_CAPTURECHANGED) ++captureChanges;
    handled = FALSE;
    return 0;
  }
};

// The control's widget is not the text view itself: the view hangs on it under the "dui-view" key,
// so the control must have its widget before this is called. The buffer stays the view's own and
// must not be unreferenced by the caller.
GtkTextBuffer* BufferOf(CRichEditUI* edit) {
  GtkWidget* view =
      static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(edit->GetWidget()), "dui-view"));
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

// The edit here belongs to no window, so the offsets read back come from the control alone.
TEST(RichEditSelection, KeptByTheControlAndClampedToTheText) {
  CRichEditUI edit;
  edit.SetText(L"hello world");
  int start = -1, end = -1;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  edit.SetSel(6, 11);
  edit.GetSel(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 11);
  // Each end is clamped by itself: -4 rises to 0 and 99 falls to 11, the length of "hello world".
  edit.SetSel(-4, 99);
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
  // The selection 0 to 11 outlives the change of text, but its end is pulled back to the new
  // length, 2.
  edit.SetText(L"hi");
  edit.GetSel(start, end);
  EXPECT_EQ(end, 2);
}

TEST(RichEditSelection, OnScreenTheSelectionIsTheBoxsOwn) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  InitMessageLayer();
  EditWindow frame;
  EditWindow* window = &frame;
  ASSERT_NE(window->Create(nullptr, L"edit", UI_WNDSTYLE_DIALOG, 0), nullptr);
  auto* edit = window->FindControl<CRichEditUI>(L"box");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(edit->GetWidget(), nullptr);
  edit->SetText(L"一二 three\nfour");
  // Offsets count characters, not UTF-8 bytes: two wide characters and a space put "three" at 3 up
  // to, but not including, 8.
  edit->SetSel(3, 8);
  GtkTextBuffer* buffer = BufferOf(edit);
  GtkTextIter a, b;
  ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(buffer, &a, &b));
  char* selected = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  EXPECT_STREQ(selected, "three");
  g_free(selected);
  edit->ScrollToSelection();

  // The user clicks into the text: the caret is the selection read back.
  GtkTextIter at;
  // The line break is character 8 and "four" starts at 9, so 10 lies after its "f". Placing the
  // cursor moves both ends of the selection, hence start and end are equal.
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 10);
  gtk_text_buffer_place_cursor(buffer, &at);
  int start = 0, end = 0;
  edit->GetSel(start, end);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 10);
  window->DestroyWindow();
}

TEST(MouseCapture, ABrokenGrabTellsTheCapturingWindowOnce) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  InitMessageLayer();
  EditWindow frame;
  EditWindow* window = &frame;
  ASSERT_NE(window->Create(nullptr, L"capture", UI_WNDSTYLE_DIALOG, 0), nullptr);
  GtkWidget* top = window->GetGtkWindow();
  // The event below needs the window's GdkWindow, which exists only once the widget is realized.
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return gtk_widget_get_realized(top); }, testsupport::kStateWaitMs));
  auto breakGrab = [&] {
    GdkEvent* event = gdk_event_new(GDK_GRAB_BROKEN);
    // Freeing the event drops a reference to its window, so the event must hold one of its own.
    event->grab_broken.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    event->grab_broken.implicit = TRUE;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(top))));
    // The queue gets a copy, so the original is still freed here.
    gdk_event_put(event);
    gdk_event_free(event);
    ASSERT_TRUE(testsupport::PumpQueued());  // the event, put on the toolkit's queue, is handled
  };
  breakGrab();  // no capture: nothing to tell
  EXPECT_EQ(window->captureChanges, 0);

  window->SetCapture();
  EXPECT_TRUE(window->HasCapture());
  breakGrab();
  EXPECT_EQ(window->captureChanges, 1);
  EXPECT_FALSE(window->HasCapture());
  // The first break ended the capture, so a second one finds none and the count stays at 1.
  breakGrab();
  EXPECT_EQ(window->captureChanges, 1);

  window->SetCapture();
  window->ReleaseCapture();  // giving it up sends nothing
  breakGrab();
  EXPECT_EQ(window->captureChanges, 1);
  window->DestroyWindow();
}

}  // namespace
