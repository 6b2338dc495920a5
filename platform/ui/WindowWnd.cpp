/*
 * Runs top-level windows as message targets on the UI thread, each with a GTK window when there is
 * a screen. GTK signals and one process-wide event hook turn native input into messages; these go
 * by handle to Dispatch, which takes out the internal ones and gives the rest to the virtual
 * HandleMessage, ending in DefWindowProc. The shared state is a locked map from handle to object,
 * and code that has called a handler asks by handle whether the window still lives. Create comes
 * first and DestroyWindow undoes it, ending with OnFinalMessage, which may delete the object.
 */
#include "platform/ui/WindowWnd.h"

#include <gtk/gtk.h>

#include <map>
#include <mutex>

#include "platform/text.h"
#include "platform/ui/Control.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/ToolTipHush.h"
#include "platform/ui/WidgetPaint.h"
#include "platform/ui/WindowRegion.h"

namespace {

// Guards the map below. It is not recursive, so nothing may call FromHandle while holding it; that
// includes overrides of GetWindowClassName, which FindWindow and FindWindows call under the lock.
std::mutex g_windowsMutex;
// Allocated once and never freed, so a window taken down while the process exits still finds a
// live map.
std::map<HWND, CWindowWnd*>& Windows() {
  static auto* windows = new std::map<HWND, CWindowWnd*>;
  return *windows;
}

// Gives 0 when no virtual key fits, which OnKey takes as a key to leave to GTK. Letters are raised
// to upper case first, so "a" and "A" both give 0x41.
WPARAM KeyToVirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_BackSpace:
      return 0x08;
    case GDK_KEY_Tab:
      return 0x09;
    case GDK_KEY_space:
      return 0x20;
    case GDK_KEY_Delete:
      return 0x2E;
    default:
      break;
  }
  // Keys without a character, such as the arrows, come back from GDK as 0 and so also end as "no
  // key"; so does a character from 128 up.
  guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  return c < 128 ? WPARAM(c) : 0;
}

}  // namespace

