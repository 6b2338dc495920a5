#pragma once
// Closes the next message box once it is up and keeps its text (from a timer, so it also works
// while the box's own modal loop runs).
#include <string>

#include "platform/messages.h"

namespace testsupport {

class CloseNextBox {
 public:
  CloseNextBox();
  ~CloseNextBox();
  bool shown() const { return done_; }
  const std::wstring& text() const { return text_; }

 private:
  HWND target_ = nullptr;
  bool done_ = false;
  std::wstring text_;
};

}  // namespace testsupport
