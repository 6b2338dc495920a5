/*
 * Keeps a control's state apart from its native widget and parses the attribute text that sets it.
 * Setters store the value first, then push it to the widget through SyncWidget or ask the manager
 * for a new layout through NeedParentUpdate; SetVisible does both. Either path does nothing when
 * there is no widget or manager yet, so a tree can be configured before its window is shown.
 * ApplyAttributeList splits a list into pairs and passes each to the virtual SetAttribute, which
 * routes it to a setter.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <cwctype>

#include "platform/ui/ImageString.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WindowWnd.h"

// Reads the leading decimal number and ignores what follows it, so "12,7" gives 12; the fallback
// is returned only when the text does not begin with a number.
int ParseInt(const CDuiString& text, int fallback) {
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  long v = wcstol(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : int(v);
}

bool ParseBool(const CDuiString& text) { return text == L"true" || text == L"1"; }

// Writes out only on success. Up to six digits get an alpha of FF ("#336699" gives 0xFF336699);
// seven or eight keep the alpha they were written with.
bool ParseColour(const CDuiString& text, DWORD& out) {
  std::wstring t = text;
  if (t.rfind(L"#", 0) == 0)
    t.erase(0, 1);
  else if (t.rfind(L"0x", 0) == 0 || t.rfind(L"0X", 0) == 0)
    t.erase(0, 2);
  if (t.empty() || t.size() > 8) return false;
  // wcstoul would stop quietly at the first bad character and read "12zz" as 0x12, so the digits
  // are checked beforehand.
  for (wchar_t c : t)
    if (!iswxdigit(c)) return false;
  DWORD v = DWORD(wcstoul(t.c_str(), nullptr, 16));
  if (t.size() <= 6) v |= 0xFF000000u;
  out = v;
  return true;
}

CControlUI::CControlUI() : m_lifeToken(std::make_shared<int>(0)) {}

CControlUI::~CControlUI() {
  // The manager is told while the control's fields are still intact; only then does the widget go.
  if (m_manager) m_manager->ControlDeleted(this);
  Unrealize();
}

void* CControlUI::GetInterface(const CDuiString& name) {
  return name == L"Control" ? this : nullptr;
}

void CControlUI::SetName(const CDuiString& name) {
  m_name = name;
  SyncWidget();
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  m_manager = manager;
  m_parent = parent;
}

void CControlUI::SetText(const CDuiString& text) {
  if (m_text == text) return;
  m_text = text;
  SyncWidget();
}

void CControlUI::SetToolTip(const CDuiString& text) {
  m_toolTip = text;
  SyncWidget();
}

bool CControlUI::IsToolTipHushed() const {
  return m_toolTipHushed || (m_toolTipPopupShown && m_toolTipPopupShown());
}

void CControlUI::SetToolTipPopup(HWND popup) {
  // Handles are never reused: a pop-up that is gone hushes nothing.
  SetToolTipPopupShown([popup] {
    // The handle is looked up again at each query, so the closure never holds a pointer to a
    // window that may be gone.
    const CWindowWnd* window = CWindowWnd::FromHandle(popup);
    return window && window->IsVisible();
  });
}

void CControlUI::SetVisible(bool visible) {
  if (m_visible == visible) return;
  m_visible = visible;
  NeedParentUpdate();
  SyncWidget();
}

// Unlike SetVisible, this requests no new layout; it only refreshes the widget.
void CControlUI::SetInternVisible(bool visible) {
  if (m_internVisible == visible) return;
  m_internVisible = visible;
  SyncWidget();
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  SyncWidget();
}

void CControlUI::SetFocus() {
  if (m_manager) m_manager->SetFocus(this);
}

void CControlUI::SetBkImage(const CDuiString& image) {
  if (m_bkImage == image) return;
  m_bkImage = image;
  SyncWidget();
}

void CControlUI::SetBkColor(DWORD colour) {
  m_bkColor = colour;
  SyncWidget();
}

void CControlUI::SetBorderColor(DWORD colour) {
  m_borderColor = colour;
  SyncWidget();
}

void CControlUI::SetPos(RECT rc) {
  // An inverted rectangle collapses to its left or top edge: left 50 and right 20 become 50 and
  // 50, so no negative size is stored.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  m_rcItem = rc;
}

void CControlUI::SetFixedWidth(int cx) {
  // A negative size is ignored here, whereas the minimum and maximum setters raise it to 0.
  if (cx < 0 || m_fixedWidth == cx) return;
  m_fixedWidth = cx;
  NeedParentUpdate();
}
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || m_fixedHeight == cy) return;
  m_fixedHeight = cy;
  NeedParentUpdate();
}
void CControlUI::SetMinWidth(int cx) {
  m_minWidth = std::max(0, cx);
  NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int cx) {
  m_maxWidth = std::max(0, cx);
  NeedParentUpdate();
}
void CControlUI::SetMinHeight(int cy) {
  m_minHeight = std::max(0, cy);
  NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int cy) {
  m_maxHeight = std::max(0, cy);
  NeedParentUpdate();
}
void CControlUI::SetPadding(RECT rc) {
  m_padding = rc;
  NeedParentUpdate();
}
void CControlUI::SetFloat(bool isFloat) {
  m_float = isFloat;
  NeedParentUpdate();
}
void CControlUI::SetFloatPos(RECT pos) {
  m_floatPos = pos;
  m_float = true;
  NeedParentUpdate();
}

int CControlUI::Scale(int v) const { return m_manager ? m_manager->ScaleValue(v) : v; }

void CControlUI::NeedUpdate() {
  if (m_manager) m_manager->NeedUpdate();
}
void CControlUI::NeedParentUpdate() { NeedUpdate(); }

void CControlUI::Notify(const CDuiString& type, WPARAM wParam, LPARAM lParam) {
  if (m_manager) m_manager->SendNotify(this, type, wParam, lParam);
}

bool CControlUI::Activate() {
  if (!IsVisible() || !IsEnabled()) return false;
  Notify(DUI_MSGTYPE_CLICK);
  return true;
}

void CControlUI::ForEach(const std::function<void(CControlUI*)>& visit) { visit(this); }

CControlUI* CControlUI::FindControlAt(POINT pt) {
  return IsVisible() && PtInRect(m_rcItem, pt) ? this : nullptr;
}

void CControlUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  RECT rc;
  DWORD colour;
  if (name == L"name")
    SetName(value);
  else if (name == L"text")
    SetText(value);
  else if (name == L"tooltip")
    SetToolTip(value);
  else if (name == L"userdata")
    SetUserData(value);
  else if (name == L"visible")
    SetVisible(ParseBool(value));
  else if (name == L"enabled")
    SetEnabled(ParseBool(value));
  else if (name == L"bkimage")
    SetBkImage(value);
  else if (name == L"bkcolor" && ParseColour(value, colour))
    SetBkColor(colour);
  else if (name == L"bordercolor" && ParseColour(value, colour))
    SetBorderColor(colour);
  else if (name == L"bordersize")
    m_borderSize = ParseInt(value);
  else if (name == L"borderround" && value.find(L',') != std::wstring::npos) {
    m_borderRound.cx = ParseInt(value);
    // ParseInt stops at the comma, so "4,6" gives cx 4 above and cy 6 here.
    m_borderRound.cy = ParseInt(value.substr(value.find(L',') + 1));
  } else if (name == L"width")
    SetFixedWidth(ParseInt(value));
  else if (name == L"height")
    SetFixedHeight(ParseInt(value));
  else if (name == L"minwidth")
    SetMinWidth(ParseInt(value));
  else if (name == L"maxwidth")
    SetMaxWidth(ParseInt(value));
  else if (name == L"minheight")
    SetMinHeight(ParseInt(value));
  else if (name == L"maxheight")
    SetMaxHeight(ParseInt(value));
  else if (name == L"padding" && ParseRect(value, rc))
    SetPadding(rc);
  else if (name == L"float")
    SetFloat(ParseBool(value));
  else if (name == L"pos" && ParseRect(value, rc)) {
    m_floatPos = rc;
    // The rectangle supplies a size only where none is set: left 10 and right 110 give a width of
    // 100, but an earlier non-zero width stays.
    if (m_fixedWidth == 0 && rc.right > rc.left) m_fixedWidth = rc.right - rc.left;
    if (m_fixedHeight == 0 && rc.bottom > rc.top) m_fixedHeight = rc.bottom - rc.top;
  }
}

// Applies the pairs from left to right and stops at the first one lacking an equals sign or either
// quote; pairs before it stay applied.
void CControlUI::ApplyAttributeList(const CDuiString& list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && iswspace(list[i])) ++i;
    size_t eq = list.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring key = list.substr(i, eq - i);
    while (!key.empty() && iswspace(key.back())) key.pop_back();
    size_t q = list.find_first_of(L"\"", eq);
    if (q == std::wstring::npos) break;
    size_t qe = list.find(L'"', q + 1);
    if (qe == std::wstring::npos) break;
    SetAttribute(key, list.substr(q + 1, qe - q - 1));
    i = qe + 1;
  }
}