// Native events of the GTK window, turned into window messages.
struct WindowEvents {
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // A close from the window manager takes the window's own road (it may refuse).
    static_cast<CWindowWnd*>(data)->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    // TRUE keeps GTK from destroying the widget itself. The handlers may by now have destroyed the
    // window and deleted the object, so data must not be used again here.
    return TRUE;
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    WPARAM vk = KeyToVirtualKey(event->keyval);
    if (!vk) return FALSE;
    // This runs before GTK hands the key to the focused widget, so a non-zero answer to WM_KEYDOWN
    // keeps the key from that widget.
    return static_cast<CWindowWnd*>(data)->SendMessage(WM_KEYDOWN, vk, 0) != 0;
  }
  // The manager gets the new size before WM_SIZE goes out, so the handler of a resizable window
  // already finds the layout at that size.
  static void OnHostSize(GtkWidget*, GdkRectangle* alloc, gpointer data) {
    auto* self = static_cast<CWindowWnd*>(data);
    // Only a window the user can resize takes its size from the screen; others keep the layout's.
    if (CPaintManagerUI* pm = self->GetPaintManager(); pm && self->m_resizable)
      pm->SetClientSize(alloc->width, alloc->height);
    self->SendMessage(WM_SIZE, 0, MAKELPARAM(alloc->width, alloc->height));
  }
  // After the toolkit has set the backdrop state for a focus change (runs last).
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer data) {
    static_cast<CWindowWnd*>(data)->UpdateCaption();
    return FALSE;
  }
  // A focus change in one window can alter the caption of another that has m_keepCaptionActive
  // set, so all windows are worked out again.
  static void OnActiveChanged(GObject*, GParamSpec*, gpointer) { CWindowWnd::UpdateAllCaptions(); }
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<CWindowWnd*>(data)->SendMessage(WM_KILLFOCUS, 0, 0);
    return FALSE;
  }
  // The window of ours an event is for, or null.
  static CWindowWnd* WindowOfEvent(GdkEvent* event) {
    GtkWidget* widget = gtk_get_event_widget(event);
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    // BuildNativeWindow puts this pointer on the toplevel. Toplevels that GTK makes for itself,
    // such as menus, have none and give null.
    return top ? static_cast<CWindowWnd*>(g_object_get_data(G_OBJECT(top), "dui-window")) : nullptr;
  }
  // A screen point in the window's layout coordinates; false before the window is realised.
  static bool PointInHost(CWindowWnd* self, double xRoot, double yRoot, POINT& pt) {
    if (!self->m_host || !gtk_widget_get_window(self->m_host)) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(self->m_host), &ox, &oy);
    // A widget without a GdkWindow of its own reports its parent's, so its place inside that
    // window has to be added. With the parent at 100, 50 and the allocation at 10, 20, the screen
    // point 130, 90 becomes 20, 20.
    if (!gtk_widget_get_has_window(self->m_host)) {
      GtkAllocation alloc;
      gtk_widget_get_allocation(self->m_host, &alloc);
      ox += alloc.x;
      oy += alloc.y;
    }
    pt = {int(xRoot) - ox, int(yRoot) - oy};
    return true;
  }
  // A press hushes the tooltips of what it hit; moving off it (or out of the window) ends that.
  static void TrackPointerForToolTips(GdkEvent* event) {
    const bool press = event->type == GDK_BUTTON_PRESS;
    if (!press && event->type != GDK_MOTION_NOTIFY && event->type != GDK_LEAVE_NOTIFY) return;
    CWindowWnd* self = WindowOfEvent(event);
    CPaintManagerUI* pm = self ? self->GetPaintManager() : nullptr;
    if (event->type == GDK_LEAVE_NOTIFY) {
      // Only the window's own edge counts, not the pointer moving onto a child.
      if (self && self->m_window &&
          event->crossing.window == gtk_widget_get_window(self->m_window) &&
          event->crossing.detail != GDK_NOTIFY_INFERIOR)
        PointerMovedTo(nullptr, {});
      return;
    }
    double xRoot = 0, yRoot = 0;
    gdk_event_get_root_coords(event, &xRoot, &yRoot);
    POINT pt;
    // pm is null whenever self is, so PointInHost never gets a null window. A pointer that cannot
    // be placed is reported as being over no window.
    if (!pm || !PointInHost(self, xRoot, yRoot, pt)) {
      PointerMovedTo(nullptr, {});
      return;
    }
    if (press)
      HushToolTipsAt(*pm, pt);
    else
      PointerMovedTo(pm, pt);
  }
  // Every mouse button event passes here first, so a window sees WM_LBUTTONDOWN/UP also over
  // its buttons (hold-to-record); a press in the caption area moves the window.
  static void OnAnyEvent(GdkEvent* event, gpointer) {
    if (event->type == GDK_GRAB_BROKEN) {
      // The pointer grab is gone (another grab taken, the window hidden): the release will not
      // come, so the capturing window is told now. The press's own grab giving way to the
      // window's capture is no loss.
      CWindowWnd* self = WindowOfEvent(event);
      // This is null when another program has taken the grab, which counts as a loss.
      GdkWindow* taker = event->grab_broken.grab_window;
      bool toOurCapture =
          self && self->m_window && taker && taker == gtk_widget_get_window(self->m_window);
      if (self && self->m_capture && !toOurCapture) {
        // Cleared before the message, so a handler that asks HasCapture sees false and a
        // ReleaseCapture called from it does nothing.
        self->m_capture = false;
        self->SendMessage(WM_CAPTURECHANGED, 0, 0);
      }
    }
    TrackPointerForToolTips(event);
    // A double click brings GDK_2BUTTON_PRESS on top of its two plain presses. That type does not
    // match here, so the window still gets one WM_LBUTTONDOWN for each press.
    if ((event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) &&
        event->button.button == 1) {
      CWindowWnd* self = WindowOfEvent(event);
      POINT pt;
      if (self && PointInHost(self, event->button.x_root, event->button.y_root, pt)) {
        const int x = pt.x, y = pt.y;
        // Copied because the message below may end in the window being destroyed and self deleted;
        // self is used again only after IsWindow has said yes to the copy.
        HWND hwnd = self->m_hwnd;
        bool press = event->type == GDK_BUTTON_PRESS;
        self->SendMessage(press ? WM_LBUTTONDOWN : WM_LBUTTONUP, 1, MAKELPARAM(x, y));
        if (press && IsWindow(hwnd) && self->GetPaintManager()) {
          CPaintManagerUI* pm = self->GetPaintManager();
          RECT caption = pm->GetCaptionRect();
          CControlUI* hit = pm->FindControl(POINT{x, y});
          bool interactive = hit && (hit->GetInterface(L"Button") || hit->GetInterface(L"Edit") ||
                                     hit->GetInterface(L"Combo") || hit->GetInterface(L"List"));
          // The caption's bottom is in layout units and y in pixels, hence the scaling. If the
          // bottom scales to 45, rows 0 to 44 move the window, except over a button, edit, combo
          // or list.
          if (y >= 0 && y < pm->ScaleValue(caption.bottom) && !interactive) {
            gtk_window_begin_move_drag(GTK_WINDOW(self->m_window), 1, int(event->button.x_root),
                                       int(event->button.y_root), event->button.time);
            // The press is kept from GTK: the window manager has the pointer from here on, and a
            // widget that saw the press could wait for a release that does not come.
            return;
          }
        }
      }
    }
    // With the hook installed GTK sees only the events passed on here, so each path but the window
    // move above must reach this line.
    gtk_main_do_event(event);
  }
};

