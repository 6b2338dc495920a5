#pragma once
// What a message box shows for its flags and button texts, worked out without a window:
// which icon, which bottom buttons with which texts, and the result each button gives.
#include <string>

// Flag bits of a message box.
constexpr unsigned MSGDLG_YES = 0x4;  // a Yes button beside the close button
constexpr unsigned MSGDLG_ICON_ERROR = 0x10;
constexpr unsigned MSGDLG_ICON_WARNING = 0x20;
constexpr unsigned MSGDLG_ICON_INFO = 0x40;

// Results: the close button (or any other way of closing), the Yes button, the left button.
constexpr int MSGDLG_RESULT_CLOSE = 7;
constexpr int MSGDLG_RESULT_YES = 6;
constexpr int MSGDLG_RESULT_LEFT = 12;

// Name of the icon control the flags choose. Information wins over error, error over warning;
// with none of them the information icon is shown.
const wchar_t* MessageDlgIconName(unsigned flags);

// The result a click on the named control gives, or 0 when the control closes nothing.
int MessageDlgResultForButton(const std::wstring& controlName);

struct MessageDlgButtons {
  bool yesVisible = true;
  std::wstring yesText;    // the text "btnYes" ends up with
  std::wstring closeText;  // the text the bottom "btnClose" ends up with
  bool leftVisible = false;
  std::wstring leftText;
};

// The bottom buttons for the flags, the caller's texts (empty: none given) and the texts the
// layout gives the Yes and close buttons. Without the Yes flag the Yes button is hidden and the
// close button takes the Yes button's text, so a one-button box reads like an OK button.
MessageDlgButtons PlanMessageDlgButtons(unsigned flags, const std::wstring& yesText,
                                        const std::wstring& closeText, const std::wstring& leftText,
                                        const std::wstring& layoutYesText,
                                        const std::wstring& layoutCloseText);
