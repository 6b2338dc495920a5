/*
 * Reads a menu's items from a markup resource, shows them as a GTK menu and posts the chosen one
 * to the owner window as WM_MENUCLICK. Init fills m_items, builds a widget for each visible item
 * and pops the menu up; a widget carries its item's name, which ActivateItem looks up in m_items.
 * ActivateItem packs the item into a MenuCmd on the heap, whose address travels in the message.
 * The constructor registers the object in a shared set and the destructor removes it, which lets
 * DestroyMenu reach the menus that are open.
 */
#include "platform/ui/MenuWnd.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/text.h"
#include "platform/ui/AccessibleAction.h"
#include "platform/ui/Control.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WidgetPaint.h"
#include "platform/ui/WindowWnd.h"

namespace {

// Allocated once and not freed, so the set still exists if a CMenuWnd is destroyed during program
// exit. It holds the objects whether or not their menu is showing.
std::set<CMenuWnd*>& OpenMenus() {
  static auto* menus = new std::set<CMenuWnd*>;
  return *menus;
}

// Cuts the text to fit: 300 characters into a capacity of 256 leave 255 and the terminator. The
// capacity must be at least 1, or capacity - 1 wraps around.
void CopyText(wchar_t* out, size_t capacity, const std::wstring& text) {
  size_t n = std::min(text.size(), capacity - 1);
  wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

void FreeMenuCmd(WPARAM wParam, LPARAM) {
  CPaintManagerUI::DeletePtr(reinterpret_cast<void*>(wParam));
}

}  // namespace

CMenuWnd::CMenuWnd() { OpenMenus().insert(this); }

CMenuWnd::~CMenuWnd() {
  OpenMenus().erase(this);
  Close();
}

ContextMenuObserver& CMenuWnd::GetGlobalContextMenuObserver() {
  static ContextMenuObserver observer;
  return observer;
}

void CMenuWnd::DestroyMenu() {
  // Loops over a copy, so the iteration does not depend on the set staying unchanged while menus
  // close.
  for (auto* menu : std::set<CMenuWnd*>(OpenMenus())) menu->Close();
}

void CMenuWnd::Close() {
  if (!m_menu) return;
  GtkWidget* menu = m_menu;
  // Cleared before the GTK calls, so a Close that comes in again while the menu goes down returns
  // at once.
  m_menu = nullptr;
  g_signal_handlers_disconnect_by_data(menu, this);
  gtk_menu_popdown(GTK_MENU(menu));
  gtk_widget_destroy(menu);
}

namespace {

// A menu item: the item's icon (a skin image, its 2x drawing from 150 % on) before its text;
// at least the item's width wide.
GtkWidget* NewMenuItem(const CMenuWnd::Item& item, CPaintManagerUI* manager) {
  GtkWidget* mi = NewDeferredActionMenuItem();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, manager ? manager->ScaleValue(8) : 8);
  if (!item.icon.empty() && manager) {
    int size = manager->ScaleValue(16);
    // Without a 2x drawing the ordinary one is used; either is scaled to the same size.
    GdkPixbuf* icon =
        manager->GetScale() >= 150 ? manager->GetImage(HiDpiImageName(item.icon)) : nullptr;
    if (!icon) icon = manager->GetImage(item.icon);
    if (icon) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR);
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled), FALSE, FALSE, 0);
      // The image widget holds its own reference, so the one from scaling is dropped here.
      g_object_unref(scaled);
    }
  }
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text::ToUtf8(item.text).c_str()), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(mi), box);
  if (item.width > 0)
    gtk_widget_set_size_request(mi, manager ? manager->ScaleValue(item.width) : item.width, -1);
  return mi;
}

// A button press of the pointer on the window, now.
GdkEvent* NewMenuTrigger(GdkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a pointer device there is no event, and Init passes a null trigger to GTK.
  if (!pointer) return nullptr;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops the event's reference to its window, so the event needs one of its own.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 1;
  gdk_event_set_device(event, pointer);
  return event;
}

}  // namespace

