#pragma once
// Drop-down menus from a layout of <Menu> with <MenuElement name text icon userdata
// checked/> items. A chosen item is posted to the owner window as WM_MENUCLICK with a
// MenuCmd record in wParam, which the receiver frees with CPaintManagerUI::DeletePtr.
#include <string>
#include <vector>

#include "platform/ui/StdPtrMap.h"
#include "platform/ui/UIDefs.h"

typedef struct _GtkWidget GtkWidget;
class CPaintManagerUI;
class CControlUI;

struct MenuCmd {
  wchar_t szName[256];
  wchar_t szUserData[1024];
  wchar_t szText[1024];
  BOOL bChecked;
};

constexpr UINT WM_MENUCLICK = WM_USER + 121;

enum MenuAlignment {
  eMenuAlignment_Left = 1 << 1,
  eMenuAlignment_Top = 1 << 2,
  eMenuAlignment_Right = 1 << 3,
  eMenuAlignment_Bottom = 1 << 4,
};

// Check states shared by open menus: item name → bool* (owned by the caller).
class ContextMenuObserver {
 public:
  void SetMenuCheckInfo(CStdStringPtrMap* info) { m_info = info; }
  CStdStringPtrMap* GetMenuCheckInfo() const { return m_info; }

 private:
  CStdStringPtrMap* m_info = nullptr;
};

class CMenuWnd {
 public:
  struct Item {
    std::wstring name, text, userData, icon;
    bool checked = false, visible = true, enabled = true;
    int width = 0;  // at least this wide (96-DPI pixels), when given
  };

  CMenuWnd();
  ~CMenuWnd();
  static ContextMenuObserver& GetGlobalContextMenuObserver();
  // Closes every open menu.
  static void DestroyMenu();

  // Builds the menu from the layout and opens it at point (screen coordinates) for the
  // manager's window. Without a screen the items are built but nothing opens. The opener (may
  // be null) is the control that opened the menu: its tooltip stays down while the menu is up.
  bool Init(CControlUI* opener, const std::wstring& xml, POINT point, CPaintManagerUI* manager,
            CStdStringPtrMap* checkInfo = nullptr,
            DWORD alignment = eMenuAlignment_Left | eMenuAlignment_Top);
  const std::vector<Item>& Items() const { return m_items; }
  // Chooses an item as a click would: posts its record; false when no such enabled item.
  bool ActivateItem(const std::wstring& name);
  void Close();

 private:
  std::vector<Item> m_items;
  HWND m_ownerWindow = nullptr;
  CStdStringPtrMap* m_checkInfo = nullptr;
  GtkWidget* m_menu = nullptr;
};
