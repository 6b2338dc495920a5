#pragma once
// The wait cursor over every window of the program while the object lives (UI thread only;
// nothing without a screen). Nested objects keep it until the outermost one ends.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