bool CMenuWnd::Init(CControlUI* opener, const std::wstring& xml, POINT point,
                    CPaintManagerUI* manager, CStdStringPtrMap* checkInfo, DWORD alignment) {
  static std::once_flag once;
  // Registered once per process, before a menu can post its first command.
  std::call_once(once, [] { RegisterPayloadDeleter(WM_MENUCLICK, &FreeMenuCmd); });
  m_ownerWindow = manager ? manager->GetPaintWindow() : nullptr;
  m_checkInfo = checkInfo ? checkInfo : GetGlobalContextMenuObserver().GetMenuCheckInfo();
  auto bytes = CPaintManagerUI::LoadResource(xml);
  MarkupNode root;
  if (!bytes || !ParseMarkup(*bytes, root)) return false;
  // Looks through other elements at any depth, but does not descend into a MenuElement, so
  // elements nested in one are not collected.
  std::function<void(const MarkupNode&)> collect = [&](const MarkupNode& node) {
    for (auto& child : node.children) {
      if (child.name != L"MenuElement") {
        collect(child);
        continue;
      }
      Item item;
      for (auto& [k, v] : child.attributes) {
        if (k == L"name")
          item.name = v;
        else if (k == L"text")
          item.text = v;
        else if (k == L"userdata")
          item.userData = v;
        else if (k == L"icon")
          item.icon = v;
        else if (k == L"width")
          item.width = ParseInt(v);
        else if (k == L"checked")
          item.checked = ParseBool(v);
        else if (k == L"visible")
          item.visible = ParseBool(v);
        else if (k == L"enabled")
          item.enabled = ParseBool(v);
      }
      // A flag stored under the item's name overrides the checked attribute. It is read once,
      // here, so later changes do not reach this menu's items.
      if (m_checkInfo)
        if (auto* flag = static_cast<bool*>(m_checkInfo->Find(item.name))) item.checked = *flag;
      m_items.push_back(item);
    }
  };
  collect(root);
  // Without a screen the items are still loaded, so ActivateItem works without a widget.
  if (!CPaintManagerUI::HasScreen()) return true;

  m_menu = gtk_menu_new();
  for (auto& item : m_items) {
    if (!item.visible) continue;
    GtkWidget* mi = NewMenuItem(item, manager);
    gtk_widget_set_sensitive(mi, item.enabled);
    if (AtkObject* a = gtk_widget_get_accessible(mi))
      atk_object_set_name(a, text::ToUtf8(item.name).c_str());
    // The widget owns this copy of the name, which g_free releases along with it.
    g_object_set_data_full(G_OBJECT(mi), "dui-item", g_strdup(text::ToUtf8(item.name).c_str()),
                           g_free);
    g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       auto* self = static_cast<CMenuWnd*>(data);
                       self->ActivateItem(text::FromUtf8(
                           static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "dui-item"))));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), mi);
  }
  gtk_widget_show_all(m_menu);
  CWindowWnd* owner = CWindowWnd::FromHandle(m_ownerWindow);
  GtkWidget* ownerWidget = owner ? owner->GetGtkWindow() : nullptr;
  if (!ownerWidget || !gtk_widget_get_window(ownerWidget)) return true;
  POINT origin = owner->ClientToScreen({0, 0});
  // GTK wants the point relative to the owner's window: screen point 500,300 with the client
  // origin at 400,200 gives 100,100.
  GdkRectangle rect{point.x - origin.x, point.y - origin.y, 1, 1};
  GdkGravity menuAnchor =
      (alignment & eMenuAlignment_Right) ? GDK_GRAVITY_NORTH_EAST : GDK_GRAVITY_NORTH_WEST;
  // The anchor is the menu's corner that goes to the point. Right and Bottom together give the
  // lower right corner, so the menu extends up and to the left.
  if (alignment & eMenuAlignment_Bottom)
    menuAnchor =
        (alignment & eMenuAlignment_Right) ? GDK_GRAVITY_SOUTH_EAST : GDK_GRAVITY_SOUTH_WEST;
  GdkWindow* ownerWindow = gtk_widget_get_window(ownerWidget);
  // Opened by a click, the menu takes the pointer and keyboard from the click's event; opened
  // another way (by accessibility, from an idle), there is none: it gets one of its own.
  GdkEvent* trigger = gtk_get_current_event();
  if (!trigger) trigger = NewMenuTrigger(ownerWindow);
  gtk_menu_popup_at_rect(GTK_MENU(m_menu), ownerWindow, &rect, GDK_GRAVITY_NORTH_WEST, menuAnchor,
                         trigger);
  // gtk_get_current_event returns a copy, so either kind of event is freed here.
  if (trigger) gdk_event_free(trigger);
  if (opener) {
    // The control that opened the menu keeps its tooltip down while the menu is up. The menu
    // may go first (closed, replaced): it is held weakly.
    std::shared_ptr<GWeakRef> menu(new GWeakRef{}, [](GWeakRef* ref) {
      g_weak_ref_clear(ref);
      delete ref;
    });
    // A GWeakRef must stay at one address, so copies of the callback share this one, and the last
    // to go clears it.
    g_weak_ref_init(menu.get(), m_menu);
    opener->SetToolTipPopupShown([menu] {
      // Gives a strong reference, or null once the menu is gone; the widget therefore stays alive
      // during the check and must be released after it.
      auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(menu.get()));
      const bool shown = widget && gtk_widget_is_visible(widget);
      if (widget) g_object_unref(widget);
      return shown;
    });
  }
  return true;
}

// The first item with the name decides, even if a later one shares it. True means the command was
// posted, not that the owner has handled it.
bool CMenuWnd::ActivateItem(const std::wstring& name) {
  auto it =
      std::find_if(m_items.begin(), m_items.end(), [&](const Item& i) { return i.name == name; });
  if (it == m_items.end() || !it->enabled || !it->visible) return false;
  // Raw memory, zeroed before use. FreeMenuCmd releases it through DeletePtr, so a change to the
  // allocation here must keep the two matched.
  auto* cmd = static_cast<MenuCmd*>(::operator new(sizeof(MenuCmd)));
  std::memset(cmd, 0, sizeof(MenuCmd));
  // The capacities must match the MenuCmd arrays; longer texts are cut.
  CopyText(cmd->szName, 256, it->name);
  CopyText(cmd->szUserData, 1024, it->userData);
  CopyText(cmd->szText, 1024, it->text);
  cmd->bChecked = it->checked;
  ::PostMessage(m_ownerWindow, WM_MENUCLICK, WPARAM(cmd),
                0);  // freed by the layer if undeliverable
  return true;
}
