#include "app/MessageDlg.h"

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/DPI.h"

namespace {
constexpr int kTextSlack = 4;         // pixels between the measured and the drawn text height
constexpr int kMaxExtraHeight = 400;  // the box grows at most this much for a long text
}  // namespace

CMessageDlg::CMessageDlg(const std::wstring& text, const std::wstring& caption, UINT flags,
                         bool html)
    : m_text(text), m_caption(caption), m_flags(flags), m_html(html) {}

CMessageDlg::~CMessageDlg() = default;

void CMessageDlg::OnFinalMessage(HWND hwnd) { WindowImplBase::OnFinalMessage(hwnd); }

LRESULT CMessageDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  DestroyWindow();
  bHandled = TRUE;
  return 0;
}

void CMessageDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const int result = MessageDlgResultForButton(msg.pSender->GetName());
  if (!result) return;
  m_result = result;
  Close(UINT(result));
}

// A text longer than the layout's text area makes the box taller (the buttons stay at the
// bottom), so no part of the message is cut off.
void CMessageDlg::Init() {
  auto* context = FindControl<CLabelUI>(L"context");
  if (!context || !context->IsFloat() || m_html || m_text.empty()) return;
  RECT area = context->GetFloatPos();
  CDPI* dpi = m_pm.GetDPIObj();
  const int wrapWidth = m_pm.ScaleValue(area.Width());
  int needed = m_pm.MeasureText(context->GetFont(), m_text, wrapWidth).cy;
  if (dpi) needed = dpi->ScaleBack(needed);
  const int extra = std::min(needed + kTextSlack - area.Height(), kMaxExtraHeight);
  if (extra <= 0) return;
  area.bottom += extra;
  context->SetFloatPos(area);
  if (context->GetFixedHeight()) context->SetFixedHeight(area.Height());
  const SIZE size = m_pm.GetInitSize();
  m_pm.SetInitSize(size.cx, size.cy + extra);
}

CDuiString CMessageDlg::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin/"; }

void CMessageDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) ApplyTexts();
  WindowImplBase::Notify(msg);
}

// The layout has two controls named "btnClose": the caption's close box and the bottom button.
// Texts belong on the bottom one, the last in tree order.
CControlUI* CMessageDlg::FindBottomCloseButton() {
  CControlUI* last = nullptr;
  if (CControlUI* root = m_pm.GetRoot())
    root->ForEach([&](CControlUI* c) {
      if (c->GetName() == L"btnClose") last = c;
    });
  return last;
}

void CMessageDlg::ApplyTexts() {
  if (!m_caption.empty()) SetDlgItemTextW(L"caption", m_caption);
  if (auto* context = FindControl<CLabelUI>(L"context")) {
    context->SetShowHtml(m_html);
    context->SetText(m_text);
  }
  ShowWindow(MessageDlgIconName(m_flags), true);

  CControlUI* yes = FindControl(L"btnYes");
  CControlUI* close = FindBottomCloseButton();
  if (yes && close) {
    MessageDlgButtons plan = PlanMessageDlgButtons(m_flags, m_yesText, m_closeText, m_leftText,
                                                   yes->GetText(), close->GetText());
    yes->SetVisible(plan.yesVisible);
    yes->SetText(plan.yesText);
    close->SetText(plan.closeText);
  }
  if (!m_leftText.empty()) {
    if (CControlUI* left = FindControl(L"btnLeft")) {
      left->SetText(m_leftText);
      left->SetVisible(true);
    }
  }
}

int CMessageDlg::Run(HWND owner) {
  if (!IsUiThread()) {
    int result = MSGDLG_RESULT_CLOSE;
    RunOnUiThread([&] { result = Run(owner); });
    return result;
  }
  if (!Create(owner, L"", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0)) return m_result;
  CenterWindow();
  ShowModal();
  return m_result;
}

int ShowMessageDlg(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags,
                   const std::wstring& yesText, const std::wstring& closeText) {
  if (!IsUiThread()) {  // the box is made, shown and torn down where its widgets live
    int result = MSGDLG_RESULT_CLOSE;
    RunOnUiThread(
        [&] { result = ShowMessageDlg(owner, text, caption, flags, yesText, closeText); });
    return result;
  }
  CMessageDlg box(text, caption, flags, false);
  box.SetYesText(yesText);
  box.SetCloseText(closeText);
  return box.Run(owner);
}

int ShowLangMessage(const std::wstring& key, HWND owner, UINT flags, const std::wstring& fallback,
                    const std::wstring& yesText, const std::wstring& closeText) {
  LangMessageTexts texts = LoadLangMessageTexts(key, fallback);
  return ShowMessageDlg(owner, texts.text, texts.caption, flags, yesText, closeText);
}