CWindowWnd::CWindowWnd() = default;

// The derived part is already gone when this runs, so WM_DESTROY and OnFinalMessage could not
// reach its overrides and are not sent. After a DestroyWindow both members are null and nothing is
// left to do.
CWindowWnd::~CWindowWnd() {
  if (m_hwnd) {
    // Deleted without DestroyWindow: take the window down without calling back into us.
    HWND hwnd = m_hwnd;
    m_hwnd = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_windowsMutex);
      Windows().erase(hwnd);
    }
    DestroyMessageTarget(hwnd);
  }
  if (m_window) {
    GtkWidget* w = m_window;
    m_window = nullptr;
    // The handlers carry this as their data, so they are cut before the destroy can raise signals
    // such as a focus change.
    g_signal_handlers_disconnect_by_data(w, this);
    gtk_widget_destroy(w);
  }
}

void CWindowWnd::SetCapture() {
  // Set before the check for a native window, so HasCapture and ReleaseCapture agree headless too,
  // where there is no pointer to grab.
  m_capture = true;
  if (!m_window || !gtk_widget_get_realized(m_window)) return;
  // The grab goes on the toplevel's GdkWindow, which is the one OnAnyEvent compares with to tell
  // this grab from a foreign one. With owner events off, pointer events over a child come to it as
  // well.
  GdkWindow* window = gtk_widget_get_window(m_window);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  // Without the grab (another program holds one) the press's own grab still brings the release.
  gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                nullptr);
}

void CWindowWnd::ReleaseCapture() {
  // Without a capture of our own the seat is left alone, so a stray call does not end the grab of
  // an open menu.
  if (!m_capture) return;
  // Cleared before the ungrab, because OnAnyEvent reports a broken grab as a loss only while this
  // is set.
  m_capture = false;
  if (!m_window || !gtk_widget_get_realized(m_window)) return;
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
}

// Null for a destroyed or unknown handle, which is how callers learn that a window has gone. The
// lock covers only the lookup, so the pointer must be fetched again after anything that could
// destroy the window.
CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// The map is ordered by handle, so among several windows of the class the first is the one with
// the lowest handle, which need not be the oldest.
HWND CWindowWnd::FindWindow(LPCTSTR className) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  for (auto& [hwnd, wnd] : Windows())
    if (wnd->GetWindowClassName() && std::wstring(wnd->GetWindowClassName()) == className)
      return hwnd;
  return nullptr;
}

