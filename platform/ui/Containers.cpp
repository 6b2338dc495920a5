/*
 * Holds child controls and places them inside a rectangle. A container owns its children through
 * raw pointers and deletes them on removal; changes to the list or the spacing ask for a new
 * layout through NeedUpdate. SetPos then takes off the inset and hands the rest to LayoutChildren,
 * which the layout classes replace: overlapping in the base, stacked along one axis, or one page
 * at a time. Visibility travels down the tree apart from layout, and the animated tabs reuse the
 * layout pass to slide a page in step by step.
 */
#include "platform/ui/Containers.h"

#include <glib.h>

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/PaintManager.h"

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  // The list is emptied before the deletes, so code run by a child's destructor finds no
  // half-deleted siblings in it.
  auto items = std::move(m_items);
  m_items.clear();
  for (auto* c : items) delete c;
}

void* CContainerUI::GetInterface(const CDuiString& name) {
  // The pointer travels as void*, so the caller must cast it to exactly the class that the name
  // stands for. Other names are passed up the class chain.
  return name == L"Container" ? this : CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  return index >= 0 && index < int(m_items.size()) ? m_items[index] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  return it == m_items.end() ? -1 : int(it - m_items.begin());
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, int(m_items.size())); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  // An index equal to the count appends. After a false return the control still belongs to the
  // caller; after true it belongs to the container.
  if (!control || index < 0 || index > int(m_items.size())) return false;
  m_items.insert(m_items.begin() + index, control);
  // The control gets its manager, parent and visibility before any widget is made for it. It is
  // realized here only when the container already has a host for child widgets.
  control->SetManager(m_manager, this);
  PropagateVisibility();
  if (ChildHost() && RealizesChild(index)) control->Realize(ChildHost());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  int index = GetItemIndex(control);
  // The control is deleted as well as taken out, so the caller's pointer is dead after a true
  // return.
  return index >= 0 && RemoveAt(index);
}

bool CContainerUI::RemoveAt(int index) {
  if (index < 0 || index >= int(m_items.size())) return false;
  CControlUI* control = m_items[index];
  m_items.erase(m_items.begin() + index);
  delete control;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  auto items = std::move(m_items);
  m_items.clear();
  for (auto* c : items) delete c;
  NeedUpdate();
}

void CContainerUI::SetInset(RECT rc) {
  m_inset = rc;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  m_childPadding = padding;
  NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() {
  // Created on first request, even if only to be hidden. The bar is kept outside m_items, so
  // layout and ForEach do not treat it as a child.
  if (!m_vScroll) {
    m_vScroll = std::make_unique<CScrollBarUI>();
    m_vScroll->SetOwner(this);
  }
  return m_vScroll.get();
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (auto* c : m_items) c->SetManager(manager, this);
}

void CContainerUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  RECT rc;
  // A rectangle that does not parse falls through to the base class, leaving the inset as it was.
  if (name == L"inset" && ParseRect(value, rc))
    SetInset(rc);
  else if (name == L"childpadding")
    SetChildPadding(ParseInt(value));
  else if (name == L"vscrollbar")
    GetVerticalScrollBar()->SetVisible(ParseBool(value));
  else
    CControlUI::SetAttribute(name, value);
}

void CContainerUI::PropagateVisibility() {
  // A child gets true only when this container is visible and shows that child. Child containers
  // repeat this from their own SetInternVisible, so one change reaches the whole subtree.
  for (int i = 0; i < int(m_items.size()); ++i)
    m_items[i]->SetInternVisible(IsVisible() && IsChildShown(i));
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  PropagateVisibility();
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  PropagateVisibility();
}

void CContainerUI::SetPos(RECT rc) {
  // Must come first: the inner rectangle is worked out from m_rcItem. At scale 1, an item of
  // 0,0,200,100 with inset 10,5,10,5 leaves 10,5,190,95 for the children.
  CControlUI::SetPos(rc);
  RECT inner{m_rcItem.left + Scale(m_inset.left), m_rcItem.top + Scale(m_inset.top),
             m_rcItem.right - Scale(m_inset.right), m_rcItem.bottom - Scale(m_inset.bottom)};
  LayoutChildren(inner);
}

