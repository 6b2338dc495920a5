#pragma once
// The program's own modal message box (layout "dlg_message.xml") and the functions that show it.
// A box asked for on a worker thread runs on the UI thread while the worker waits for its result.
#include <string>

#include "app/LangMessage.h"
#include "app/MessageDlgPlan.h"
#include "platform/ui/WindowImplBase.h"

class CMessageDlg : public WindowImplBase {
 public:
  // Button texts may be set until the box is shown; empty keeps the layout's text, and an empty
  // left text leaves the left button hidden.
  CMessageDlg(const std::wstring& text, const std::wstring& caption, UINT flags, bool html = false);
  ~CMessageDlg() override;

  LPCTSTR GetWindowClassName() const override { return L"QelATConvertDialogClass"; }
  UINT GetClassStyle() const override { return 0x80B; }
  void OnFinalMessage(HWND hwnd) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"dlg_message.xml"; }
  void Init() override;
  void Notify(TNotifyUI& msg) override;

  void SetYesText(const std::wstring& text) { m_yesText = text; }
  void SetCloseText(const std::wstring& text) { m_closeText = text; }
  void SetLeftText(const std::wstring& text) { m_leftText = text; }
  // 7 until a button sets it.
  int GetResult() const { return m_result; }

  // Creates the window over the owner, centres it, runs it modally and returns the result.
  // Any thread: the box itself always runs on the UI thread.
  int Run(HWND owner);

 private:
  void ApplyTexts();
  CControlUI* FindBottomCloseButton();

  int m_result = MSGDLG_RESULT_CLOSE;
  std::wstring m_text;
  std::wstring m_caption;
  std::wstring m_yesText;
  std::wstring m_closeText;
  std::wstring m_leftText;
  UINT m_flags = 0;
  bool m_html = false;
};

// Shows text and caption (an empty caption keeps the box's default one) with icon and button
// flags; empty button texts keep the layout's. Returns 7 (close), 6 (Yes) or 12 (left button).
int ShowMessageDlg(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags,
                   const std::wstring& yesText = {}, const std::wstring& closeText = {});

// The "Message" stream's text of the key (the fallback when it has none) under its "Title".
int ShowLangMessage(const std::wstring& key, HWND owner, UINT flags,
                    const std::wstring& fallback = {}, const std::wstring& yesText = {},
                    const std::wstring& closeText = {});

// The same with the text used as a printf format for one argument, a number or a text. A text
// whose conversions do not fit the argument is shown as it stands.
template <class Arg>
int ShowLangMessageFormat(const std::wstring& key, const Arg& arg, HWND owner, UINT flags,
                          const std::wstring& fallback = {}) {
  LangMessageTexts texts = FormatLangMessageTexts(key, arg, fallback);
  return ShowMessageDlg(owner, texts.text, texts.caption, flags);
}
