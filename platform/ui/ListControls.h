#pragma once
// Lists: the combo box with its text items, and the list with a header and container rows.
#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"

// A text item of a combo box or list.
class CListLabelElementUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"ListLabelElementUI"; }
  void* GetInterface(const CDuiString& name) override;
};

// Drop-down list of text items; selecting sends "itemselect" (wParam new, lParam old index).
class CComboUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"ComboUI"; }
  void* GetInterface(const CDuiString& name) override;
  int GetCurSel() const { return m_curSel; }
  bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
  CDuiString GetText() const override;
  bool Add(CControlUI* control) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void PlaceWidgets(POINT hostOrigin) override;
  void OnWidgetSelected(int index);

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  void RealizeChildren() override {}
  void LayoutChildren(RECT) override {}
  int m_curSel = -1;
  int m_initialSel = -1;
  bool m_syncing = false;
  CDuiString m_normalImage;
};

class CListHeaderItemUI : public CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"ListHeaderItemUI"; }
  void* GetInterface(const CDuiString& name) override;
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ListHeaderUI"; }
  void* GetInterface(const CDuiString& name) override;
};

// A list row: a horizontal layout whose children without a width take the header's widths.
class CListContainerElementUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ListContainerElementUI"; }
  void* GetInterface(const CDuiString& name) override;
  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }

 protected:
  void LayoutChildren(RECT inner) override;
  int m_index = -1;
};

// A scrolling list: an optional header, then rows stacked top to bottom.
class CListUI : public CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ListUI"; }
  void* GetInterface(const CDuiString& name) override;
  CListHeaderUI* GetHeader() const { return m_header; }
  // Rows (the header is not counted).
  int GetCount() const { return int(m_rows.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  // Column widths from the header, at the window's scale.
  std::vector<int> GetColumnWidths() const;

 protected:
  GtkWidget* CreateWidget() override;
  GtkWidget* ChildHost() override;
  POINT ChildOrigin() const override;
  void RealizeChildren() override;
  void LayoutChildren(RECT inner) override;
  void PlaceWidgets(POINT hostOrigin) override;
  void Reindex();

  CListHeaderUI* m_header = nullptr;
  std::vector<CControlUI*> m_rows;
  GtkWidget* m_scroller = nullptr;
  GtkWidget* m_content = nullptr;
  int m_itemHeight = 0, m_contentHeight = 0, m_headerHeight = 0;
};