void CContainerUI::PlaceFloat(CControlUI* child, const RECT& parentRect) {
  RECT pos = child->GetFloatPos();
  int left = parentRect.left + Scale(pos.left), top = parentRect.top + Scale(pos.top);
  // A fixed size wins over the one implied by the float rectangle. At scale 1, a float of
  // 10,20,110,60 in a parent at 100,100 lands on 110,120,210,160.
  int cx = child->GetFixedWidth() ? Scale(child->GetFixedWidth()) : Scale(pos.right - pos.left);
  int cy = child->GetFixedHeight() ? Scale(child->GetFixedHeight()) : Scale(pos.bottom - pos.top);
  // A reversed float rectangle gives an empty size, not a negative one.
  child->SetPos({left, top, left + std::max(0, cx), top + std::max(0, cy)});
}

void CContainerUI::LayoutChildren(RECT inner) {
  for (auto* c : m_items) {
    if (c->IsFloat()) {
      // Floats are placed against the whole item, so the inset does not move them.
      PlaceFloat(c, m_rcItem);
      continue;
    }
    RECT p = c->GetPadding();
    RECT rc{inner.left + Scale(p.left), inner.top + Scale(p.top), inner.right - Scale(p.right),
            inner.bottom - Scale(p.bottom)};
    // Children share the same area and may overlap. A fixed size is measured from the left or top
    // edge, so the right or bottom padding then has no effect.
    if (c->GetFixedWidth()) rc.right = rc.left + Scale(c->GetFixedWidth());
    if (c->GetFixedHeight()) rc.bottom = rc.top + Scale(c->GetFixedHeight());
    c->SetPos(rc);
  }
}

void CContainerUI::ForEach(const std::function<void(CControlUI*)>& visit) {
  visit(this);
  // Walks a copy, so visit may change this container's list. It must not delete a child whose turn
  // is still to come, as the copy would keep the dead pointer.
  for (auto* c : std::vector<CControlUI*>(m_items)) c->ForEach(visit);
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
  if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
  // Backwards, so where children overlap the later one is hit. A point inside the container but in
  // no child belongs to the container itself.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
  return this;
}

// ---- Vertical and horizontal ------------------------------------------------------------

void* CVerticalLayoutUI::GetInterface(const CDuiString& name) {
  return name == L"VerticalLayout" ? this : CContainerUI::GetInterface(name);
}

void* CHorizontalLayoutUI::GetInterface(const CDuiString& name) {
  return name == L"HorizontalLayout" ? this : CContainerUI::GetInterface(name);
}

