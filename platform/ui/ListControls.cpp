/*
 * Keeps the combo box's selection and the list's rows in step with the child lists of their base
 * containers, and computes the positions of rows and their columns. The combo's SelectItem changes
 * the index first, then the widget, then notifies. The list holds its rows in m_rows while the
 * base container holds the same rows behind the optional header, so additions and removals update
 * both. Layout runs top down: the list places the header, then the visible rows, and a row asks
 * its list for the header's column widths.
 */
#include "platform/ui/ListControls.h"

#include <algorithm>

#include "platform/ui/PaintManager.h"

void* CListLabelElementUI::GetInterface(const CDuiString& name) {
  return name == L"ListLabelElement" || name == L"ListItem" ? this : CLabelUI::GetInterface(name);
}

// ---- Combo --------------------------------------------------------------------------------

void* CComboUI::GetInterface(const CDuiString& name) {
  return name == L"Combo" ? this : CContainerUI::GetInterface(name);
}

CDuiString CComboUI::GetText() const {
  CControlUI* item = GetItemAt(m_curSel);
  return item ? item->GetText() : L"";
}

bool CComboUI::Add(CControlUI* control) {
  if (!control) return false;
  m_items.push_back(control);
  control->SetManager(m_manager, this);
  control->SetInternVisible(false);  // items live in the drop-down, not in the layout
  // An initial selection set before the items exist is applied here: with 2 requested, the third
  // Add makes the count 3 and selects index 2. No notification is sent.
  if (m_curSel < 0 && m_initialSel >= 0 && m_initialSel < GetCount()) m_curSel = m_initialSel;
  SyncWidget();
  return true;
}

// Deletes the control, so the caller must not use it afterwards. The selection follows its item:
// with 3 selected, removing 1 leaves 2, and removing 3 leaves -1.
bool CComboUI::Remove(CControlUI* control) {
  int index = GetItemIndex(control);
  if (index < 0) return false;
  m_items.erase(m_items.begin() + index);
  delete control;
  if (m_curSel == index)
    m_curSel = -1;
  else if (m_curSel > index)
    --m_curSel;
  SyncWidget();
  return true;
}

void CComboUI::RemoveAll() {
  CContainerUI::RemoveAll();
  // m_initialSel is kept, so Add can select that index again once the combo is refilled.
  m_curSel = -1;
  SyncWidget();
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
  if (index < 0 || index >= GetCount()) return false;
  // Choosing the current item again succeeds without a notification.
  if (index == m_curSel) return true;
  int old = m_curSel;
  m_curSel = index;
  // If updating the widget reports a selection back through OnWidgetSelected, the flag makes that
  // call return at once.
  m_syncing = true;
  SyncWidget();
  m_syncing = false;
  if (triggerEvent) Notify(DUI_MSGTYPE_ITEMSELECT, WPARAM(index), LPARAM(old));
  return true;
}

void CComboUI::OnWidgetSelected(int index) {
  if (m_syncing || index == m_curSel || index < 0) return;
  SelectItem(index);
}

void CComboUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"itemselected" || name == L"selectedid") {
    m_initialSel = ParseInt(value, -1);
    // An item that already exists is selected now, silently; otherwise Add applies the index
    // later.
    if (m_initialSel >= 0 && m_initialSel < GetCount()) SelectItem(m_initialSel, false, false);
  } else if (name == L"normalimage") {
    m_normalImage = value;
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

// ---- List ---------------------------------------------------------------------------------

void* CListHeaderItemUI::GetInterface(const CDuiString& name) {
  return name == L"ListHeaderItem" ? this : CButtonUI::GetInterface(name);
}

void* CListHeaderUI::GetInterface(const CDuiString& name) {
  return name == L"ListHeader" ? this : CHorizontalLayoutUI::GetInterface(name);
}

void* CListContainerElementUI::GetInterface(const CDuiString& name) {
  return name == L"ListContainerElement" || name == L"ListItem"
             ? this
             : CHorizontalLayoutUI::GetInterface(name);
}

void CListContainerElementUI::LayoutChildren(RECT inner) {
  auto* list = dynamic_cast<CListUI*>(m_parent);
  // These widths come from the header's placed items and are already scaled, so they are not
  // scaled again below.
  std::vector<int> widths = list ? list->GetColumnWidths() : std::vector<int>{};
  if (widths.empty()) {
    CHorizontalLayoutUI::LayoutChildren(inner);
    return;
  }
  // Children without their own width take the header's column widths, left to right.
  int x = inner.left, column = 0;
  for (auto* c : m_items) {
    if (c->IsFloat()) {
      PlaceFloat(c, m_rcItem);
      continue;
    }
    if (!c->IsOwnVisible()) {
      // A hidden child still uses up its column, so the next child keeps its own header width.
      ++column;
      continue;
    }
    RECT p = c->GetPadding();
    // A column's width includes the child's padding: at 100 % a column of 100 with 5 on each side
    // gives a child 90 wide, and x still moves on by 100. A child past the last column takes what
    // is left of the row.
    int width = c->GetFixedWidth()            ? Scale(c->GetFixedWidth())
                : column < int(widths.size()) ? widths[column] - Scale(p.left) - Scale(p.right)
                                              : std::max(0, int(inner.right - x));
    int height = c->GetFixedHeight() ? Scale(c->GetFixedHeight())
                                     : inner.Height() - Scale(p.top) - Scale(p.bottom);
    int left = x + Scale(p.left), top = inner.top + Scale(p.top);
    if (c->GetFixedHeight()) top = inner.top + (inner.Height() - height) / 2;  // centred in the row
    c->SetPos({left, top, left + std::max(0, width), top + height});
    x = left + std::max(0, width) + Scale(p.right);
    ++column;
  }
}

void* CListUI::GetInterface(const CDuiString& name) {
  return name == L"List" ? this : CVerticalLayoutUI::GetInterface(name);
}

CControlUI* CListUI::GetItemAt(int index) const {
  return index >= 0 && index < int(m_rows.size()) ? m_rows[index] : nullptr;
}

int CListUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_rows.begin(), m_rows.end(), control);
  return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

