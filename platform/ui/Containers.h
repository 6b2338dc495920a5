#pragma once
// Containers: vertical and horizontal layouts, tab layouts (one visible page) and the
// animated tab layout that slides the new page in.
#include <memory>
#include <vector>

#include "platform/ui/Control.h"

class CScrollBarUI;

class CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;
  LPCTSTR GetClass() const override { return L"ContainerUI"; }
  void* GetInterface(const CDuiString& name) override;

  int GetCount() const { return int(m_items.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Removing deletes the control.
  virtual bool Remove(CControlUI* control);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();

  RECT GetInset() const { return m_inset; }
  void SetInset(RECT rc);
  int GetChildPadding() const { return m_childPadding; }
  void SetChildPadding(int padding);
  // Scroll bar settings of a scrolling container (created on first use).
  CScrollBarUI* GetVerticalScrollBar();

  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetPos(RECT rc) override;
  void ForEach(const std::function<void(CControlUI*)>& visit) override;
  CControlUI* FindControlAt(POINT pt) override;
  void PlaceWidgets(POINT hostOrigin) override;

 protected:
  void RealizeChildren() override;
  // Lays the children out inside rc (already reduced by the inset).
  virtual void LayoutChildren(RECT inner);
  void PlaceFloat(CControlUI* child, const RECT& parentRect);
  // Stacks the children top to bottom (vertical) or left to right: fixed sizes first, the rest
  // shared evenly; across, each fills the inner rectangle unless it has a fixed size.
  void StackChildren(RECT inner, bool vertical);
  // Tells each child whether this container shows it.
  void PropagateVisibility();
  virtual GtkWidget* ChildHost() { return m_widget; }
  // Whether the child gets its widget when this container gets its own (or when it is added).
  virtual bool RealizesChild(int index) const { return true; }
  virtual POINT ChildOrigin() const { return {m_rcItem.left, m_rcItem.top}; }
  virtual bool IsChildShown(int index) const { return true; }

  std::vector<CControlUI*> m_items;
  RECT m_inset;
  int m_childPadding = 0;
  std::unique_ptr<CScrollBarUI> m_vScroll;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"VerticalLayoutUI"; }
  void* GetInterface(const CDuiString& name) override;

 protected:
  void LayoutChildren(RECT inner) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"HorizontalLayoutUI"; }
  void* GetInterface(const CDuiString& name) override;

 protected:
  void LayoutChildren(RECT inner) override;
};

// Shows one child at a time; selecting sends "tabselect" (wParam new page, lParam old page).
// A page gets its widgets when it is first shown, so hidden pages cost nothing at start.
class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"TabLayoutUI"; }
  void* GetInterface(const CDuiString& name) override;
  int GetCurSel() const { return m_curSel; }
  virtual bool SelectItem(int index);
  bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void SetInternVisible(bool visible = true) override;

 protected:
  void LayoutChildren(RECT inner) override;
  bool IsChildShown(int index) const override { return index == m_curSel; }
  bool RealizesChild(int index) const override { return index == m_curSel; }
  // Shows the selected page (realising it the first time) and hides the others.
  void ShowOnlySelected();
  int m_curSel = -1;
  int m_initialSel = 0;
};

// Slides the new page in from the side over frames × elapse milliseconds when realised.
class CAnimationTabLayoutUI : public CTabLayoutUI {
 public:
  ~CAnimationTabLayoutUI() override;
  LPCTSTR GetClass() const override { return L"AnimationTabLayoutUI"; }
  void* GetInterface(const CDuiString& name) override;
  bool SelectItem(int index) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  bool IsAnimating() const { return m_step > 0; }

 protected:
  void LayoutChildren(RECT inner) override;
  static int OnFrame(void* self);
  int m_frames = 10, m_elapse = 15, m_step = 0, m_direction = 1;
  unsigned m_timer = 0;
};
