#pragma once
// The control tree. Controls keep their own state (text, visibility, images, position) so
// window logic runs and is tested without a screen; once a window is shown each control is
// realised as a native GTK widget whose accessible name is the control's name, and later
// changes are pushed to it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

typedef struct _GtkWidget GtkWidget;
class CPaintManagerUI;
class CControlUI;

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Colours are 0xAARRGGBB; an alpha of 0 with other bits set is read as opaque.
class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual LPCTSTR GetClass() const { return L"ControlUI"; }
  // The control when it is of the named kind ("Control", "Button", "Container", ...), else null.
  virtual void* GetInterface(const CDuiString& name);

  const CDuiString& GetName() const { return m_name; }
  void SetName(const CDuiString& name);
  CControlUI* GetParent() const { return m_parent; }
  CPaintManagerUI* GetManager() const { return m_manager; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  virtual CDuiString GetText() const { return m_text; }
  virtual void SetText(const CDuiString& text);
  const CDuiString& GetToolTip() const { return m_toolTip; }
  void SetToolTip(const CDuiString& text);
  // A hushed tooltip is not shown (the state is kept): a click hushes the tooltips of what it
  // hit until the pointer leaves it (ToolTipHush.h), and the pop-up the control opened hushes
  // its tooltip while that pop-up is shown.
  bool IsToolTipHushed() const;
  void SetToolTipHushed(bool hushed) { m_toolTipHushed = hushed; }
  // The pop-up the control opened (a later one replaces it): over it, the tooltip would cover
  // its top whenever the pointer comes back onto the control. A tooltip already up goes at once.
  // A window of the program counts as shown while it exists and is shown.
  void SetToolTipPopup(HWND popup);
  // Any other pop-up (a menu), told by whether it is shown now; empty: none.
  void SetToolTipPopupShown(std::function<bool()> shown);
  const CDuiString& GetUserData() const { return m_userData; }
  void SetUserData(const CDuiString& data) { m_userData = data; }
  UINT_PTR GetTag() const { return m_tag; }
  void SetTag(UINT_PTR tag) { m_tag = tag; }

  // Own visibility; IsVisible also needs every parent to show it (tab pages).
  virtual bool IsVisible() const { return m_visible && m_internVisible; }
  bool IsOwnVisible() const { return m_visible; }
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);
  bool IsEnabled() const { return m_enabled; }
  virtual void SetEnabled(bool enabled = true);
  bool IsFocused() const { return m_focused; }
  void SetFocus();

  const CDuiString& GetBkImage() const { return m_bkImage; }
  void SetBkImage(const CDuiString& image);
  DWORD GetBkColor() const { return m_bkColor; }
  void SetBkColor(DWORD colour);
  DWORD GetBorderColor() const { return m_borderColor; }
  void SetBorderColor(DWORD colour);
  int GetBorderSize() const { return m_borderSize; }
  SIZE GetBorderRound() const { return m_borderRound; }

  // Geometry, in window coordinates at the window's scale; sizes given in 96-DPI pixels.
  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc);
  int GetFixedWidth() const { return m_fixedWidth; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return m_fixedHeight; }
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_minWidth; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return m_maxWidth; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return m_minHeight; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return m_maxHeight; }
  void SetMaxHeight(int cy);
  RECT GetPadding() const { return m_padding; }
  void SetPadding(RECT rc);
  bool IsFloat() const { return m_float; }
  void SetFloat(bool isFloat = true);
  RECT GetFloatPos() const { return m_floatPos; }
  void SetFloatPos(RECT pos);

  virtual void SetAttribute(const CDuiString& name, const CDuiString& value);
  void ApplyAttributeList(const CDuiString& list);  // name="value" name2="value2"

  // A user's click: sends "click" (and whatever the control does on it); false when disabled
  // or hidden.
  virtual bool Activate();

  // Walks this control and its descendants, parents first.
  virtual void ForEach(const std::function<void(CControlUI*)>& visit);
  // The visible, enabled control deepest under the point, or null.
  virtual CControlUI* FindControlAt(POINT pt);

  // A weak token that expires when the control is deleted.
  std::weak_ptr<int> GetLifeToken() const { return m_lifeToken; }

  // Layout bookkeeping: asks the manager to lay the window out again.
  void NeedUpdate();
  void NeedParentUpdate();

  // Native widget (null until the window is realised).
  GtkWidget* GetWidget() const { return m_widget; }
  void Realize(GtkWidget* hostFixed);
  virtual void PlaceWidgets(POINT hostOrigin);
  void Unrealize();

 protected:
  virtual GtkWidget* CreateWidget();
  // Pushes the control's state to its widget; no-op before realisation.
  virtual void SyncWidget();
  virtual void RealizeChildren() {}
  void SyncCommonWidgetState();
  // True (with a warning) when the widget exists and the caller is not the UI thread.
  bool WidgetOffUiThread() const;
  int Scale(int v) const;
  void Notify(const CDuiString& type, WPARAM wParam = 0, LPARAM lParam = 0);

  CPaintManagerUI* m_manager = nullptr;
  CControlUI* m_parent = nullptr;
  GtkWidget* m_widget = nullptr;
  CDuiString m_name, m_text, m_toolTip, m_userData, m_bkImage;
  UINT_PTR m_tag = 0;
  bool m_visible = true, m_internVisible = true, m_enabled = true, m_focused = false;
  bool m_float = false, m_toolTipHushed = false;
  std::function<bool()> m_toolTipPopupShown;
  DWORD m_bkColor = 0, m_borderColor = 0;
  int m_borderSize = 0;
  SIZE m_borderRound;
  RECT m_rcItem, m_padding, m_floatPos;
  int m_fixedWidth = 0, m_fixedHeight = 0, m_minWidth = 0, m_maxWidth = 99999, m_minHeight = 0,
      m_maxHeight = 99999;
  std::shared_ptr<int> m_lifeToken;
};

bool ParseColour(const CDuiString& text, DWORD& out);  // "#AARRGGBB", "#RRGGBB", "0x..."
int ParseInt(const CDuiString& text, int fallback = 0);
bool ParseBool(const CDuiString& text);
