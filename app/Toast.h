#pragma once
// The toast: one borderless notice window for the whole process (layout "Toast.xml") that shows
// short texts from a queue, each for its time, fading in and out, centred on its owner window
// (on the desktop while the owner is minimised or hidden). ShowToast is its entry point.
#include <string>

#include "app/ToastState.h"
#include "platform/ui/WindowImplBase.h"

class CTextUI;

class CToast : public WindowImplBase, private IToastView {
 public:
  static constexpr UINT_PTR kTimerId = 10001;
  static constexpr UINT kTimerPeriodMs = 10;

  // The toast of the process, created over the owner on the first call; later calls return it
  // and ignore their argument (a toast whose owner has gone is replaced). UI thread.
  static CToast* GetInstance(HWND owner);
  // The current toast, or null.
  static CToast* Peek();
  // Turns the toast on or off (off empties it and hides it at once); creates an ownerless
  // toast when there is none. UI thread.
  static void SetEnabled(bool enabled);

  // False only when the toast is turned off; a repeat that is dropped counts as accepted.
  bool Enqueue(const std::wstring& text, bool front, int durationMs);
  void HideNow();
  // The owner's window rectangle, or the desktop's while the owner is minimised or not visible.
  RECT GetOwnerRect() const;
  const CToastState& State() const { return m_state; }

  LPCTSTR GetWindowClassName() const override { return L"Toast"; }
  void OnFinalMessage(HWND hwnd) override;
  void Init() override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"Toast.xml"; }
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override { return 0; }
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  explicit CToast(HWND owner);
  ~CToast() override;
  void OnToastTimer();
  bool IsOwnerShown() const;

  // IToastView
  void ShowText(const std::wstring& text) override;
  void FollowOwnerVisibility() override;
  void ApplyOpacity(int opacity) override;
  void StartTimer() override;
  void StopTimer() override;
  void ClearAndHide() override;

  HWND m_ownerWnd = nullptr;
  CTextUI* m_content = nullptr;
  RECT m_ownerRect;
  CToastState m_state;
};

// Shows a text on the toast of the owner window for durationMs milliseconds (after the texts
// already waiting, or before them with `front`). Any thread: the toast lives on the UI thread
// and the caller waits for the answer. False when the toast is turned off.
bool ShowToast(HWND owner, const std::wstring& text, bool front = false, int durationMs = 1000);
