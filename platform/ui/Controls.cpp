/*
 * Implements the behaviour behind a set of text-based controls and a scroll bar: each stores its
 * own properties, and after most changes calls SyncWidget to carry the new state to the widget.
 * Markup attributes arrive as strings in SetAttribute, which handles the names its class knows and
 * passes the rest up the inheritance chain; GetInterface answers type queries along the same
 * chain. Option groups are found by walking the control tree from the manager's root. Text in
 * edits flows both ways, with a flag that keeps the control's own update from echoing back. The
 * scroll bar reports changes to its owner instead.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/ui/ImageString.h"
#include "platform/ui/PaintManager.h"

// ---- Label, text ------------------------------------------------------------------------

void* CLabelUI::GetInterface(const CDuiString& name) {
  // The void pointer holds the address as this exact class, so a caller must cast the result back
  // to the class whose name it asked for.
  return name == L"Label" ? this : CControlUI::GetInterface(name);
}

void CLabelUI::SetText(const CDuiString& text) { CControlUI::SetText(text); }

void CLabelUI::SetPos(RECT rc) {
  // Compared before the base call, while m_rcItem still holds the old rectangle.
  bool heightChanged = rc.Height() != m_rcItem.Height();
  CControlUI::SetPos(rc);
  if (heightChanged && IsMultiLine()) SyncWidget();  // the number of lines shown follows the height
}

void CLabelUI::SetFont(int id) {
  m_font = id;
  SyncWidget();
}
void CLabelUI::SetTextColor(DWORD colour) {
  m_textColor = colour;
  SyncWidget();
}
void CLabelUI::SetTextStyle(unsigned style) {
  m_textStyle = style;
  SyncWidget();
}
void CLabelUI::SetTextPadding(RECT rc) {
  m_textPadding = rc;
  SyncWidget();
}
void CLabelUI::SetShowHtml(bool show) {
  m_showHtml = show;
  SyncWidget();
}

// A colour or rectangle that fails to parse makes its condition false, so the attribute falls
// through to the base class and the current value stays.
void CLabelUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  DWORD colour;
  RECT rc;
  if (name == L"font")
    SetFont(ParseInt(value, -1));
  else if (name == L"textcolor" && ParseColour(value, colour))
    SetTextColor(colour);
  else if (name == L"disabledtextcolor" && ParseColour(value, colour))
    m_disabledTextColor = colour;
  else if (name == L"textpadding" && ParseRect(value, rc))
    SetTextPadding(rc);
  else if (name == L"showhtml")
    SetShowHtml(ParseBool(value));
  else if (name == L"align") {
    // Both bits are cleared first because DT_LEFT is zero: "left", or any value without "center"
    // or "right", ends up left-aligned.
    m_textStyle &= ~unsigned(DT_CENTER | DT_RIGHT);
    if (value.find(L"center") != std::wstring::npos) m_textStyle |= DT_CENTER;
    if (value.find(L"right") != std::wstring::npos) m_textStyle |= DT_RIGHT;
    SyncWidget();
  } else if (name == L"valign") {
    // DT_TOP is zero as well, so a value naming neither centre nor bottom means top.
    m_textStyle &= ~unsigned(DT_VCENTER | DT_BOTTOM);
    if (value.find(L"center") != std::wstring::npos || value.find(L"vcenter") != std::wstring::npos)
      m_textStyle |= DT_VCENTER;
    if (value.find(L"bottom") != std::wstring::npos) m_textStyle |= DT_BOTTOM;
    SyncWidget();
  } else if (name == L"endellipsis") {
    if (ParseBool(value))
      m_textStyle |= DT_END_ELLIPSIS;
    else
      m_textStyle &= ~unsigned(DT_END_ELLIPSIS);
    SyncWidget();
  } else if (name == L"wordbreak" || name == L"multiline") {
    if (ParseBool(value)) {
      // DT_SINGLELINE has to go, since DrawText breaks lines only without it.
      m_textStyle &= ~unsigned(DT_SINGLELINE);
      m_textStyle |= DT_WORDBREAK;
    } else {
      m_textStyle |= DT_SINGLELINE;
    }
    SyncWidget();
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

CTextUI::CTextUI() { m_textStyle = DT_WORDBREAK; }

void* CTextUI::GetInterface(const CDuiString& name) {
  return name == L"Text" ? this : CLabelUI::GetInterface(name);
}

// ---- Button, option ---------------------------------------------------------------------

CButtonUI::CButtonUI() { m_textStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

void* CButtonUI::GetInterface(const CDuiString& name) {
  return name == L"Button" ? this : CLabelUI::GetInterface(name);
}

void CButtonUI::SetNormalImage(const CDuiString& image) {
  m_normalImage = image;
  SyncWidget();
}
void CButtonUI::SetHotImage(const CDuiString& image) {
  m_hotImage = image;
  SyncWidget();
}
void CButtonUI::SetPushedImage(const CDuiString& image) {
  m_pushedImage = image;
  SyncWidget();
}
void CButtonUI::SetDisabledImage(const CDuiString& image) {
  m_disabledImage = image;
  SyncWidget();
}

// Picks the most specific image that is set, falling back step by step. With only normal and hot
// images set, a pushed button shows the hot image even when hot is false; a disabled button
// without its own image goes through the same tests as an enabled one.
const CDuiString& CButtonUI::ImageForState(bool hot, bool pushed) const {
  if (!m_enabled && !m_disabledImage.empty()) return m_disabledImage;
  if (pushed && !m_pushedImage.empty()) return m_pushedImage;
  if ((hot || pushed) && !m_hotImage.empty()) return m_hotImage;
  return m_normalImage;
}

void CButtonUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  DWORD colour;
  if (name == L"normalimage")
    SetNormalImage(value);
  else if (name == L"hotimage")
    SetHotImage(value);
  else if (name == L"pushedimage")
    SetPushedImage(value);
  else if (name == L"disabledimage")
    SetDisabledImage(value);
  else if (name == L"foreimage")
    m_foreImage = value;
  else if (name == L"hottextcolor" && ParseColour(value, colour))
    m_hotTextColor = colour;
  else if (name == L"pushedtextcolor" && ParseColour(value, colour))
    m_pushedTextColor = colour;
  else
    CLabelUI::SetAttribute(name, value);
}

bool CButtonUI::Activate() { return CControlUI::Activate(); }

COptionUI::~COptionUI() = default;

void* COptionUI::GetInterface(const CDuiString& name) {
  return name == L"Option" ? this : CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CButtonUI::SetManager(manager, parent);
}

void COptionUI::SetGroup(const CDuiString& group) { m_group = group; }

void COptionUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"group")
    SetGroup(value);
  else if (name == L"selected")
    Selected(ParseBool(value), false);
  else if (name == L"selectedimage")
    m_selectedImage = value;
  else if (name == L"selectedhotimage")
    m_selectedHotImage = value;
  else
    CButtonUI::SetAttribute(name, value);
}

// Changes the state and, when selecting within a group, deselects the other members. Without a
// group, a manager or a root only this option changes, so selecting before the control is attached
// leaves its siblings alone.
void COptionUI::Selected(bool selected, bool triggerEvent) {
  // Ends repeated calls without a sync or an event.
  if (m_selected == selected) return;
  m_selected = selected;
  if (selected && !m_group.empty() && m_manager && m_manager->GetRoot()) {
    m_manager->GetRoot()->ForEach([&](CControlUI* c) {
      auto* other = static_cast<COptionUI*>(c->GetInterface(L"Option"));
      // The nested call passes false, so it skips the group walk and cannot recurse further. The
      // options losing the selection send their events before the one gaining it.
      if (other && other != this && other->m_group == m_group) other->Selected(false, triggerEvent);
    });
  }
  SyncWidget();
  if (triggerEvent) Notify(DUI_MSGTYPE_SELECTCHANGED);
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;  // the click comes before the state changes
  // A grouped option can only be switched on by a click: clicking the selected one again changes
  // nothing. An ungrouped option toggles like a check box.
  if (!m_group.empty())
    Selected(true);
  else
    Selected(!m_selected);
  return true;
}

// ---- Progress, scroll bar -----------------------------------------------------------------

void* CProgressUI::GetInterface(const CDuiString& name) {
  return name == L"Progress" ? this : CLabelUI::GetInterface(name);
}

void CProgressUI::SetValue(int value) {
  // std::clamp requires the lower bound not to exceed the upper one, hence the max: with m_min 50
  // and m_max 20, a value of 30 becomes 50.
  m_value = std::clamp(value, m_min, std::max(m_min, m_max));
  SyncWidget();
}
void CProgressUI::SetMinValue(int v) {
  m_min = v;
  // Clamps the stored value to the new range and syncs. A value already cut is not restored: 150
  // set against a maximum of 100 stays 100 when the maximum later rises to 200, so set the range
  // before the value.
  SetValue(m_value);
}
void CProgressUI::SetMaxValue(int v) {
  m_max = v;
  SetValue(m_value);
}
void CProgressUI::SetForeImage(const CDuiString& image) {
  m_foreImage = image;
  SyncWidget();
}

void CProgressUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"min")
    SetMinValue(ParseInt(value));
  else if (name == L"max")
    SetMaxValue(ParseInt(value, 100));
  else if (name == L"value")
    SetValue(ParseInt(value));
  else if (name == L"foreimage")
    SetForeImage(value);
  else
    CLabelUI::SetAttribute(name, value);
}

void* CScrollBarUI::GetInterface(const CDuiString& name) {
  return name == L"ScrollBar" ? this : CControlUI::GetInterface(name);
}

void CScrollBarUI::Changed() {
  // Without an owner the change is only stored.
  if (m_owner) m_owner->NeedUpdate();
}
void CScrollBarUI::SetShowButton1(bool show) {
  m_showButton1 = show;
  Changed();
}
void CScrollBarUI::SetShowButton2(bool show) {
  m_showButton2 = show;
  Changed();
}
void CScrollBarUI::SetThumbNormalImage(const CDuiString& image) {
  m_thumbNormal = image;
  Changed();
}
void CScrollBarUI::SetThumbHotImage(const CDuiString& image) {
  m_thumbHot = image;
  Changed();
}
void CScrollBarUI::SetThumbPushedImage(const CDuiString& image) {
  m_thumbPushed = image;
  Changed();
}

void CScrollBarUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"showbutton1")
    SetShowButton1(ParseBool(value));
  else if (name == L"showbutton2")
    SetShowButton2(ParseBool(value));
  else if (name == L"thumbnormalimage")
    SetThumbNormalImage(value);
  else if (name == L"thumbhotimage")
    SetThumbHotImage(value);
  else if (name == L"thumbpushedimage")
    SetThumbPushedImage(value);
  else
    CControlUI::SetAttribute(name, value);
}

// ---- Edit, rich edit ----------------------------------------------------------------------

void* CEditUI::GetInterface(const CDuiString& name) {
  return name == L"Edit" ? this : CLabelUI::GetInterface(name);
}

void CEditUI::SetText(const CDuiString& text) {
  // The limit counts wchar_t units and applies when positive: with m_maxChar 5, "abcdefg" is
  // stored as "abcde". Rich edits are exempt.
  CDuiString t = m_maxChar > 0 && int(text.size()) > m_maxChar && !GetInterface(L"RichEdit")
                     ? text.substr(0, m_maxChar)
                     : text;
  // Compared after the cut, so text that shortens to the current content raises no event.
  if (t == m_text) return;
  m_text = t;
  // While set, OnWidgetTextChanged ignores reports caused by this sync, so one call gives one
  // notification. It is cleared before Notify so that handlers run with normal reporting.
  m_syncing = true;
  SyncWidget();
  m_syncing = false;
  Notify(DUI_MSGTYPE_TEXTCHANGED);
}

// Takes over text coming from the widget. There is no SyncWidget here because the widget already
// shows it.
void CEditUI::OnWidgetTextChanged(const CDuiString& text) {
  if (m_syncing || text == m_text) return;
  m_text = text;
  Notify(DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetReadOnly(bool readOnly) {
  m_readOnly = readOnly;
  SyncWidget();
}
void CEditUI::SetMaxChar(int max) {
  // Does not itself shorten text already stored; the limit acts on the next SetText.
  m_maxChar = max;
  SyncWidget();
}

void CEditUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == L"readonly")
    SetReadOnly(ParseBool(value));
  else if (name == L"maxchar")
    SetMaxChar(ParseInt(value, 255));
  else if (name == L"password") {
    m_password = ParseBool(value);
    SyncWidget();
  } else if (name == L"numberonly") {
    m_numberOnly = ParseBool(value);
    SyncWidget();
  } else if (name == L"prompttext") {
    m_promptText = value;
    SyncWidget();
  } else
    CLabelUI::SetAttribute(name, value);
}

CRichEditUI::CRichEditUI() {
  m_maxChar = 0;
  m_textStyle = DT_WORDBREAK;
  // Scroll bar changes now request an update of this control.
  m_vScroll.SetOwner(this);
}

void* CRichEditUI::GetInterface(const CDuiString& name) {
  return name == L"RichEdit" ? this : CEditUI::GetInterface(name);
}

CScrollBarUI* CRichEditUI::GetVerticalScrollBar() { return &m_vScroll; }

namespace {
// Accepts \n, \r and \r\n as breaks. "a\r\nb\n" gives (0,1), (3,1) and (5,0): a trailing break
// opens an empty last line.
std::vector<std::pair<size_t, size_t>> SplitLines(const std::wstring& text) {
  std::vector<std::pair<size_t, size_t>> lines;  // start, length without the break
  size_t start = 0;
  // Runs one step past the end so the last line is added too; empty text therefore counts as one
  // line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == L'\n' || text[i] == L'\r') {
      lines.emplace_back(start, i - start);
      // Skips the \n of a \r\n pair, which would otherwise add an empty line.
      if (i < text.size() && text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}
}  // namespace

int CRichEditUI::GetLineCount() const { return int(SplitLines(m_text).size()); }

// Splits the whole text on each call, which matters when looping over many lines. An index out of
// range gives an empty string.
CDuiString CRichEditUI::GetLine(int index, int maxChars) const {
  auto lines = SplitLines(m_text);
  if (index < 0 || index >= int(lines.size())) return L"";
  auto [start, length] = lines[index];
  // A negative maxChars counts as zero. For an empty last line start equals the text size, which
  // substr accepts.
  return m_text.substr(start, std::min<size_t>(length, size_t(std::max(0, maxChars))));
}

// Replaces the whole text through SetText, so appending syncs and notifies like any other change,
// and appending nothing does neither.
void CRichEditUI::AppendText(const CDuiString& text) { SetText(m_text + text); }