namespace {

// One direction of a stacked layout: a child's sizes and padding along it.
struct Axis {
  // Picks height, top and bottom when true, width, left and right when false, so one stacking
  // routine serves both directions.
  bool vertical;
  Axis Across() const { return {!vertical}; }
  int Fixed(const CControlUI* c) const {
    return vertical ? c->GetFixedHeight() : c->GetFixedWidth();
  }
  int Min(const CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
  int Max(const CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
  int Before(const CControlUI* c) const {
    return vertical ? c->GetPadding().top : c->GetPadding().left;
  }
  int After(const CControlUI* c) const {
    return vertical ? c->GetPadding().bottom : c->GetPadding().right;
  }
  int Start(const RECT& r) const { return vertical ? r.top : r.left; }
  int Length(const RECT& r) const { return vertical ? r.Height() : r.Width(); }
};

// Shares out one axis: fixed sizes first, the rest evenly among the children without one.
template <class Fixed, class Before, class After, class MinMax>
std::vector<int> ShareAxis(const std::vector<CControlUI*>& kids, int available, int gap,
                           Fixed fixed, Before before, After after, MinMax clamp) {
  // First pass: adds up what is already spoken for. With 300 available, a gap of 10, one child
  // fixed at 100 and two without a size, used is 100 + 20 = 120 and the two get 90 each.
  int used = 0, autoCount = 0, count = 0;
  for (auto* c : kids) {
    if (c->IsFloat() || !c->IsOwnVisible()) continue;
    ++count;
    used += before(c) + after(c);
    if (fixed(c) > 0)
      used += fixed(c);
    else
      ++autoCount;
  }
  used += gap * std::max(0, count - 1);
  // When fixed sizes and padding need more than there is, the flexible children get 0 before
  // clamping.
  int rest = std::max(0, available - used);
  std::vector<int> sizes;
  int autoIndex = 0;
  for (auto* c : kids) {
    if (c->IsFloat() || !c->IsOwnVisible()) {
      // Skipped children still get an entry, because the caller reads sizes by the child's index
      // in m_items.
      sizes.push_back(0);
      continue;
    }
    int size = fixed(c);
    if (size <= 0) {
      size = rest / std::max(1, autoCount);
      // The last flexible child takes the rounding remainder: 100 among three gives 33, 33 and 34.
      if (++autoIndex == autoCount) size = rest - (rest / std::max(1, autoCount)) * (autoCount - 1);
    }
    // Limits apply after the sharing, so space that a clamped child gains or gives up is not
    // spread over the others and the total may differ from available.
    sizes.push_back(clamp(c, size));
  }
  return sizes;
}

}  // namespace

void CContainerUI::StackChildren(RECT inner, bool vertical) {
  const Axis along{vertical};
  const Axis across = along.Across();
  auto fit = [&](const Axis& axis, CControlUI* c, int v) {
    // std::clamp needs a lower bound no greater than the upper one; if a child's maximum is below
    // its minimum, the minimum wins.
    return std::clamp(v, Scale(axis.Min(c)), std::max(Scale(axis.Min(c)), Scale(axis.Max(c))));
  };
  const int gap = Scale(m_childPadding);
  auto sizes = ShareAxis(
      m_items, along.Length(inner), gap, [&](CControlUI* c) { return Scale(along.Fixed(c)); },
      [&](CControlUI* c) { return Scale(along.Before(c)); },
      [&](CControlUI* c) { return Scale(along.After(c)); },
      [&](CControlUI* c, int v) { return fit(along, c, v); });
  int pos = along.Start(inner);
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (c->IsFloat()) {
      PlaceFloat(c, m_rcItem);
      continue;
    }
    if (!c->IsOwnVisible()) continue;
    // Across the stack a child without a fixed size fills the inner area less its padding.
    int breadth = across.Fixed(c)
                      ? Scale(across.Fixed(c))
                      : across.Length(inner) - Scale(across.Before(c)) - Scale(across.After(c));
    breadth = fit(across, c, breadth);
    pos += Scale(along.Before(c));
    const int side = across.Start(inner) + Scale(across.Before(c));
    if (vertical)
      c->SetPos({side, pos, side + breadth, pos + sizes[i]});
    else
      c->SetPos({pos, side, pos + sizes[i], side + breadth});
    // Padding and gap add up. Without padding, sizes of 90 and a gap of 10 put the children at
    // 0-90 and 100-190.
    pos += sizes[i] + Scale(along.After(c)) + gap;
  }
}

void CVerticalLayoutUI::LayoutChildren(RECT inner) { StackChildren(inner, true); }

void CHorizontalLayoutUI::LayoutChildren(RECT inner) { StackChildren(inner, false); }

// ---- Tab layouts ------------------------------------------------------------------------

void* CTabLayoutUI::GetInterface(const CDuiString& name) {
  return name == L"TabLayout" ? this : CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
  bool ok = CContainerUI::Add(control);
  // The first selection waits until the wanted page exists: with m_initialSel at 2 nothing is
  // selected before the third page arrives. No notification is sent for it.
  if (ok && m_curSel < 0 && GetCount() > m_initialSel) m_curSel = m_initialSel;
  ShowOnlySelected();
  return ok;
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  bool ok = CContainerUI::AddAt(control, index);
  if (ok && m_curSel < 0 && GetCount() > m_initialSel) m_curSel = m_initialSel;
  ShowOnlySelected();
  return ok;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  bool ok = CContainerUI::Remove(control);
  // If the selection now points past the end, it moves to the new last page, or to -1 when no page
  // is left.
  if (m_curSel >= GetCount()) m_curSel = GetCount() - 1;
  ShowOnlySelected();
  return ok;
}

void CTabLayoutUI::RemoveAll() {
  CContainerUI::RemoveAll();
  // With nothing selected, the next pages added follow m_initialSel again.
  m_curSel = -1;
}

void CTabLayoutUI::ShowOnlySelected() {
  PropagateVisibility();
  CControlUI* page = GetItemAt(m_curSel);
  // A page's widgets are made the first time it is selected while a host exists, and are kept
  // afterwards. With no selection GetItemAt gives null and nothing is realized.
  if (page && ChildHost() && !page->GetWidget()) {
    page->Realize(ChildHost());
    NeedUpdate();  // places the new widgets
  }
}

void CTabLayoutUI::SetInternVisible(bool visible) { CContainerUI::SetInternVisible(visible); }

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // Choosing the current page again succeeds without a notification.
  if (index == m_curSel) return true;
  int old = m_curSel;
  m_curSel = index;
  ShowOnlySelected();
  NeedUpdate();
  // Sent last, so a handler already finds the new page selected. The old index is -1 when nothing
  // was selected before.
  Notify(DUI_MSGTYPE_TABSELECT, WPARAM(index), LPARAM(old));
  return true;
}

void CTabLayoutUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"selectedid") {
    // The attribute may be set before any page is added; the value is then kept for Add and AddAt
    // to apply.
    m_initialSel = std::max(0, ParseInt(value));
    if (m_initialSel < GetCount()) {
      m_curSel = m_initialSel;
      ShowOnlySelected();
    }
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CTabLayoutUI::LayoutChildren(RECT inner) {
  // Hidden pages are placed too. Fixed sizes and floats are not considered here: a page fills the
  // area less its padding.
  for (auto* c : m_items) {
    RECT p = c->GetPadding();
    c->SetPos({inner.left + Scale(p.left), inner.top + Scale(p.top), inner.right - Scale(p.right),
               inner.bottom - Scale(p.bottom)});
  }
}

CAnimationTabLayoutUI::~CAnimationTabLayoutUI() {
  // The timer holds a plain pointer to this object and must not fire after it is gone.
  if (m_timer) g_source_remove(m_timer);
}

void* CAnimationTabLayoutUI::GetInterface(const CDuiString& name) {
  return name == L"AnimationTabLayout" ? this : CTabLayoutUI::GetInterface(name);
}

void CAnimationTabLayoutUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"animation_frames" || name == L"frames")
    m_frames = std::max(1, ParseInt(value, 10));
  else if (name == L"animation_elapse" || name == L"elapse")
    m_elapse = std::max(1, ParseInt(value, 15));
  else
    CTabLayoutUI::SetAttribute(name, value);
}

bool CAnimationTabLayoutUI::SelectItem(int index) {
  // Read before the base call, which overwrites m_curSel.
  int old = m_curSel;
  if (!CTabLayoutUI::SelectItem(index)) return false;
  if (old == index || !GetWidget()) return true;  // no screen: the page is there at once
  // A later page comes in from the right, an earlier one from the left.
  m_direction = index > old ? 1 : -1;
  m_step = m_frames;
  // A selection made during a slide restarts the step count on the running timer, so there is
  // never a second one.
  if (!m_timer)
    m_timer = g_timeout_add(guint(m_elapse), reinterpret_cast<GSourceFunc>(&OnFrame), this);
  return true;
}

int CAnimationTabLayoutUI::OnFrame(void* data) {
  auto* self = static_cast<CAnimationTabLayoutUI*>(data);
  if (--self->m_step <= 0) {
    self->m_step = 0;
    // Returning G_SOURCE_REMOVE ends the source, so its id must be forgotten: the destructor would
    // otherwise remove a dead id, and SelectItem would not start the next slide.
    self->m_timer = 0;
    self->NeedUpdate();
    return G_SOURCE_REMOVE;
  }
  self->NeedUpdate();
  return G_SOURCE_CONTINUE;
}

void CAnimationTabLayoutUI::LayoutChildren(RECT inner) {
  // The base places the pages at rest first, so the offset is applied to a fresh position and does
  // not build up from frame to frame.
  CTabLayoutUI::LayoutChildren(inner);
  CControlUI* page = GetItemAt(m_curSel);
  if (!page || m_step <= 0) return;
  // Shrinks to 0 as m_step counts down. With a width of 300 and 10 frames, step 9 gives 270 and
  // step 1 gives 30. Multiplying before dividing keeps the integer result from collapsing to 0.
  int offset = inner.Width() * m_step / m_frames * m_direction;
  RECT rc = page->GetPos();
  page->SetPos({rc.left + offset, rc.top, rc.right + offset, rc.bottom});
}
