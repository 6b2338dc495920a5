#pragma once
// Drives windows that run modal loops on the test's own thread: a step run on the UI thread
// every 50 ms (also inside the loops) until it returns true, and a lookup of open dialogs.
#include <functional>
#include <string>
#include <vector>

#include "app/MessageDlg.h"
#include "platform/messages.h"
#include "platform/ui/WindowWnd.h"

class Every50ms {
 public:
  explicit Every50ms(std::function<bool()> step) : step_(std::move(step)) {
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_TIMER && !done_ && step_()) {
        done_ = true;
        KillTimer(target_, 1);
      }
      return 0;
    });
    SetTimer(target_, 1, 50);
  }
  ~Every50ms() { DestroyMessageTarget(target_); }
  Every50ms(const Every50ms&) = delete;
  Every50ms& operator=(const Every50ms&) = delete;
  bool done() const { return done_; }

 private:
  std::function<bool()> step_;
  HWND target_ = nullptr;
  bool done_ = false;
};

// The first open dialog of the program's dialog class that is a T, or null.
template <class T>
T* FindOpenDialog() {
  for (HWND hwnd : CWindowWnd::FindWindows(L"QelATConvertDialogClass"))
    if (auto* w = dynamic_cast<T*>(CWindowWnd::FromHandle(hwnd))) return w;
  return nullptr;
}

// Closes every message box that comes up, keeping its text.
class BoxCloser {
 public:
  BoxCloser()
      : timer_([this] {
          if (auto* box = FindOpenDialog<CMessageDlg>()) {
            texts.push_back(box->GetDlgItemText(L"context"));
            box->Close(7);
          }
          return false;
        }) {}
  std::vector<std::wstring> texts;

 private:
  Every50ms timer_;
};