bool CListUI::Add(CControlUI* control) { return AddAt(control, int(m_rows.size())); }

bool CListUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  // GetInterface returns void*, so the name asked for must match the type cast to. A list takes
  // one header, kept at the front of the base container whenever it is added.
  if (auto* header = static_cast<CListHeaderUI*>(control->GetInterface(L"ListHeader"))) {
    if (m_header) return false;
    m_header = header;
    return CVerticalLayoutUI::AddAt(control, 0);
  }
  if (index < 0 || index > int(m_rows.size())) return false;
  m_rows.insert(m_rows.begin() + index, control);
  Reindex();
  // Row indices leave the header out but the base container counts it: with a header, row 0 is
  // base item 1.
  return CVerticalLayoutUI::AddAt(control, index + (m_header ? 1 : 0));
}

// The header is not in m_rows, so asking to remove it returns false.
bool CListUI::Remove(CControlUI* control) {
  int index = GetItemIndex(control);
  return index >= 0 && RemoveAt(index);
}

bool CListUI::RemoveAt(int index) {
  if (index < 0 || index >= int(m_rows.size())) return false;
  CControlUI* row = m_rows[index];
  m_rows.erase(m_rows.begin() + index);
  Reindex();
  // Looked up by pointer, because the base container's index is one higher when there is a header.
  return CVerticalLayoutUI::RemoveAt(CContainerUI::GetItemIndex(row));
}

void CListUI::RemoveAll() {
  // The rows are moved out first, so m_rows is already empty while the base container removes them
  // one by one. The header stays.
  auto rows = std::move(m_rows);
  m_rows.clear();
  for (auto* row : rows) CVerticalLayoutUI::RemoveAt(CContainerUI::GetItemIndex(row));
}

// Rows store their own index, and an insertion or removal shifts those behind it. Rows of other
// types are skipped.
void CListUI::Reindex() {
  for (int i = 0; i < int(m_rows.size()); ++i)
    if (auto* row = dynamic_cast<CListContainerElementUI*>(m_rows[i])) row->SetIndex(i);
}

void CListUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"itemheight") {
    m_itemHeight = ParseInt(value);
    NeedUpdate();
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

std::vector<int> CListUI::GetColumnWidths() const {
  std::vector<int> widths;
  if (!m_header) return widths;
  for (int i = 0; i < m_header->GetCount(); ++i)
    widths.push_back(m_header->GetItemAt(i)->GetPos().Width());
  return widths;
}

void CListUI::LayoutChildren(RECT inner) {
  // The header sits on top; rows follow in a scrolled area whose origin is below the header.
  m_headerHeight = 0;
  if (m_header && m_header->IsOwnVisible()) {
    m_headerHeight = Scale(m_header->GetFixedHeight() ? m_header->GetFixedHeight() : 24);
    // Placed before the rows, because they read their column widths from its items.
    m_header->SetPos({inner.left, inner.top, inner.right, inner.top + m_headerHeight});
  }
  int y = inner.top + m_headerHeight;
  for (auto* row : m_rows) {
    if (!row->IsOwnVisible()) continue;
    // The row's own height wins, then the list's itemheight, then 30.
    int h =
        Scale(row->GetFixedHeight() ? row->GetFixedHeight() : (m_itemHeight ? m_itemHeight : 30));
    row->SetPos({inner.left, y, inner.right, y + h});
    y += h + Scale(m_childPadding);
  }
  // The gap after the last row is included: two rows of 30 with a child padding of 4 give 68 at
  // 100 %.
  m_contentHeight = y - (inner.top + m_headerHeight);
}