std::vector<HWND> CWindowWnd::FindWindows(LPCTSTR className) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  // Handles are returned, not objects, since a window may go as soon as the lock is released;
  // callers check each one before use.
  std::vector<HWND> found;
  for (auto& [hwnd, wnd] : Windows())
    if (wnd->GetWindowClassName() && std::wstring(wnd->GetWindowClassName()) == className)
      found.push_back(hwnd);
  return found;
}

HWND CWindowWnd::Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x, int y, int cx,
                        int cy) {
  if (!IsUiThread()) {
    HWND result = nullptr;
    // The lambda writes through a reference to this stack frame, so the code relies on
    // RunOnUiThread returning only after the call has run.
    RunOnUiThread([&] { result = Create(parent, name, style, exStyle, x, y, cx, cy); });
    return result;
  }
  // A second call on a live window changes nothing and ignores its arguments.
  if (m_hwnd) return m_hwnd;
  static std::once_flag once;
  std::call_once(once, [] {
    if (CPaintManagerUI::HasScreen())
      gdk_event_handler_set(&WindowEvents::OnAnyEvent, nullptr, nullptr);
  });
  m_owner = parent;
  // The lambda holds a bare this, so the target must go before the object does; DestroyWindow and
  // the destructor both see to that.
  m_hwnd = CreateMessageTarget(
      [this](UINT msg, WPARAM w, LPARAM l, bool&) { return Dispatch(msg, w, l); });
  {
    // Entered before the native window and WM_CREATE, so a handler can already find this window by
    // handle or class name.
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    Windows()[m_hwnd] = this;
  }
  // Built before WM_CREATE, so a handler can already set the title or icon. Headless, m_window
  // stays null and the methods that need it do nothing or fall back.
  if (CPaintManagerUI::HasScreen()) BuildNativeWindow(name ? name : L"", style, exStyle);
  if (HandleMessage(WM_CREATE, 0, 0) < 0) {
    // This also runs WM_DESTROY and OnFinalMessage, so the object may be deleted by now and no
    // member is read afterwards.
    DestroyWindow();
    return nullptr;
  }
  // Asked only after WM_CREATE, as a window may set up its manager and layout in that handler.
  CPaintManagerUI* pm = GetPaintManager();
  if (pm && cx <= 0 && cy <= 0) {
    cx = pm->GetClientSize().cx;
    cy = pm->GetClientSize().cy;
  } else if (pm) {
    pm->SetClientSize(cx, cy);
  }
  if (m_window) {
    if (pm) pm->RealizeInto(m_host);
    gtk_widget_set_size_request(m_host, std::max(1, cx), std::max(1, cy));
    // GTK takes the size request as the least size too. A resizable window therefore asks for 1 by
    // 1, so that it can be made smaller, and gets its real size as the window's own.
    if (m_resizable)
      gtk_widget_set_size_request(m_host, 1, 1), gtk_window_resize(GTK_WINDOW(m_window), cx, cy);
    // 0, 0 counts as no position given and leaves the placing to the window manager.
    if (x || y) gtk_window_move(GTK_WINDOW(m_window), x, y);
  }
  // Last, so the window first appears with its final size and place.
  if (style & WS_VISIBLE) ShowWindow(true);
  return m_hwnd;
}

