#pragma once
// The wait cursor over every window of the program while the object lives (UI thread only;
// nothing without a screen). Nested objects keep it until the outermost one ends.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

  // Whether the wait cursor is shown now.
  static bool IsShown();
  // Called with true right after the wait cursor was put on the windows and with false right
  // after it was taken off (null: nobody). Lets a caller see what happens meanwhile.
  using Observer = void (*)(bool shown, void* context);
  static void SetObserver(Observer observer, void* context = nullptr);
};
