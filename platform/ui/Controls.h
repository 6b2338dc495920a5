#pragma once
// Leaf controls: label, text, button, option, progress, scroll bar settings, edit, rich edit.
#include "platform/ui/Control.h"

enum TextAlign : unsigned {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_SINGLELINE = 0x20,
  DT_END_ELLIPSIS = 0x8000,
  DT_WORDBREAK = 0x10
};

class CLabelUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"LabelUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetText(const CDuiString& text) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void SetPos(RECT rc) override;

  int GetFont() const { return m_font; }
  void SetFont(int id);
  DWORD GetTextColor() const { return m_textColor; }
  void SetTextColor(DWORD colour);
  DWORD GetDisabledTextColor() const { return m_disabledTextColor; }
  unsigned GetTextStyle() const { return m_textStyle; }
  void SetTextStyle(unsigned style);
  RECT GetTextPadding() const { return m_textPadding; }
  void SetTextPadding(RECT rc);
  bool IsShowHtml() const { return m_showHtml; }
  void SetShowHtml(bool show = true);
  bool IsMultiLine() const { return (m_textStyle & DT_SINGLELINE) == 0; }

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  int m_font = -1;
  DWORD m_textColor = 0, m_disabledTextColor = 0;
  unsigned m_textStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_textPadding;
  bool m_showHtml = false;
};

// Multi-line text, word-wrapped; with showhtml the text markup (TextMarkup.h).
class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override { return L"TextUI"; }
  void* GetInterface(const CDuiString& name) override;
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override { return L"ButtonUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  bool Activate() override;

  const CDuiString& GetNormalImage() const { return m_normalImage; }
  void SetNormalImage(const CDuiString& image);
  const CDuiString& GetHotImage() const { return m_hotImage; }
  void SetHotImage(const CDuiString& image);
  const CDuiString& GetPushedImage() const { return m_pushedImage; }
  void SetPushedImage(const CDuiString& image);
  const CDuiString& GetDisabledImage() const { return m_disabledImage; }
  void SetDisabledImage(const CDuiString& image);
  DWORD GetHotTextColor() const { return m_hotTextColor; }
  // The image for a state: "normal", "hot", "pushed", "disabled" (falls back to normal).
  const CDuiString& ImageForState(bool hot, bool pushed) const;

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  CDuiString m_normalImage, m_hotImage, m_pushedImage, m_disabledImage, m_foreImage;
  DWORD m_hotTextColor = 0, m_pushedTextColor = 0;
};

// A check box or radio button: a click first notifies, then toggles (a group keeps one on).
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override { return L"OptionUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  bool Activate() override;
  bool IsSelected() const { return m_selected; }
  virtual void Selected(bool selected, bool triggerEvent = true);
  const CDuiString& GetGroup() const { return m_group; }
  void SetGroup(const CDuiString& group);
  const CDuiString& GetSelectedImage() const { return m_selectedImage; }

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  CDuiString m_group, m_selectedImage, m_selectedHotImage;
  bool m_selected = false;
  bool m_syncing = false;
};

class CProgressUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"ProgressUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  int GetValue() const { return m_value; }
  void SetValue(int value);
  int GetMinValue() const { return m_min; }
  int GetMaxValue() const { return m_max; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  const CDuiString& GetForeImage() const { return m_foreImage; }
  void SetForeImage(const CDuiString& image);

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  int m_value = 0, m_min = 0, m_max = 100;
  CDuiString m_foreImage;
};

// Settings of a scrolling control's vertical scroll bar: width, arrow buttons, thumb images.
class CScrollBarUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"ScrollBarUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  bool GetShowButton1() const { return m_showButton1; }
  void SetShowButton1(bool show);
  bool GetShowButton2() const { return m_showButton2; }
  void SetShowButton2(bool show);
  const CDuiString& GetThumbNormalImage() const { return m_thumbNormal; }
  void SetThumbNormalImage(const CDuiString& image);
  const CDuiString& GetThumbHotImage() const { return m_thumbHot; }
  void SetThumbHotImage(const CDuiString& image);
  const CDuiString& GetThumbPushedImage() const { return m_thumbPushed; }
  void SetThumbPushedImage(const CDuiString& image);
  void SetOwner(CControlUI* owner) { m_owner = owner; }

 private:
  void Changed();
  bool m_showButton1 = true, m_showButton2 = true;
  CDuiString m_thumbNormal, m_thumbHot, m_thumbPushed;
  CControlUI* m_owner = nullptr;
};

// Single-line input; "textchanged" on every change, typed or set.
class CEditUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"EditUI"; }
  void* GetInterface(const CDuiString& name) override;
  void SetText(const CDuiString& text) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  bool IsReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool readOnly);
  int GetMaxChar() const { return m_maxChar; }
  void SetMaxChar(int max);
  bool IsPasswordMode() const { return m_password; }
  // Digits only: anything else typed or pasted is dropped.
  bool IsNumberOnly() const { return m_numberOnly; }
  const CDuiString& GetPromptText() const { return m_promptText; }  // shown while empty
  // Called with the widget's new text when the user edits it.
  void OnWidgetTextChanged(const CDuiString& text);

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  bool m_readOnly = false, m_password = false, m_syncing = false, m_numberOnly = false;
  int m_maxChar = 255;
  CDuiString m_promptText;
};

// Multi-line text with a vertical scroll bar; lines split at '\n' (a "\r\n" pair is one break).
class CRichEditUI : public CEditUI {
 public:
  CRichEditUI();
  LPCTSTR GetClass() const override { return L"RichEditUI"; }
  void* GetInterface(const CDuiString& name) override;
  int GetLineCount() const;
  CDuiString GetLine(int index, int maxChars) const;
  void AppendText(const CDuiString& text);
  // Scrolls so that the end of the text is in view.
  void EndDown();
  // The selected characters (start == end: the caret), in characters of the text; the user
  // moves them on screen. SetSel clamps to the text.
  void SetSel(int start, int end);
  void GetSel(int& start, int& end) const;
  // Brings the selection into view.
  void ScrollToSelection();
  CScrollBarUI* GetVerticalScrollBar();

 protected:
  GtkWidget* CreateWidget() override;
  void SyncWidget() override;
  CScrollBarUI m_vScroll;
  int m_selStart = 0, m_selEnd = 0;
  // What the widget holds and shows (kept so that an update can be compared and appended
  // without reading the widget back).
  std::wstring m_widgetText;
  std::string m_widgetFont;
};