void CWindowWnd::BuildNativeWindow(const std::wstring& title, DWORD style, DWORD exStyle) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  m_resizable = (style & 0x00040000u) != 0;  // WS_THICKFRAME
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  std::string cls = text::ToUtf8(GetWindowClassName() ? GetWindowClassName() : L"Window");
  // On X11 this sets WM_CLASS, by which window managers tell windows apart. The widget name below
  // lets a style sheet address the window by the same word.
  gtk_window_set_wmclass(GTK_WINDOW(m_window), cls.c_str(), cls.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_set_name(m_window, cls.c_str());
  gtk_window_set_title(GTK_WINDOW(m_window), text::ToUtf8(title).c_str());
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);  // the layout draws the caption
  gtk_window_set_resizable(GTK_WINDOW(m_window), m_resizable);
  if (exStyle & WS_EX_TOOLWINDOW)
    gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_UTILITY);
  if (exStyle & WS_EX_TOPMOST) gtk_window_set_keep_above(GTK_WINDOW(m_window), TRUE);
  // Both hints are needed: one says the window does not want the keyboard at all, the other that
  // it should not be given it as it appears.
  if (exStyle & WS_EX_NOACTIVATE) {
    gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
  }
  // An owner that has been destroyed, or has no native window, simply leaves this window standing
  // on its own.
  if (CWindowWnd* owner = FromHandle(m_owner); owner && owner->m_window)
    gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner->m_window));
  g_object_set_data(G_OBJECT(m_window), "dui-window", this);
  m_host = NewLayoutFixed();
  gtk_container_add(GTK_CONTAINER(m_window), m_host);
  gtk_widget_show(m_host);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(WindowEvents::OnDelete), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(WindowEvents::OnKey), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(WindowEvents::OnFocusOut), this);
  g_signal_connect_after(m_window, "window-state-event", G_CALLBACK(WindowEvents::OnWindowState),
                         this);
  // The handler does not use its data; this is passed so that the disconnect by data finds this
  // handler as well.
  g_signal_connect(m_window, "notify::is-active", G_CALLBACK(WindowEvents::OnActiveChanged), this);
  g_signal_connect(m_host, "size-allocate", G_CALLBACK(WindowEvents::OnHostSize), this);
}

LRESULT CWindowWnd::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The two internal messages are dealt with before HandleMessage, so an override cannot swallow
  // them by accident.
  if (msg == WM_UI_ASYNC_NOTIFY) {
    CPaintManagerUI::DeliverAsyncNotify(lParam);
    return 0;
  }
  if (msg == WM_UI_WINDOWINIT) {
    if (CPaintManagerUI* pm = GetPaintManager()) pm->SendWindowInit();
    return 0;
  }
  // Stored before the handler runs, since WM_CLOSE may delete the object. If a handler refuses the
  // close, the next WM_CLOSE overwrites the code.
  if (msg == WM_CLOSE && m_modalCode) *m_modalCode = UINT(wParam);
  return HandleMessage(msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(msg, wParam, lParam);
}

void CWindowWnd::UpdateCaption() {
  if (!m_window) return;
  const bool focused = gtk_window_is_active(GTK_WINDOW(m_window));
  // Only the step from unfocused to focused drops the flag. WM_NCACTIVATE arrives while the window
  // still has the focus and calls this method at once, and the flag has to survive that call.
  if (focused && !m_hadFocus) m_keepCaptionActive = false;  // the window's own focus again
  m_hadFocus = focused;
  bool active = focused;
  // When a pop-up takes the focus, focused is false but the search finds the pop-up active, so the
  // caption stays lit. When the focus goes to another program no toplevel is active, and the
  // caption goes dim.
  if (!active && m_keepCaptionActive) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l && !active; l = l->next)
      active = gtk_window_is_active(GTK_WINDOW(l->data));
    // Only the list is ours to free; the windows in it are not.
    g_list_free(windows);
  }
  m_captionActive = active;
  if (active)
    gtk_widget_unset_state_flags(m_window, GTK_STATE_FLAG_BACKDROP);
  else
    gtk_widget_set_state_flags(m_window, GTK_STATE_FLAG_BACKDROP, FALSE);
}

void CWindowWnd::UpdateAllCaptions() {
  std::vector<HWND> handles;
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    for (auto& [hwnd, wnd] : Windows()) handles.push_back(hwnd);
  }
  // Each handle is looked up again outside the lock, because FromHandle takes the lock itself and
  // a window may have gone since the copy was made.
  for (HWND hwnd : handles)
    if (CWindowWnd* wnd = FromHandle(hwnd)) wnd->UpdateCaption();
}

LRESULT CWindowWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCACTIVATE:
      m_keepCaptionActive = wParam != 0;
      UpdateCaption();
      return TRUE;
    case WM_CLOSE:
      DestroyWindow();
      // DestroyWindow may have deleted the object, so nothing of it is touched after the call.
      return 0;
    case WM_SYSCOMMAND:
      // Windows keeps the low four bits of a system command for itself; masking them lets a value
      // that differs from SC_CLOSE only there still count as SC_CLOSE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Sent as a message instead of calling DestroyWindow, so an override of HandleMessage
          // can refuse it. The code is 0, which is what ShowModal then returns.
          return SendMessage(WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
          if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
          return 0;
        case SC_MAXIMIZE:
          if (m_window) gtk_window_maximize(GTK_WINDOW(m_window));
          return 0;
        case SC_RESTORE:
          if (m_window)
            gtk_window_deiconify(GTK_WINDOW(m_window)), gtk_window_unmaximize(GTK_WINDOW(m_window));
          return 0;
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hwnd, msg, wParam, lParam);
}

BOOL CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hwnd, msg, wParam, lParam);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (!IsUiThread()) {
    RunOnUiThread([&] { ShowWindow(show, takeFocus); });
    return;
  }
  if (!m_hwnd) return;
  // IsVisible reports this request, not the state of the screen: it is kept headless too, and a
  // minimised window still counts as visible.
  m_visible = show;
  if (m_window) {
    if (show) {
      gtk_widget_show(m_window);
      if (takeFocus) gtk_window_present(GTK_WINDOW(m_window));
    } else {
      gtk_widget_hide(m_window);
    }
  }
  // Once in the object's life: the flag is not reset, so hiding and showing again posts no second
  // windowinit.
  if (show && !m_shownOnce) {
    m_shownOnce = true;
    ::PostMessage(m_hwnd, WM_UI_WINDOWINIT, 0,
                  0);  // after the caller's own set-up, like a first paint
  }
}

UINT CWindowWnd::ShowModal() {
  if (!IsUiThread()) {
    UINT result = 0;
    RunOnUiThread([&] { result = ShowModal(); });
    return result;
  }
  if (!m_hwnd) return 0;
  // Copies on the stack, since the window may delete itself inside the loop. After the loop
  // members are touched only while IsWindow holds for the copy.
  HWND hwnd = m_hwnd;
  HWND owner = m_owner;
  CWindowWnd* ownerWnd = FromHandle(owner);
  if (ownerWnd && ownerWnd->m_window) gtk_widget_set_sensitive(ownerWnd->m_window, FALSE);
  if (m_window) gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
  m_modal = true;
  UINT code = 0;
  m_modalCode = &code;  // written at WM_CLOSE; outlives an object that deletes itself
  ShowWindow(true);
  PumpMessagesUntil([&] { return !IsWindow(hwnd) || IsQuitRequested(); }, -1);
  // The loop also ends on a quit request with the window still alive. The pointer must then be
  // taken back, because code is about to leave the stack and a later WM_CLOSE would write to it.
  if (IsWindow(hwnd)) m_modalCode = nullptr;
  if (IsWindow(hwnd)) m_modal = false;
  // Looked up afresh, as the owner may have been destroyed during the loop.
  if (CWindowWnd* o = FromHandle(owner); o && o->m_window) {
    gtk_widget_set_sensitive(o->m_window, TRUE);
    gtk_window_present(GTK_WINDOW(o->m_window));
  }
  return code;
}

void CWindowWnd::Close(UINT ret) {
  // Posted, not sent, so a control's handler can call this and return before its window goes. The
  // code travels as wParam to Dispatch, which hands it to a waiting ShowModal.
  if (m_hwnd) ::PostMessage(m_hwnd, WM_CLOSE, ret, 0);
}

void CWindowWnd::DestroyWindow() {
  if (!IsUiThread()) {
    RunOnUiThread([&] { DestroyWindow(); });
    return;
  }
  // m_destroying stops a second pass when the WM_DESTROY handler itself calls DestroyWindow.
  if (!m_hwnd || m_destroying) return;
  m_destroying = true;
  HWND hwnd = m_hwnd;
  // The owner takes input again before this window disappears, so it is ready when the focus is
  // passed on.
  if (m_modal) {
    if (CWindowWnd* o = FromHandle(m_owner); o && o->m_window)
      gtk_widget_set_sensitive(o->m_window, TRUE);
  }
  // Called directly, while the handle, the map entry and the widgets are all still valid for the
  // handler.
  HandleMessage(WM_DESTROY, 0, 0);
  // A window may be owned by a worker's stack; its layout must be over before the worker wakes.
  if (CPaintManagerUI* pm = GetPaintManager()) pm->ReleaseHost();
  if (m_window) {
    GtkWidget* w = m_window;
    // Cleared before the destroy, so code that runs during it finds a window without widgets and
    // not a dying one.
    m_window = nullptr;
    m_host = nullptr;
    g_signal_handlers_disconnect_by_data(w, this);
    gtk_widget_destroy(w);
  }
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    Windows().erase(hwnd);
  }
  m_hwnd = nullptr;
  DestroyMessageTarget(hwnd);  // queued messages are dropped, waiting senders released
  // Reset here because after OnFinalMessage there may be no object left to write to.
  m_destroying = false;
  OnFinalMessage(hwnd);  // may delete this
}

void CWindowWnd::CenterWindow() {
  if (!IsUiThread()) {
    RunOnUiThread([&] { CenterWindow(); });
    return;
  }
  if (!m_window) return;
  int w = 0, h = 0;
  gtk_widget_get_size_request(m_host, &w, &h);
  // A resizable window asks for 1 x 1 and has its size as the window's own.
  int windowW = 0, windowH = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &windowW, &windowH);
  // The larger of the two fits both kinds: a fixed window may request 400 by 300 before GTK
  // reports that size, while a resizable one requests 1 by 1 and reports its real size.
  w = std::max(w, windowW);
  h = std::max(h, windowH);
  int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
  CWindowWnd* owner = FromHandle(m_owner);
  if (owner && owner->m_window && gtk_widget_get_visible(owner->m_window)) {
    gtk_window_get_position(GTK_WINDOW(owner->m_window), &areaX, &areaY);
    gtk_window_get_size(GTK_WINDOW(owner->m_window), &areaW, &areaH);
  } else if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor; the first one is used then.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle work;
      gdk_monitor_get_workarea(monitor, &work);
      areaX = work.x, areaY = work.y, areaW = work.width, areaH = work.height;
    }
  }
  // Half the free space goes on each side: 400 in an area 1920 wide starts at (1920 - 400) / 2 =
  // 760. For a window larger than the area the half is negative, and the maximum keeps its top
  // left corner, and so its caption, inside.
  gtk_window_move(GTK_WINDOW(m_window), std::max(areaX, areaX + (areaW - w) / 2),
                  std::max(areaY, areaY + (areaH - h) / 2));
}

void CWindowWnd::SetIcon(UINT res) {
  if (!m_window) return;
  // The number is part of the file name: 128 asks for logo/icon128.png. A missing resource leaves
  // the icon as it was.
  auto bytes = CPaintManagerUI::LoadResource(L"logo/icon" + std::to_wstring(res) + L".png");
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf and the window takes a reference of its own, so the loader can be
    // released below.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(GTK_WINDOW(m_window), icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  CPaintManagerUI* pm = GetPaintManager();
  if (pm) {
    SIZE s = pm->GetClientSize();
    // A negative side keeps its present length: with a 400 by 300 layout, ResizeClient(500) gives
    // 500 by 300. Without a manager there is no length to keep, and the native window changes only
    // when both sides are given.
    if (cx < 0) cx = s.cx;
    if (cy < 0) cy = s.cy;
    pm->SetClientSize(cx, cy);
  }
  if (m_host && cx > 0 && cy > 0) {
    gtk_widget_set_size_request(m_host, cx, cy);
    gtk_window_resize(GTK_WINDOW(m_window), cx, cy);
  }
}

void CWindowWnd::SetWindowText(const std::wstring& title) {
  if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), text::ToUtf8(title).c_str());
}

RECT CWindowWnd::GetWindowRect() const {
  // GetPaintManager is virtual and not const, hence the cast; only the size is read through it.
  CPaintManagerUI* pm = const_cast<CWindowWnd*>(this)->GetPaintManager();
  SIZE s = pm ? pm->GetClientSize() : SIZE{};
  if (!m_window) return {0, 0, s.cx, s.cy};
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  return {x, y, x + w, y + h};
}

POINT CWindowWnd::ClientToScreen(POINT pt) const {
  // Before the host is realised there is no GdkWindow to ask, so the window's rectangle serves
  // instead. Headless that starts at 0, 0 and the point comes back unchanged.
  if (!m_host || !gtk_widget_get_window(m_host)) {
    RECT rc = GetWindowRect();
    return {rc.left + pt.x, rc.top + pt.y};
  }
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(m_host), &ox, &oy);
  return {ox + pt.x, oy + pt.y};
}

void CWindowWnd::MoveWindow(int x, int y) {
  if (m_window) gtk_window_move(GTK_WINDOW(m_window), x, y);
}

void CWindowWnd::BringToFront() {
  if (!m_window) return;
  gtk_window_deiconify(GTK_WINDOW(m_window));
  gtk_widget_show(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
}

void CWindowWnd::SetOpacity(double opacity) {
  if (m_window) gtk_widget_set_opacity(m_window, opacity);
}

void CWindowWnd::SetWindowRegion(const std::vector<RECT>& region) {
  // Kept without a native window too, so GetWindowRegion gives the same answer headless.
  m_region = region;
  if (!m_window) return;
  if (region.empty()) {
    // Null removes the shape and shows the whole window; an empty cairo region would instead leave
    // nothing of it.
    gtk_widget_shape_combine_region(m_window, nullptr);
    return;
  }
  cairo_region_t* shape = cairo_region_create();
  for (const RECT& r : region) {
    // Cairo wants a width and height where RECT has right and bottom: the band 2, 0, 98, 1 becomes
    // x 2, y 0, width 96, height 1.
    const cairo_rectangle_int_t band{r.left, r.top, r.Width(), r.Height()};
    cairo_region_union_rectangle(shape, &band);
  }
  gtk_widget_shape_combine_region(m_window, shape);
  cairo_region_destroy(shape);
}

void CWindowWnd::ApplyRoundCorners(int width, int height) {
  CPaintManagerUI* pm = GetPaintManager();
  if (!pm || IsIconic()) return;
  const SIZE corner = pm->GetRoundCorner();
  // No rounding asked for: the region is left as it is, so one set through SetWindowRegion stays.
  if (corner.cx == 0 && corner.cy == 0) return;
  SetWindowRegion(
      RoundRectRegion(width, height, pm->ScaleValue(corner.cx), pm->ScaleValue(corner.cy)));
}

void CWindowWnd::EnableInput(bool enable) {
  if (m_window) gtk_widget_set_sensitive(m_window, enable);
}

RECT CWindowWnd::GetMonitorWorkArea() const {
  GdkDisplay* display = CPaintManagerUI::HasScreen() ? gdk_display_get_default() : nullptr;
  if (!display) return GetDesktopRect();
  GdkMonitor* monitor = nullptr;
  // An unrealised window has no GdkWindow and so is on no monitor yet; the primary one, then the
  // first, is tried instead.
  if (m_window && gtk_widget_get_window(m_window))
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(m_window));
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return GetDesktopRect();
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  return {work.x, work.y, work.x + work.width, work.y + work.height};
}

bool CWindowWnd::IsIconic() const {
  if (!m_window) return false;
  GdkWindow* w = gtk_widget_get_window(m_window);
  // An unrealised window has no state to read and counts as not minimised.
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

RECT CWindowWnd::GetDesktopRect() {
  if (CPaintManagerUI::HasScreen()) {
    if (GdkDisplay* display = gdk_display_get_default()) {
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) {
        GdkRectangle area;
        // The full geometry, including the space taken by panels, unlike the work area in
        // GetMonitorWorkArea.
        gdk_monitor_get_geometry(monitor, &area);
        return {area.x, area.y, area.x + area.width, area.y + area.height};
      }
    }
  }
  return {0, 0, 1280, 800};
}
